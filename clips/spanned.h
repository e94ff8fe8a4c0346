#pragma once

#include "clips/clipclass.h"

#include <QString>

// Finds the runs of clips a camera split from one recording. Within one folder, a later
// clip continues an earlier one when
//  - both have a timecode, and the later one starts less than one second from the earlier
//    one's end (times of day, so a take that runs past midnight continues at 00:00:00:00);
//  - its picture and sound are of the same kind;
//  - where both carry a recording date, the dates fit one recording: the later one is
//    stamped at the earlier one's end, at its own end, or with the same recording start.
// Each clip continues at most one clip and is continued by at most one. Where a clip could
// continue several (two cameras on one timecode), the one of its naming family is taken
// (GH010777 and GH020777; C0001 and C0002, not 001A and 001B); where that leaves a tie it is
// not joined. Recomputes `spanned`, `ismaster`, `xtraclips` and `joinNote` of every record.
void checkspanned(Cliplist& list);

// The naming family of a clip's file name: GoPro's file number ("GH010777.MP4",
// "GX020777.MP4", "GOPR0777.MP4" → "GoPro 0777"), else the name with each run of digits
// replaced by "#" ("C0001.MP4" → "C#", "001A.MOV" → "#A").
QString familyOf(const QString& fileName);

// Whether two recording dates (seconds) fit one recording, for a clip that would continue
// one of `previousSeconds`; when not, why, in words ("recorded 3 min after the previous take
// ended").
QString recordingMismatch(double previous, double previousSeconds, double next, double nextSeconds);
