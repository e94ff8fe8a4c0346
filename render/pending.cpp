/*
 * Works out what is left to render afresh from the clip list on each call, from render_done,
 * included and the runs in xtraclips, with no queue of its own. takeNextClip marks the front of
 * pendingOutputs together with what clipsOfOutput joins to it, and putBackClip clears those marks
 * again. Results are positions in the list, so they hold only while its order stays the same.
 */
#include "render/pending.h"

#include <algorithm>

namespace {
// The first clip of the run `index` continues, if any.
std::optional<std::size_t> runOwner(const Cliplist& list, std::size_t index) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::vector<std::size_t>& extra = list[i].xtraclips;
        if (std::find(extra.begin(), extra.end(), index) != extra.end())
            return i;
    }
    return std::nullopt;
}

// A continuation goes into its run's output only while that output is still to come.
bool joinedAway(const Cliplist& list, std::size_t index, bool spanGoPro) {
    if (!spanGoPro || !list[index].spanned)
        return false;
    const std::optional<std::size_t> owner = runOwner(list, index);
    return owner && !list[*owner].render_done;
}
} // namespace

std::vector<std::size_t> pendingOutputs(const Cliplist& list, bool spanGoPro) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].render_done && list[i].included && !joinedAway(list, i, spanGoPro))
            out.push_back(i);
    return out;
}

// The clip itself comes first, ticked or not; continuations that are left out or lie beyond the
// list are skipped.
std::vector<std::size_t> clipsOfOutput(const Cliplist& list, std::size_t index, bool spanGoPro) {
    std::vector<std::size_t> out{index};
    if (spanGoPro)
        for (std::size_t extra : list.at(index).xtraclips)
            if (extra < list.size() && list[extra].included)
                out.push_back(extra);
    return out;
}

std::optional<std::size_t> takeNextClip(Cliplist& list, bool spanGoPro) {
    const std::vector<std::size_t> pending = pendingOutputs(list, spanGoPro);
    if (pending.empty())
        return std::nullopt;
    // With joining on and clip 0 owning the spanned clips 1 and 2, all ticked, pending is {0} and
    // this marks 0, 1 and 2.
    for (std::size_t i : clipsOfOutput(list, pending.front(), spanGoPro))
        list[i].render_done = true;
    return pending.front();
}

// Clears exactly the marks that were set only if spanGoPro and the ticks are as they were when the
// clip was taken.
void putBackClip(Cliplist& list, std::size_t index, bool spanGoPro) {
    for (std::size_t i : clipsOfOutput(list, index, spanGoPro))
        list[i].render_done = false;
}

std::vector<std::size_t> shownClips(const Cliplist& list, bool spanGoPro) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!(spanGoPro && list[i].spanned))
            out.push_back(i);
    return out;
}
