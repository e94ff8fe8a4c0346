// The cards a load came from and what the window does with them before a render: reels from
// their folder names, a Card column when there are several, and the copies of the originals
// made first when "Copy originals to" lists destinations.
#include "app/mywindow.h"

#include "app/shell/reelname.h"
#include "app/window/renderstate.h"
#include "clips/cliprows.h"
#include "clips/standins.h"
#include "offload/cardcopies.h"
#include "offload/offloadreport.h"
#include "plan/cardplan.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "ui_mainwindow.h"
#include "version.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QSysInfo>
#include <QTimer>

namespace {

constexpr int kCardColumn = 6;

QStringList nativePaths(const QStringList& paths) {
    QStringList shown;
    for (const QString& path : paths)
        shown << QDir::toNativeSeparators(path);
    return shown;
}

} // namespace

void Mywindow::setupWorkControls() {
    QTableWidget* table = ui->tableWidget;
    table->setHorizontalHeaderItem(kCardColumn, new QTableWidgetItem("Card"));
    // Read first, before the clip's own name; hidden until a second card is loaded.
    table->horizontalHeader()->moveSection(kCardColumn, 0);
    table->setColumnHidden(kCardColumn, true);

    QCheckBox* reels = ui->checkBox_reelFromFolder;
    reels->setChecked(m_work.flag(workkeys::reelFromFolder));
    ui->lineEdit_reelname->setEnabled(!reels->isChecked());
    connect(reels, &QCheckBox::toggled, this, [this](bool on) {
        m_work.setFlag(workkeys::reelFromFolder, on);
        m_work.save();
        ui->lineEdit_reelname->setEnabled(!on);
        displayClips();
        if (!on || m_cardFolders.isEmpty())
            return;
        const QString problem = reelProblem();
        if (!problem.isEmpty()) {
            info("Reel from folder name: " + problem);
            return;
        }
        info("Reels from the card folders: " +
             reelsFromFolders(m_cardFolders, m_cardFolders).reels.join(", "));
    });

    QListWidget* list = ui->listWidget_copyTo;
    for (const QString& folder : nativePaths(m_work.list(workkeys::copyTo))) {
        list->addItem(folder);
        list->item(list->count() - 1)->setToolTip(folder); // the list is narrow
    }
    // Two destinations in view without scrolling; the list does not take the table's room.
    // Long paths keep both ends in sight: the drive and the folder.
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int row = list->fontMetrics().height() + 4;
    list->setFixedHeight(2 * row + 2 * list->frameWidth() + 2);
    ui->copyToRemove->setEnabled(false);
    connect(list, &QListWidget::currentRowChanged, this,
            [this](int row) { ui->copyToRemove->setEnabled(row >= 0 && !isRendering()); });
    connect(ui->copyToAdd, &QPushButton::clicked, this, [this] { addCopyDestination(); });
    connect(ui->copyToRemove, &QPushButton::clicked, this, [this] { removeCopyDestination(); });

    // While the cards are copied, each destination's row says how far its copy is.
    RenderState& r = *m_render;
    r.copyTick = new QTimer(this);
    r.copyTick->setInterval(500);
    connect(r.copyTick, &QTimer::timeout, this, [this] {
        const CopyRun* c = m_render->copy.get();
        if (!c || !c->copier->running())
            return;
        const std::size_t card = c->copier->current();
        const OffloadPlan& plan = c->copier->plans()[card];
        const std::vector<OffloadMeter::Destination> meters = c->copier->meter(card).snapshot();
        QListWidget* list = ui->listWidget_copyTo;
        for (std::size_t d = 0; d < meters.size(); ++d) {
            const int row = static_cast<int>(d);
            const QString text = offloadDestinationText(plan.destinations.value(row), meters[d],
                                                        c->copier->elapsedMs());
            if (QListWidgetItem* item = list->item(row)) {
                item->setText(text);
                item->setToolTip(text);
            }
        }
    });

    // The spin box's own size hint leaves out the theme's padding, which cut "Automatic" short
    // at large text sizes: room for the word, and whatever the style puts beside the field.
    QSpinBox* jobs = ui->spinBox_jobs;
    jobs->ensurePolished();
    QStyleOptionSpinBox option;
    option.initFrom(jobs);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown |
                         QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
    option.frame = jobs->hasFrame();
    const QRect field = jobs->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                      QStyle::SC_SpinBoxEditField, jobs);
    jobs->setMinimumWidth(jobs->fontMetrics().horizontalAdvance(jobs->specialValueText() + "  ") +
                          option.rect.width() - field.width());
    jobs->setValue(m_work.number(workkeys::jobs, 0));
    connect(ui->spinBox_jobs, qOverload<int>(&QSpinBox::valueChanged), this, [this](int jobs) {
        m_work.setNumber(workkeys::jobs, jobs);
        m_work.save();
    });
}

void Mywindow::setCardFolders(const QStringList& namelist) {
    // Each folder given is a card; files given alone belong to the card of their folder.
    QStringList folders;
    for (const QString& name : namelist) {
        const QFileInfo info(shownPath(name));
        const QString folder =
            QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
        if (!folders.contains(folder))
            folders << folder;
    }
    m_cardFolders = folders;
    showCardColumn();
}

void Mywindow::showCardColumn() {
    ui->tableWidget->setColumnHidden(kCardColumn, m_cardFolders.size() < 2);
}

QString Mywindow::reelProblem() const {
    if (!m_work.flag(workkeys::reelFromFolder) || m_cardFolders.isEmpty())
        return QString();
    return reelsFromFolders(m_cardFolders, nativePaths(m_cardFolders)).error;
}

QStringList Mywindow::cardReels() const {
    // Empty when the setting is off or a card's folder gives no reel of its own.
    return m_work.flag(workkeys::reelFromFolder)
               ? reelsFromFolders(m_cardFolders, m_cardFolders).reels
               : QStringList();
}

std::shared_ptr<Planner> Mywindow::newPlanner() const {
    auto planner = std::make_shared<Planner>(Settings::fromPrefs(prefs));
    std::vector<PlannedCard> cards;
    const QStringList reels = cardReels();
    for (int i = 0; i < m_cardFolders.size(); ++i)
        cards.push_back({m_cardFolders[i], reels.value(i)});
    planner->setCards(std::move(cards));
    return planner;
}

bool Mywindow::isCopying() const {
    return m_render && m_render->copy;
}

void Mywindow::addCopyDestination() {
    const QStringList stored = m_work.list(workkeys::copyTo);
    const QString folder = m_dialogs.pickFolder(
        this, "Copy the originals of each card into", stored.isEmpty() ? QString() : stored.last());
    if (folder.isEmpty())
        return;
    const QString clean = QDir::cleanPath(folder);
    if (stored.contains(clean))
        return;
    m_work.setList(workkeys::copyTo, stored + QStringList{clean});
    if (!m_work.save())
        info("Settings cannot be saved: " + QDir::toNativeSeparators(m_work.path()));
    ui->listWidget_copyTo->addItem(QDir::toNativeSeparators(clean));
    ui->listWidget_copyTo->item(ui->listWidget_copyTo->count() - 1)
        ->setToolTip(QDir::toNativeSeparators(clean));
}

void Mywindow::removeCopyDestination() {
    QListWidget* list = ui->listWidget_copyTo;
    const int row = list->currentRow();
    QStringList stored = m_work.list(workkeys::copyTo);
    if (row < 0 || row >= stored.size())
        return;
    stored.removeAt(row);
    m_work.setList(workkeys::copyTo, stored);
    m_work.save();
    delete list->takeItem(row);
}

void Mywindow::startCopies(std::vector<RenderCard> cards, const RunCheck& check) {
    RenderState& r = *m_render;
    const CardCopies copies =
        planCardCopies(m_cardFolders, m_work.list(workkeys::copyTo), nativePaths(m_cardFolders));
    if (!copies.error.isEmpty()) {
        warnuser("Nothing was copied or rendered: " + copies.error, "Copies of the cards");
        return;
    }
    // The render reads each card's copy on the first destination, planned as the card was
    // (the clips were loaded from the cards: FFmpeg read their headers, not their picture and
    // sound). Each output converts once every file it reads is verified on a copy.
    RenderCard& card = cards.front();
    Cliplist clips = card.clips;
    std::vector<PlannedCard> planned;
    const QStringList reels = cardReels();
    for (int i = 0; i < m_cardFolders.size(); ++i) {
        const QString copy = copies.plans[static_cast<std::size_t>(i)].destinations.front();
        clips = clipsOnCopy(std::move(clips), m_cardFolders[i], copy);
        planned.push_back({copy, reels.value(i)});
    }
    Planner planner(card.plan.settings);
    planner.setCards(std::move(planned));
    planner.expectRows(shownPaths(clips, card.plan.settings));
    for (std::size_t i = 0; i < clips.size(); ++i)
        planner.next(clips, i);
    std::vector<RenderCard> onCopies{{std::move(clips), planner.takePlan()}};

    r.copy = std::make_unique<CopyRun>();
    CopyRun& c = *r.copy;
    c.output = card.plan.settings.lastloc;
    OffloadOptions options;
    options.creator = {"Reelvane", REELVANE_VERSION, QSysInfo::machineHostName()};
    c.copier = std::make_unique<CardCopier>(copies.plans, options);
    // A card none of whose destinations could keep its copy is not rendered from the card a
    // second time: its outputs wait, and the render ends with the copies.
    c.copier->sources()->holdWithoutDestinations(true);
    CardCopier* copier = c.copier.get();
    connect(copier, &CardCopier::cardStarted, this, [this, copier](std::size_t card) {
        const OffloadPlan& plan = copier->plans()[card];
        if (!m_render->queue->converting())
            info(QString("Copying %1 (%2, card %3 of %4) to %5 %6…")
                     .arg(QDir::toNativeSeparators(plan.card), byteCountText(plan.totalBytes))
                     .arg(card + 1)
                     .arg(copier->plans().size())
                     .arg(plan.destinations.size())
                     .arg(plan.destinations.size() == 1 ? "destination" : "destinations"));
    });
    connect(copier, &CardCopier::cardCopied, this,
            [this, copier](std::size_t card, const OffloadResult& result) {
                // How the card's copy ended, and its reports.
                CopyRun& c = *m_render->copy;
                const OffloadPlan& plan = copier->plans()[card];
                c.lines << offloadSummaryLines(plan, result);
                QStringList errors;
                const QStringList written = writeCopyReports(
                    plan, result, c.output, QDateTime::currentDateTime(), &errors);
                for (const QString& path : written)
                    c.lines << "copy report: " + QDir::toNativeSeparators(path);
                c.lines << errors;
                c.failed = c.failed || !result.ok();
                if (result.stopped || copier->stopping()) {
                    c.lines << "stopped while copying " + QDir::toNativeSeparators(plan.card);
                } else if (copyToRewrap(result).isEmpty()) {
                    c.lines << "no destination holds a copy of " +
                                   QDir::toNativeSeparators(plan.card);
                    c.noCopy = true;
                }
            });
    connect(copier, &CardCopier::sourcesChanged, r.queue, &RenderQueue::sourcesChanged);
    connect(copier, &CardCopier::finished, this, [this] { copiesEnded(); });
    r.copyLines.clear();
    r.copyFailed = false;
    r.copyTick->start();
    startQueue(std::move(onCopies), check, copier->sources());
    copier->start();
}

void Mywindow::copiesEnded() {
    RenderState& r = *m_render;
    CopyRun& c = *r.copy;
    r.copyTick->stop();
    const QStringList destinations = m_work.list(workkeys::copyTo);
    for (int row = 0; row < ui->listWidget_copyTo->count(); ++row) {
        QListWidgetItem* item = ui->listWidget_copyTo->item(row);
        item->setText(QDir::toNativeSeparators(destinations.value(row)));
        item->setToolTip(item->text());
    }
    const bool stopped = c.copier->stopping();
    const bool started = r.queue->progress().started() > 0;
    if (c.noCopy && !stopped && started) {
        // Outputs were written from the copies: those of a card with no copy fail by name.
        c.copier->sources()->holdWithoutDestinations(false);
        r.queue->sourcesChanged();
    } else if ((stopped || c.noCopy) && r.queue->running() && !r.queue->writingRecord()) {
        // What still waits for a copy is not rendered: it stays to do. With nothing
        // converting, the queue ends here, its end noted below.
        r.queue->stop();
    }
    std::unique_ptr<CopyRun> run = std::move(r.copy); // from here the queue's end is the render's
    run->copier.release()->deleteLater(); // it is sending the signal that called this
    r.copyLines = run->lines;
    r.copyFailed = run->failed;
    if (r.queue->running())
        return; // its end arrives in finishRender
    if ((stopped || run->noCopy) && !started) {
        // Not one output was started: said as before any render, with what the copies say.
        r.copyLines << (stopped ? QString("nothing was rendered")
                                : QString("nothing was rendered: a card has no copy to read"));
        setRenderRunning(false);
        info(stopped ? QString("Stopped while copying: nothing was rendered")
                     : QString("The copies failed: nothing was rendered"));
        m_dialogs.inform(this, stopped ? "Copies stopped" : "Copies failed",
                         r.copyLines.join('\n'));
        emit renderFinished();
        return;
    }
    finishRender(run->renderStopped || stopped);
}
