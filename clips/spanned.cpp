#include "clips/spanned.h"

#include "clips/clippath.h"
#include "timecode/timecode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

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

// The clips of one folder run that can be joined, by their start folded into one day, so
// the clips starting near a running end are found without looking at every later clip: a
// card of thousands of clips in one folder made that scan the slowest part of a load.
class StartIndex {
public:
    StartIndex(const Cliplist& list, std::size_t from, std::size_t to, double day) : m_day(day) {
        std::vector<std::pair<double, std::size_t>> all;
        for (std::size_t j = from; j < to; ++j)
            if (list[j].dur && std::isfinite(list[j].tcassecs))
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

    // The first clip after `after` whose start lies less than one second from `end`.
    std::optional<std::size_t> next(double end, std::size_t after) const {
        if (!std::isfinite(end))
            return std::nullopt;
        const double t = foldIntoDay(end, m_day);
        std::optional<std::size_t> best;
        // A little wider than a second either way; the exact test decides.
        const auto look = [&](double from, double to) {
            auto it = std::lower_bound(m_starts.begin(), m_starts.end(), from,
                                       [](const Start& s, double v) { return s.folded < v; });
            for (; it != m_starts.end() && it->folded <= to; ++it) {
                if (!(apartInDay(end, it->start, m_day) < 1.0))
                    continue;
                const auto j = std::upper_bound(it->positions.begin(), it->positions.end(), after);
                if (j != it->positions.end() && (!best || *j < *best))
                    best = *j;
            }
        };
        look(t - 1.5, t + 1.5);
        if (t < 1.5)
            look(m_day + t - 1.5, m_day);
        if (t > m_day - 1.5)
            look(0, t + 1.5 - m_day);
        return best;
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

} // namespace

void checkspanned(Cliplist& list) {
    std::vector<QString> folders;
    folders.reserve(list.size());
    for (Clipclass& clip : list) {
        clip.spanned = false;
        clip.ismaster = false;
        clip.xtraclips.clear();
        folders.push_back(clippath::folderOf(clip.fullpath));
    }
    std::map<QString, double> days; // by rate code
    const auto dayOf = [&days](const QString& fps) {
        auto it = days.find(fps);
        if (it == days.end())
            it = days.emplace(fps, daySeconds(fps)).first;
        return it->second;
    };

    // Joining looks only within one run of clips from the same folder.
    for (std::size_t from = 0; from < list.size();) {
        std::size_t to = from + 1;
        while (to < list.size() && folders[to] == folders[from])
            ++to;
        std::map<double, StartIndex> indexes; // by length of day; most cards have one
        for (std::size_t i = from; i + 1 < to; ++i) {
            Clipclass& e = list[i];
            if (e.ismaster || e.spanned || !e.dur)
                continue;
            const double day = dayOf(e.fps);
            auto index = indexes.find(day);
            if (index == indexes.end())
                index = indexes.emplace(day, StartIndex(list, from, to, day)).first;
            double end = e.tcassecs + *e.dur;
            std::size_t at = i;
            while (const auto j = index->second.next(end, at)) {
                Clipclass& f = list[*j];
                f.spanned = true;
                e.ismaster = true;
                e.xtraclips.push_back(*j);
                end += *f.dur;
                at = *j;
            }
        }
        from = to;
    }
}
