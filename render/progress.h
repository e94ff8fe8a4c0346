#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

// The media time in seconds of an FFmpeg progress line ("frame= ... time=00:00:04.52 ..."),
// or nothing when the line has none.
std::optional<double> progressTime(const QString& line);

// "Working on <clip>" followed by the words of a progress line that tell time and speed.
QString workingOnText(const QString& clipName, const QString& line);

// "Working on C0001.MP4 time=… speed=…" for one running conversion, "Working on C0001.MP4
// (time=… speed=…), C0002.MP4 (time=…)" for several; each with the last progress line it
// printed (or none yet).
QString workingOnText(const std::vector<std::pair<QString, QString>>& running);

// How far a render is: outputs finished plus the media time of those converting, over the
// total duration of all outputs. An output without a known duration counts by its number.
// Outputs are numbered in plan order from 0; several may convert at once, and each is
// finished in plan order once written and checked.
class RenderProgress {
public:
    // `bytes`: each output's sources' size, for the figures (none: no bytes shown).
    void begin(const std::vector<std::optional<double>>& durations,
               const std::vector<qint64>& bytes = {});
    void startOutput(int index);            // its conversion begins
    void mediaTime(int index, double seconds); // FFmpeg reached this far into it
    void converted(int index);              // written; only its check remains
    void finishOutput(int index);           // written and checked, or failed

    int started() const { return m_started; }
    int count() const { return static_cast<int>(m_durations.size()); }
    int finished() const { return m_finished; }
    // The outputs converting now, in plan order.
    std::vector<int> converting() const;
    double totalSeconds() const;
    // The sources' bytes converted so far (by media time within each output), and in all.
    qint64 bytesDone() const;
    qint64 totalBytes() const;
    // 0..1; 1 only once every output is finished.
    double fraction() const;
    // Wall-clock time still needed, from the pace so far; empty until there is a pace.
    std::optional<qint64> remainingMs(qint64 elapsedMs) const;

private:
    enum class Stage { Waiting, Converting, Converted, Finished };
    double weightOf(int index) const;
    bool valid(int index) const { return index >= 0 && index < count(); }
    std::vector<std::optional<double>> m_durations;
    std::vector<Stage> m_stages;
    std::vector<double> m_done; // 0..1 of each output's conversion
    std::vector<qint64> m_bytes;
    int m_started = 0;
    int m_finished = 0;
};

// "Clip 3 of 20", or "Clips 3 and 4 of 20" while several convert (numbers from 1).
QString clipCountText(const RenderProgress& progress);

// The whole render's figures: "2 of 20 done · 120 MB of 800 MB · about 1 min left"
// ("estimating time left" until there is a pace; "done in …" is the caller's).
QString progressFiguresText(const RenderProgress& progress, qint64 elapsedMs);

// "about 1 min 20 s left", "about 8 s left".
QString timeLeftText(qint64 ms);
