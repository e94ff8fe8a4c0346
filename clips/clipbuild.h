#pragma once

#include "clips/clipclass.h"
#include "clips/creationdate.h"
#include "clips/mdpm.h"
#include "clips/probeparse.h"
#include "clips/sampledurations.h"

#include <QDateTime>

#include <optional>

// The frame-rate code for a picture FFmpeg describes by its average rate `rate` and its
// base rate `baseRate` ("tbr", the rate its sample durations step at), compared as numbers:
// a standard base rate the average stays within 3 % of (an edit list or a short last sample
// moves the average, not the pictures); else the standard rate within 0.5 % of the average;
// a steady picture at any other rate keeps its own (100, 119.88, 240); a picture of variable
// rate takes its base rate when that is standard and the average falls short of it (a phone
// that dropped frames in low light), else the standard rate nearest its average, or its own
// average when no standard rate lies within 10 % (a 7.4 fps thermal camera). A text that is
// not a rate stays as it is.
QString normaliseRate(const QString& rate, const QString& baseRate = QString());

// Local wall-clock seconds of an instant: seconds since the epoch plus the zone offset in
// force at that instant, so the remainder within a day is the local time of day.
double localWallSeconds(const QDateTime& instant);

// The clip record for `path` from its probe, its creation instant (none when the file
// cannot be read) and the project rate code `colorsystem` ("0": the clip's own rate).
Clipclass buildClip(const QString& path, const ProbeFacts& facts,
                    const std::optional<QDateTime>& created, const QString& colorsystem);

// Everything read about one clip while loading.
struct ClipSources {
    ProbeFacts probe;
    std::optional<SampleDurations> samples;     // a QuickTime or MP4 file's picture samples
    MdpmFacts camera;                           // AVCHD user data; empty for other files
    std::optional<QDateTime> quicktimeDate;     // a phone's recording date with its zone
    std::optional<ContainerDate> containerDate; // the header's recording date
    FileTimes files;
};

// The record from all that is known: the probe's timecode, else the camera's own (AVCHD);
// the rate its samples step at when they are steady, else FFmpeg's base rate; the creation
// instant as `creationInstant` chooses it.
Clipclass describeClip(const QString& path, const ClipSources& sources, const QString& colorsystem);

// Sets `time`, `creationdate` and `timeSource`. A camera's time gives the time of day and the
// date on the camera's clock in its own zone, the clock the crew and the sound recorder went
// by; file times give them in the computer's local time.
void setCreation(Clipclass& clip, const CreationInstant& created);

// Points every record at the project rate `colorsystem` ("0": each clip's own rate) and
// recomputes its start in seconds, so a change of rate after loading counts as one before.
void applyProjectRate(Cliplist& list, const QString& colorsystem);
