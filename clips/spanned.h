#pragma once

#include "clips/clipclass.h"

#include <QString>

#include <optional>

// Finds the runs of clips a camera split from one recording. Within one folder, a later
// clip continues an earlier one when
//  - both carry the timecode the camera wrote (the file's, or AVCHD's own), and the later
//    one's first frame is the earlier one's end, give or take one frame, counted in frames at
//    the clip's own rate (at the rate it is converted at where the probe found none). These
//    are times of day: a take that runs past midnight continues at 00:00:00:00. The end is
//    the start plus the container's duration, which runs to the end of the longest track;
//    cameras let their sound run on past the picture by up to a couple of AAC frames, so a
//    start up to that much before the measured end counts as well;
//  - both run at one rate with one way of counting (drop frame or not), and their picture and
//    sound are of one kind (codec, size, rate, field order, sound tracks);
//  - where both containers name their camera (make, model, serial, firmware), it is one;
//  - where a camera's naming scheme names either clip, it names the later one as the next
//    part of the earlier one's recording: GoPro's chapters keep the file number and count the
//    chapter up (GH010777, GH020777; GOPR0777, GP010777 on older cameras); AVCHD numbers the
//    files of its STREAM folder on (00004.MTS, 00005.MTS);
//  - where both carry a recording date, the dates fit one recording.
// Only clips that start within one second of an end are looked at; that limit, the old rule,
// stays the outer bound. A timecode in fractions of a second ("01:00:00.480") is a clock's,
// not frame-accurate: such a clip joins within that second only where a naming scheme says it
// is the next part. A clip without a timecode never joins: a clock or file time is stamped
// to the second at best, and two takes a second apart would pass for one recording.
// Each clip continues at most one clip and is continued by at most one. Among several
// candidates the one within a frame wins when the others are not; else the one of the same
// naming family (002A after 001A, not after 001B); else none, and the reason says so.
// Every clip after the first of its folder gets a reason in `joinNote`: "joined to …", or
// "not joined: …" (the gap in frames, the naming, the kind, the camera, the date, the rate).
// Recomputes `spanned`, `ismaster`, `xtraclips` and `joinNote` of every record.
void checkspanned(Cliplist& list);

// The naming family of a clip's file name: GoPro's file number ("GH010777.MP4",
// "GX020777.MP4", "GOPR0777.MP4" → "GoPro 0777"), else the name with each run of digits
// replaced by "#" ("C0001.MP4" → "C#", "001A.MOV" → "#A").
QString familyOf(const QString& fileName);

// Where a camera's naming scheme places a file: the scheme ("GoPro", "AVCHD"), the letters
// that must stay ("GH"), the recording's number ("0777"; "" for AVCHD) and the part's number
// within it (GoPro's chapter, 0 for "GOPR"; AVCHD's file number). Empty for other names.
struct CameraName {
    QString scheme;
    QString letters;
    QString recording;
    int part = 0;
};
std::optional<CameraName> cameraNameOf(const QString& fileName);

// Why, by their names, `next` cannot be the part after `previous`, in words ("by GoPro's
// naming it is a new recording (file 0061), not a chapter of GH010060.MP4"); "" where it can,
// or where no scheme names either.
QString namingMismatch(const QString& previous, const QString& next);

// Whether two recording dates (seconds) fit one recording, for a clip that would continue
// one of `previousSeconds`; when not, why, in words ("recorded 3 min after the previous take
// ended").
QString recordingMismatch(double previous, double previousSeconds, double next, double nextSeconds);
