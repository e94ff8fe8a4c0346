#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

// Probes clips with FFmpeg without blocking the caller's thread: each run is an
// asynchronous "ffmpeg -hide_banner -i a -i b …" over a batch of clips, a few runs go at
// once, and the texts come back cut per clip and strictly in the order of `paths`.
// A run stops at the first input FFmpeg cannot open; that clip gets what FFmpeg said about
// it and the rest of its batch goes into a new run. A run whose text FFmpeg cannot have
// written for its inputs alone (a clip's metadata posing as lines of FFmpeg's own) is not
// cut at all: each of its clips is described once more by FFprobe's JSON, where every key
// and value is escaped.
class ProbeRunner : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int parallel = 0; // runs at once; 0: the number of cores
        int batch = 48;   // inputs per run: fewer FFmpeg start-ups, memory and open files kept low
        int commandChars = 16000; // path characters per run, well inside command-line limits
    };

    ProbeRunner(const QString& ffmpeg, const QStringList& paths, QObject* parent = nullptr);
    ProbeRunner(const QString& ffmpeg, const QStringList& paths, Limits limits,
                QObject* parent = nullptr);
    ~ProbeRunner() override;

    // The FFprobe for clips whose run cannot be cut; by default the one beside FFmpeg.
    void setFFprobe(const QString& ffprobe) { m_ffprobe = ffprobe; }

    void start();
    // Ends every run; nothing more is emitted.
    void cancel();
    bool running() const { return m_running; }

    // The arguments of one run over `paths`.
    static QStringList arguments(const QStringList& paths);
    // The arguments of FFprobe's description of one clip.
    static QStringList jsonArguments(const QString& path);

    // `indexes` into `paths` cut into the runs that probe them, in order, within `limits`.
    static std::vector<std::vector<int>> planBatches(const std::vector<int>& indexes,
                                                     const QStringList& paths, Limits limits);

signals:
    // FFmpeg's text about clip `index`, emitted for 0, 1, 2, … in order.
    void probed(int index, const QString& text);
    // After the last clip.
    void finished();
    // FFmpeg could not be started, or a run of it said nothing at all; nothing more is
    // emitted.
    void failed(const QString& message);

private:
    struct Run {
        QProcess* process = nullptr;
        std::vector<int> indexes;
        bool json = false; // FFprobe on indexes[0] alone
    };

    void queueBatches(const std::vector<int>& indexes, bool front);
    void launchMore();
    void runEnded(QProcess* process);
    void jsonRunEnded(QProcess* process, const std::vector<int>& indexes);
    void runFailed(QProcess* process);
    void emitReady();
    void stopAll();

    QString m_ffmpeg;
    QString m_ffprobe;
    std::deque<int> m_jsonQueue; // clips to describe with FFprobe
    QStringList m_paths;
    Limits m_limits;
    std::deque<std::vector<int>> m_batches;
    std::vector<Run> m_runs;
    std::vector<std::optional<QString>> m_results;
    std::size_t m_nextToEmit = 0;
    bool m_running = false;
};
