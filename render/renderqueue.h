#pragma once

#include "clips/clipclass.h"
#include "clips/ratecheck.h"
#include "render/collisions.h"
#include "render/jobcount.h"
#include "render/mhlhistory.h"
#include "render/outputhasher.h"
#include "render/outputtask.h"
#include "render/progress.h"
#include "render/renderlog.h"
#include "render/renderreport.h"
#include "render/renderargs.h"
#include "render/sourcegate.h"
#include "plan/cardplan.h"
#include "render/summary.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// One card as the render writes it: its clips as loaded and the plan of its outputs. The
// queue keeps its own copy; nothing it does is written back into the caller's list.
struct RenderCard {
    Cliplist clips;
    CardPlan plan;
};

// Where one planned output stands in a render.
enum class OutputState {
    Waiting,
    Converting,
    Checking,
    Verified,
    Written,             // kept without a check
    WrittenWithFindings, // kept, and the check or the plan has findings
    Failed,
    Skipped, // there already and matching its recorded checksum: left as it was
    Stopped, // stopped before it was written: still to do
    Done,    // written by an earlier render of this list
};

// The report's row for one output that ended (not a stopped one). Start, end, duration,
// rate, reel and audio are read back from the written file; a file that cannot be read keeps
// the plan's values and says so.
ReportRow reportRow(const RenderPlan& plan, const OutputResult& result);

// Writes the pending outputs of one or more cards, up to `Options::jobs` conversions at once,
// and at the end the report and the checksum history of what was written. An output's check,
// and with the record its checksum, are taken while the next ones convert; outputs are
// reported finished in plan order, whichever conversion ends first. Reports by signals; asks
// nothing.
class QLockFile;
class QThread;

class RenderQueue : public QObject {
    Q_OBJECT

public:
    struct Options {
        OutputTask::Tools tools;
        bool writeRecord = true;                    // the CSV report and the ASC MHL generation
        QString logPath = RenderLog::defaultPath(); // "" for no log
        QStringList skippedAtLoad;                  // clips the load left out, for the summary
        // Outputs on disk to leave as they are (they match the checksums the folder's
        // history recorded); not converted, listed in the report as skipped.
        QStringList skip;
        // Outputs converted at once; 0 for defaultJobs(). Fewer where the sources lie on a
        // spinning disk (see chooseJobs).
        int jobs = 1;
        // Sources still being made (copied) as the render runs: each output starts, in plan
        // order, only once the gate lets it read all its files, reading them where the gate
        // says; one the gate refuses fails with its reason. None: every source is there.
        std::shared_ptr<const SourceGate> gate;
    };

    explicit RenderQueue(QObject* parent = nullptr);
    ~RenderQueue() override;

    // Where the list of a joined run is written: a folder of this queue's own, so two running
    // copies of the program never write each other's list, and a name for each output, so
    // two of its joined runs converting at once never do either.
    QString listFile(std::size_t card = 0, std::size_t output = 0) const;
    QString logPath() const { return m_log ? m_log->path() : QString(); }

    // Starts the render into `outputFolder`; false (and nothing started) when no output is
    // left to write. The first output starts before this returns.
    bool start(std::vector<RenderCard> cards, const QString& outputFolder,
               const Options& options);
    // Where each output stands; an output of no card is Waiting.
    OutputState state(std::size_t card, std::size_t output) const;
    // Ends the current conversion, removing its partial output; the clip stays to be done.
    // With outputs waiting on the gate and none converting, the render ends at once.
    void stop(int graceMs = 3000);
    // The gate's sources changed: outputs waiting on them start where they may now.
    void sourcesChanged();
    void stopAndWait(int graceMs = 3000);

    bool running() const { return m_running; }
    bool converting() const { return !m_tasks.empty(); }
    // The outputs this render converts at once, and why fewer than asked ("" when not).
    int jobs() const { return m_jobs.jobs; }
    const QString& jobsNote() const { return m_jobs.note; }
    // "Working on …" with each running conversion's clip and its last progress.
    QString workingText() const;
    // The outputs are done and the report and checksums are being written (off this thread:
    // hashing gigabytes takes a while). stop() ends it; no manifest is written then.
    bool writingRecord() const { return m_recordThread != nullptr; }
    const RenderSummary& summary() const { return m_summary; }
    const RenderProgress& progress() const { return m_progress; }
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    // The report rows of the outputs finished so far.
    const std::vector<ReportRow>& rows() const { return m_rows; }

signals:
    void outputStarted(const RenderPlan& plan);
    // An output's state changed.
    void outputState(std::size_t card, std::size_t output, OutputState state);
    // One line FFmpeg printed while converting (lines of conversions running at once
    // interleave; workingText() sorts them out).
    void progressLine(const QString& line);
    // The output is written and checked, or failed; not sent for a stopped one.
    void outputFinished(const RenderPlan& plan, const OutputResult& result);
    // Every output has ended; the report and checksums are being written.
    void recordStarted();
    // Another run is adding to the folder's checksum history; this one waits for it.
    void recordWaiting(const QString& holder);
    void finished(const RenderSummary& summary);

private:
    struct Slot {
        std::size_t card = 0;
        std::size_t output = 0;
        int index = 0; // in the progress, which counts the outputs this run converts
        bool operator<(const Slot& o) const {
            return card != o.card ? card < o.card : output < o.output;
        }
    };
    struct InFlight {
        OutputTask* task = nullptr;
        Slot slot;
        bool done = false;
    };
    void setState(std::size_t card, std::size_t output, OutputState state);

    void startNextIfFree();
    // Starts the first output to do; false when it has to wait for its sources.
    bool startOne();
    void taskDone(OutputTask* task);
    void conclude(const InFlight& flight);
    void finish(bool stopped);
    void writeRecord();
    void stopRecord(bool wait);
    int pendingCount() const;

    std::vector<RenderCard> m_cards;
    std::vector<std::vector<OutputState>> m_states;
    std::deque<Slot> m_todo; // in plan order
    Options m_options;
    std::unique_ptr<RenderLog> m_log;
    std::deque<InFlight> m_tasks; // in plan order: up to `jobs` converting, others checking
    JobChoice m_jobs;
    // Each running conversion's clip and the last progress line it printed, by progress index.
    std::map<int, std::pair<QString, QString>> m_working;
    bool m_running = false;
    bool m_stopRequested = false;
    RenderSummary m_summary;
    RenderProgress m_progress;
    QElapsedTimer m_clock;
    QDateTime m_started;
    QString m_runId; // names this run in the folder's record of outputs
    std::vector<ReportRow> m_rows;
    QStringList m_written;
    // The folder of the joined runs' lists, made (and marked in use) when the first list is
    // named, so a queue that never renders leaves no trace in the temporary folder.
    mutable std::unique_ptr<QTemporaryDir> m_listFolder;
    mutable std::unique_ptr<QLockFile> m_listFolderInUse;
    QThread* m_recordThread = nullptr;
    std::shared_ptr<std::atomic_bool> m_recordCancelled;
    // Outputs are synced and hashed as they are named, while the next one converts.
    std::shared_ptr<OutputHasher> m_hasher;
};
