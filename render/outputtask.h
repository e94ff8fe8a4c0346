#pragma once

#include "render/renderargs.h"
#include "render/verify.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class RenderJob;
class ProbeRun;

// How one output ended.
struct OutputResult {
    enum class Status { Pending, Verified, Written, Failed, Stopped };
    Status status = Status::Pending;
    QStringList reasons; // why it failed, or why it was written without being checked
    QStringList tail;    // the last lines FFmpeg printed
    QString log;         // everything FFmpeg printed
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
};

// Writes one output: FFmpeg into the partial name, then (when asked) FFprobe on the result
// and on the sources (those while FFmpeg still runs), the comparison, and the move to the
// final name. An output that
// fails, or fails its check, is removed; only a good one ever carries the final name.
class OutputTask : public QObject {
    Q_OBJECT

public:
    struct Tools {
        QString ffmpeg;
        QString ffprobe;
        bool verify = true;
    };

    OutputTask(const RenderPlan& plan, const Tools& tools, QObject* parent = nullptr);
    ~OutputTask() override; // ends whatever still runs and removes the partial output

    void start();
    void stop(int graceMs = 3000);
    void stopAndWait(int graceMs = 3000);

    bool isRunning() const { return m_running; }
    const RenderPlan& plan() const { return m_plan; }
    const OutputResult& result() const { return m_result; }
    qint64 ffmpegProcessId() const;

signals:
    void lines(const QStringList& lines);
    void finished();

private:
    void onConverted();
    void probeNextSource();
    void onSourceProbed();
    void onOutputProbed();
    void compareWhenKnown();
    void conclude(OutputResult::Status status, const QStringList& reasons);

    RenderPlan m_plan;
    Tools m_tools;
    OutputResult m_result;
    bool m_running = false;
    bool m_stopping = false;
    std::unique_ptr<RenderJob> m_job;
    // The sources are probed while FFmpeg converts, the output once it is written.
    std::unique_ptr<ProbeRun> m_sourceProbe;
    std::unique_ptr<ProbeRun> m_outputProbe;
    std::optional<MediaFacts> m_outputFacts;
    std::vector<MediaFacts> m_sourceFacts;
    bool m_sourcesKnown = false;
    QStringList m_uncheckedBecause; // why the sources could not be described
};

// Moves `from` over `to`, replacing it in one step. "" on success, else the reason.
QString replaceFile(const QString& from, const QString& to);
