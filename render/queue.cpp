// The render queue: Mywindow::render_the_stuff, fireFF, readStdOutput and renderdone.
#include "app/mywindow.h"

#include "clips/ratecheck.h"
#include "render/collisions.h"
#include "render/pending.h"
#include "render/renderstate.h"
#include "render/summarydialog.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QDir>

#include <QTableWidget>
#include <algorithm>

// Falls back to the system's temporary folder when the render's own one could not be created.
// Planning and rendering both take the path from here, so they agree on it.
QString Mywindow::joinListFile() const {
    const QTemporaryDir& folder = m_render->listFolder;
    return folder.isValid() ? folder.filePath("catlist.txt") : QDir::temp().filePath("catlist.txt");
}

// Asks and checks first, then starts: each early return comes before the table, summary, progress
// and log are touched. Every pending output is planned up front so that name clashes show before
// the first one is written.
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
    // Read once for the run: fireFF(), renderdone() and finishRender() all count and plan with
    // this copy, so they agree on how clips are joined.
    r.settings = RenderSettings::fromPrefs(prefs);
    const std::vector<std::size_t> outputs = pendingOutputs(todolist, r.settings.spanGoPro);
    if (outputs.empty()) {
        warnuser("No clips loaded!");
        return;
    }
    std::vector<PlannedOutput> planned;
    std::vector<std::optional<double>> durations;
    for (std::size_t index : outputs) {
        const RenderPlan plan = planRender(todolist, index, r.settings, joinListFile());
        // A plan with an error takes no part in the file name checks, but its duration is still
        // added, so the list keeps one entry for each pending output.
        if (plan.error.isEmpty())
            planned.push_back({todolist[index].fullpath, plan.outputPath});
        durations.push_back(plan.duration);
    }
    QStringList sources;
    for (const Clipclass& clip : todolist)
        sources << clip.fullpath;
    const std::vector<Collision> collisions = findCollisions(planned);
    const std::vector<Collision> replacements = findSourceReplacements(planned, sources);
    // Clashes between outputs, or with a source file, end the attempt outright; existing files,
    // checked next, may be replaced if the user agrees.
    if (!collisions.empty() || !replacements.empty()) {
        warnuser(collisionMessage(collisions, replacements));
        return;
    }
    const QStringList existing = existingOutputs(planned);
    if (!existing.isEmpty() && !dialogs.ask(this, "Warning", replaceQuestion(existing), false)) {
        info("Nothing rendered: the existing files were kept");
        return;
    }

    // Needs the settings stored above, since they decide which clips have a row, and must run
    // before the first output ends, because renderdone() removes row 0.
    syncTableWithQueue();
    if (r.dialog) // the last render's summary would read as this one's
        r.dialog->close();
    r.tools = {prefs.str(keys::FFmpeg), prefs.str(keys::FFprobe), prefs.on(kVerifyOutputKey)};
    r.summary = RenderSummary{};
    r.summary.planned = static_cast<int>(outputs.size());
    r.summary.outputFolder = folder;
    // Left set from an earlier stop, this would end the new render after its first output.
    r.stopRequested = false;
    r.progress.begin(durations);
    r.clock.start();
    r.log.begin(folder);
    setRenderRunning(true);
    fireFF();
}

// Starts one output and returns; the queue is not a loop. The task's finished signal leads to
// renderdone(), which calls this again while outputs are pending.
void Mywindow::fireFF() {
    RenderState& r = *m_render;
    ui->render->hide();
    ui->picksource->hide();
    const std::optional<std::size_t> index = takeNextClip(todolist, r.settings.spanGoPro);
    if (!index) {
        finishRender(false);
        return;
    }
    // Kept for the handlers that run later: readStdOutput() takes the clip's name from it, and
    // renderdone() puts this clip back after a stop.
    r.clipIndex = *index;
    r.progress.startOutput();
    updateRenderProgress();
    const RenderPlan plan = planRender(todolist, *index, r.settings, joinListFile());
    info("Working on " + plan.clipName);
    r.task = new OutputTask(plan, r.tools, m_render);
    connect(r.task, &OutputTask::lines, this, [this](const QStringList& lines) {
        for (const QString& line : lines)
            readStdOutput(line);
    });
    // Connected before start(), so a signal sent while starting is not lost. The result is read
    // through m_render->task, which renderdone() clears only afterwards.
    connect(r.task, &OutputTask::finished, this, [this] {
        const OutputResult& result = m_render->task->result();
        renderdone(result.exitCode, result.exitStatus);
    });
    r.task->start();
}

void Mywindow::readStdOutput(const QString& output) {
    RenderState& r = *m_render;
    // Only lines with "frame=" within their first eight characters count as progress; the index
    // check protects the lookup of the clip's name below.
    if (!r.running || r.clipIndex >= todolist.size() || !output.left(8).contains("frame="))
        return;
    info(workingOnText(todolist.at(r.clipIndex).fn, output));
    if (const std::optional<double> secs = progressTime(output)) {
        r.progress.mediaTime(*secs);
        updateRenderProgress();
    }
}

void Mywindow::renderdone(int, QProcess::ExitStatus) {
    // The task's result says more than the exit code: verification, failure to start, stop.
    RenderState& r = *m_render;
    OutputTask* task = r.task;
    r.task = nullptr;
    // This runs inside the task's own signal, so the task must not be deleted at once. Deferred
    // deletion keeps it alive until control is back in the event loop, and its result and plan can
    // still be read below.
    task->deleteLater();
    const OutputResult result = task->result();
    // The log shows what was run: this run's own temporary name and the list as written.
    RenderPlan ran = task->plan();
    if (!task->listText().isEmpty())
        ran.listText = task->listText();
    if (!task->workPath().isEmpty())
        for (QStringList* args : {&ran.arguments, &ran.fallbackArguments})
            for (QString& argument : *args)
                if (argument == ran.workPath)
                    argument = task->workPath();
    r.log.add(ran, result, r.tools.ffmpeg);

    // A stopped output is neither recorded nor counted as finished, and its row stays. The clip
    // goes back before finishRender(), which counts the pending outputs to say how many are left.
    if (result.status == OutputResult::Status::Stopped) {
        putBackClip(todolist, r.clipIndex, r.settings.spanGoPro);
        finishRender(true);
        return;
    }
    r.summary.record(task->plan(), result);
    r.progress.finishOutput();
    updateRenderProgress();
    if (ui->tableWidget->rowCount() > 0)
        ui->tableWidget->removeRow(0);
    // The stop came, but this output still ended by itself: it is recorded like any other, and no
    // further one is started.
    if (r.stopRequested) {
        finishRender(true);
        return;
    }
    if (pendingOutputs(todolist, r.settings.spanGoPro).empty())
        finishRender(false);
    else
        fireFF();
}

// Ends the run for both outcomes. After a stop the queue is kept, so a later render can take up
// what is pending; otherwise it is emptied. The running state must be cleared before
// updateJoinLock(), which asks isRendering().
void Mywindow::finishRender(bool stopped) {
    RenderState& r = *m_render;
    r.summary.elapsedMs = r.clock.elapsed();
    r.summary.stopped = stopped;
    r.summary.left =
        stopped ? static_cast<int>(pendingOutputs(todolist, r.settings.spanGoPro).size()) : 0;
    if (stopped) {
        info(QString("Stopped: %1 left to render").arg(r.summary.left));
    } else {
        todolist.clear();
        info(doneText(r.summary));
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
}

void Mywindow::syncTableWithQueue() {
    // After a stop, a change of settings redraws the table with the clips already done;
    // take their rows out again so row 0 is always the clip being rendered.
    QTableWidget* table = ui->tableWidget;
    const std::vector<std::size_t> shown = shownClips(todolist, m_render->settings.spanGoPro);
    // Rows match clips one to one only while the counts agree. With three clips shown and one
    // done, the first call leaves two rows; a second call sees 2 against 3 and removes nothing
    // more.
    if (table->rowCount() != static_cast<int>(shown.size()))
        return;
    // Goes from the bottom up, because removing a row shifts the ones below it and would break the
    // match with `shown`.
    for (int row = static_cast<int>(shown.size()) - 1; row >= 0; --row)
        if (todolist[shown[row]].render_done)
            table->removeRow(row);
}

void Mywindow::updateJoinLock() {
    // Once part of a list is written, the join setting stays as it was until the next load:
    // the names, numbers and runs of the clips left were shown and planned with it, and a
    // run whose first part is already written alone cannot take its other parts any more.
    QCheckBox* join = ui->checkBox_spanGoPro;
    // False for an empty list, so a completed render, which clears the queue, unlocks the setting
    // again.
    const bool locked = std::any_of(todolist.begin(), todolist.end(),
                                    [](const Clipclass& clip) { return clip.render_done; });
    join->setEnabled(!locked && !isRendering());
    join->setToolTip(locked ? QString("Part of this list is already rendered; load the clips "
                                      "again to change joining")
                            : QString());
}
