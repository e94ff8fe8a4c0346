#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// The media time in seconds of an FFmpeg progress line ("frame= ... time=00:00:04.52 ..."),
// or nothing when the line has none.
std::optional<double> progressTime(const QString& line);

// "Working on <clip>" followed by the words of a progress line that tell time and speed.
QString workingOnText(const QString& clipName, const QString& line);

// How far a render is: outputs finished plus the media time of the current one, over the
// total duration of all outputs. An output without a known duration counts by its number.
class RenderProgress {
public:
    void begin(const std::vector<std::optional<double>>& durations);
    void startOutput();             // the next output begins
    void mediaTime(double seconds); // FFmpeg reached this far into the current output
    // The oldest output not yet finished is written and checked; the next one may already
    // have started, as one output is checked while the next converts.
    void finishOutput();

    int current() const { return m_current + 1; } // 1-based number of the current output
    int count() const { return static_cast<int>(m_durations.size()); }
    int finished() const { return m_finished; }
    double totalSeconds() const;
    // 0..1; 1 only once every output is finished.
    double fraction() const;
    // Wall-clock time still needed, from the pace so far; empty until there is a pace.
    std::optional<qint64> remainingMs(qint64 elapsedMs) const;

private:
    double weightOf(int index) const;
    std::vector<std::optional<double>> m_durations;
    int m_current = -1;
    int m_finished = 0;
    double m_doneWeight = 0;
    double m_checkingWeight = 0; // converted, not yet checked
    double m_currentWeight = 0;
};

// "about 1 min 20 s left", "about 8 s left".
QString timeLeftText(qint64 ms);
