// The render queue as the window drives it: Mywindow::render_the_stuff, fireFF,
// readStdOutput and renderdone. The queue itself is a RenderQueue; these ask the questions,
// and show what it reports.
#include "app/mywindow.h"

#include "clips/ratecheck.h"
#include "render/collisions.h"
#include "render/leftovers.h"
#include "render/pending.h"
#include "app/window/renderstate.h"
#include "app/window/summarydialog.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QTableWidget>

#include <algorithm>

QString Mywindow::joinListFile() const {
    return m_render->queue->listFile();
}

void Mywindow::render_the_stuff() {
    // Ctrl+R can arrive while a render or a load is under way.
    if (isRendering() || isLoading())
        return;
    if (todolist.empty()) {
        warnuser("No clips loaded!");
        return;
    }
    const QString rateText = rateQuestion(rateMismatches(todolist, prefs.str(keys::colorsystem)),
                                          prefs.str(keys::colorsystem));
    if (!rateText.isEmpty() && !dialogs.ask(this, "Warning", rateText, false)) {
        info("Nothing rendered: the clips' own frame rates differ from the project rate");
        return;
    }
    const QString folder =
        dialogs.pickFolder(this, "Select an Output folder.", prefs.str(keys::lastloc));
    if (folder.isEmpty())
        return;
    prefs.set(keys::lastloc, folder);

    RenderState& r = *m_render;
    r.settings = RenderSettings::fromPrefs(prefs);
    const std::vector<RenderCard> cards{{&todolist, r.settings}};
    const RenderChecks checks = checkRender(cards, joinListFile());
    if (checks.outputs == 0) {
        warnuser("No clips loaded!");
        return;
    }
    if (!checks.collisions.empty() || !checks.replacements.empty()) {
        warnuser(collisionMessage(checks.collisions, checks.replacements));
        return;
    }
    const Leftovers leftovers = findLeftovers(folder, QDir::tempPath());
    QStringList skip;
    if (!checks.existing.isEmpty()) {
        QString question = replaceQuestion(checks.existing);
        if (!leftovers.files.isEmpty() || !leftovers.folders.isEmpty())
            question += "\n\nA render that was stopped left these behind; Replace and Skip "
                        "existing remove them:\n" +
                        leftoversText(leftovers);
        const int choice =
            dialogs.choose(this, "Warning", question, {"Replace", "Skip existing", "Cancel"}, 2);
        if (choice != 0 && choice != 1) {
            info("Nothing rendered: the existing files were kept");
            return;
        }
        info("Checking the existing outputs against the folder's checksum history…");
        // Hashing large outputs takes a while: the window keeps painting meanwhile.
        const auto painting = [](qint64) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        };
        const ExistingDecision decision =
            decideExisting(checkExistingOutputs(checks.existing, folder, choice == 1, painting),
                           choice == 0, choice == 1);
        if (!decision.blocked.empty()) {
            warnuser(blockedExistingMessage(decision.blocked));
            return;
        }
        skip = decision.skip;
        removeLeftovers(leftovers);
    } else if (!leftovers.files.isEmpty() || !leftovers.folders.isEmpty()) {
        info("A render that was stopped left these behind (kept):\n" + leftoversText(leftovers));
    }

    syncTableWithQueue();
    if (r.dialog) // the last render's summary would read as this one's
        r.dialog->close();
    RenderQueue::Options options;
    options.tools = {prefs.str(keys::FFmpeg), prefs.str(keys::FFprobe), prefs.on(kVerifyOutputKey)};
    options.writeRecord = prefs.on(keys::writeReport);
    options.skippedAtLoad = m_loadSkipped;
    options.skip = skip;
    setRenderRunning(true);
    r.queue->start(cards, folder, options); // the first output arrives in fireFF
}

void Mywindow::fireFF() {
    // The queue has taken the next clip and starts its conversion.
    ui->render->hide();
    ui->picksource->hide();
    updateRenderProgress();
    info("Working on " + m_render->clipName);
}

void Mywindow::readStdOutput(const QString& output) {
    RenderState& r = *m_render;
    if (!r.running || !output.left(8).contains("frame="))
        return;
    info(workingOnText(r.clipName, output));
    updateRenderProgress();
}

void Mywindow::renderdone(int, QProcess::ExitStatus) {
    // An output is written and checked, or failed: its row goes.
    updateRenderProgress();
    if (ui->tableWidget->rowCount() > 0)
        ui->tableWidget->removeRow(0);
}

void Mywindow::connectRenderQueue() {
    RenderQueue* queue = m_render->queue;
    connect(queue, &RenderQueue::outputStarted, this, [this](const RenderPlan& plan) {
        m_render->clipName = plan.clipName;
        fireFF();
    });
    connect(queue, &RenderQueue::progressLine, this,
            [this](const QString& line) { readStdOutput(line); });
    connect(queue, &RenderQueue::outputFinished, this,
            [this](const RenderPlan&, const OutputResult& result) {
                renderdone(result.exitCode, result.exitStatus);
            });
    connect(queue, &RenderQueue::recordWaiting, this, [this](const QString& holder) {
        info("Waiting for " + holder + " to finish writing the folder's checksum history…");
    });
    connect(queue, &RenderQueue::recordStarted, this,
            [this] { info("Writing the report and checksums of the new files…"); });
    connect(queue, &RenderQueue::finished, this,
            [this](const RenderSummary& summary) { finishRender(summary.stopped); });
}

void Mywindow::finishRender(bool stopped) {
    RenderState& r = *m_render;
    const RenderSummary& summary = r.queue->summary();
    if (stopped) {
        info(QString("Stopped: %1 left to render").arg(summary.left));
    } else {
        todolist.clear();
        info(doneText(summary));
    }
    setRenderRunning(false);
    updateJoinLock();
    updateRenderProgress();
    if (stopped)
        r.timeLeft->setText("stopped");
    if (!r.closing) {
        showRenderSummary();
        announceRenderEnd();
    }
    emit renderFinished();
}

void Mywindow::syncTableWithQueue() {
    // After a stop, a change of settings redraws the table with the clips already done;
    // take their rows out again so row 0 is always the clip being rendered.
    QTableWidget* table = ui->tableWidget;
    const std::vector<std::size_t> shown = shownClips(todolist, m_render->settings.spanGoPro);
    if (table->rowCount() != static_cast<int>(shown.size()))
        return;
    for (int row = static_cast<int>(shown.size()) - 1; row >= 0; --row)
        if (todolist[shown[row]].render_done)
            table->removeRow(row);
}

void Mywindow::updateJoinLock() {
    // Once part of a list is written, the join setting stays as it was until the next load:
    // the names, numbers and runs of the clips left were shown and planned with it, and a
    // run whose first part is already written alone cannot take its other parts any more.
    QCheckBox* join = ui->checkBox_spanGoPro;
    const bool locked = std::any_of(todolist.begin(), todolist.end(),
                                    [](const Clipclass& clip) { return clip.render_done; });
    join->setEnabled(!locked && !isRendering());
    join->setToolTip(locked ? QString("Part of this list is already rendered; load the clips "
                                      "again to change joining")
                            : QString());
}
