#include "clips/cliprows.h"

#include "clips/clippath.h"
#include "clips/clocktimecode.h"
#include "clips/ratecheck.h"
#include "timecode/timecode.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include <utility>

namespace {

const QString notAvailable = QStringLiteral("NA");

QString durationText(const std::optional<double>& seconds, const QString& rate) {
    if (!seconds)
        return notAvailable;
    try {
        return Timecode::fromSeconds(rate, *seconds).toString();
    } catch (const TimecodeError&) {
        return notAvailable;
    }
}

} // namespace

QString partsText(const Cliplist& list, std::size_t index, const QString& rate) {
    const Clipclass& clip = list.at(index);
    QStringList lines{QString("Joined from %1 parts:").arg(clip.xtraclips.size() + 1)};
    lines << clip.fn + "  " + durationText(clip.dur, rate);
    for (std::size_t extra : clip.xtraclips)
        if (extra < list.size())
            lines << list[extra].fn + "  " + durationText(list[extra].dur, rate);
    return lines.join('\n');
}

QStringList shownPaths(const Cliplist& list, const Settings& settings) {
    QStringList paths;
    for (const Clipclass& clip : list)
        if (!(clip.spanned && settings.spanGoPro))
            paths << clip.fullpath;
    return paths;
}

std::vector<int> numberWidths(const QStringList& paths, bool retainSub) {
    const auto digits = [](int count) {
        return std::max(3, static_cast<int>(QString::number(count).size()));
    };
    std::vector<int> widths(static_cast<std::size_t>(paths.size()), 3);
    if (!retainSub) {
        std::fill(widths.begin(), widths.end(), digits(static_cast<int>(paths.size())));
        return widths;
    }
    // Runs follow the numbering: a new run wherever the folder changes from one row to the next.
    int start = 0;
    for (int i = 1; i <= paths.size(); ++i) {
        if (i < paths.size() &&
            clippath::folderOf(paths.at(i)) == clippath::folderOf(paths.at(start)))
            continue;
        std::fill(widths.begin() + start, widths.begin() + i, digits(i - start));
        start = i;
    }
    return widths;
}

QString timeSourceText(const Clipclass& clip) {
    const QString when = [&] {
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(std::llround(clip.time * 1000)), Qt::UTC);
        return wall.toString("yyyy-MM-dd HH:mm:ss");
    }();
    switch (clip.timeSource) {
    case TimeSource::Camera: {
        const int offset = clip.cameraOffset.value_or(0);
        const QString zone = QString("UTC%1%2:%3")
                                 .arg(offset < 0 ? '-' : '+')
                                 .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
        return "Creation time: recorded by the camera, " + when + " on its clock (" + zone + ")";
    }
    case TimeSource::CopiedFile:
        return "Creation time: the file's modification time less its duration, " + when +
               " local time (the file is a copy, born after its last change)";
    case TimeSource::CameraClock:
        return "Creation time: the recording date in the file's header, " + when +
               " on the camera's clock (" + clip.timeConvention +
               "); the file's own times are those of a copy";
    case TimeSource::Container:
        return "Creation time: the recording date in the file's header, " + when +
               " local time; the file's own times are those of a copy";
    case TimeSource::FileBirth:
        return "Creation time: the file's creation time, " + when + " local time";
    case TimeSource::FileModified:
        return "Creation time: the file's modification time, " + when +
               " local time (no creation time is kept)";
    case TimeSource::None:
        break;
    }
    return "Creation time: none found";
}

QString outputName(const QString& sourcePath, int number, const Settings& settings, int width) {
    const QString stem = clippath::stemOf(sourcePath);
    QStringList parts;
    if (!settings.nameprefix.isEmpty())
        parts << settings.nameprefix;
    if (settings.namenumber)
        parts << QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
    if (!settings.reelname.isEmpty())
        parts << settings.reelname;
    if (settings.plusoriginal)
        parts << stem;
    QString name = parts.isEmpty() ? stem : parts.join('_');
    // Typed fields may hold "/" or "\\" ("Day 1/2", "../x"); the output is one file in the
    // chosen folder, so a separator becomes a dash instead of a folder or a way out of it.
    name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    return name + QStringLiteral(".mov");
}

