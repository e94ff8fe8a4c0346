/*
 * Turns FFmpeg's progress lines and a stage kept for each output into the fraction, byte figures,
 * time left and texts of a render. The vectors of RenderProgress run in parallel by output index,
 * so begin() must size them before the other calls mean anything. An output then moves forward
 * from Waiting to Finished, and a call that does not fit its stage is ignored. The fraction is
 * weighted by duration, the time left is worked out from that fraction, and the text functions
 * only read the result.
 */
#include "render/progress.h"

#include "offload/offloadreport.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

std::optional<double> progressTime(const QString& line) {
    // Hours may have more than two digits, and the sign is captured apart from the figures.
    // "time=00:01:04.52" gives 64.52, while "time=N/A" does not match and gives nothing.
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
    static const QRegularExpression padding("=\\s+");
    static const QRegularExpression space("\\s+");
    // Must come before the split: "speed= 739x" would otherwise become two words, and "739x",
    // holding neither key, would be dropped.
    joined.replace(padding, "=");
    const QStringList words = joined.split(space, Qt::SkipEmptyParts);
    for (const QString& word : words)
        if (word.contains("time") || word.contains("speed"))
            text += " " + word;
    return text;
}

QString workingOnText(const std::vector<std::pair<QString, QString>>& running) {
    if (running.size() == 1)
        return workingOnText(running.front().first, running.front().second);
    QStringList each;
    for (const auto& [name, line] : running) {
        // The one-clip form is reused with an empty name and its prefix cut off again; a clip
        // without a progress line leaves nothing and is listed by name alone.
        const QString words = workingOnText(QString(), line).mid(QString("Working on ").size());
        each << (words.trimmed().isEmpty() ? name : name + " (" + words.trimmed() + ")");
    }
    return "Working on " + each.join(", ");
}

void RenderProgress::begin(const std::vector<std::optional<double>>& durations,
                           const std::vector<qint64>& bytes) {
    m_durations = durations;
    m_bytes = bytes;
    // Without sizes the vector stays empty, which makes the total 0 and hides the byte figures.
    // Otherwise it is padded with zeros or cut to the number of outputs, so bytesDone() can index
    // m_done with it.
    m_bytes.resize(bytes.empty() ? 0 : durations.size(), 0);
    m_stages.assign(durations.size(), Stage::Waiting);
    m_done.assign(durations.size(), 0.0);
    m_started = 0;
    m_finished = 0;
}

double RenderProgress::totalSeconds() const {
    double total = 0;
    for (const auto& d : m_durations)
        total += d.value_or(0);
    return total;
}

qint64 RenderProgress::bytesDone() const {
    double done = 0;
    for (std::size_t i = 0; i < m_bytes.size(); ++i)
        done += m_bytes[i] * m_done[i];
    return static_cast<qint64>(std::llround(done));
}

qint64 RenderProgress::totalBytes() const {
    qint64 total = 0;
    for (qint64 b : m_bytes)
        total += b;
    return total;
}

double RenderProgress::weightOf(int index) const {
    // With no durations known at all, every output weighs the same.
    const double total = totalSeconds();
    if (total <= 0)
        return 1.0 / std::max<std::size_t>(1, m_durations.size());
    // Durations of 30 s, unknown and 90 s weigh 0.25, 0 and 0.75: beside known ones, an unknown
    // duration does not move the bar.
    return m_durations[index].value_or(0) / total;
}

void RenderProgress::startOutput(int index) {
    if (!valid(index) || m_stages[index] != Stage::Waiting)
        return;
    m_stages[index] = Stage::Converting;
    ++m_started;
}

void RenderProgress::mediaTime(int index, double seconds) {
    if (!valid(index) || m_stages[index] != Stage::Converting)
        return;
    const std::optional<double> d = m_durations[index];
    // Without a usable duration the share stays at 0 until converted() or finishOutput() sets it
    // to 1.
    if (!d || *d <= 0)
        return;
    m_done[index] = std::clamp(seconds / *d, 0.0, 1.0);
}

void RenderProgress::converted(int index) {
    if (!valid(index) || m_stages[index] != Stage::Converting)
        return;
    m_stages[index] = Stage::Converted;
    m_done[index] = 1.0;
}

void RenderProgress::finishOutput(int index) {
    if (!valid(index) || m_stages[index] == Stage::Finished)
        return;
    // An output can finish without having been started; counting it here keeps m_started from
    // falling behind m_finished.
    if (m_stages[index] == Stage::Waiting)
        ++m_started;
    m_stages[index] = Stage::Finished;
    m_done[index] = 1.0;
    ++m_finished;
}

std::vector<int> RenderProgress::converting() const {
    std::vector<int> now;
    for (int i = 0; i < count(); ++i)
        if (m_stages[i] == Stage::Converting)
            now.push_back(i);
    return now;
}

double RenderProgress::fraction() const {
    // Returns exactly 1 here, because the summed weights may round to slightly less.
    if (m_durations.empty() || m_finished >= count())
        return m_durations.empty() ? 0.0 : 1.0;
    double done = 0;
    for (int i = 0; i < count(); ++i)
        done += weightOf(i) * m_done[i];
    // Rounding of the weights must not show a full bar before the last output is checked.
    return std::min(done, 0.999);
}

QString clipCountText(const RenderProgress& progress) {
    const std::vector<int> now = progress.converting();
    if (now.size() <= 1) {
        // Between conversions, the last one started.
        const int shown = now.empty() ? progress.started() : now.front() + 1;
        // The clamp gives "Clip 1" before anything has started, and keeps the upper bound at 1 or
        // more for an empty plan.
        return QString("Clip %1 of %2").arg(std::clamp(shown, 1, std::max(1, progress.count())))
            .arg(progress.count());
    }
    QStringList numbers;
    for (int i : now)
        numbers << QString::number(i + 1);
    const QString last = numbers.takeLast();
    return QString("Clips %1 and %2 of %3").arg(numbers.join(", "), last).arg(progress.count());
}

std::optional<qint64> RenderProgress::remainingMs(qint64 elapsedMs) const {
    const double done = fraction();
    // Too small a share would make the division below wildly large. At a fraction of 0.25 after
    // 30000 ms, the estimate is 30000 * 0.75 / 0.25 = 90000 ms.
    if (done <= 0.001 || elapsedMs <= 0)
        return std::nullopt;
    return static_cast<qint64>(std::llround(elapsedMs * (1.0 - done) / done));
}

QString timeLeftText(qint64 ms) {
    // Rounds up to whole seconds, so 1 ms still reads as 1 s and 59001 ms becomes "about 1 min 0 s
    // left".
    const qint64 secs = (ms + 999) / 1000;
    if (secs < 60)
        return QString("about %1 s left").arg(secs);
    const qint64 mins = secs / 60;
    if (mins < 60)
        return QString("about %1 min %2 s left").arg(mins).arg(secs % 60);
    return QString("about %1 h %2 min left").arg(mins / 60).arg(mins % 60);
}

QString progressFiguresText(const RenderProgress& progress, qint64 elapsedMs) {
    QStringList parts{QString("%1 of %2 done").arg(progress.finished()).arg(progress.count())};
    if (progress.totalBytes() > 0)
        parts << byteCountText(progress.bytesDone()) + " of " +
                     byteCountText(progress.totalBytes());
    const std::optional<qint64> left = progress.remainingMs(elapsedMs);
    parts << (left ? timeLeftText(*left) : QString("estimating time left"));
    return parts.join(QString::fromUtf8(" \xC2\xB7 "));
}
