#pragma once

#include "clips/clipkind.h"
#include "clips/sourcestream.h"

#include <QString>

#include <optional>
#include <vector>

// Where a clip's creation instant comes from.
enum class TimeSource {
    None,         // no readable time; 0
    Camera,       // a recording date with its zone written by the camera, on the camera's clock
    CopiedFile,   // a copy (born after its last change): modification time less the duration
    FileBirth,    // the file's birth (creation) time
    FileModified, // the file's modification time, where no birth time is kept
    // The recording date of the container's header, where the file's own times are a copy's:
    Container,   // in UTC, as the format has it
    CameraClock, // on the camera's clock, where its maker writes the local time there
};

// One source clip as the probe and the file system describe it.
struct Clipclass {
    QString fullpath;          // path of the source file
    QString fn;                // base name of the source file
    QString tc = "no TC";      // start timecode from the metadata, or "no TC"
    double time = 0;           // creation instant as local wall-clock seconds since the epoch
    QString creationdate;      // local creation date, "yyyy-MM-dd"
    std::optional<double> dur; // duration in seconds; empty when the probe found none ("unknown")
    QString fps;               // frame-rate code used for this clip
    bool spanned = false;      // continues another clip
    bool ismaster = false;     // other clips continue this one
    std::vector<std::size_t>
        xtraclips;            // indexes into the same list of the clips continuing this one
    double tcassecs = 0;      // start timecode in seconds at fps, 0 when it cannot be read
    bool render_done = false; // taken by the render queue
    std::vector<SourceStream> streams; // the file's streams in order; empty when unknown

    // The clip's own frame-rate code, whatever the project rate.
    QString ownRate = "unknown";
    // Where `time` and `creationdate` come from.
    TimeSource timeSource = TimeSource::None;
    // With a camera time: the camera's zone, in seconds east of UTC.
    std::optional<int> cameraOffset;
    // With a camera-clock time: whose convention says the header holds the local time.
    QString timeConvention;
    bool included = true; // ticked in the table; a clip left out is not rendered

    // Joining: what the picture and sound are, when the clip was recorded (seconds since the
    // epoch, UTC, from the camera's date or the container's; none from file times), and why
    // the clip was or was not joined, for the table and the command line.
    ClipKind kind;
    CameraIdentity camera;
    // The container's duration to the hundredth, as FFmpeg prints it (`dur` is rounded to
    // 1/25 s); empty when unknown. It runs to the end of the longest track.
    std::optional<double> containerSeconds;
    std::optional<double> recorded;
    QString joinNote;
    // Why FFmpeg could not read the clip at load, in words ("empty file", "permission
    // denied", "not a video FFmpeg can read"); "" for a clip it read.
    QString unreadable;
    // This file's transport stream runs on byte for byte from the previous record's file (a
    // recording the camera cut at the card's file size limit). It is neither probed nor
    // converted alone: it goes into the output of the first file of its recording, which was
    // probed as the files read one after the other.
    bool continuesBytes = false;
    // Why the output this clip went into failed in the last render; "" otherwise. The row
    // stays marked with it until the next render starts.
    QString lastFailure;
};

using Cliplist = std::vector<Clipclass>;

// FFmpeg listed nothing in the file when it was loaded (no stream, no rate), or the load
// found why it cannot: it cannot be converted as it is.
inline bool unreadableAtLoad(const Clipclass& clip) {
    if (clip.continuesBytes)
        return false;
    return !clip.unreadable.isEmpty() ||
           (clip.streams.empty() && clip.ownRate == QLatin1String("unknown"));
}
