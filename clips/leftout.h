#pragma once

#include "clips/clipclass.h"

// Clips the user leaves out of a render (unticked in the table). A left-out clip keeps its
// row but gets no number and no output, and it ends a joined run: the clips after it that
// ran on from it form a run of their own. Clips left out next to one another in a run stay
// together in one unticked row, so unticking a joined row and ticking it again restores it.

// Splits every joined run (as checkspanned found it) where the tick changes from one clip
// of the run to the next: each stretch of equally ticked clips becomes a run of its own.
void splitRunsAtLeftOut(Cliplist& list);

// Ticks or unticks one table row: record `index`, and with joining on the clips joined to
// it. The joined runs are then found again from the clips' timecodes and split where the
// tick changes.
void setIncluded(Cliplist& list, std::size_t index, bool included, bool spanGoPro);

// Leaves out every clip FFmpeg could not read at load (the user may tick one to try it);
// returns how many.
int leaveOutUnreadable(Cliplist& list, bool spanGoPro);
