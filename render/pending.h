#pragma once

#include "clips/clipclass.h"

#include <optional>
#include <vector>

// The clips a render still has to write, in order: one index per output. A continuation
// of a joined run has no output of its own while joining is on; a clip left out has none.
std::vector<std::size_t> pendingOutputs(const Cliplist& list, bool spanGoPro);

// Takes the next clip to render, marking it done at once; continuations passed on the
// way are marked done too when joining is on; clips left out are passed untouched. Empty
// when nothing is left.
std::optional<std::size_t> takeNextClip(Cliplist& list, bool spanGoPro);

// The records the clip table shows, in row order (clips left out included).
std::vector<std::size_t> shownClips(const Cliplist& list, bool spanGoPro);
