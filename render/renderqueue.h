#pragma once

#include "clips/clipclass.h"
#include "clips/ratecheck.h"
#include "render/collisions.h"
#include "render/mhlhistory.h"
#include "render/outputhasher.h"
#include "render/outputtask.h"
#include "render/progress.h"
#include "render/renderlog.h"
#include "render/renderreport.h"
#include "render/rendersettings.h"
#include "render/summary.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// One card's clips and the settings its outputs are planned with. The list stays the
// caller's; the queue marks what it has written.
struct RenderCard {
    Cliplist* clips = nullptr;
    RenderSettings settings;
};

// What a render would run into, worked out before anything is written.
struct RenderChecks {
    int outputs = 0; // outputs to write
    std::vector<std::optional<double>> durations;
    std::vector<Collision> collisions;   // outputs two clips would write
    std::vector<Collision> replacements; // outputs that would replace a source clip
    QStringList existing;                // outputs already on disk
    RateMismatches rates;                // clips whose timecodes are not the camera's
    QStringList mismatchedClips;         // their paths
    QString colorsystem;                 // the project rate they were checked against
};

RenderChecks checkRender(const std::vector<RenderCard>& cards, const QString& listFile);

// The report's row for one output that ended (not a stopped one).
ReportRow reportRow(const RenderPlan& plan, const OutputResult& result);

// Writes the pending outputs of one or more cards, one conversion at a time, and at the end
// the report and the checksum history of what was written. An output's check, and with the
// record its checksum, are taken while the next one converts; outputs are reported finished
// in their order. Reports by signals; asks nothing.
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
    };

    explicit RenderQueue(QObject* parent = nullptr);
    ~RenderQueue() override;

    // Where the list of a joined run is written: a folder of this queue's own, so two running
    // copies of the program never write each other's list.
    QString listFile() const;
    QString logPath() const { return m_log ? m_log->path() : QString(); }

    // Starts the render into `outputFolder`; false (and nothing started) when no output is
    // left to write. The first output starts before this returns.
    bool start(const std::vector<RenderCard>& cards, const QString& outputFolder,
               const Options& options);
    // Ends the current conversion, removing its partial output; the clip stays to be done.
    void stop(int graceMs = 3000);
    void stopAndWait(int graceMs = 3000);

    bool running() const { return m_running; }
    bool converting() const { return !m_tasks.empty(); }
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
    // One line FFmpeg printed while converting.
    void progressLine(const QString& line);
    // The output is written and checked, or failed; not sent for a stopped one.
    void outputFinished(const RenderPlan& plan, const OutputResult& result);
    // Every output has ended; the report and checksums are being written.
    void recordStarted();
    // Another run is adding to the folder's checksum history; this one waits for it.
    void recordWaiting(const QString& holder);
    void finished(const RenderSummary& summary);

private:
    struct InFlight {
        OutputTask* task = nullptr;
        std::size_t card = 0;
        std::size_t clip = 0;
        bool done = false;
    };

    void startNextIfFree();
    void taskDone(OutputTask* task);
    void conclude(const InFlight& flight);
    void finish(bool stopped);
    void writeRecord();
    void stopRecord(bool wait);
    int pendingCount() const;

    std::vector<RenderCard> m_cards;
    Options m_options;
    std::unique_ptr<RenderLog> m_log;
    std::deque<InFlight> m_tasks; // oldest first: at most one converting, the others checking
    bool m_running = false;
    bool m_stopRequested = false;
    RenderSummary m_summary;
    RenderProgress m_progress;
    QElapsedTimer m_clock;
    QDateTime m_started;
    std::vector<ReportRow> m_rows;
    QStringList m_written;
    QTemporaryDir m_listFolder;
    std::unique_ptr<QLockFile> m_listFolderInUse;
    QThread* m_recordThread = nullptr;
    std::shared_ptr<std::atomic_bool> m_recordCancelled;
    // Outputs are synced and hashed as they are named, while the next one converts.
    std::shared_ptr<OutputHasher> m_hasher;
};
