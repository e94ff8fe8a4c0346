#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// The last touches to a movie FFmpeg has written, which its muxer cannot make: the fields
// of a field-coded H.264 picture paired into frames, the field order stated in a "fiel"
// atom, the timecode track described as a camera describes it (labels wrap at 24 hours, a
// timecode handler name) and placed over the picture, the source's picture timing and
// edit list, and 24-bit sound described as 24 bits.
//
// The file FFmpeg finished is never left damaged: a header that only changes in place is
// patched where it lies; a larger one is appended and the old one turned into free space;
// paired fields need the media data laid out anew, which goes to a new file that replaces
// the old one in one step. Whatever cannot be done leaves the file as it was.

struct MovieFinishing {
    // The source picture's field order as FFmpeg names it ("tt", "bb", "tb", "bt",
    // "progressive"), "" when unknown. Field-coded H.264 states its own.
    QString fieldOrder;
    // The QuickTime file whose picture this movie copied, one for one: its picture timing
    // and edit list are put back (see keepSourcePictureTiming). "" for other sources (an
    // MTS, a joined run), whose timing FFmpeg's is.
    QString timingSource;
};

struct MovieFinishResult {
    QStringList done;     // what was changed, in words, for the log
    QString problem;      // why a change the movie needs was not made; "" when none
    bool stopped = false; // `cancel` cut the long part short
};

// `cancel` set (before or during the run) skips what takes long, reading every picture and
// writing the file anew; the header is finished all the same, at once.
MovieFinishResult finishMovie(const QString& path, const MovieFinishing& how,
                              const std::atomic<bool>* cancel = nullptr);
