#pragma once

#include <QByteArray>
#include <QString>

// Changes to a movie header's sample descriptions ("stsd" payloads) and handler atoms
// ("hdlr" payloads), each true when it changed something. An entry that cannot be read
// is left as it is.

// Gives every picture description a "fiel" atom with `count` fields and order `detail`,
// replacing one already there. False too when an entry's atoms cannot be read.
bool setFieldInfo(QByteArray& stsd, int count, int detail);

// Sets the flag that makes a timecode track's labels run up to 23:59:59 and then start
// again, as cameras write it.
bool setTimecodeWraps24Hours(QByteArray& stsd);

// States the real sample size of PCM formats whose size the format fixes ("in24": 24 bits,
// "in32" and "fl32": 32, "fl64": 64) in version 0 and 1 sound descriptions, where FFmpeg
// leaves the 16 that old readers expect and newer ones take at its word.
bool setPcmSampleSize(QByteArray& stsd);

// Names the handler, in the string form the atom already uses (counted for QuickTime,
// zero-ended for ISO files).
bool setHandlerName(QByteArray& hdlr, const QString& name);

// The handler name of a timecode track.
inline const char* timecodeHandlerName() {
    return "TimeCodeHandler";
}
