#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>

// What the presence test found for one executable.
enum class ToolStatus {
    Works,      // ran and named its version on standard error
    NotFound,   // no such file (or, for a bare name, none on the PATH)
    CannotRun,  // exists but could not be started
    NotWorking, // started but did not answer like FFmpeg or FFprobe
};

struct ToolCheck {
    ToolStatus status = ToolStatus::NotFound;
    QString detail; // for standard output, never shown as the only explanation
    bool works() const { return status == ToolStatus::Works; }
};

// Runs `program` with no arguments and waits at most `timeoutMs`; a working FFmpeg or
// FFprobe prints its banner, which contains "version", on standard error.
ToolCheck checkTool(const QString& program, int timeoutMs = 15000);

// The same test without waiting: the caller's thread goes on (a window stays responsive)
// and `finished` comes once the answer is known.
class ToolCheckRun : public QObject {
    Q_OBJECT

public:
    explicit ToolCheckRun(const QString& program, int timeoutMs = 15000,
                          QObject* parent = nullptr);
    ~ToolCheckRun() override;

    void start();
    bool done() const { return m_done; }
    const ToolCheck& result() const { return m_result; }

signals:
    void finished();

private:
    void conclude(const ToolCheck& result);

    QString m_program;
    int m_timeoutMs;
    QProcess m_process;
    QTimer m_timeout;
    ToolCheck m_result;
    bool m_done = false;
};

// macOS marks downloaded files as quarantined and then refuses to run them; clears the
// mark on the file (or everything in a folder). Failures are ignored.
void clearQuarantine(const QString& path);

// The folder part of a stored tool path: "" for an empty path or a bare name.
QString folderPart(const QString& path);

// The FFprobe that goes with a picked FFmpeg: "FFprobe" beside it. Where file names are
// case-sensitive that name misses a tool called "ffprobe", so that one is taken when it
// exists and "FFprobe" does not.
QString companionProbePath(const QString& ffmpegPath,
                           const std::function<bool(const QString&)>& fileExists);
QString companionProbePath(const QString& ffmpegPath);

// The file filter of the "Pick FFmpeg:" dialog for a platform name.
QString pickFilter(const QString& platform);
