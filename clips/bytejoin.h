#pragma once

#include "clips/clipclass.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Files of one recording that the camera cut byte for byte (AVCHD at the card's file size
// limit), read by FFmpeg as one input through its "concatf:" protocol: a list file of the
// parts, the bytes read in place, nothing copied.

// For each of `paths` (sorted, as a load has them), whether its file's transport stream runs
// on from the file before it: both in one folder, both transport streams, and the stream
// continuing (see tscontinue.h).
std::vector<bool> findByteContinuations(const QStringList& paths);

// The text of a "concatf:" list of `paths`: one file a line, each a quoted "file:" URL, so
// spaces, quotes and a ':' in a name stay part of it. None when a path holds a line break.
std::optional<QString> byteListText(const QStringList& paths);

// Writes a list, replacing any earlier file. "" on success, else the reason.
QString writeByteList(const QString& listFile, const QString& text);

// What FFmpeg is given to read the files of a list as one stream.
QString byteJoinUrl(const QString& listFile);

// The records whose files continue list[first] byte for byte, in order.
std::vector<std::size_t> byteParts(const Cliplist& list, std::size_t first);

// The record whose recording list[index] continues, when it is such a continuation.
std::optional<std::size_t> byteHead(const Cliplist& list, std::size_t index);

// Why a continuation has no output of its own: "joined to 00000.MTS: its transport stream
// continues".
QString byteJoinNote(const Cliplist& list, std::size_t index);
