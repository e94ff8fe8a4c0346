// The render's controls in the window: status bar progress and Stop, the verification
// switch, the log entry, and what the window does while a render runs or is closed.
#include "app/mywindow.h"

#include "app/screenfit.h"
#include "app/window/renderstate.h"
#include "app/window/summarydialog.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "ui_mainwindow.h"

#include <QLayout>

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>

void Mywindow::setupRenderControls() {
    m_render = new RenderState(this);
    RenderState& r = *m_render;
    connectRenderQueue();
    // Read as the plan reads them: on until the user turns them off.
    const Settings settings = Settings::fromPrefs(prefs);

    r.count = new QLabel(this);
    r.count->setObjectName("renderCount");
    r.bar = new QProgressBar(this);
    r.bar->setObjectName("renderProgress");
    r.bar->setRange(0, 1000);
    r.bar->setMaximumWidth(240);
    r.bar->setAccessibleName("Render progress");
    r.timeLeft = new QLabel(this);
    r.timeLeft->setObjectName("renderTimeLeft");
    r.stop = new QPushButton("S&top", this);
    r.stop->setObjectName("stopRender");
    r.stop->setToolTip("Stop the render; the clips not yet done stay in the list");
    r.stop->setAutoDefault(true); // Return presses it too, as on the form's buttons
    connect(r.stop, &QPushButton::clicked, this, [this] { stopRender(); });
    // Escape stops a running render as Stop does; it is off otherwise, so Escape keeps its
    // usual meaning in the fields and the table.
    r.escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    r.escape->setEnabled(false);
    connect(r.escape, &QShortcut::activated, r.stop, &QPushButton::click);
    for (QWidget* w : std::initializer_list<QWidget*>{r.count, r.bar, r.timeLeft, r.stop}) {
        statusBar()->addPermanentWidget(w);
        w->hide();
    }

    ui->menuSetup->addSeparator();
    r.verify = ui->menuSetup->addAction("&Verify outputs");
    r.verify->setObjectName("actionVerify_outputs");
    r.verify->setCheckable(true);
    r.verify->setChecked(settings.verifyOutput);
    connect(r.verify, &QAction::toggled, this,
            [this](bool on) { prefs.setBool(keys::verifyOutput, on); });
    r.record = ui->menuSetup->addAction("Write &report and checksums");
    r.record->setObjectName("actionWrite_report_and_checksums");
    r.record->setToolTip("A CSV report and an ASC MHL checksum history in the output folder");
    r.record->setCheckable(true);
    r.record->setChecked(settings.writeReport);
    connect(r.record, &QAction::toggled, this,
            [this](bool on) { prefs.setBool(keys::writeReport, on); });

    // The status line names the folder the last render wrote to; this opens it.
    r.openFolder = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
    connect(r.openFolder, &QShortcut::activated, this, [this] { openOutputFolder(); });

    QAction* log = ui->menuHelp->addAction("Open the render &log");
    log->setObjectName("actionOpen_render_log");
    connect(log, &QAction::triggered, this, [this] { openRenderLog(); });
}

bool Mywindow::isRendering() const {
    return m_render && m_render->running;
}

const RenderSummary& Mywindow::lastRenderSummary() const {
    return m_render->queue->summary();
}

void Mywindow::setRenderRunning(bool running) {
    RenderState& r = *m_render;
    r.running = running;
    // Everything that changes the list, the names or the settings a render reads.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->render, ui->picksource}) {
        w->setVisible(!running);
        w->setEnabled(!running);
    }
    ui->groupBox->setEnabled(!running);
    ui->groupBox_2->setEnabled(!running);
    ui->copyToAdd->setEnabled(!running);
    ui->copyToRemove->setEnabled(!running && ui->listWidget_copyTo->currentRow() >= 0);
    ui->spinBox_jobs->setEnabled(!running);
    ui->action_pick_source->setEnabled(!running);
    for (QAction* action : ui->menuSetup->actions())
        action->setEnabled(!running);
    setAcceptDrops(!running);

    r.stop->setVisible(running);
    r.stop->setEnabled(running);
    r.escape->setEnabled(running);
    if (running) {
        r.bar->setValue(0);
        r.timeLeft->setText("estimating time left");
        for (QWidget* w : std::initializer_list<QWidget*>{r.count, r.bar, r.timeLeft})
            w->show();
    }
}

void Mywindow::updateRenderProgress() {
    RenderState& r = *m_render;
    const RenderProgress& p = r.queue->progress();
    const qint64 elapsed = r.queue->elapsedMs();
    r.bar->setValue(static_cast<int>(p.fraction() * 1000));
    if (p.count() == 0) {
        // Nothing was converted (every output was left as it was): no count to show.
        for (QWidget* w : std::initializer_list<QWidget*>{r.count, r.bar, r.timeLeft})
            w->hide();
        return;
    }
    r.count->setText(clipCountText(p));
    if (p.finished() >= p.count()) {
        r.timeLeft->setText("done in " + durationText(elapsed / 1000.0));
        return;
    }
    r.timeLeft->setText(progressFiguresText(p, elapsed));
}

void Mywindow::stopRender() {
    RenderState& r = *m_render;
    if (r.running && r.copy) {
        // Both end: the copy after the block it is on, the conversions as a stop ends them.
        r.stop->setEnabled(false);
        info("Stopping the copy…");
        r.copy->copier->stop();
        r.queue->stop();
        return;
    }
    if (!r.running || !(r.queue->converting() || r.queue->writingRecord()))
        return;
    r.stop->setEnabled(false);
    info("Stopping…");
    r.queue->stop();
}

bool Mywindow::confirmCloseWhileRendering() {
    if (!isRendering())
        return true;
    if (!m_dialogs.ask(this, "Quit while rendering",
                     "A clip is being converted. Stop the render and quit?\n\nThe clip being "
                     "converted is left unfinished and its partial file is removed.",
                     false))
        return false;
    endRenderForExit();
    return true;
}

void Mywindow::endRenderForExit() {
    if (!isRendering())
        return;
    RenderState& r = *m_render;
    r.closing = true;
    if (r.copy) {
        // Stopped and waited for (the block it is on): the queue's end is then the render's.
        r.copy.reset();
        if (!r.queue->running()) { // it had ended, waiting for the copies
            finishRender(true);
            return;
        }
    }
    r.queue->stopAndWait(2000); // its end arrives in finishRender
}

void Mywindow::quitOnSignal() {
    endRenderForExit();
    prefs.saveprefs();
    QCoreApplication::quit();
}

void Mywindow::openRenderLog() {
    const QString path = RenderLog::defaultPath();
    if (!QFileInfo(path).isFile()) {
        warnuser("No render has been logged yet.", "Render log");
        return;
    }
    // In the program's own text window: no desktop viewer needed, and the newest render,
    // at the end, in view.
    showTextFile(path);
}

void Mywindow::openOutputFolder() {
    const QString folder = m_render->queue->summary().outputFolder;
    if (folder.isEmpty()) {
        info("No render has written to a folder yet");
        return;
    }
    open_file(folder);
}

void Mywindow::showRenderSummary() {
    RenderState& r = *m_render;
    if (r.dialog)
        r.dialog->close();
    r.dialog = new SummaryDialog(
        r.queue->summary(), [this](const QString& folder) { open_file(folder); }, this,
        r.copyLines);
    r.dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Over the table, below the options and the Render button, which stay in reach, as far
    // as the screen allows; never past its edge.
    if (QLayout* form = centralWidget()->layout())
        form->activate(); // the table's place, even before the window was first shown
    const QRect table(ui->tableWidget->mapToGlobal(QPoint(0, 0)), ui->tableWidget->size());
    // Shorter (its text scrolls) before it moves up over the options.
    QSize size = r.dialog->sizeHint();
    const int below = availableAreaFor(this).bottom() - table.top() - 8;
    if (below >= r.dialog->minimumSizeHint().height())
        size.setHeight(std::min(size.height(), below));
    fitOnScreen(r.dialog, this,
                QRect(table.center().x() - size.width() / 2, table.top(), size.width(),
                      size.height()),
                size);
    r.dialog->show();
}

void Mywindow::forgetLastRender() {
    RenderState& r = *m_render;
    if (r.running)
        return;
    if (r.dialog)
        r.dialog->close();
    r.bar->setValue(0);
    for (QWidget* w : std::initializer_list<QWidget*>{r.count, r.bar, r.timeLeft})
        w->hide();
}

void Mywindow::announceRenderEnd() {
    const RenderState& r = *m_render;
    const RenderSummary& summary = r.queue->summary();
    if (isActiveWindow() || summary.elapsedMs < notifyAfterMs || !m_dialogs.notify)
        return;
    const QString title =
        summary.stopped ? "Reelvane: render stopped" : "Reelvane: render finished";
    m_dialogs.notify(title, summaryText(summary).section('\n', 0, 0));
}
