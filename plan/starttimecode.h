#pragma once

#include "clips/clipclass.h"
#include "settings/settings.h"

#include <QString>

// Where an output's start timecode comes from.
enum class StartFrom {
    CameraTimecode, // the clip's own metadata timecode
    CreationTime,   // the time of day the clip was created
    StandIn,        // neither can be used: 00:00:00:00, with the reason
};

// One start timecode as it is written: the offset applied, counted at `rate`.
struct StartTimecode {
    QString text;
    StartFrom from = StartFrom::CameraTimecode;
    // How it was made, when not plainly: a camera timecode of another rate converted, or why
    // a stand-in was used.
    QString note;
    // The stand-in replaces a timecode the clip has: said with the output's result.
    bool finding = false;
};

// The start written from the clip's own timecode. A timecode that is not one of `rate` but
// is one of the clip's own rate ("01:00:00:45" of a 50 fps clip in a 25 fps project) keeps
// its time of day: hours, minutes and seconds as the camera wrote them, the frame counted
// at `rate` ("01:00:00:22"). One that is neither, or a clip without one, starts from
// 00:00:00:00. Throws TimecodeError for a rate or offset that cannot be counted.
StartTimecode cameraStart(const Clipclass& clip, const QString& rate, const Settings& settings);

// The start written from the clip's creation time. Throws TimecodeError as above.
StartTimecode clockStart(const Clipclass& clip, const QString& rate, const Settings& settings);

// The one the settings choose.
StartTimecode writtenStart(const Clipclass& clip, const QString& rate, const Settings& settings);

// Whether `text` is a timecode of `rate`: hours below 24, minutes and seconds below 60,
// frames below the rate's frames per second, and no label a drop-frame count skips.
bool isTimecodeOfRate(const QString& text, const QString& rate);
