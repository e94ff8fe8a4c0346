#pragma once

#include "clips/clipclass.h"

#include <optional>
#include <vector>

// The clips a render still has to write, in order: one index per output. A continuation
// of a joined run has no output of its own while joining is on and the run's first clip
// is still to be written; once that was written alone, each continuation gets its own.
// A clip left out (unticked) has none, and is never marked done, so ticking it again works.
std::vector<std::size_t> pendingOutputs(const Cliplist& list, bool spanGoPro);

// Takes the next clip to render, marking it done at once, and with joining on the
// continuations that go into its output too. Empty when nothing is left.
std::optional<std::size_t> takeNextClip(Cliplist& list, bool spanGoPro);

// Undoes takeNextClip for a clip whose output was stopped before it was written.
void putBackClip(Cliplist& list, std::size_t index, bool spanGoPro);

// The clips that go into the output of list[index].
std::vector<std::size_t> clipsOfOutput(const Cliplist& list, std::size_t index, bool spanGoPro);

// The records the clip table shows, in row order (clips left out included).
std::vector<std::size_t> shownClips(const Cliplist& list, bool spanGoPro);
