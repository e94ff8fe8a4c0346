#pragma once

#include "render/verify.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct Atom;
struct MovieInfo;
struct MovieTrack;

// When a QuickTime reader shows the pictures of a movie. A picture track's samples carry
// decoding durations ("stts") and composition offsets ("ctts"); its edit list ("elst")
// then says which stretch of that media is shown, and where in the movie. Samples outside
// every edit are never shown (FFmpeg reads them as discarded), and an edit that starts
// inside a picture shows the rest of it. FFmpeg's muxer rebuilds these tables from its own
// timestamps, which can drop a partly shown picture, move a picture by a tick or forget an
// empty stretch; the source's own tables, put back, make every reader see the source's
// pictures at the source's times.

// The pictures of `track` in showing order, placed in the movie by its edit list (none: the
// whole media from the movie's start). Empty when the track has no samples or an edit at
// a speed other than normal, which no camera writes.
std::vector<ShownPicture> shownPictures(const MovieTrack& track, quint32 movieTimescale);

// The shown pictures of the first picture track of a QuickTime file; empty with `why` set
// when the file is no movie or holds no picture track.
std::optional<std::vector<ShownPicture>> shownPicturesOf(const QString& path,
                                                         QString* why = nullptr);

// Gives the first picture track of `moov` (described by `movie`) the source's timing: its
// media time scale and duration, decoding durations, composition offsets and edit list, the
// edits' durations moved to this movie's time scale (the samples' dependency flags are
// FFmpeg's copy of the source's already). Only
// when its samples are the source's, one for one and byte for byte in size; otherwise the
// header stays as it is and the reason is returned. `done` gets a line when anything changed.
QString keepSourcePictureTiming(Atom& moov, const MovieInfo& movie, const MovieInfo& source,
                                QStringList* done);

// Places the timecode track of `moov` over the first picture track: it starts where the
// first picture is shown (after the picture's leading empty stretch) and lasts as long as
// the picture is shown, so its one sample's labels run from the first shown picture to
// the last. Returns a reason when the track is not one FFmpeg writes (one sample); `done`
// gets a line when anything changed.
QString spanTimecodeOverPicture(Atom& moov, QStringList* done);
