#include "clips/spanned.h"

#include "clips/clippath.h"

#include <cmath>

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
        double end = e.tcassecs + *e.dur;
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            Clipclass& f = list[j];
            if (folders[j] != folders[i])
                break;
            if (!f.dur)
                continue;
            if (std::abs(end - f.tcassecs) < 1.0) {
                f.spanned = true;
                e.ismaster = true;
                e.xtraclips.push_back(j);
                end += *f.dur;
            }
        }
    }
}
