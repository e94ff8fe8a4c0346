#include "clips/creationdate.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

std::optional<QDateTime> creation_date(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime born = info.birthTime();
    if (born.isValid())
        return born;
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        return modified;
    return std::nullopt;
}

FileTimes fileTimes(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.birthTime(), info.lastModified()};
}

namespace {

// The file times hide the recording: a plain copy writes the file in one go, long after the
// camera wrote its header.
bool copiedAfter(const ContainerDate& container, const FileTimes& times, qint64 lengthMs) {
    if (!container.when.isValid() || !times.birth.isValid() || !times.modified.isValid())
        return false;
    const qint64 writing = times.birth.msecsTo(times.modified);
    if (writing < 0 || writing > std::max<qint64>(2000, lengthMs))
        return false;
    // On the header's clock: the computer's wall clock stands for the camera's.
    const QDateTime local = times.birth.toLocalTime();
    const QDateTime born =
        container.cameraClock ? QDateTime(local.date(), local.time(), Qt::UTC) : times.birth;
    return container.when.msecsTo(born) > lengthMs + 60 * 1000;
}

} // namespace

CreationInstant creationInstant(const QDateTime& recorded, const FileTimes& times,
                                std::optional<double> duration,
                                const std::optional<ContainerDate>& container) {
    if (recorded.isValid())
        return {recorded, TimeSource::Camera, {}};
    const qint64 length = duration ? std::llround(*duration * 1000) : 0;
    if (times.birth.isValid() && times.modified.isValid() && times.birth > times.modified) {
        // The card's file was last changed when the recording ended.
        return {times.modified.addMSecs(-length), TimeSource::CopiedFile, {}};
    }
    if (container && copiedAfter(*container, times, length)) {
        if (container->cameraClock)
            return {container->when, TimeSource::CameraClock, container->convention};
        return {container->when, TimeSource::Container, {}};
    }
    if (times.birth.isValid())
        return {times.birth, TimeSource::FileBirth, {}};
    if (times.modified.isValid())
        return {times.modified, TimeSource::FileModified, {}};
    return {};
}

std::optional<QDateTime> quicktimeCreationDate(const QString& probeText) {
    static const QRegularExpression line(
        R"(^\s*com\.apple\.quicktime\.creationdate\s*:\s*(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.\d+)?(Z|[+-]\d\d:?\d\d)\s*$)",
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(probeText);
    if (!m.hasMatch())
        return std::nullopt;
    const auto n = [&](int group) { return m.captured(group).toInt(); };
    const QDate date(n(1), n(2), n(3));
    const QTime time(n(4), n(5), n(6));
    QString zone = m.captured(7).remove(':');
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        offset = zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60;
        if (zone.startsWith('-'))
            offset = -offset;
    }
    if (!date.isValid() || !time.isValid() || std::abs(offset) > 14 * 3600)
        return std::nullopt;
    return QDateTime(date, time, QTimeZone(offset));
}

std::optional<QDateTime> containerCreationTime(const QString& probeText) {
    static const QRegularExpression line(
        R"(^\s*creation_time\s*:\s*(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z?)\s*$)");
    for (const QString& text : probeText.split('\n')) {
        // The streams' own metadata follows the first stream line.
        if (text.trimmed().startsWith(QLatin1String("Stream #")))
            break;
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QDateTime when = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        if (!when.isValid())
            when = QDateTime::fromString(m.captured(1), Qt::ISODate);
        if (!when.isValid() || when.date().year() < 1990)
            return std::nullopt;
        when.setTimeSpec(Qt::UTC);
        return when;
    }
    return std::nullopt;
}

std::optional<ContainerDate> containerCreationDate(const QString& probeText) {
    static const QRegularExpression gopro(R"(^\s*handler_name\s*:\s*GoPro\b)",
                                          QRegularExpression::MultilineOption);
    const std::optional<QDateTime> when = containerCreationTime(probeText);
    if (!when)
        return std::nullopt;
    ContainerDate date{*when, false, {}};
    if (gopro.match(probeText).hasMatch()) {
        date.cameraClock = true;
        date.convention = "GoPro cameras write their local clock into the header";
    }
    return date;
}
