#pragma once

#include "clips/clipclass.h"

// Finds the runs of clips a camera split from one recording: within one folder, in list
// order, a clip whose start lies less than one second from the running end of an earlier
// clip continues it. Ends and starts are times of day, so a take that runs past midnight
// continues at 00:00:00:00. Recomputes `spanned`, `ismaster` and `xtraclips` of every record.
// A clip of unknown duration has no end, so it neither starts a run nor joins one.
void checkspanned(Cliplist& list);
