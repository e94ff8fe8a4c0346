// The render queue as the window drives it: Mywindow::render_the_stuff, fireFF,
// readStdOutput and renderdone. The queue itself is a RenderQueue; these ask the questions,
// and show what it reports.
#include "app/mywindow.h"

#include "app/window/renderstate.h"
#include "app/window/summarydialog.h"
#include "offload/cardcopies.h"
#include "plan/cardplan.h"
#include "render/runchecks.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "settings/worksettings.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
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
        warnuser("No clips loaded!", "Nothing to render");
        return;
    }
    const QString reels = reelProblem();
    if (!reels.isEmpty()) {
        warnuser("Nothing was rendered: " + reels +
                     ".\n\nUntick \"Reel from folder name\" to give every card the reel typed "
                     "in Reelname.",
                 "Reel names");
        return;
    }
    // Copies are refused before any question is asked, so no answer is given in vain.
    const QStringList destinations = m_work.list(workkeys::copyTo);
    const bool copying = !destinations.isEmpty() && !m_cardFolders.isEmpty();
    if (copying) {
        QStringList shown;
        for (const QString& card : m_cardFolders)
            shown << QDir::toNativeSeparators(card);
        const QString refused = planCardCopies(m_cardFolders, destinations, shown).error;
        if (!refused.isEmpty()) {
            warnuser("Nothing was copied or rendered: " + refused, "Copies of the cards");
            return;
        }
    }
    // What the last attempt said does not belong to this one's questions.
    info(QString());
    std::vector<RenderCard> cards;
    const std::optional<RunCheck> check = askBeforeRender(cards);
    if (!check)
        return;
    RenderState& r = *m_render;
    if (r.dialog) // the last render's summary would read as this one's
        r.dialog->close();
    r.copyLines.clear();
    r.copyFailed = false;
    if (copying)
        startCopies(std::move(cards), *check); // and startQueue, from the copies as they come
    else
        startQueue(std::move(cards), *check);
}

void Mywindow::startQueue(std::vector<RenderCard> cards, const RunCheck& check,
                          std::shared_ptr<const SourceGate> gate) {
    RenderState& r = *m_render;
    const Settings& settings = cards.front().plan.settings;
    RenderQueue::Options options;
    options.gate = std::move(gate);
    options.tools = {settings.ffmpeg, settings.ffprobe, settings.verifyOutput};
    options.writeRecord = settings.writeReport;
    options.skippedAtLoad = m_loadSkipped;
    options.skip = check.skip;
    options.jobs = m_work.number(workkeys::jobs, 0); // 0: the queue's automatic number
    // The marks of the last render's failures go: this render tries those clips again.
    bool marked = false;
    for (Clipclass& clip : todolist)
        if (!clip.lastFailure.isEmpty()) {
            clip.lastFailure.clear();
            marked = true;
        }
    if (marked)
        displayClips();
    r.plan = cards.front().plan;
    r.failed = 0;
    setRenderRunning(true);
    r.queue->start(std::move(cards), settings.lastloc, options); // on to fireFF
}

std::optional<RunCheck> Mywindow::askBeforeRender(std::vector<RenderCard>& cards) {
    // A stop is said (a declined question only on the status line) and ends the render.
    const auto stopped = [this](const RunCheck& check) {
        if (check.topic == RunCheck::Topic::Declined)
            info(check.text);
        else
            warnuser(check.text, "Not rendered");
        return std::nullopt;
    };
    RunAnswers answers;
    displayClips(); // the plan of the clips and settings as they are now
    cards = {{todolist, plan()}};
    // The clips' own question comes before the folder is asked for.
    RunCheck check = checkClips(cards, answers);
    if (check.kind == RunCheck::Kind::Ask) {
        answerQuestion(check, answers);
        check = checkClips(cards, answers);
    }
    if (check.kind == RunCheck::Kind::Stop)
        return stopped(check);
    // Asked again until the folder lies off the card; the same refused folder twice ends it.
    QString refused;
    for (;;) {
        const QString folder =
            m_dialogs.pickFolder(this, "Select an Output folder.", prefs.str(keys::lastloc));
        if (folder.isEmpty() || folder == refused) {
            info(folder.isEmpty() ? QString("Nothing rendered: no output folder was chosen")
                                  : QString("Nothing rendered: the output folder lies on a card"));
            return std::nullopt;
        }
        prefs.set(keys::lastloc, folder);
        displayClips(); // the plan with this folder
        cards = {{todolist, plan()}};
        RunInput input;
        input.cards = &cards;
        input.outputFolder = folder;
        input.sourceFolders = cardFolders(cards);
        // Hashing large outputs takes a while: the window keeps painting meanwhile.
        input.hashProgress = [](qint64) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        };
        check = checkRun(input, answers);
        while (check.kind == RunCheck::Kind::Ask) {
            if (answerQuestion(check, answers)) {
                // The files there stay as they are; the plan goes to the folder beside it.
                prefs.set(keys::lastloc, check.newFolder);
                displayClips();
                cards = {{todolist, plan()}};
                input.outputFolder = check.newFolder;
                input.sourceFolders = cardFolders(cards);
                answers.existing.reset();
            }
            check = checkRun(input, answers);
            info(QString()); // the check that was said to run has ended
        }
        if (check.topic != RunCheck::Topic::OutputInsideSource)
            break;
        warnuser(check.text, "Output folder on a card");
        refused = folder;
    }
    if (check.kind == RunCheck::Kind::Stop)
        return stopped(check);
    if (!check.leftoversRemoved &&
        (!check.leftovers.files.isEmpty() || !check.leftovers.folders.isEmpty()))
        info("A render that was stopped left these behind (kept):\n" +
             leftoversText(check.leftovers));
    return check;
}

bool Mywindow::answerQuestion(const RunCheck& question, RunAnswers& answers) {
    if (question.topic == RunCheck::Topic::RateMismatch) {
        // No by default, as on the command line: timecodes that are not the camera's are
        // written only when the user says so, never by a Return on an unread question.
        answers.renderMismatchedRates =
            m_dialogs.ask(this, "Timecodes not the camera's", question.text, false);
        return false;
    }
    QString text = question.text;
    // The work files a stopped render left in the output folder (its temporary folders
    // elsewhere are removed by the check itself).
    if (!question.leftovers.files.isEmpty())
        text += "\n\nA render that was stopped left these behind; Replace and Skip existing "
                "remove them:\n" +
                leftoversText(question.leftovers);
    // Rendering beside leaves every file as it is, so it is the answer Return gives.
    const int choice = m_dialogs.choose(
        this, "Files already there", text,
        {"Render into a new folder", "Replace", "Skip existing", "Cancel"}, 0);
    if (choice == 0 && !question.newFolder.isEmpty()) {
        info("Rendering into " + QDir::toNativeSeparators(question.newFolder));
        return true;
    }
    answers.existing = RunAnswers::Existing{choice == 1, choice == 2};
    if (choice == 1 || choice == 2)
        info("Checking the existing outputs against the folder's checksum history…");
    return false;
}

void Mywindow::fireFF() {
    // The queue has taken the next clip and starts its conversion.
    ui->render->hide();
    ui->picksource->hide();
    updateRenderProgress();
    info(m_render->queue->workingText());
}

void Mywindow::readStdOutput(const QString& output) {
    RenderState& r = *m_render;
    if (!r.running || !output.left(8).contains("frame="))
        return;
    info(r.queue->workingText());
    updateRenderProgress();
}

void Mywindow::renderdone(int, QProcess::ExitStatus) {
    updateRenderProgress();
}

void Mywindow::outputEnded(std::size_t output, bool written) {
    // A written output's row goes, and its clips are done: a later render leaves them.
    RenderState& r = *m_render;
    if (!written)
        return;
    if (output < r.plan.outputs.size())
        for (std::size_t clip : r.plan.outputs[output].parts)
            if (clip < todolist.size())
                todolist[clip].render_done = true;
    // With the rows of the files its recording ran on into.
    for (int row = rowOfOutput(output); row >= 0; row = rowOfOutput(output))
        ui->tableWidget->removeRow(row);
}

void Mywindow::outputFailed(std::size_t output, const QStringList& reasons) {
    // A failed output stays, marked with why, and Render tries it again.
    RenderState& r = *m_render;
    ++r.failed;
    const QString why =
        reasons.isEmpty() ? QString("FFmpeg did not finish it") : reasons.join("; ");
    if (output < r.plan.outputs.size())
        for (std::size_t clip : r.plan.outputs[output].parts)
            if (clip < todolist.size())
                todolist[clip].lastFailure = why;
    const int row = rowOfOutput(output);
    if (row >= 0)
        markFailedRow(row, why);
}

void Mywindow::connectRenderQueue() {
    RenderQueue* queue = m_render->queue;
    connect(queue, &RenderQueue::outputStarted, this, [this] { fireFF(); });
    connect(queue, &RenderQueue::progressLine, this,
            [this](const QString& line) { readStdOutput(line); });
    // The table follows each output's state: a written one's row goes, a failed one is marked.
    connect(queue, &RenderQueue::outputState, this,
            [this](std::size_t, std::size_t output, OutputState state) {
                switch (state) {
                case OutputState::Verified:
                case OutputState::Written:
                case OutputState::WrittenWithFindings:
                case OutputState::Skipped: // there already as this render would write it
                    outputEnded(output, true);
                    break;
                default:
                    break;
                }
            });
    connect(queue, &RenderQueue::outputFinished, this,
            [this](const RenderPlan& plan, const OutputResult& result) {
                if (result.status == OutputResult::Status::Failed)
                    outputFailed(plan.output, result.reasons);
                renderdone(result.exitCode, result.exitStatus);
            });
    connect(queue, &RenderQueue::recordWaiting, this, [this](const QString& holder) {
        info("Waiting for " + holder + " to finish writing the folder's checksum history…");
    });
    connect(queue, &RenderQueue::recordStarted, this,
            [this] { info("Writing the report and checksums of the new files…"); });
    connect(queue, &RenderQueue::finished, this, [this](const RenderSummary& summary) {
        if (CopyRun* copy = m_render->copy.get()) {
            // The render ends with the copies (see copiesEnded).
            copy->renderStopped = summary.stopped;
            info("Copying the rest of the cards…");
            return;
        }
        finishRender(summary.stopped);
    });
}

void Mywindow::finishRender(bool stopped) {
    RenderState& r = *m_render;
    const RenderSummary& summary = r.queue->summary();
    const bool failuresLeft = r.failed > 0;
    r.failed = 0;
    // Clips left out (unticked, or unreadable at load) keep their rows after the render.
    const bool leftOutRemain =
        std::any_of(todolist.begin(), todolist.end(), [](const Clipclass& c) {
            return !c.included && !c.render_done && !c.continuesBytes;
        });
    if (!stopped && !failuresLeft && !leftOutRemain) {
        todolist.clear();
        ui->tableWidget->setRowCount(0);
    }
    const QString line = renderStatusLine(
        summary, failuresLeft, m_render->openFolder->key().toString(QKeySequence::NativeText));
    info(r.copyFailed ? "A copy of the originals failed (see the summary). " + line : line);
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
