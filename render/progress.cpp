#include "render/progress.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

std::optional<double> progressTime(const QString& line) {
    static const QRegularExpression re("time=\\s*(-?)(\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)");
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    const double secs =
        m.captured(2).toDouble() * 3600 + m.captured(3).toDouble() * 60 + m.captured(4).toDouble();
    return m.captured(1).isEmpty() ? secs : 0.0; // the first packets may sit before zero
}

QString workingOnText(const QString& clipName, const QString& line) {
    QString text = "Working on " + clipName;
    // FFmpeg pads values after "=" ("speed= 739x", "speed=   0x"): a value belongs to its key.
    QString joined = line;
    joined.replace(QRegularExpression("=\\s+"), "=");
    const QStringList words = joined.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (const QString& word : words)
        if (word.contains("time") || word.contains("speed"))
            text += " " + word;
    return text;
}

void RenderProgress::begin(const std::vector<std::optional<double>>& durations) {
    m_durations = durations;
    m_current = -1;
    m_finished = 0;
    m_doneWeight = 0;
    m_checkingWeight = 0;
    m_currentWeight = 0;
}

double RenderProgress::totalSeconds() const {
    double total = 0;
    for (const auto& d : m_durations)
        total += d.value_or(0);
    return total;
}

double RenderProgress::weightOf(int index) const {
    // With no durations known at all, every output weighs the same.
    const double total = totalSeconds();
    if (total <= 0)
        return 1.0 / std::max<std::size_t>(1, m_durations.size());
    return m_durations[index].value_or(0) / total;
}

void RenderProgress::startOutput() {
    // The output before may still be being checked: its conversion is complete.
    if (m_current >= m_finished && m_current < count())
        m_checkingWeight += weightOf(m_current);
    ++m_current;
    m_currentWeight = 0;
}

void RenderProgress::mediaTime(double seconds) {
    if (m_current < 0 || m_current >= count())
        return;
    const std::optional<double> d = m_durations[m_current];
    if (!d || *d <= 0)
        return;
    m_currentWeight = weightOf(m_current) * std::clamp(seconds / *d, 0.0, 1.0);
}

void RenderProgress::finishOutput() {
    // Outputs finish in the order they started; the oldest one open is this one.
    if (m_finished > m_current || m_finished >= count())
        return;
    if (m_finished < m_current)
        m_checkingWeight -= weightOf(m_finished);
    else
        m_currentWeight = 0;
    m_doneWeight += weightOf(m_finished);
    ++m_finished;
}

double RenderProgress::fraction() const {
    if (m_durations.empty() || m_finished >= count())
        return m_durations.empty() ? 0.0 : 1.0;
    // Rounding of the weights must not show a full bar before the last output is checked.
    return std::min(m_doneWeight + m_checkingWeight + m_currentWeight, 0.999);
}

std::optional<qint64> RenderProgress::remainingMs(qint64 elapsedMs) const {
    const double done = fraction();
    if (done <= 0.001 || elapsedMs <= 0)
        return std::nullopt;
    return static_cast<qint64>(std::llround(elapsedMs * (1.0 - done) / done));
}

QString timeLeftText(qint64 ms) {
    const qint64 secs = (ms + 999) / 1000;
    if (secs < 60)
        return QString("about %1 s left").arg(secs);
    const qint64 mins = secs / 60;
    if (mins < 60)
        return QString("about %1 min %2 s left").arg(mins).arg(secs % 60);
    return QString("about %1 h %2 min left").arg(mins / 60).arg(mins % 60);
}
