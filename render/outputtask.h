#pragma once

#include "render/joinlayout.h"
#include "render/outputhasher.h"
#include "render/outputnaming.h"
#include "render/outputrecord.h"
#include "render/renderargs.h"
#include "render/unreadabletracks.h"
#include "render/verify.h"

#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct MovieFinishing;

class RenderJob;
class WriteBehindSync;
class ProbeRun;
class QThread;
struct MovieFinishResult;

// How one output ended.
struct OutputResult {
    // Verified: checked and as asked. Written: kept without a check (reasons say why, if
    // one was asked for). WrittenWithFindings: kept, and the check found what `reasons`
    // says. Failed: no output. Stopped: by the user, no output.
    enum class Status { Pending, Verified, Written, WrittenWithFindings, Failed, Stopped };
    Status status = Status::Pending;
    QStringList reasons;
    QStringList tail; // the last lines FFmpeg printed
    QString log;      // everything FFmpeg printed
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;

    bool written() const {
        return status == Status::Verified || status == Status::Written ||
               status == Status::WrittenWithFindings;
    }
};

// Writes one output: the parts of a joined run probed and placed, FFmpeg into a temporary
// name of its own, then (when asked) the result read from its own movie header (FFprobe only
// where that cannot answer), the comparison with the sources (a single clip as FFmpeg's own
// dump of it shows it, and FFprobe's description when that does not settle it), and the
// move to the final name. What FFmpeg finished
// is kept whatever the check says; only a failed or stopped conversion is removed.
class OutputTask : public QObject {
    Q_OBJECT

public:
    struct Tools {
        QString ffmpeg;
        QString ffprobe;
        bool verify = true;
        // The output will be synced to the disk once finished (for the record): it is moved
        // there while FFmpeg writes it, so that sync has little left to wait for.
        bool syncWhileWriting = false;
        // The folder whose record of outputs this run writes to ("" for none): the output
        // takes its name under that record's lock, claimed as this run's, and never in place
        // of a file another run recorded or claimed since `runStarted`.
        QString recordRoot;
        QString runId;
        QDateTime runStarted; // UTC
        // With a record: the finished output is synced and hashed on this thread, then takes
        // its name and is recorded (as `record` says, with its checksum) in one hold of the
        // record's lock, so the window never waits on the disk for it.
        std::shared_ptr<OutputHasher> hasher;
        OutputRecord record;
    };

    OutputTask(const RenderPlan& plan, const Tools& tools, QObject* parent = nullptr);
    ~OutputTask() override; // ends whatever still runs and removes the partial output

    void start();
    void stop(int graceMs = 3000);
    void stopAndWait(int graceMs = 3000);

    bool isRunning() const { return m_running; }
    // FFmpeg has finished the output and only its check and naming remain: the next
    // conversion may start.
    bool isChecking() const { return m_running && m_checking; }
    // FFmpeg is writing the output: it has not yet said that the whole file is written.
    // While FFmpeg ends (freeing, closing), which takes a few milliseconds, the next one may
    // start.
    bool isWriting() const;
    const RenderPlan& plan() const { return m_plan; }
    const OutputResult& result() const { return m_result; }
    qint64 ffmpegProcessId() const;
    // Where FFmpeg writes; unique to this run, so two windows never share it.
    QString workPath() const { return m_workPath; }
    // The list text actually written for a joined run.
    QString listText() const { return m_listText; }

signals:
    void lines(const QStringList& lines);
    void wroteAll();  // FFmpeg said the output is written; it may not have ended yet
    void converted(); // the output is written; its check begins
    void finished();

private:
    void failSoon(const QString& reason);
    bool reserveWorkPath(QString* error);
    void probeNextPart();
    void onPartProbed();
    void probePartPackets();
    void onPartPacketsProbed();
    void startConversion(const QStringList& arguments);
    void onConverted();
    void finishMovieFile();
    void onMovieFinished();
    void takeMovieFinished(const MovieFinishResult& finished);
    void finishMovieNow();
    QString sourceFieldOrder() const;
    // What finishing the movie is to do for this output.
    MovieFinishing movieFinishing() const;
    // How the output shows its pictures against how its one source does; empty for a joined
    // run or a source that is no QuickTime file.
    QStringList pictureTimingAgainstSource() const;
    void probeOutput();
    bool keepUnchecked();
    void probeNextSource();
    void onSourceProbed();
    void onOutputProbed();
    void outputDescribed();
    bool settledByInputDump();
    bool retryWithoutUnreadable();
    void setTimecodeTrackRate();
    bool pictureLost();
    QStringList findingsAgainst(const std::vector<MediaFacts>& sources) const;
    QStringList changedSinceLoading(const std::vector<MediaFacts>& sourcesNow) const;
    void compareWhenKnown();
    void conclude(OutputResult::Status status, const QStringList& reasons);
    Naming naming() const;
    void takeNamed(const Named& named);
    // With a hasher, the output is synced, hashed, named and recorded on its thread; the
    // conclusion ends in onNamed.
    void nameWhenHashed();
    void onNamed();
    void endConclusion();

    RenderPlan m_plan;
    Tools m_tools;
    OutputResult m_result;
    bool m_running = false;
    bool m_stopping = false;
    bool m_checking = false;
    bool m_fellBack = false;
    bool m_keepWork = false; // a finished output that could not take its name stays
    QString m_workPath;
    QString m_listText;
    QStringList m_notes; // said in the summary whatever the check finds
    QStringList m_runArguments; // of the run that is going or last went
    // Tracks FFmpeg could not read or write, left out of the runs after the one that named
    // them.
    std::vector<UnreadableTrack> m_dropped;
    // The final name as it was when the run started: only that file may be replaced.
    FileState m_finalBefore;
    std::unique_ptr<RenderJob> m_job;
    std::unique_ptr<WriteBehindSync> m_writeBehind; // while FFmpeg writes, when asked
    // The naming on the hasher's thread, while it is under way.
    struct NamingWait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool stopped = false;
        bool taskAlive = true;
        Named named;
    };
    std::shared_ptr<NamingWait> m_naming;
    // The last touches to the written movie (paired fields, field order, the timecode
    // track's description), made off the window's thread before the check.
    QThread* m_finishThread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_finishCancel;
    std::shared_ptr<MovieFinishResult> m_finishResult;
    bool m_movieFinished = false;
    // The parts of a joined run are probed before FFmpeg starts; the output once it is
    // written; a single clip only when its dump leaves the check open.
    std::unique_ptr<ProbeRun> m_sourceProbe;
    std::unique_ptr<ProbeRun> m_outputProbe;
    std::optional<MediaFacts> m_outputFacts;
    std::vector<MediaFacts> m_sourceFacts;
    bool m_sourcesKnown = false;
    bool m_placedByPicture = false;
    // Copied sound of a joined run: each part's sound packets, probed with the part.
    std::unique_ptr<ProbeRun> m_packetProbe;
    std::vector<std::vector<SoundPackets>> m_partPackets;
    std::optional<double> m_soundDuration; // where the placed sound is to end
    double m_soundSlack = 0.001;
    std::optional<double> m_partsSound; // the parts' own sound, where it is known
    double m_partsSoundSlack = 0;
    std::vector<std::pair<QString, QString>> m_soundLists; // file and text, PCM decoded together
    QStringList m_uncheckedBecause; // why the sources could not be described
};

// Moves `from` over `to`, replacing it in one step. "" on success, else the reason.
QString replaceFile(const QString& from, const QString& to);

// Moves `from` to `to` only when nothing is there; "" on success, else the reason.
// `appeared` is set when the failure is a file already at `to`.
QString moveWithoutReplacing(const QString& from, const QString& to, bool* appeared = nullptr);

// The part a concat run's output says FFmpeg could not open, or "".
QString unopenedPart(const QString& log);
