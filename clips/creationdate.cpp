#include "clips/creationdate.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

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

CreationInstant creationInstant(const QDateTime& recorded, const FileTimes& times,
                                std::optional<double> duration) {
    if (recorded.isValid())
        return {recorded, TimeSource::Camera};
    if (times.birth.isValid() && times.modified.isValid() && times.birth > times.modified) {
        // The card's file was last changed when the recording ended.
        const qint64 length = duration ? std::llround(*duration * 1000) : 0;
        return {times.modified.addMSecs(-length), TimeSource::CopiedFile};
    }
    if (times.birth.isValid())
        return {times.birth, TimeSource::FileBirth};
    if (times.modified.isValid())
        return {times.modified, TimeSource::FileModified};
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
