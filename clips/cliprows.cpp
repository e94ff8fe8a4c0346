#include "clips/cliprows.h"

#include "clips/clippath.h"
#include "clips/clocktimecode.h"
#include "timecode/timecode.h"

#include <QStringList>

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

} // namespace

RowBuilder::RowBuilder(RowSettings settings) : m_settings(std::move(settings)) {}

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
    row.fps = clip.fps;
    const QString rate =
        m_settings.colorsystem == QLatin1String("0") ? clip.fps : m_settings.colorsystem;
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

    row.included = clip.included;
    if (clip.included)
        row.newname = outputName(clip.fullpath, m_number, m_settings);
    return row;
}

std::vector<ClipRow> clipRows(const Cliplist& list, const RowSettings& settings) {
    std::vector<ClipRow> rows;
    RowBuilder builder(settings);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (auto row = builder.next(list, i))
            rows.push_back(std::move(*row));
    return rows;
}

QString outputName(const QString& sourcePath, int number, const RowSettings& settings) {
    const QString stem = clippath::stemOf(sourcePath);
    QStringList parts;
    if (!settings.nameprefix.isEmpty())
        parts << settings.nameprefix;
    if (settings.namenumber)
        parts << QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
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
