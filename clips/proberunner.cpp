/*
 * Turns a list of clip paths into texts delivered by signals, driven by process events on the
 * thread the object lives in. Work waits in two queues, m_batches for FFmpeg and m_jsonQueue for
 * FFprobe, and launchMore() moves it into m_runs while there is room. The handlers for an ended or
 * failed process take the run out of m_runs, store texts in m_results by clip index, then call
 * launchMore() and emitReady(). An index is the position in m_paths throughout, so runs may end in
 * any order while emission stays in order.
 */
#include "clips/proberunner.h"

#include "clips/probeparse.h"
#include "ffmpeg/toolcheck.h"
#include "process/childprocess.h"

#include <QThread>

#include <algorithm>

ProbeRunner::ProbeRunner(const QString& ffmpeg, const QStringList& paths, QObject* parent)
    : ProbeRunner(ffmpeg, paths, Limits{}, parent) {}

// m_results starts with one empty slot per path; an empty slot means the clip has no text yet, and
// emitReady() stops there.
ProbeRunner::ProbeRunner(const QString& ffmpeg, const QStringList& paths, Limits limits,
                         QObject* parent)
    : QObject(parent), m_ffmpeg(ffmpeg), m_paths(paths), m_limits(limits),
      m_ffprobe(companionProbePath(ffmpeg)), m_results(static_cast<std::size_t>(paths.size())) {
    // Zero or less asks for one run per core, and the floor of 1 covers a core count Qt cannot
    // determine. With no run allowed, launchMore() would never start anything.
    if (m_limits.parallel <= 0)
        m_limits.parallel = std::max(1, QThread::idealThreadCount());
    m_limits.batch = std::max(1, m_limits.batch);
}

ProbeRunner::~ProbeRunner() {
    stopAll();
}

// No output file is named, so FFmpeg describes its inputs on standard error and quits with an
// error code. That code therefore tells nothing about the clips.
QStringList ProbeRunner::arguments(const QStringList& paths) {
    QStringList args{QStringLiteral("-hide_banner")};
    for (const QString& path : paths)
        args << QStringLiteral("-i") << path;
    return args;
}

// The "error" log level keeps standard error down to real complaints, because jsonRunEnded() uses
// that text as the clip's result when no JSON can be read.
QStringList ProbeRunner::jsonArguments(const QString& path) {
    return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", "-i", path};
}

// A second call during a run is ignored. With no paths, finished() is emitted before start()
// returns, so receivers must be connected beforehand.
void ProbeRunner::start() {
    if (m_running)
        return;
    m_running = true;
    std::vector<int> all(static_cast<std::size_t>(m_paths.size()));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    queueBatches(all, false);
    if (m_paths.isEmpty()) {
        m_running = false;
        emit finished();
        return;
    }
    launchMore();
}

// The queue goes along with the processes, and clearing m_running stops the loops in launchMore()
// and emitReady(), even when a receiver cancels from inside a signal.
void ProbeRunner::cancel() {
    stopAll();
    m_batches.clear();
    m_running = false;
}

// Being static, it gets limits the constructor has not adjusted, so values below 1 are raised here
// again. For 100 clips, 4 runs at once and a batch of 48, 3 runs would do; rounding up to a
// multiple of 4 gives 4 runs of 25. The character limit can cut these further.
std::vector<std::vector<int>> ProbeRunner::planBatches(const std::vector<int>& indexes,
                                                       const QStringList& paths, Limits limits) {
    const int count = static_cast<int>(indexes.size());
    const int parallel = std::max(1, limits.parallel);
    // Every run pays FFmpeg's start-up, so runs are as few as the limit allows; their number
    // is a multiple of the runs at once, so no core sits idle for the last round.
    int runs = (count + std::max(1, limits.batch) - 1) / std::max(1, limits.batch);
    runs = (runs + parallel - 1) / parallel * parallel;
    const int size = std::max(1, (count + runs - 1) / std::max(1, runs));
    std::vector<std::vector<int>> cut;
    std::vector<int> batch;
    int chars = 0;
    for (int index : indexes) {
        // The 8 is an allowance per path on top of its own length.
        const int length = paths[index].size() + 8;
        // The test for an empty batch lets a path longer than the whole limit still get a run of
        // its own, and keeps empty batches out of the result.
        if (!batch.empty() &&
            (static_cast<int>(batch.size()) >= size || chars + length > limits.commandChars)) {
            cut.push_back(std::move(batch));
            batch.clear();
            chars = 0;
        }
        batch.push_back(index);
        chars += length;
    }
    if (!batch.empty())
        cut.push_back(std::move(batch));
    return cut;
}

void ProbeRunner::queueBatches(const std::vector<int>& indexes, bool front) {
    const std::vector<std::vector<int>> cut = planBatches(indexes, m_paths, m_limits);
    if (front)
        m_batches.insert(m_batches.begin(), cut.begin(), cut.end());
    else
        m_batches.insert(m_batches.end(), cut.begin(), cut.end());
}

// Called whenever work is queued or a run has left m_runs. FFprobe work goes first, since a clip
// waiting for it holds back the emission of the clips after it.
void ProbeRunner::launchMore() {
    while (m_running && (!m_batches.empty() || !m_jsonQueue.empty()) &&
           static_cast<int>(m_runs.size()) < m_limits.parallel) {
        Run run;
        if (!m_jsonQueue.empty()) {
            run.indexes = {m_jsonQueue.front()};
            run.json = true;
            m_jsonQueue.pop_front();
        } else {
            run.indexes = std::move(m_batches.front());
            m_batches.pop_front();
        }
        QStringList inputs;
        for (int index : run.indexes)
            inputs << m_paths[index];

        auto* process = new ChildProcess(this);
        run.process = process;
        process->setProcessChannelMode(QProcess::SeparateChannels);
        // With the null device as input, the child cannot wait for or swallow anything typed at
        // the program's own terminal.
        process->setStandardInputFile(QProcess::nullDevice());
        // Only an FFprobe run has output worth reading, its JSON; FFmpeg's text arrives on
        // standard error.
        if (!run.json)
            process->setStandardOutputFile(QProcess::nullDevice());
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process](int, QProcess::ExitStatus) { runEnded(process); });
        // Only a failed start is handled here, because QProcess emits no finished() for it. A
        // crash does emit finished() and reaches runEnded().
        connect(process, &QProcess::errorOccurred, this,
                [this, process](QProcess::ProcessError error) {
                    if (error == QProcess::FailedToStart)
                        runFailed(process);
                });
        const bool json = run.json;
        // The run must be listed before start(), which may report a failed start at once;
        // runFailed() finds the run by its process pointer.
        m_runs.push_back(std::move(run));
        if (json)
            process->start(m_ffprobe, jsonArguments(inputs.front()));
        else
            process->start(m_ffmpeg, arguments(inputs));
    }
}

void ProbeRunner::runEnded(QProcess* process) {
    auto it = std::find_if(m_runs.begin(), m_runs.end(),
                           [process](const Run& r) { return r.process == process; });
    if (it == m_runs.end())
        return;
    // The indexes are moved out before the erase, which destroys the run and frees its place for
    // launchMore().
    const std::vector<int> indexes = std::move(it->indexes);
    const bool json = it->json;
    m_runs.erase(it);
    if (json) {
        jsonRunEnded(process, indexes);
        return;
    }
    const QString text = QString::fromUtf8(process->readAllStandardError());
    process->deleteLater();
    // FFmpeg always says something about its inputs, even about one it cannot read; a
    // program that says nothing would leave every clip looking as if it had no timecode.
    if (text.trimmed().isEmpty()) {
        if (m_running) {
            cancel();
            emit failed("It ran but said nothing about the clips, so it is not a working FFmpeg.");
        }
        return;
    }

    QStringList inputs;
    for (int index : indexes)
        inputs << m_paths[index];
    const ProbeSplit split = splitProbeRun(text, inputs);
    // Nothing from an untrusted text is stored; all the batch's clips are queued for FFprobe, one
    // run each.
    if (!split.trusted) {
        m_jsonQueue.insert(m_jsonQueue.end(), indexes.begin(), indexes.end());
        launchMore();
        return;
    }
    for (std::size_t i = 0; i < split.sections.size() && i < indexes.size(); ++i)
        m_results[static_cast<std::size_t>(indexes[i])] = split.sections[i];
    // The sections before the stop belong to the clips before it. For indexes 4, 5, 6 and one
    // section, clip 4 gets the section, clip 5 the failure text, and clip 6 is queued again. It
    // goes to the front because later clips cannot be emitted until it has a text.
    if (split.stopped) {
        const std::size_t failed = split.sections.size();
        m_results[static_cast<std::size_t>(indexes[failed])] = split.failedText;
        std::vector<int> rest(indexes.begin() + static_cast<long>(failed) + 1, indexes.end());
        if (!rest.empty())
            queueBatches(rest, true);
    }
    launchMore();
    emitReady();
}

void ProbeRunner::jsonRunEnded(QProcess* process, const std::vector<int>& indexes) {
    const QByteArray json = process->readAllStandardOutput();
    const QString errors = QString::fromUtf8(process->readAllStandardError()).trimmed();
    process->deleteLater();
    // Whatever FFprobe did, the slot is filled; left empty, it would hold back this clip, the
    // later ones and finished().
    const std::optional<QString> text = probeTextFromJson(json);
    // FFprobe's own complaint stands for a clip it cannot read, as FFmpeg's does in a run.
    m_results[static_cast<std::size_t>(indexes.front())] =
        text ? *text : (errors.isEmpty() ? QString("FFprobe could not describe the clip") : errors);
    launchMore();
    emitReady();
}

// A missing FFprobe costs only the one clip, while a missing FFmpeg ends the whole job.
void ProbeRunner::runFailed(QProcess* process) {
    if (!m_running)
        return;
    auto it = std::find_if(m_runs.begin(), m_runs.end(),
                           [process](const Run& r) { return r.process == process; });
    if (it != m_runs.end() && it->json) {
        // Without FFprobe the clip is listed as one nothing is known about, never with
        // what its neighbour's metadata claimed.
        const int index = it->indexes.front();
        m_runs.erase(it);
        process->deleteLater();
        m_results[static_cast<std::size_t>(index)] =
            "FFprobe could not be started to read this clip: " + process->errorString();
        launchMore();
        emitReady();
        return;
    }
    const QString reason = "It could not be started: " + process->errorString();
    // Cancelling first means a receiver of failed() already sees running() as false, and no other
    // signal can follow.
    cancel();
    emit failed(reason);
}

// With texts for clips 0 and 2 only, it emits 0 and waits; once clip 1 arrives, it emits 1 and 2.
// The index advances before the signal, so a nested call cannot emit a clip twice, and m_running
// is tested again each time because a receiver may cancel.
void ProbeRunner::emitReady() {
    while (m_running && m_nextToEmit < m_results.size() && m_results[m_nextToEmit]) {
        const int index = static_cast<int>(m_nextToEmit++);
        emit probed(index, *m_results[static_cast<std::size_t>(index)]);
    }
    if (m_running && m_nextToEmit == m_results.size()) {
        m_running = false;
        emit finished();
    }
}

// Blocks the caller for up to two seconds per run that is still alive.
void ProbeRunner::stopAll() {
    std::vector<Run> runs = std::move(m_runs);
    m_runs.clear();
    for (Run& run : runs) {
        // Disconnecting comes before the kill, since waitForFinished() can emit finished() and
        // would lead back into runEnded().
        run.process->disconnect(this);
        if (run.process->state() != QProcess::NotRunning) {
            run.process->kill();
            run.process->waitForFinished(2000);
        }
        run.process->deleteLater();
    }
}
