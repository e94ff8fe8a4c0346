#include "render/renderqueue.h"

#include "clips/failurereason.h"
#include "render/outputrecord.h"

#include "clips/standins.h"
#include "clips/tempfolder.h"
#include "render/headerfacts.h"
#include "render/timecoderate.h"
#include "timecode/framerate.h"
#include "timecode/timecode.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The rate code a timecode track counts in: its exact rate, with the drop-frame mark.
QString trackRateCode(const TimecodeTrack& track) {
    QString code = rateCode(track.rate());
    if (track.flags & 1)
        code += "d";
    return code;
}

// The row of `plan` with `result`; with `onDisk` its timecode, rate, reel, length and sound
// are read from the file itself.
ReportRow rowOf(const RenderPlan& plan, const OutputResult& result, bool onDisk) {
    ReportRow row;
    for (const QString& input : plan.sources.isEmpty() ? plan.inputs : plan.sources)
        row.sources << shownPath(input); // the real clip, not its stand-in
    row.output = plan.outputPath;
    row.reel = plan.reel.section('=', 1);
    row.rate = plan.rate;
    row.start = plan.timecode;
    row.audio = plan.silent                                     ? "none"
                : plan.audioCodec == QLatin1String("pcm_s24le") ? "24-bit PCM"
                                                                : "copied";
    std::optional<qint64> frames;
    if (plan.duration && !plan.timecode.isEmpty()) {
        try {
            frames = Timecode(plan.rate, plan.timecode).float_to_frames(*plan.duration);
        } catch (const TimecodeError&) {
        }
    }
    row.reasons = result.reasons;
    if (onDisk) {
        // What the file holds, not what was asked of it.
        QString why;
        const std::optional<MediaFacts> facts = movieHeaderFacts(plan.outputPath, &why);
        const std::optional<TimecodeTrack> track = readTimecodeTrack(plan.outputPath);
        if (facts && track) {
            row.rate = trackRateCode(*track);
            const StreamFacts* timecode = facts->timecodeTrack();
            row.start = timecode ? timecode->timecode : QString();
            row.reel = timecode ? timecode->reel : QString();
            // The picture's frames, counted at the timecode's rate where the two differ.
            const StreamFacts* picture = facts->first("video");
            frames.reset();
            if (picture && picture->frames) {
                const std::optional<double> tcRate = rateValue(row.rate);
                frames = picture->frameRate > 0 && tcRate
                             ? std::llround(*picture->frames * *tcRate / picture->frameRate)
                             : *picture->frames;
            }
            const StreamFacts* sound = facts->first("audio");
            row.audio = !sound                                       ? "none"
                        : sound->codec == QLatin1String("pcm_s24le") ? "24-bit PCM"
                                                                     : "copied";
        } else {
            row.reasons << "the report's timecode, rate, reel and sound are as planned: the "
                           "written file's header could not be read" +
                               (why.isEmpty() ? QString() : " (" + why + ")");
        }
    }
    if (frames && !row.start.isEmpty()) {
        try {
            const Timecode start(row.rate, row.start);
            row.end = (start + *frames).toString();
            row.duration = Timecode::fromFrames(row.rate, *frames).toString();
        } catch (const TimecodeError&) {
            // A rate the timecode cannot count in: the start as written, no end.
        }
    }
    switch (result.status) {
    case OutputResult::Status::Verified:
        row.result = ReportRow::Result::Verified;
        break;
    case OutputResult::Status::Written:
        // Not checked because none was asked for; a check that could not be made is a finding.
        row.result = result.reasons.isEmpty() ? ReportRow::Result::Written
                                              : ReportRow::Result::WrittenWithFindings;
        break;
    case OutputResult::Status::WrittenWithFindings:
        row.result = ReportRow::Result::WrittenWithFindings;
        break;
    default:
        row.result = ReportRow::Result::Failed;
        if (row.reasons.isEmpty() && !plan.error.isEmpty())
            row.reasons << plan.error;
        break;
    }
    return row;
}

} // namespace

ReportRow reportRow(const RenderPlan& plan, const OutputResult& result) {
    return rowOf(plan, result, result.written());
}

RenderQueue::RenderQueue(QObject* parent) : QObject(parent) {}

RenderQueue::~RenderQueue() {
    m_listFolderInUse.reset(); // the mark goes before the folder
    if (m_hasher)
        m_hasher->stop();
    if (m_recordThread) {
        *m_recordCancelled = true;
        m_recordThread->wait();
        delete m_recordThread;
    }
    // Ends a running conversion and removes its partial output.
    for (const InFlight& flight : m_tasks)
        delete flight.task;
}

QString RenderQueue::listFile(std::size_t card, std::size_t output) const {
    if (!m_listFolder) {
        m_listFolder = std::make_unique<QTemporaryDir>(QDir::temp().filePath("reelvane-XXXXXX"));
        if (m_listFolder->isValid())
            m_listFolderInUse = markTempFolderInUse(m_listFolder->path());
    }
    const QString name = QString("catlist-%1-%2.txt").arg(card + 1).arg(output + 1);
    return m_listFolder->isValid() ? m_listFolder->filePath(name) : QDir::temp().filePath(name);
}

QString RenderQueue::workingText() const {
    std::vector<std::pair<QString, QString>> running;
    for (const auto& entry : m_working)
        running.push_back(entry.second);
    return running.empty() ? QString() : workingOnText(running);
}

OutputState RenderQueue::state(std::size_t card, std::size_t output) const {
    if (card >= m_states.size() || output >= m_states[card].size())
        return OutputState::Waiting;
    return m_states[card][output];
}

void RenderQueue::setState(std::size_t card, std::size_t output, OutputState state) {
    m_states[card][output] = state;
    emit outputState(card, output, state);
}

bool RenderQueue::start(std::vector<RenderCard> cards, const QString& outputFolder,
                        const Options& options) {
    if (m_running)
        return false;
    m_cards = std::move(cards);
    m_states.clear();
    m_todo.clear();
    for (std::size_t c = 0; c < m_cards.size(); ++c) {
        const CardPlan& plan = m_cards[c].plan;
        m_states.emplace_back(plan.outputs.size(), OutputState::Waiting);
        for (std::size_t o = 0; o < plan.outputs.size(); ++o) {
            if (plan.outputs[o].done)
                m_states[c][o] = OutputState::Done;
            else
                m_todo.push_back({c, o});
        }
    }
    if (m_todo.empty())
        return false;
    m_options = options;
    m_summary = RenderSummary{};
    m_summary.outputFolder = outputFolder;
    m_summary.skippedAtLoad = options.skippedAtLoad;
    m_rows.clear();
    m_written.clear();
    m_stopRequested = false;

    // Outputs left as they are count as done before the first conversion starts.
    std::vector<std::optional<double>> durations;
    QStringList sources;
    std::vector<qint64> bytes;
    for (auto it = m_todo.begin(); it != m_todo.end();) {
        const RenderCard& card = m_cards[it->card];
        RenderPlan plan =
            renderPlan(card.clips, card.plan.outputs[it->output], listFile(it->card, it->output));
        const bool skipped =
            plan.error.isEmpty() &&
            std::any_of(options.skip.begin(), options.skip.end(), [&](const QString& path) {
                return QDir::cleanPath(path) == QDir::cleanPath(plan.outputPath);
            });
        if (!skipped) {
            it->index = static_cast<int>(durations.size());
            durations.push_back(plan.duration);
            qint64 size = 0;
            for (const QString& source : plan.sources.isEmpty() ? plan.inputs : plan.sources) {
                sources << source;
                const QFileInfo info(source);
                const qint64 expected =
                    options.gate && !info.exists() ? options.gate->expectedSize(source) : -1;
                size += expected >= 0 ? expected : info.size();
            }
            bytes.push_back(size);
            ++it;
            continue;
        }
        // Left as it is: the report says what that file holds, not what this run would write.
        ReportRow row = rowOf(plan, OutputResult{}, true);
        row.result = ReportRow::Result::Skipped;
        m_rows.push_back(row);
        m_summary.skipped << plan.outputPath;
        setState(it->card, it->output, OutputState::Skipped);
        it = m_todo.erase(it);
    }
    m_summary.planned = static_cast<int>(durations.size());
    m_progress.begin(durations, bytes);
    m_working.clear();
    m_jobs = chooseJobs(options.jobs, sources);
    m_clock.start();
    m_started = QDateTime::currentDateTime();
    m_runId = newRunId();
    m_log.reset();
    m_hasher.reset();
    if (options.writeRecord)
        m_hasher = std::make_shared<OutputHasher>();
    if (!options.logPath.isEmpty()) {
        m_log = std::make_unique<RenderLog>(options.logPath);
        m_log->begin(outputFolder);
        if (!m_jobs.note.isEmpty())
            m_log->note(m_jobs.note);
        else if (m_jobs.jobs > 1)
            m_log->note(QString("Up to %1 outputs at once").arg(m_jobs.jobs));
    }
    m_running = true;
    if (m_summary.planned == 0) {
        // Every output was left as it was: only the report remains to be written.
        QTimer::singleShot(0, this, [this] {
            if (m_running && m_tasks.empty())
                finish(false);
        });
        return true;
    }
    startNextIfFree();
    return true;
}

int RenderQueue::pendingCount() const {
    return static_cast<int>(m_todo.size());
}

void RenderQueue::startNextIfFree() {
    // Up to `jobs` conversions write at once; the checks of earlier outputs, and FFmpegs that
    // have written their whole output and are ending, may still run. A call queued by an
    // output's end of writing may arrive after the render has finished.
    if (!m_running || m_stopRequested)
        return;
    int converting = 0;
    for (const InFlight& flight : m_tasks)
        if (!flight.done && flight.task->isWriting())
            ++converting;
    for (; converting < m_jobs.jobs && !m_todo.empty(); ++converting)
        if (!startOne())
            break; // in plan order: the outputs after it wait with it
    if (m_todo.empty() && m_tasks.empty())
        finish(false);
}

void RenderQueue::sourcesChanged() {
    startNextIfFree();
}

bool RenderQueue::startOne() {
    const Slot slot = m_todo.front();
    RenderCard& card = m_cards[slot.card];
    const OutputPlan& output = card.plan.outputs[slot.output];
    QString refused;
    if (m_options.gate && output.error.isEmpty()) {
        QStringList sources;
        for (std::size_t part : output.parts)
            sources << card.clips[part].fullpath;
        const SourceAnswer answer = m_options.gate->check(sources);
        if (answer.kind == SourceAnswer::Kind::Wait)
            return false;
        if (answer.kind == SourceAnswer::Kind::Fail)
            refused = answer.reason;
        // Read where the gate says (another copy, when the first one failed); a part is
        // in one output only, so the queue's own list can take the new place.
        for (std::size_t i = 0; i < output.parts.size() && i < std::size_t(answer.paths.size());
             ++i)
            card.clips[output.parts[i]].fullpath = answer.paths[static_cast<int>(i)];
    }
    m_todo.pop_front();
    // One the gate refuses fails as an output that cannot be planned: at once, with its reason.
    OutputPlan refusedOutput;
    if (!refused.isEmpty()) {
        refusedOutput = output;
        refusedOutput.error = refused;
    }
    RenderPlan plan = renderPlan(card.clips, refused.isEmpty() ? output : refusedOutput,
                                 listFile(slot.card, slot.output));
    plan.card = slot.card;
    plan.output = slot.output;
    OutputTask::Tools tools = m_options.tools;
    tools.verify = card.plan.outputs[slot.output].verify;
    tools.syncWhileWriting = m_hasher != nullptr; // the record syncs every output
    if (m_options.writeRecord) {
        tools.recordRoot = m_summary.outputFolder;
        tools.runId = m_runId;
        tools.runStarted = m_started.toUTC();
        // Once on the disk and hashed, the output is named and recorded with what it was made
        // from, so a run stopped in any way later leaves it recorded.
        tools.hasher = m_hasher;
        tools.record.facts = plannedFacts(card.clips, card.plan.outputs[slot.output]);
        tools.record.run = m_runId;
    }
    auto* task = new OutputTask(plan, tools, this);
    m_tasks.push_back({task, slot, false});
    m_progress.startOutput(slot.index);
    m_working[slot.index] = {plan.clipName, QString()};
    connect(task, &OutputTask::lines, this, [this, slot](const QStringList& lines) {
        for (const QString& line : lines) {
            if (line.left(8).contains("frame=")) {
                if (const std::optional<double> secs = progressTime(line))
                    m_progress.mediaTime(slot.index, *secs);
                const auto running = m_working.find(slot.index);
                if (running != m_working.end())
                    running->second.second = line;
            }
            emit progressLine(line);
        }
    });
    connect(task, &OutputTask::converted, this, [this, slot] {
        m_progress.converted(slot.index);
        m_working.erase(slot.index);
        if (state(slot.card, slot.output) == OutputState::Converting)
            setState(slot.card, slot.output, OutputState::Checking);
    });
    connect(task, &OutputTask::wroteAll, this, &RenderQueue::startNextIfFree,
            Qt::QueuedConnection);
    connect(task, &OutputTask::converted, this, &RenderQueue::startNextIfFree,
            Qt::QueuedConnection);
    connect(task, &OutputTask::finished, this, [this, task] { taskDone(task); });
    setState(slot.card, slot.output, OutputState::Converting);
    emit outputStarted(plan);
    task->start();
    return true;
}

void RenderQueue::taskDone(OutputTask* task) {
    for (InFlight& flight : m_tasks)
        if (flight.task == task) {
            flight.done = true;
            m_working.erase(flight.slot.index);
        }
    // In order: a later output that ends first waits for the ones before it.
    bool stopped = false;
    while (!m_tasks.empty() && m_tasks.front().done) {
        const InFlight flight = m_tasks.front();
        m_tasks.pop_front();
        stopped = flight.task->result().status == OutputResult::Status::Stopped || stopped;
        conclude(flight);
    }
    // Outputs stopped before they were written are done first by the next start, in order.
    std::sort(m_todo.begin(), m_todo.end());
    if (!m_tasks.empty()) {
        startNextIfFree();
        return;
    }
    if (m_stopRequested || stopped)
        finish(true);
    else if (pendingCount() == 0)
        finish(false);
    else
        startNextIfFree();
}

void RenderQueue::conclude(const InFlight& flight) {
    // The task's result says more than the exit code: verification, failure to start, stop.
    OutputTask* task = flight.task;
    task->deleteLater();
    OutputResult result = task->result();
    if (m_options.writeRecord && result.written()) {
        const QString relative =
            QDir(m_summary.outputFolder).relativeFilePath(task->plan().outputPath);
        if (!mhlCanHold(relative)) {
            if (result.status != OutputResult::Status::WrittenWithFindings)
                result.status = OutputResult::Status::WrittenWithFindings;
            result.reasons << "its name holds control characters an ASC MHL manifest cannot "
                              "hold, so the checksum history does not record it";
        }
    }
    if (m_log) {
        // The log shows what was run: this run's own temporary name and the list as written.
        RenderPlan ran = task->plan();
        if (!task->listText().isEmpty())
            ran.listText = task->listText();
        if (!task->workPath().isEmpty())
            for (QStringList* args : {&ran.arguments, &ran.fallbackArguments})
                for (QString& argument : *args)
                    if (argument == ran.workPath)
                        argument = task->workPath();
        m_log->add(ran, result, m_options.tools.ffmpeg);
    }
    if (result.status == OutputResult::Status::Stopped) {
        // Still to do: a later start of this queue takes it first.
        m_todo.push_front(flight.slot);
        setState(flight.slot.card, flight.slot.output, OutputState::Stopped);
        return;
    }
    setState(flight.slot.card, flight.slot.output,
             result.status == OutputResult::Status::Verified ? OutputState::Verified
             : result.status == OutputResult::Status::Written && result.reasons.isEmpty()
                 ? OutputState::Written
             : result.written() ? OutputState::WrittenWithFindings
                                : OutputState::Failed);
    m_summary.record(task->plan(), result);
    m_rows.push_back(reportRow(task->plan(), result));
    if (result.written())
        m_written << task->plan().outputPath;
    m_progress.finishOutput(flight.slot.index);
    emit outputFinished(task->plan(), result);
}

void RenderQueue::stop(int graceMs) {
    stopRecord(false);
    if (m_running && m_tasks.empty() && !m_todo.empty() && !m_recordThread) {
        // Every output left waits on its sources: nothing converts that a stop could end.
        m_stopRequested = true;
        finish(true);
        return;
    }
    if (!m_running || m_tasks.empty())
        return;
    m_stopRequested = true;
    // The conversion stops; outputs FFmpeg finished are checked to the end and kept.
    for (const InFlight& flight : std::deque<InFlight>(m_tasks))
        if (!flight.done && !flight.task->isChecking())
            flight.task->stop(graceMs);
}

void RenderQueue::stopAndWait(int graceMs) {
    stopRecord(true);
    if (m_running && m_tasks.empty() && !m_todo.empty() && !m_recordThread) {
        m_stopRequested = true;
        finish(true);
        return;
    }
    if (!m_running || m_tasks.empty())
        return;
    m_stopRequested = true;
    // Their ends arrive in taskDone.
    for (const InFlight& flight : std::deque<InFlight>(m_tasks))
        if (!flight.done)
            flight.task->stopAndWait(graceMs);
}

void RenderQueue::finish(bool stopped) {
    // Clips FFmpeg could not read at load have no output: the report and the summary name
    // them as failed, so no clip of the card goes unmentioned.
    for (const RenderCard& card : m_cards)
        for (const NotRendered& left : card.plan.notRendered) {
            if (left.why != NotRendered::Why::Unreadable)
                continue;
            const Clipclass& clip = card.clips[left.clip];
            ReportRow row;
            row.sources << shownPath(clip.fullpath);
            // What the run would have done with its sound.
            row.audio = card.plan.settings.forceSound ? "24-bit PCM" : "copied";
            row.result = ReportRow::Result::Failed;
            row.reasons << "not rendered: " + left.reason;
            m_rows.push_back(row);
            m_summary.failed << RenderSummary::Item{clip.fn, QString(), row.reasons};
            ++m_summary.planned; // a clip of the card, counted with the outputs it should have
        }
    m_summary.elapsedMs = m_clock.elapsed();
    m_summary.stopped = stopped;
    m_summary.left = stopped ? pendingCount() : 0;
    if (m_options.writeRecord && !m_rows.empty()) {
        writeRecord(); // finished follows when the record is written
        return;
    }
    m_running = false;
    emit finished(m_summary);
}

namespace {
struct RecordResult {
    QString reportPath;
    QString manifestPath;
    QString error;
};

RecordResult writeRecordFiles(const QString& folder, const std::vector<ReportRow>& rows,
                              const QDateTime& started, const QStringList& written,
                              const QStringList& skipped,
                              OutputHasher& hasher, const std::atomic_bool& cancelled,
                              const std::function<void(const QString&)>& waiting) {
    RecordResult result;
    QString error;
    result.reportPath = writeRenderReport(folder, rows, started, &error);
    if (result.reportPath.isEmpty()) {
        result.error = "The report could not be written: " + error;
        return result;
    }
    // The history covers what this render wrote, and the report that lists it. The outputs
    // were hashed as they were named; each file listed is on the disk, not only in the cache.
    QStringList files = QStringList(written) << result.reportPath;
    // Outputs left as they were that the history does not name yet (their run was stopped
    // before it wrote its generation) join this one.
    const std::map<QString, MhlRecord> recorded = mhlRecordedFiles(folder);
    for (const QString& path : skipped)
        if (!recorded.count(QDir::cleanPath(QDir(folder).relativeFilePath(path))))
            files << path;
    hasher.add(result.reportPath);
    const OutputHasher::Done hashed = hasher.wait();
    if (cancelled) {
        result.error = "The checksums were not written: stopped";
        return result;
    }
    for (const QString& file : files) {
        const auto failed = hashed.errors.find(QFileInfo(file).absoluteFilePath());
        if (failed != hashed.errors.end()) {
            result.error = "The checksums could not be written: " + failed->second;
            return result;
        }
    }
    const MhlCreator creator{"Reelvane", REELVANE_VERSION, QSysInfo::machineHostName()};
    MhlHooks hooks;
    hooks.waiting = waiting;
    hooks.keepWaiting = [&] { return !cancelled; };
    const MhlGeneration generation = addMhlGeneration(
        folder, files, creator, QDateTime::currentDateTimeUtc(), [&](qint64) { return !cancelled; },
        hooks, hashed.checksums);
    result.manifestPath = generation.manifestPath;
    if (cancelled)
        result.error = "The checksums were not written: stopped";
    else if (!generation.error.isEmpty() && generation.manifestPath.isEmpty())
        result.error = "The checksums could not be written: " + generation.error;
    else if (!generation.error.isEmpty())
        result.error = "The checksum history: " + generation.error;
    return result;
}
} // namespace

void RenderQueue::writeRecord() {
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto result = std::make_shared<RecordResult>();
    const QString folder = m_summary.outputFolder;
    const std::vector<ReportRow> rows = m_rows;
    const QDateTime started = m_started;
    const QStringList written = m_written;
    const QStringList skipped = m_summary.skipped;
    const std::shared_ptr<OutputHasher> hasher = m_hasher;
    m_recordCancelled = cancelled;
    // Said from the record's thread; the signal crosses to this one's.
    auto waiting = [this](const QString& holder) { emit recordWaiting(holder); };
    m_recordThread = QThread::create([=] {
        *result = writeRecordFiles(folder, rows, started, written, skipped, *hasher, *cancelled,
                                   waiting);
    });
    connect(m_recordThread, &QThread::finished, this, [this, result] {
        m_recordThread->deleteLater();
        m_recordThread = nullptr;
        m_recordCancelled.reset();
        m_summary.reportPath = result->reportPath;
        m_summary.manifestPath = result->manifestPath;
        m_summary.recordError = writeErrorText(result->error);
        m_running = false;
        emit finished(m_summary);
    });
    emit recordStarted();
    m_recordThread->start();
}

void RenderQueue::stopRecord(bool wait) {
    if (!m_recordThread)
        return;
    *m_recordCancelled = true;
    m_hasher->stop();
    if (wait) {
        m_recordThread->wait();
        // The thread's end is delivered as an event; taken here so the render has ended when
        // this returns.
        QCoreApplication::sendPostedEvents(this);
    }
}
