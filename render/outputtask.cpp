#include "render/outputtask.h"

#include "render/mhlhistory.h"
#include "render/newfile.h"
#include "render/outputrecord.h"

#include "clips/failurereason.h"
#include "clips/probeparse.h"
#include "process/proberun.h"
#include "process/renderjob.h"
#include "render/concatlist.h"
#include "render/headerfacts.h"
#include "render/inputdump.h"
#include "render/moviefinish.h"
#include "render/picturetiming.h"
#include "render/timecoderate.h"
#include "render/writebehind.h"
#include "timecode/framerate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace {
std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}
} // namespace

QString replaceFile(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}

QString moveWithoutReplacing(const QString& from, const QString& to, bool* appeared) {
    if (appeared)
        *appeared = false;
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a file that is there.
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()), 0))
        return QString();
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        if (appeared)
            *appeared = true;
        return "a file of that name is already there";
    }
    return std::system_category().message(static_cast<int>(error)).c_str();
#else
    // A hard link is made only where no file is: the check and the move are one step.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return QString();
    }
    const int error = errno;
    if (error == EEXIST) {
        if (appeared)
            *appeared = true;
        return "a file of that name is already there";
    }
    // Card and network file systems without hard links: look, then move.
    if (QFileInfo::exists(to)) {
        if (appeared)
            *appeared = true;
        return "a file of that name is already there";
    }
    return replaceFile(from, to);
#endif
}

QString unopenedPart(const QString& log) {
    static const QRegularExpression line(R"(Impossible to open '(.*)')");
    const QRegularExpressionMatch m = line.match(log);
    return m.hasMatch() ? m.captured(1) : QString();
}

OutputTask::OutputTask(const RenderPlan& plan, const Tools& tools, QObject* parent)
    : QObject(parent), m_plan(plan), m_tools(tools) {}

OutputTask::~OutputTask() {
    const bool wasRunning = m_running;
    if (m_finishThread) {
        m_finishCancel->store(true);
        m_finishThread->wait();
        delete m_finishThread;
    }
    m_sourceProbe.reset();
    m_packetProbe.reset();
    m_outputProbe.reset();
    m_job.reset(); // kills FFmpeg if it still runs
    if (m_naming) {
        // The hasher's thread names the finished output, or removes it once stopped.
        std::lock_guard<std::mutex> lock(m_naming->mutex);
        m_naming->taskAlive = false;
        return;
    }
    if (wasRunning && !m_workPath.isEmpty())
        QFile::remove(m_workPath);
}

qint64 OutputTask::ffmpegProcessId() const {
    return m_job ? m_job->processId() : 0;
}

void OutputTask::failSoon(const QString& reason) {
    QTimer::singleShot(0, this,
                       [this, reason] { conclude(OutputResult::Status::Failed, {reason}); });
}

bool OutputTask::reserveWorkPath(QString* error) {
    // The name is made and the file created in one step, so two runs writing the same
    // output (two windows, one folder) each get a file of their own.
    const QFileInfo final(m_plan.outputPath);
    const QString suffix = final.suffix().isEmpty() ? QString("mov") : final.suffix();
    QTemporaryFile file(final.absolutePath() + "/" + final.completeBaseName() + ".XXXXXX.partial." +
                        suffix);
    file.setAutoRemove(false);
    if (!file.open()) {
        *error = "the output folder cannot be written: " + file.errorString();
        return false;
    }
    m_workPath = file.fileName();
    file.close();
    openUpNewFile(m_workPath); // FFmpeg writes into this file; it becomes the output
    return true;
}

void OutputTask::start() {
    m_running = true;
    m_notes << m_plan.findings;
    if (!m_plan.error.isEmpty()) {
        failSoon(m_plan.error);
        return;
    }
    const QString folder = QFileInfo(m_plan.outputPath).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        const bool made = QDir().mkpath(folder);
        // Noted on standard error, which is the log's: standard output carries only what a
        // command line was asked for. A folder that cannot be made fails the clip with its
        // reason instead of letting FFmpeg fail on it.
        std::cerr << (made ? "succes" : "mkdir settingsfolder failed") << std::endl;
        if (!made) {
            failSoon("the output folder " + native(folder) + " could not be created");
            return;
        }
    }
    QString error;
    if (!reserveWorkPath(&error)) {
        failSoon(error);
        return;
    }
    m_finalBefore = FileState::of(m_plan.outputPath);
    // FFmpeg and FFprobe read the files of a recording cut byte for byte through these lists.
    for (const RenderPlan::ByteList& list : m_plan.byteLists) {
        const QString why = writeConcatList(list.file, list.text);
        if (!why.isEmpty()) {
            failSoon("the list of its recording's files could not be written: " + why);
            return;
        }
    }
    if (m_plan.joined()) {
        // Each part is looked at right before the run: one deleted or unreadable since
        // loading would otherwise be left out of the output without a word.
        probeNextPart();
        return;
    }
    // A single clip is described by FFmpeg itself while it converts; FFprobe reads it only
    // when that description leaves the check open (see onOutputProbed).
    startConversion(m_plan.arguments);
}

void OutputTask::stop(int graceMs) {
    if (!m_running || m_naming) // a finished output being named is kept
        return;
    if (keepUnchecked())
        return;
    m_stopping = true;
    if (m_job && m_job->isRunning()) {
        m_job->abort(graceMs);
        return;
    }
    conclude(OutputResult::Status::Stopped, {"stopped"});
}

void OutputTask::stopAndWait(int graceMs) {
    if (!m_running)
        return;
    if (m_naming) {
        // Named in moments: the hasher's thread has only this output and one more ahead.
        {
            std::unique_lock<std::mutex> lock(m_naming->mutex);
            m_naming->cv.wait(lock, [this] { return m_naming->done; });
        }
        onNamed();
        return;
    }
    if (keepUnchecked())
        return;
    m_stopping = true;
    if (m_job && m_job->isRunning()) {
        m_job->abortAndWait(graceMs); // its end arrives through onConverted
        if (!m_running)
            return;
    }
    conclude(OutputResult::Status::Stopped, {"stopped"});
}

bool OutputTask::keepUnchecked() {
    // FFmpeg has finished: a stop ends only the check, and the output is kept.
    if (!m_checking)
        return false;
    conclude(m_notes.isEmpty() ? OutputResult::Status::Written
                               : OutputResult::Status::WrittenWithFindings,
             m_tools.verify ? QStringList{"not verified: the render was stopped before the check"}
                            : QStringList{});
    return true;
}

void OutputTask::probeNextPart() {
    if (!m_running || m_stopping)
        return;
    const int next = static_cast<int>(m_sourceFacts.size());
    if (next == m_plan.inputs.size()) {
        std::vector<JoinPart> parts;
        for (int k = 0; k < next; ++k)
            parts.push_back({m_plan.inputs.at(k), m_sourceFacts.at(static_cast<std::size_t>(k)),
                             static_cast<std::size_t>(k) < m_partPackets.size()
                                 ? m_partPackets[static_cast<std::size_t>(k)]
                                 : std::vector<SoundPackets>{}});
        const bool pcm = m_plan.audioCodec != QLatin1String("copy");
        if (m_plan.maps.empty()) {
            // Nothing was known of the streams at load: the first part's probe tells them.
            for (const StreamFacts& stream : m_sourceFacts.front().streams) {
                if (stream.attachedPicture || (stream.type != "video" && stream.type != "audio"))
                    continue;
                m_plan.maps.push_back(stream.index);
                if (stream.type == "audio")
                    m_plan.soundMaps.push_back(stream.index);
            }
        }
        // Inputs: the list, the first part for its metadata, then each part for its sound.
        const JoinLayout layout =
            layoutJoin(parts, static_cast<int>(m_plan.soundMaps.size()), pcm, 2);
        m_sourcesKnown = true;
        if (layout.error.isEmpty()) {
            m_placedByPicture = true;
            m_listText = layout.listText;
            m_plan.arguments = conversionArguments(m_plan, true, &layout);
            if (!m_plan.fallbackArguments.isEmpty())
                m_plan.fallbackArguments = conversionArguments(m_plan, false, &layout);
            if (!m_plan.soundMaps.empty()) {
                m_soundDuration = layout.soundSeconds;
                m_soundSlack = layout.soundSlack;
                m_partsSound = layout.partsSoundSeconds;
                m_partsSoundSlack = layout.partsSoundSlack;
            }
            for (std::size_t g = 0; g < layout.soundInputs.size(); ++g)
                if (!layout.soundInputs[g].listText.isEmpty())
                    m_soundLists.emplace_back(soundListFile(m_plan.listFile, g),
                                              layout.soundInputs[g].listText);
            m_notes << layout.notes;
            // Copied sound keeps within half a packet of the picture unless the parts' own
            // sound has a hole at a seam, which only PCM can fill.
            if (layout.worstSeamSeconds > layout.soundSlack / 2)
                m_notes << QString("the parts' own sound leaves a gap at a seam: the copied "
                                   "sound plays up to %1 ms off the picture (PCM fills it)")
                               .arg(std::llround(layout.worstSeamSeconds * 1000));
        } else {
            // FFmpeg's concat input places the sound then, and it may drift at the seams.
            const std::vector<ConcatPart> placed = placeByPicture(m_plan.inputs, m_sourceFacts);
            m_placedByPicture = true;
            for (std::size_t i = 0; i + 1 < placed.size(); ++i)
                m_placedByPicture = m_placedByPicture && placed[i].duration.has_value();
            m_listText = placedListText(placed).value_or(m_plan.listText);
            m_notes << "the sound of the parts could not be placed by their pictures: " +
                           layout.error;
        }
    } else if (!m_uncheckedBecause.isEmpty()) {
        // FFprobe cannot be run: the parts are only checked to be readable.
        for (const QString& path : m_plan.inputs) {
            QFile part(path);
            if (!part.open(QIODevice::ReadOnly)) {
                conclude(OutputResult::Status::Failed,
                         {QString("the joined part %1 cannot be read: %2")
                              .arg(native(path), part.errorString())});
                return;
            }
        }
        m_sourcesKnown = true;
        m_listText = m_plan.listText;
    } else {
        m_sourceProbe = std::make_unique<ProbeRun>(m_tools.ffprobe, m_plan.inputs.at(next));
        connect(m_sourceProbe.get(), &ProbeRun::finished, this, &OutputTask::onPartProbed);
        m_sourceProbe->start();
        return;
    }
    QString error = writeConcatList(m_plan.listFile, m_listText);
    for (const auto& [file, text] : m_soundLists)
        if (error.isEmpty())
            error = writeConcatList(file, text);
    if (!error.isEmpty()) {
        conclude(OutputResult::Status::Failed,
                 {"the list of joined clips could not be written: " + error});
        return;
    }
    startConversion(m_plan.arguments);
}

void OutputTask::onPartProbed() {
    if (!m_running || m_stopping)
        return;
    const ProbeRun& probe = *m_sourceProbe;
    const QString path = m_plan.inputs.at(static_cast<int>(m_sourceFacts.size()));
    if (!probe.started()) {
        m_uncheckedBecause = QStringList{"not verified: " + probe.errorText()};
        QTimer::singleShot(0, this, [this] { probeNextPart(); });
        return;
    }
    QString error = probe.errorText();
    std::optional<MediaFacts> facts;
    if (error.isEmpty())
        facts = parseProbeJson(probe.json(), &error);
    if (!facts || !facts->first("video")) {
        if (error.isEmpty())
            error = "it has no picture";
        conclude(OutputResult::Status::Failed,
                 {QString("the joined part %1 cannot be read: %2").arg(native(path), error)});
        return;
    }
    m_sourceFacts.push_back(*facts);
    // Compressed sound is placed by its packets: copied, or decoded as the camera recorded
    // it where it runs on from one part to the next.
    bool compressed = false;
    for (const StreamFacts& stream : facts->streams)
        compressed = compressed || (stream.type == "audio" && !isPcmCodec(stream.codec));
    const bool sound = m_plan.maps.empty() ? facts->count("audio") > 0 : !m_plan.soundMaps.empty();
    if (sound && (m_plan.audioCodec == QLatin1String("copy") || compressed)) {
        probePartPackets();
        return;
    }
    m_partPackets.emplace_back();
    QTimer::singleShot(0, this, [this] { probeNextPart(); });
}

void OutputTask::probePartPackets() {
    const QString path = m_plan.inputs.at(static_cast<int>(m_sourceFacts.size()) - 1);
    // Every packet of each sound track: what is kept at a seam is decided from all of them.
    const QStringList arguments{
        "-select_streams", "a", "-show_entries",
        "stream=index,codec_name,time_base,start_time:packet=stream_index,pts,duration"};
    m_packetProbe = std::make_unique<ProbeRun>(m_tools.ffprobe, path, arguments);
    connect(m_packetProbe.get(), &ProbeRun::finished, this, &OutputTask::onPartPacketsProbed);
    m_packetProbe->start();
}

void OutputTask::onPartPacketsProbed() {
    if (!m_running || m_stopping)
        return;
    // What cannot be read leaves the packets unknown; the layout then says so.
    m_partPackets.push_back(parseSoundPackets(m_packetProbe->json()));
    QTimer::singleShot(0, this, [this] { probeNextPart(); });
}

void OutputTask::startConversion(const QStringList& planned) {
    m_runArguments = planned;
    // FFmpeg writes to this run's own temporary name.
    QStringList arguments = planned;
    for (QString& argument : arguments)
        if (argument == m_plan.workPath)
            argument = m_workPath;
    m_job = std::make_unique<RenderJob>(m_tools.ffmpeg, arguments);
    connect(m_job.get(), &RenderJob::lines, this, &OutputTask::lines);
    connect(m_job.get(), &RenderJob::wroteAll, this, &OutputTask::wroteAll);
    connect(m_job.get(), &RenderJob::finished, this, &OutputTask::onConverted);
    m_writeBehind.reset();
    if (m_tools.syncWhileWriting)
        m_writeBehind = std::make_unique<WriteBehindSync>(m_workPath);
    m_job->start();
}

bool OutputTask::isWriting() const {
    return m_running && !m_checking && !(m_job && m_job->hasWrittenAll());
}

void OutputTask::onConverted() {
    if (m_writeBehind)
        m_writeBehind->stop(); // the sync of the finished file does the rest
    m_result.log += m_job->fullOutput();
    m_result.tail = m_job->tail();
    m_result.exitCode = m_job->exitCode();
    m_result.exitStatus = m_job->exitStatus();
    if (m_stopping || m_job->status() == RenderJob::Status::Aborted) {
        conclude(OutputResult::Status::Stopped, {"stopped"});
        return;
    }
    if (m_job->status() != RenderJob::Status::Succeeded) {
        if (m_job->status() == RenderJob::Status::Failed && retryWithoutUnreadable())
            return;
        if (m_job->status() == RenderJob::Status::Failed && !m_fellBack &&
            !m_plan.fallbackArguments.isEmpty()) {
            // FFmpeg could not write a track it was given; once more with the plain set.
            m_fellBack = true;
            m_notes << m_plan.fallbackNote;
            m_result.log +=
                QString("\n%1; trying again without the extra tracks\n\n").arg(m_job->errorText());
            QFile::remove(m_workPath);
            QTimer::singleShot(0, this, [this] {
                if (m_running && !m_stopping) {
                    std::vector<int> dropped;
                    for (const UnreadableTrack& track : m_dropped)
                        dropped.push_back(track.source);
                    startConversion(withoutTracks(m_plan.fallbackArguments, dropped));
                }
            });
            return;
        }
        const QString reason = failureReason(
            m_job->fullOutput(), m_plan.sources.isEmpty() ? m_plan.inputs : m_plan.sources);
        conclude(OutputResult::Status::Failed, {reason.isEmpty() ? m_job->errorText() : reason});
        return;
    }
    if (m_plan.joined()) {
        // The concat input skips a part it cannot open and still ends with success.
        const QString part = unopenedPart(m_job->fullOutput());
        if (!part.isEmpty()) {
            conclude(OutputResult::Status::Failed,
                     {QString("FFmpeg could not open the joined part %1").arg(native(part))});
            return;
        }
    }
    if (!QFileInfo(m_workPath).isFile() || QFileInfo(m_workPath).size() == 0) {
        conclude(OutputResult::Status::Failed, {"FFmpeg wrote no output file"});
        return;
    }
    // FFmpeg can end with success when the disk filled as it wrote the end of the file: what
    // it left is no movie, and no finding.
    for (const char* full : {"No space left on device", "Disk quota exceeded",
                             "Error writing trailer"}) {
        if (m_job->fullOutput().contains(QLatin1String(full))) {
            const QString reason = failureReason(m_job->fullOutput(), {});
            conclude(OutputResult::Status::Failed,
                     {reason.isEmpty() ? QString("FFmpeg could not finish writing the output")
                                       : reason});
            return;
        }
    }
    setTimecodeTrackRate();
    m_checking = true;
    // The next conversion is started first (the queue hears this through a queued call),
    // then the check and the move to the final name: the writing never waits for them.
    emit converted();
    QTimer::singleShot(0, this, &OutputTask::finishMovieFile);
}

QString OutputTask::sourceFieldOrder() const {
    // A single clip as FFmpeg's dump of it says; a joined run as FFprobe read its first part.
    std::optional<MediaFacts> source;
    if (m_plan.joined()) {
        if (!m_sourceFacts.empty())
            source = m_sourceFacts.front();
    } else if (m_job) {
        QString log = m_job->fullOutput();
        log.replace(m_workPath, QString());
        source = firstInputFacts(log, m_plan.inputs.value(0));
    }
    const StreamFacts* video = source ? source->first("video") : nullptr;
    return video ? video->fieldOrder : QString();
}

MovieFinishing OutputTask::movieFinishing() const {
    MovieFinishing how;
    how.fieldOrder = sourceFieldOrder();
    // One clip copied whole: its picture's timing is put back as the clip has it.
    if (!m_plan.joined())
        how.timingSource = m_plan.inputs.value(0);
    return how;
}

QStringList OutputTask::pictureTimingAgainstSource() const {
    if (m_plan.joined())
        return {};
    const auto source = shownPicturesOf(m_plan.inputs.value(0));
    const auto output = source ? shownPicturesOf(m_workPath) : std::nullopt;
    if (!source || !output || source->empty())
        return {};
    return pictureTimingFindings(*output, *source);
}

void OutputTask::finishMovieFile() {
    if (!m_running || m_movieFinished || m_finishThread)
        return;
    const MovieFinishing how = movieFinishing();
    const QString path = m_workPath;
    m_finishCancel = std::make_shared<std::atomic<bool>>(false);
    m_finishResult = std::make_shared<MovieFinishResult>();
    auto cancel = m_finishCancel;
    auto finished = m_finishResult;
    // Pairing fields copies the whole file: the window must not wait for it.
    m_finishThread = QThread::create(
        [path, how, cancel, finished] { *finished = finishMovie(path, how, cancel.get()); });
    connect(m_finishThread, &QThread::finished, this, &OutputTask::onMovieFinished);
    m_finishThread->start();
}

void OutputTask::onMovieFinished() {
    if (!m_running || m_movieFinished)
        return;
    m_finishThread->wait();
    delete m_finishThread;
    m_finishThread = nullptr;
    takeMovieFinished(*m_finishResult);
    probeOutput();
}

void OutputTask::takeMovieFinished(const MovieFinishResult& finished) {
    m_movieFinished = true;
    if (!finished.done.isEmpty())
        m_result.log += "\nFinished the movie: " + finished.done.join("; ") + "\n";
    if (!finished.problem.isEmpty()) {
        m_result.log += "\nThe movie could not be finished: " + finished.problem + "\n";
        m_notes << finished.problem;
    }
}

void OutputTask::finishMovieNow() {
    // A stop: what takes long is cut short, the header is finished all the same.
    if (m_finishThread) {
        m_finishCancel->store(true);
        m_finishThread->wait();
        delete m_finishThread;
        m_finishThread = nullptr;
        takeMovieFinished(*m_finishResult);
        return;
    }
    const MovieFinishing how = movieFinishing();
    const std::atomic<bool> cancel{true};
    takeMovieFinished(finishMovie(m_workPath, how, &cancel));
}

bool OutputTask::retryWithoutUnreadable() {
    // Only tracks this run maps one by one can be left out of the next.
    std::vector<UnreadableTrack> named;
    for (const UnreadableTrack& track : unreadableTracks(m_job->fullOutput(), m_runArguments)) {
        const bool mapped = m_runArguments.contains(QString("0:%1").arg(track.source));
        const bool dropped =
            std::any_of(m_dropped.begin(), m_dropped.end(),
                        [&](const UnreadableTrack& d) { return d.source == track.source; });
        if (mapped && !dropped)
            named.push_back(track);
    }
    if (named.empty())
        return false;
    for (const UnreadableTrack& track : named) {
        if (track.kind == QLatin1String("video")) {
            // A clip is nothing without its picture.
            conclude(OutputResult::Status::Failed,
                     {QString("its picture (track %1) cannot be converted: %2")
                          .arg(track.source)
                          .arg(track.why)});
            return true;
        }
    }
    std::vector<int> sources;
    QStringList names;
    for (const UnreadableTrack& track : named) {
        m_dropped.push_back(track);
        m_notes << track.note();
        sources.push_back(track.source);
        names << QString::number(track.source);
    }
    m_result.log += QString("\n%1; trying again without track %2\n\n")
                        .arg(m_job->errorText(), names.join(", "));
    QFile::remove(m_workPath);
    const QStringList next = withoutTracks(m_runArguments, sources);
    QTimer::singleShot(0, this, [this, next] {
        if (m_running && !m_stopping)
            startConversion(next);
    });
    return true;
}

void OutputTask::setTimecodeTrackRate() {
    // FFmpeg takes the timecode track's rate from the picture's average rate; it is set to
    // the rate the timecode was counted at, which the report states.
    const TimecodeRateResult set = setTimecodeRate(m_workPath, m_plan.rate, m_plan.timecode);
    if (set.found && !set.error.isEmpty())
        m_notes << QString("the timecode track could not be set to %1 fps: %2")
                       .arg(m_plan.rate, set.error);
}

bool OutputTask::pictureLost() {
    // The source's picture, as FFmpeg's dump of its input shows it.
    if (!m_outputFacts || m_outputFacts->count("video") > 0)
        return false;
    bool picture = false;
    for (const QString& raw : m_job->fullOutput().split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Output #")))
            break;
        if (!line.startsWith(QLatin1String("Stream #0:")))
            continue;
        const std::optional<SourceStream> s = parseStreamLine(line);
        picture = picture || (s && s->kind == SourceStream::Kind::Video && !s->attachedPic);
    }
    if (!picture)
        return false;
    conclude(OutputResult::Status::Failed, {"FFmpeg wrote the output without its picture"});
    return true;
}

void OutputTask::probeOutput() {
    if (!m_running)
        return;
    if (!m_tools.verify) {
        conclude(m_notes.isEmpty() ? OutputResult::Status::Written
                                   : OutputResult::Status::WrittenWithFindings,
                 {});
        return;
    }
    // The movie's own header answers what the check asks of the output; FFprobe is run only
    // when it cannot (see movieHeaderFacts).
    QString why;
    if (std::optional<MediaFacts> facts = movieHeaderFacts(m_workPath, &why)) {
        m_outputFacts = std::move(facts);
        outputDescribed();
        return;
    }
    m_result.log += "\nThe output's movie header cannot answer the check (" + why +
                    "); FFprobe reads the output\n";
    m_outputProbe = std::make_unique<ProbeRun>(m_tools.ffprobe, m_workPath);
    connect(m_outputProbe.get(), &ProbeRun::finished, this, &OutputTask::onOutputProbed);
    m_outputProbe->start();
}

void OutputTask::probeNextSource() {
    if (!m_running || m_stopping)
        return;
    const QString path = m_plan.inputs.at(static_cast<int>(m_sourceFacts.size()));
    m_sourceProbe = std::make_unique<ProbeRun>(m_tools.ffprobe, path);
    connect(m_sourceProbe.get(), &ProbeRun::finished, this, &OutputTask::onSourceProbed);
    m_sourceProbe->start();
}

void OutputTask::onSourceProbed() {
    if (!m_running || m_stopping)
        return;
    const ProbeRun& probe = *m_sourceProbe;
    QString error = probe.errorText();
    std::optional<MediaFacts> facts;
    if (error.isEmpty())
        facts = parseProbeJson(probe.json(), &error);
    if (!facts) {
        // Nothing is known to be wrong with the output then: it is kept, said to be unchecked.
        const QString source = native(m_plan.inputs.at(static_cast<int>(m_sourceFacts.size())));
        m_uncheckedBecause = QStringList{
            probe.started()
                ? QString("not verified: FFprobe cannot read the source %1: %2").arg(source, error)
                : QString("not verified: %1").arg(error)};
        m_sourcesKnown = true;
        compareWhenKnown();
        return;
    }
    m_sourceFacts.push_back(*facts);
    if (static_cast<int>(m_sourceFacts.size()) < m_plan.inputs.size()) {
        // Started from the event loop, not from inside the finished probe's own signal.
        QTimer::singleShot(0, this, [this] { probeNextSource(); });
        return;
    }
    m_sourcesKnown = true;
    compareWhenKnown();
}

void OutputTask::onOutputProbed() {
    if (!m_running || m_stopping)
        return;
    const ProbeRun& probe = *m_outputProbe;
    QString error = probe.errorText();
    std::optional<MediaFacts> facts;
    if (error.isEmpty())
        facts = parseProbeJson(probe.json(), &error);
    if (!facts) {
        // FFmpeg finished it; a prober that cannot read it says nothing against it.
        const QString reason = probe.started()
                                   ? "not verified: FFprobe cannot read the output: " + error
                                   : "not verified: " + error;
        conclude(m_notes.isEmpty() ? OutputResult::Status::Written
                                   : OutputResult::Status::WrittenWithFindings,
                 {reason});
        return;
    }
    m_outputFacts = facts;
    outputDescribed();
}

void OutputTask::outputDescribed() {
    if (pictureLost())
        return;
    if (!m_sourcesKnown) {
        if (settledByInputDump())
            return;
        probeNextSource();
        return;
    }
    compareWhenKnown();
}

bool OutputTask::settledByInputDump() {
    // FFmpeg's dump of the clip it just read gives every stream but no stream's duration:
    // an output that matches it, its picture as long as the clip's longest track, is as
    // asked. Anything else is decided against FFprobe's full description of the clip, so a
    // finding never rests on the dump's rounder figures.
    QString log = m_job->fullOutput();
    log.replace(m_workPath, QString());
    const std::optional<MediaFacts> source = firstInputFacts(log, m_plan.inputs.value(0));
    if (!source || !findingsAgainst({*source}).isEmpty())
        return false;
    if (const QStringList changed = changedSinceLoading({*source}); !changed.isEmpty()) {
        conclude(OutputResult::Status::WrittenWithFindings, changed);
        return true;
    }
    conclude(m_notes.isEmpty() ? OutputResult::Status::Verified
                               : OutputResult::Status::WrittenWithFindings,
             {});
    return true;
}

QStringList OutputTask::findingsAgainst(const std::vector<MediaFacts>& sources) const {
    const QString reel = m_plan.reel.mid(QString("reel_name=").size());
    // Only the last run's mapping counts: a retry maps fewer streams.
    const std::vector<StreamMap> mapping = parseStreamMapping(m_job->fullOutput());
    const JoinPlacement placement = m_plan.joined() && !m_placedByPicture
                                        ? JoinPlacement::ByLongestStream
                                        : JoinPlacement::ByPicture;
    OutputExpectation expected = expectOutput(sources, m_plan.timecode, reel,
                                              m_plan.audioCodec == "pcm_s24le", mapping, placement);
    // A track left out because FFmpeg could not read it is named among the notes already.
    for (const UnreadableTrack& track : m_dropped) {
        if (track.kind == QLatin1String("audio"))
            expected.sourceAudio = std::max(0, expected.sourceAudio - 1);
        else if (track.kind == QLatin1String("video"))
            expected.sourceVideo = std::max(0, expected.sourceVideo - 1);
    }
    if (const std::optional<ExactRate> rate = exactRate(m_plan.rate))
        expected.timecodeRate = rate->value();
    expected.soundDuration = m_soundDuration;
    expected.soundSlack = m_soundSlack;
    expected.partsSound = m_partsSound;
    expected.partsSoundSlack = m_partsSoundSlack;
    return verifyOutput(*m_outputFacts, expected) + pictureTimingAgainstSource();
}

QStringList OutputTask::changedSinceLoading(const std::vector<MediaFacts>& sourcesNow) const {
    // The check must not trust the source as it is now: a clip cut short while it was
    // converted reads as short as its output.
    QStringList changed;
    const std::optional<double> output =
        m_outputFacts->formatDuration ? m_outputFacts->formatDuration : m_outputFacts->duration();
    // A load's duration is FFmpeg's, to the 1/25 s; a second covers a sound track that runs
    // on past the picture.
    if (m_plan.duration && output && std::abs(*output - *m_plan.duration) > 1.0) {
        // A source whose header still states the length it had at load did not change: its
        // data ends before the header says (a card pulled while the camera wrote, a copy cut
        // short), and the output holds what there is.
        std::optional<double> statedNow;
        if (!m_plan.joined() && sourcesNow.size() == 1)
            statedNow = sourcesNow.front().formatDuration ? sourcesNow.front().formatDuration
                                                          : sourcesNow.front().duration();
        if (statedNow && std::abs(*statedNow - *m_plan.duration) < 0.1 && *output < *statedNow)
            changed << QString("the source is damaged: its data ends at %1 % of its stated "
                               "length (%2 s of %3 s)")
                           .arg(std::floor(100.0 * *output / *statedNow), 0, 'f', 0)
                           .arg(*output, 0, 'f', 2)
                           .arg(*statedNow, 0, 'f', 2);
        else
            changed << QString("the source changed since it was loaded: it was %1 s long then, "
                               "the output is %2 s")
                           .arg(*m_plan.duration, 0, 'f', 2)
                           .arg(*output, 0, 'f', 2);
    }
    if (!m_plan.joined() && !m_plan.loadedStreams.empty() && sourcesNow.size() == 1) {
        int video = 0;
        int audio = 0;
        for (const SourceStream& s : m_plan.loadedStreams) {
            video += s.kind == SourceStream::Kind::Video && !s.attachedPic;
            audio += s.kind == SourceStream::Kind::Audio;
        }
        const MediaFacts& now = sourcesNow.front();
        if (video != now.count("video") || audio != now.count("audio"))
            changed << QString("the source changed since it was loaded: %1 picture and %2 sound "
                               "tracks then, %3 and %4 now")
                           .arg(video)
                           .arg(audio)
                           .arg(now.count("video"))
                           .arg(now.count("audio"));
    }
    return changed;
}

void OutputTask::compareWhenKnown() {
    // Both the written output and every source must be described before they are compared.
    if (!m_outputFacts || !m_sourcesKnown)
        return;
    if (!m_uncheckedBecause.isEmpty()) {
        conclude(m_notes.isEmpty() ? OutputResult::Status::Written
                                   : OutputResult::Status::WrittenWithFindings,
                 m_uncheckedBecause);
        return;
    }
    const QStringList findings =
        findingsAgainst(m_sourceFacts) + changedSinceLoading(m_sourceFacts);
    if (findings.isEmpty() && m_notes.isEmpty())
        conclude(OutputResult::Status::Verified, {});
    else
        conclude(OutputResult::Status::WrittenWithFindings, findings);
}

Naming OutputTask::naming() const {
    return {m_workPath,       m_plan.outputPath, m_finalBefore,
            m_tools.recordRoot, m_tools.runId,   m_tools.runStarted};
}

void OutputTask::takeNamed(const Named& named) {
    m_workPath = named.workPath;
    m_keepWork = named.keptAside;
    if (!named.error.isEmpty()) {
        m_result.status = OutputResult::Status::Failed;
        m_result.reasons = QStringList{named.error};
    }
}

void OutputTask::nameWhenHashed() {
    auto waiting = std::make_shared<NamingWait>();
    m_naming = waiting;
    const Naming naming = this->naming();
    const OutputRecord planned = m_tools.record;
    m_tools.hasher->add(m_workPath, [this, waiting, naming, planned](
                                        const QString&, const OutputHasher::Hashed& hashed) {
        Named named;
        named.workPath = naming.workPath;
        OutputHasher::Kept kept;
        if (hashed.stopped) {
            QFile::remove(naming.workPath);
        } else {
            // A file that could not be hashed still takes its name; only its record is left out.
            std::optional<OutputRecord> record;
            if (hashed.checksum) {
                record = planned;
                record->size = hashed.checksum->size;
                record->modified = hashed.checksum->modified.toUTC();
                record->xxh64 = xxh64Text(hashed.checksum->xxh64);
            }
            named = nameOutput(naming, record);
            if (named.error.isEmpty())
                kept = {naming.outputPath, hashed.checksum ? named.recordError : hashed.error};
        }
        std::lock_guard<std::mutex> lock(waiting->mutex);
        waiting->named = named;
        waiting->stopped = hashed.stopped;
        waiting->done = true;
        if (waiting->taskAlive)
            QMetaObject::invokeMethod(this, [this] { onNamed(); }, Qt::QueuedConnection);
        waiting->cv.notify_all();
        return kept;
    });
}

void OutputTask::onNamed() {
    if (!m_naming || !m_running)
        return;
    Named named;
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(m_naming->mutex);
        if (!m_naming->done)
            return;
        named = m_naming->named;
        stopped = m_naming->stopped;
    }
    m_naming.reset();
    if (stopped) {
        m_result.status = OutputResult::Status::Stopped;
        m_result.reasons = QStringList{"stopped"};
    } else {
        takeNamed(named);
    }
    endConclusion();
}

void OutputTask::conclude(OutputResult::Status status, const QStringList& reasons) {
    if (!m_running || m_naming)
        return;
    const bool kept = status == OutputResult::Status::Verified ||
                      status == OutputResult::Status::Written ||
                      status == OutputResult::Status::WrittenWithFindings;
    if (m_checking && !m_movieFinished && kept) {
        const int notes = m_notes.size();
        finishMovieNow();
        if (m_notes.size() > notes)
            status = OutputResult::Status::WrittenWithFindings;
    } else if (m_finishThread) {
        m_finishCancel->store(true);
        m_finishThread->wait();
        delete m_finishThread;
        m_finishThread = nullptr;
    }
    // A source probe may still run when FFmpeg fails or is stopped.
    if (m_sourceProbe)
        m_sourceProbe->kill();
    if (m_packetProbe)
        m_packetProbe->kill();
    if (m_outputProbe)
        m_outputProbe->kill();
    m_result.status = status;
    m_result.reasons = m_notes + reasons;
    if (m_result.written()) {
        if (m_tools.hasher && !m_tools.recordRoot.isEmpty()) {
            nameWhenHashed();
            return;
        }
        takeNamed(nameOutput(naming()));
    }
    endConclusion();
}

void OutputTask::endConclusion() {
    const bool bad = m_result.status == OutputResult::Status::Failed ||
                     m_result.status == OutputResult::Status::Stopped;
    if (bad && !m_keepWork && !m_workPath.isEmpty())
        QFile::remove(m_workPath);
    m_running = false;
    emit finished();
}
