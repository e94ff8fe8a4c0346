#include "clips/leftout.h"

#include "clips/spanned.h"

void splitRunsAtLeftOut(Cliplist& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].ismaster)
            continue;
        std::vector<std::size_t> run{i};
        run.insert(run.end(), list[i].xtraclips.begin(), list[i].xtraclips.end());
        std::size_t head = i;
        list[head].xtraclips.clear();
        for (std::size_t k = 1; k < run.size(); ++k) {
            Clipclass& clip = list[run[k]];
            if (clip.included != list[head].included) {
                head = run[k];
                clip.spanned = false;
                clip.xtraclips.clear();
                continue;
            }
            clip.spanned = true;
            list[head].xtraclips.push_back(run[k]);
        }
        for (std::size_t k : run)
            list[k].ismaster = !list[k].spanned && !list[k].xtraclips.empty();
    }
}

void setIncluded(Cliplist& list, std::size_t index, bool included, bool spanGoPro) {
    Clipclass& clip = list.at(index);
    clip.included = included;
    if (spanGoPro && !clip.spanned)
        for (std::size_t extra : clip.xtraclips)
            list.at(extra).included = included;
    checkspanned(list);
    splitRunsAtLeftOut(list);
}
