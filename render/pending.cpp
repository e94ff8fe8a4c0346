#include "render/pending.h"

namespace {
bool joinedAway(const Clipclass& clip, bool spanGoPro) {
    return spanGoPro && clip.spanned;
}
} // namespace

std::vector<std::size_t> pendingOutputs(const Cliplist& list, bool spanGoPro) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].render_done && !joinedAway(list[i], spanGoPro) && list[i].included)
            out.push_back(i);
    return out;
}

std::optional<std::size_t> takeNextClip(Cliplist& list, bool spanGoPro) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        Clipclass& clip = list[i];
        if (clip.render_done)
            continue;
        if (!clip.included) // left out: not rendered, and not marked so ticking it again works
            continue;
        if (joinedAway(clip, spanGoPro)) {
            clip.render_done = true;
            continue;
        }
        clip.render_done = true;
        return i;
    }
    return std::nullopt;
}

std::vector<std::size_t> shownClips(const Cliplist& list, bool spanGoPro) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!joinedAway(list[i], spanGoPro))
            out.push_back(i);
    return out;
}
