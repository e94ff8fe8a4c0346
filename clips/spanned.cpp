#include "clips/spanned.h"

#include "clips/clippath.h"
#include "timecode/timecode.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

// Cameras stamp whole seconds, and some stamp a chapter when its file is opened, a moment
// after the last one was closed.
constexpr double kRecordingSlack = 2.0;

// Seconds in one day of labels at a clip's rate: timecodes start again at midnight.
double daySeconds(const QString& fps) {
    try {
        const Timecode rate(fps);
        return Timecode::fromFrames(fps, rate.framesPerDay()).secs();
    } catch (const TimecodeError&) {
        return 86400.0;
    }
}

// How far apart two times of day are, the shorter way round the day.
double apartInDay(double a, double b, double day) {
    const double d = std::fmod(std::fmod(a - b, day) + day, day);
    return std::min(d, day - d);
}

double foldIntoDay(double seconds, double day) {
    const double folded = std::fmod(seconds, day);
    return folded < 0 ? folded + day : folded;
}

bool hasTimecode(const Clipclass& clip) {
    return clip.tc.contains(':') && clip.dur && *clip.dur > 0 && std::isfinite(clip.tcassecs);
}

// The clips of one folder run that have a timecode, by their start folded into one day, so
// the clips starting near an end are found without looking at every later clip: a card of
// thousands of clips in one folder made that scan the slowest part of a load.
class StartIndex {
public:
    StartIndex(const Cliplist& list, std::size_t from, std::size_t to, double day) : m_day(day) {
        std::vector<std::pair<double, std::size_t>> all;
        for (std::size_t j = from; j < to; ++j)
            if (hasTimecode(list[j]))
                all.emplace_back(list[j].tcassecs, j);
        std::sort(all.begin(), all.end(), [day](const auto& a, const auto& b) {
            const double fa = foldIntoDay(a.first, day), fb = foldIntoDay(b.first, day);
            return fa != fb ? fa < fb : a < b;
        });
        for (const auto& [start, j] : all) {
            if (m_starts.empty() || m_starts.back().start != start)
                m_starts.push_back({foldIntoDay(start, day), start, {}});
            m_starts.back().positions.push_back(j);
        }
    }

    // Every clip after `after` whose start lies less than one second from `end`, in order.
    std::vector<std::size_t> near(double end, std::size_t after) const {
        std::vector<std::size_t> found;
        if (!std::isfinite(end))
            return found;
        const double t = foldIntoDay(end, m_day);
        // A little wider than a second either way; the exact test decides.
        const auto look = [&](double from, double to) {
            auto it = std::lower_bound(m_starts.begin(), m_starts.end(), from,
                                       [](const Start& s, double v) { return s.folded < v; });
            for (; it != m_starts.end() && it->folded <= to; ++it) {
                if (!(apartInDay(end, it->start, m_day) < 1.0))
                    continue;
                auto j = std::upper_bound(it->positions.begin(), it->positions.end(), after);
                found.insert(found.end(), j, it->positions.end());
            }
        };
        look(t - 1.5, t + 1.5);
        if (t < 1.5)
            look(m_day + t - 1.5, m_day);
        if (t > m_day - 1.5)
            look(0, t + 1.5 - m_day);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    struct Start {
        double folded;                      // within one day
        double start;                       // as the clip has it
        std::vector<std::size_t> positions; // in list order
    };
    double m_day;
    std::vector<Start> m_starts;
};

QString spanText(double seconds) {
    const double s = std::abs(seconds);
    if (s < 120)
        return QString("%1 s").arg(std::llround(s));
    if (s < 7200)
        return QString("%1 min").arg(std::llround(s / 60));
    return QString("%1 h").arg(std::llround(s / 3600));
}

// A clip that could follow another: `from` ends where `to` starts.
struct Link {
    std::size_t from;
    std::size_t to;
    bool sameFamily;
};

// The one link to take out of those that meet at a clip: the only one, else the only one
// within the naming family; none where that leaves a tie.
std::optional<Link> chosen(const std::vector<Link>& links) {
    if (links.size() == 1)
        return links.front();
    std::optional<Link> pick;
    for (const Link& l : links) {
        if (!l.sameFamily)
            continue;
        if (pick)
            return std::nullopt;
        pick = l;
    }
    return pick;
}

bool sameLink(const std::optional<Link>& a, const Link& b) {
    return a && a->from == b.from && a->to == b.to;
}

} // namespace

QString familyOf(const QString& fileName) {
    const QString stem = clippath::stemOf(fileName).toUpper();
    static const QRegularExpression chapter("^G[HXLP]\\d\\d(\\d{4})$");
    static const QRegularExpression first("^GOPR(\\d{4})$");
    QRegularExpressionMatch m = chapter.match(stem);
    if (!m.hasMatch())
        m = first.match(stem);
    if (m.hasMatch())
        return "GoPro " + m.captured(1);
    static const QRegularExpression digits("\\d+");
    QString family = stem;
    family.replace(digits, "#");
    return family;
}

QString recordingMismatch(double previous, double previousSeconds, double next,
                          double nextSeconds) {
    // Stamped at its own start (at the previous one's end), at its own end, or every part
    // with the recording's start.
    const double afterEnd = next - (previous + previousSeconds);
    if (std::abs(afterEnd) <= kRecordingSlack ||
        std::abs(next - nextSeconds - previous) <= kRecordingSlack ||
        std::abs(next - previous) <= kRecordingSlack)
        return QString();
    if (afterEnd > 0)
        return "recorded " + spanText(afterEnd) + " after the previous take ended";
    return "recorded " + spanText(afterEnd) + " before the previous take ended";
}

void checkspanned(Cliplist& list) {
    std::vector<QString> folders;
    folders.reserve(list.size());
    for (Clipclass& clip : list) {
        clip.spanned = false;
        clip.ismaster = false;
        clip.xtraclips.clear();
        clip.joinNote.clear();
        folders.push_back(clippath::folderOf(clip.fullpath));
    }
    std::map<QString, double> days; // by rate code
    const auto dayOf = [&days](const QString& fps) {
        auto it = days.find(fps);
        if (it == days.end())
            it = days.emplace(fps, daySeconds(fps)).first;
        return it->second;
    };

    std::vector<std::vector<Link>> into(list.size()), outOf(list.size());
    std::vector<QString> missed(list.size()); // why the nearest candidate was not joined
    std::vector<QString> families(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        families[i] = familyOf(list[i].fn.isEmpty() ? list[i].fullpath : list[i].fn);

    // Joining looks only within one run of clips from the same folder.
    for (std::size_t from = 0; from < list.size();) {
        std::size_t to = from + 1;
        while (to < list.size() && folders[to] == folders[from])
            ++to;
        std::map<double, StartIndex> indexes; // by length of day; most cards have one
        for (std::size_t i = from; i + 1 < to; ++i) {
            const Clipclass& e = list[i];
            if (!hasTimecode(e))
                continue;
            const double day = dayOf(e.fps);
            auto index = indexes.find(day);
            if (index == indexes.end())
                index = indexes.emplace(day, StartIndex(list, from, to, day)).first;
            for (std::size_t j : index->second.near(e.tcassecs + *e.dur, i)) {
                const Clipclass& f = list[j];
                QString why = kindDifference(e.kind, f.kind);
                if (why.isEmpty() && e.recorded && f.recorded)
                    why = recordingMismatch(*e.recorded, *e.dur, *f.recorded, *f.dur);
                if (!why.isEmpty()) {
                    if (missed[j].isEmpty())
                        missed[j] = why;
                    continue;
                }
                const Link link{i, j, families[i] == families[j]};
                outOf[i].push_back(link);
                into[j].push_back(link);
            }
        }
        from = to;
    }

    // A link holds when each of its two clips would choose it.
    std::vector<std::optional<std::size_t>> next(list.size()), previous(list.size());
    for (std::size_t j = 0; j < list.size(); ++j) {
        const std::optional<Link> in = chosen(into[j]);
        if (in && sameLink(chosen(outOf[in->from]), *in)) {
            next[in->from] = j;
            previous[j] = in->from;
        }
    }

    for (std::size_t i = 0; i < list.size(); ++i) {
        Clipclass& clip = list[i];
        if (previous[i]) {
            clip.joinNote = "joined to " + list[*previous[i]].fn;
            continue;
        }
        if (next[i]) {
            for (std::optional<std::size_t> k = next[i]; k; k = next[*k]) {
                clip.xtraclips.push_back(*k);
                list[*k].spanned = true;
            }
            clip.ismaster = true;
            clip.joinNote = QString("joined: first of %1 parts").arg(clip.xtraclips.size() + 1);
            continue;
        }
        if (!clip.tc.contains(':')) {
            clip.joinNote = "not joined: it has no timecode";
        } else if (!clip.dur) {
            clip.joinNote = "not joined: its duration is unknown";
        } else if (into[i].size() > 1 && !chosen(into[i])) {
            QStringList names;
            for (const Link& l : into[i])
                names << list[l.from].fn;
            clip.joinNote = "not joined: it could continue " + names.join(" or ");
        } else if (const std::optional<Link> in = chosen(into[i])) {
            // Its clip continues in another one, or could continue in several.
            const std::optional<Link> out = chosen(outOf[in->from]);
            clip.joinNote = out ? QString("not joined: %1 continues in %2")
                                      .arg(list[in->from].fn, list[out->to].fn)
                                : QString("not joined: %1 could continue in several clips")
                                      .arg(list[in->from].fn);
        } else if (!missed[i].isEmpty()) {
            clip.joinNote = "not joined: " + missed[i];
        }
    }
}
