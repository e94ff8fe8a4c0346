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
        if (!c || !c->meter)
            return;
        const OffloadPlan& plan = c->plans[c->current];
        const std::vector<OffloadMeter::Destination> meters = c->meter->snapshot();
        QListWidget* list = ui->listWidget_copyTo;
        for (std::size_t d = 0; d < meters.size(); ++d) {
            const int row = static_cast<int>(d);
            const QString text = offloadDestinationText(plan.destinations.value(row), meters[d],
                                                        c->clock.elapsed());
            if (QListWidgetItem* item = list->item(row)) {
                item->setText(text);
                item->setToolTip(text);
            }
        }
    });

    ui->spinBox_jobs->setValue(m_work.number(workkeys::jobs, 0));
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
    r.copy = std::make_unique<CopyRun>();
    CopyRun& c = *r.copy;
    c.plans = copies.plans;
    c.cards = std::move(cards);
    c.check = check;
    r.copyLines.clear();
    r.copyFailed = false;
    setRenderRunning(true);
    r.copyTick->start();

    // One card after the other, each on a thread of its own; the window keeps painting.
    const auto copyNext = std::make_shared<std::function<void()>>();
    *copyNext = [this, copyNext] {
        RenderState& r = *m_render;
        if (!r.copy)
            return;
        CopyRun& c = *r.copy;
        if (c.worker.joinable())
            c.worker.join();
        if (c.meter) {
            // The card just copied: how it ended, its reports, and the copy to read.
            const OffloadPlan& plan = c.plans[c.current];
            c.lines << offloadSummaryLines(plan, c.result);
            QStringList errors;
            const QString output = c.cards.front().plan.settings.lastloc;
            const QStringList written =
                writeCopyReports(plan, c.result, output, QDateTime::currentDateTime(), &errors);
            for (const QString& path : written)
                c.lines << "copy report: " + QDir::toNativeSeparators(path);
            c.lines << errors;
            c.failed = c.failed || !c.result.ok();
            if (c.result.stopped || c.stop) {
                c.lines << "stopped while copying " + QDir::toNativeSeparators(plan.card) +
                               "; nothing was rendered";
                copiesEnded();
                return;
            }
            const QString copy = copyToRewrap(c.result);
            if (copy.isEmpty())
                c.lines << "no destination holds a copy of " + QDir::toNativeSeparators(plan.card);
            c.copies << copy;
            c.meter.reset();
            ++c.current;
        }
        if (c.current >= c.plans.size()) {
            copiesEnded();
            return;
        }
        const OffloadPlan& plan = c.plans[c.current];
        info(QString("Copying %1 (%2, card %3 of %4) to %5 %6…")
                 .arg(QDir::toNativeSeparators(plan.card), byteCountText(plan.totalBytes))
                 .arg(c.current + 1)
                 .arg(c.plans.size())
                 .arg(plan.destinations.size())
                 .arg(plan.destinations.size() == 1 ? "destination" : "destinations"));
        c.meter = std::make_unique<OffloadMeter>(static_cast<int>(plan.destinations.size()));
        c.clock.start();
        OffloadOptions options;
        options.creator = {"Reelvane", REELVANE_VERSION, QSysInfo::machineHostName()};
        options.meter = c.meter.get();
        options.stop = &c.stop;
        CopyRun* run = &c;
        c.worker = std::thread([this, run, plan, options, copyNext] {
            run->result = runOffload(plan, options);
            QMetaObject::invokeMethod(
                this,
                [this, run, copyNext] {
                    if (m_render->copy.get() == run) // not ended by a close meanwhile
                        (*copyNext)();
                },
                Qt::QueuedConnection);
        });
    };
    (*copyNext)();
}

void Mywindow::copiesEnded() {
    RenderState& r = *m_render;
    std::unique_ptr<CopyRun> c = std::move(r.copy);
    if (c->worker.joinable())
        c->worker.join();
    r.copyTick->stop();
    const QStringList destinations = m_work.list(workkeys::copyTo);
    for (int row = 0; row < ui->listWidget_copyTo->count(); ++row) {
        QListWidgetItem* item = ui->listWidget_copyTo->item(row);
        item->setText(QDir::toNativeSeparators(destinations.value(row)));
        item->setToolTip(item->text());
    }
    r.copyLines = c->lines;
    r.copyFailed = c->failed;
    const bool stopped = c->stop || c->result.stopped;
    const bool complete =
        !stopped && c->copies.size() == static_cast<int>(c->plans.size()) &&
        std::none_of(c->copies.begin(), c->copies.end(),
                     [](const QString& copy) { return copy.isEmpty(); });
    if (!complete) {
        // A card with no copy at all is not rendered from the card a second time: the render
        // waits until its copy can be made.
        if (!stopped)
            r.copyLines << "nothing was rendered: a card has no copy to read";
        setRenderRunning(false);
        info(stopped ? QString("Stopped while copying: nothing was rendered")
                     : QString("The copies failed: nothing was rendered"));
        m_dialogs.inform(this, stopped ? "Copies stopped" : "Copies failed",
                         r.copyLines.join('\n'));
        emit renderFinished();
        return;
    }
    // The render reads each card's verified copy, planned as the card was.
    RenderCard& card = c->cards.front();
    Cliplist clips = card.clips;
    std::vector<PlannedCard> planned;
    const QStringList reels = cardReels();
    for (int i = 0; i < m_cardFolders.size(); ++i) {
        clips = clipsOnCopy(std::move(clips), m_cardFolders[i], c->copies[i]);
        planned.push_back({c->copies[i], reels.value(i)});
    }
    Planner planner(card.plan.settings);
    planner.setCards(std::move(planned));
    planner.expectRows(shownPaths(clips, card.plan.settings));
    for (std::size_t i = 0; i < clips.size(); ++i)
        planner.next(clips, i);
    std::vector<RenderCard> cards{{std::move(clips), planner.takePlan()}};
    setRenderRunning(false);
    startQueue(std::move(cards), c->check);
}
