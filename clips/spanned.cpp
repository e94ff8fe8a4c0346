#include "clips/spanned.h"

#include "clips/clippath.h"
#include "timecode/timecode.h"

#include <algorithm>
#include <cmath>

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
    for (std::size_t i = 0; i < list.size(); ++i) {
        Clipclass& e = list[i];
        if (e.ismaster || e.spanned)
            continue;
        if (i + 1 == list.size())
            break;
        if (!e.dur)
            continue;
        const double day = daySeconds(e.fps);
        double end = e.tcassecs + *e.dur;
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            Clipclass& f = list[j];
            if (folders[j] != folders[i])
                break;
            if (!f.dur)
                continue;
            if (apartInDay(end, f.tcassecs, day) < 1.0) {
                f.spanned = true;
                e.ismaster = true;
                e.xtraclips.push_back(j);
                end += *f.dur;
            }
        }
    }
}
