#include "clips/cliprows.h"

#include "settings/keys.h"
#include "settings/prefs.h"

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

// A timecode shifted by the offset in the chosen direction.
Timecode shifted(const Timecode& value, const Timecode& offset, int direction) {
    if (direction < 0)
        return value - offset;
    if (direction > 0)
        return value + offset;
    return value;
}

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

RowBuilder::RowBuilder(RowSettings settings) : m_settings(std::move(settings)) {}

void RowBuilder::expectRows(const QStringList& paths) {
    m_widths = numberWidths(paths, m_settings.retainSub);
}

std::optional<ClipRow> RowBuilder::next(const Cliplist& list, std::size_t index) {
    const Clipclass& clip = list.at(index);
    if (clip.spanned && m_settings.spanGoPro)
        return std::nullopt;

    // A clip left out takes no number, so the outputs are numbered without gaps.
    const QString folder = clippath::folderOf(clip.fullpath);
    if (!clip.included) {
    } else if (m_settings.retainSub && folder != m_lastFolder) {
        m_lastFolder = folder;
        m_number = 1;
    } else {
        ++m_number;
    }

    ClipRow row;
    row.index = index;
    row.filename = clip.fn;
    const QString rate = countingRate(clip, m_settings.colorsystem);
    row.fps = rate;
    if (ownRateDiffers(clip, m_settings.colorsystem))
        row.fps += QString::fromUtf8(" \u2260 ") + clip.ownRate;
    QStringList rateNotes;
    for (const QString& note : {rateMismatchText(clip, m_settings.colorsystem),
                                nonStandardRateText(clip, m_settings.colorsystem)})
        if (!note.isEmpty())
            rateNotes << note;
    const QString mismatch = rateNotes.join('\n');
    row.rateMismatch = !mismatch.isEmpty();
    row.tooltip = timeSourceText(clip) + (mismatch.isEmpty() ? QString() : "\n" + mismatch);
    const int direction = m_settings.tcOffsetDirection;

    // A rate or offset Timecode cannot read leaves "NA" wherever a timecode was needed.
    std::optional<Timecode> offset;
    try {
        offset = Timecode(rate, m_settings.tcOffset);
    } catch (const TimecodeError&) {
    }

    if (!clip.tc.contains(':') || direction == 0) {
        row.tc = clip.tc;
    } else {
        try {
            row.tc = offset ? shifted(Timecode(rate, clip.tc), *offset, direction).toString()
                            : notAvailable;
        } catch (const TimecodeError&) {
            row.tc = notAvailable;
        }
    }

    try {
        const Timecode created = clockTimecode(rate, clip.time);
        if (direction == 0)
            row.creationTime = created.toString();
        else
            row.creationTime =
                offset ? shifted(created, *offset, direction).toString() : notAvailable;
    } catch (const TimecodeError&) {
        row.creationTime = notAvailable;
    }

    row.duration = notAvailable;
    if (clip.dur) {
        double total = *clip.dur;
        if (m_settings.spanGoPro)
            for (std::size_t extra : clip.xtraclips)
                if (extra < list.size() && list[extra].dur)
                    total += *list[extra].dur;
        try {
            row.duration = Timecode::fromSeconds(rate, total).toString();
        } catch (const TimecodeError&) {
        }
    }

    if (m_settings.spanGoPro && !clip.xtraclips.empty()) {
        const std::size_t more = clip.xtraclips.size();
        row.filename += QString(" +%1 %2").arg(more).arg(more == 1 ? "part" : "parts");
        row.tooltip += "\n" + partsText(list, index, rate);
    } else if (!clip.joinNote.isEmpty()) {
        row.tooltip += "\n" + clip.joinNote;
    }

    const int width = m_row < m_widths.size() ? m_widths[m_row] : 3;
    ++m_row;
    row.included = clip.included;
    if (clip.included)
        row.newname = outputName(clip.fullpath, m_number, m_settings, width);
    return row;
}

QStringList shownPaths(const Cliplist& list, const RowSettings& settings) {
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

std::vector<ClipRow> clipRows(const Cliplist& list, const RowSettings& settings) {
    std::vector<ClipRow> rows;
    RowBuilder builder(settings);
    builder.expectRows(shownPaths(list, settings));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (auto row = builder.next(list, i))
            rows.push_back(std::move(*row));
    return rows;
}

QString outputName(const QString& sourcePath, int number, const RowSettings& settings, int width) {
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

RowSettings RowSettings::fromPrefs(const Prefs& prefs) {
    RowSettings s;
    s.colorsystem = prefs.str(keys::colorsystem);
    s.tcOffset = prefs.str(keys::TCoffset);
    s.tcOffsetDirection = prefs.integer(keys::TCoffsetDirection);
    s.spanGoPro = prefs.on(keys::spanGoPro);
    s.retainSub = prefs.on(keys::retainSub);
    s.nameprefix = prefs.str(keys::nameprefix);
    s.namenumber = prefs.on(keys::namenumber);
    s.reelname = prefs.str(keys::reelname);
    s.plusoriginal = prefs.on(keys::plusoriginal);
    return s;
}
