#pragma once

#include "clips/clipclass.h"

#include <QString>
#include <QStringList>

#include <vector>

// Tiny media fixtures made at test time by the real ffmpeg.
namespace media {

struct ClipSpec {
    QString rate = "25"; // ffmpeg frame rate, e.g. "25", "30000/1001"
    QString timecode;    // "" for no timecode, e.g. "01:00:00:00" or "01:00:00;00"
    double seconds = 1.0;
    bool audio = true;
    double extraAudio = 0;    // the sound lasts this many seconds longer than the picture
    bool secondAudio = false; // a second sound track (880 Hz at 44.1 kHz), as a lavalier's
    QString size = "160x90";
    QStringList extraArgs; // added before the output path
};

// The ffmpeg on the PATH (or $REELVANE_TEST_FFMPEG); "" when there is none.
QString ffmpeg();
QString ffprobe();

// The clips of the card folder `folder` (subfolders included) as the program loads them, with
// this ffmpeg; none when the folder holds none or the load fails.
Cliplist loadCard(const QString& folder);

// Writes a clip to `path` (the container follows the suffix: .mp4, .mts, .mov).
// Returns "" on success, else ffmpeg's error output.
QString makeClip(const QString& path, const ClipSpec& shape = {});

// Runs a program and returns its standard output (and error when `mergeErr`).
QString run(const QString& program, const QStringList& args, bool mergeErr = false,
            int* exitCode = nullptr);

// Runs ffmpeg quietly, overwriting its outputs: "" when it succeeds, else what it said.
QString ffmpegError(const QStringList& args);

// The first sound track of `path` decoded to mono 48 kHz samples, from where it is shown.
std::vector<float> decodedSound(const QString& path);

// Cuts the transport stream `source` in two byte for byte, at the packet boundary nearest
// `fraction` of its length (188-byte packets, or AVCHD's 192), into `first` and `second`, as
// a camera cuts a recording at the card's file size limit: the second part begins mid-stream.
// "" on success, else why not.
QString cutTransportStream(const QString& source, double fraction, const QString& first,
                           const QString& second);

// The folder of real camera clips, or "" when it is absent.
QString sharedFixtures();

} // namespace media
