#pragma once

#include <QString>

#include <optional>
#include <vector>

// What a clip's picture and sound are, as far as joining cares: parts of one recording are
// alike in all of it.
struct PictureKind {
    QString codec;   // "h264"
    QString profile; // "High"; "" when FFmpeg shows none
    int width = 0;
    int height = 0;
    QString rate;       // "29.97", as FFmpeg shows it before "fps"
    QString fieldOrder; // "progressive", "top first", …; "" when FFmpeg shows none

    bool operator==(const PictureKind& o) const {
        return codec == o.codec && profile == o.profile && width == o.width && height == o.height &&
               rate == o.rate && fieldOrder == o.fieldOrder;
    }
};

struct SoundKind {
    QString codec; // "aac"
    int sampleRate = 0;
    QString channels; // "stereo", "mono", "5.1", "4 channels"

    bool operator==(const SoundKind& o) const {
        return codec == o.codec && sampleRate == o.sampleRate && channels == o.channels;
    }
};

struct ClipKind {
    std::optional<PictureKind> picture; // the first video track; cover pictures do not count
    std::vector<SoundKind> sound;       // every audio track, in order
    bool known = false;                 // FFmpeg listed the clip's streams
};

// The camera a container names, as FFmpeg shows the file's own tags ("make", "model",
// "firmware", QuickTime's "com.apple.quicktime.make" …); "" where the file says nothing.
struct CameraIdentity {
    QString make;
    QString model;
    QString serial;
    QString firmware;
};

// How the camera of `clip` differs from that of `run`, in words ("serial 7712, the run's
// 7713"); "" where they agree or either side does not say.
QString cameraDifference(const CameraIdentity& run, const CameraIdentity& clip);

// The kind from FFmpeg's text about one input (its "Stream #0:N: Video: …" lines).
ClipKind clipKindOf(const QString& probeText);

// How `clip` differs from `run` (the first clip of a run), in words for the user:
// "1280x720, the run is 640x360"; "" when they are of one kind or either is unknown.
QString kindDifference(const ClipKind& run, const ClipKind& clip);
