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
                clip.joinNote = clip.included ? "not joined: the part before it is left out"
                                              : "not joined: it is left out";
                continue;
            }
            clip.spanned = true;
            list[head].xtraclips.push_back(run[k]);
        }
        for (std::size_t k : run) {
            list[k].ismaster = !list[k].spanned && !list[k].xtraclips.empty();
            if (list[k].ismaster)
                list[k].joinNote =
                    QString("joined: first of %1 parts").arg(list[k].xtraclips.size() + 1);
            else if (!list[k].spanned && list[k].joinNote.startsWith("joined:"))
                list[k].joinNote = "not joined: the part after it is left out";
        }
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

int leaveOutUnreadable(Cliplist& list, bool spanGoPro) {
    int count = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (unreadableAtLoad(list[i])) {
            setIncluded(list, i, false, spanGoPro);
            ++count;
        }
    return count;
}
