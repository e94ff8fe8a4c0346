#pragma once

#include "render/h264pictures.h"
#include "render/movieatoms.h"

#include <QString>

#include <optional>
#include <vector>

struct Atom;

// FFmpeg writes each field of a field-coded H.264 stream as a movie sample of its own, so
// every reader sees twice the frame rate and half pictures. These functions find the pairs
// of fields that make each frame and rewrite the sample tables with one sample per frame.

// One sample as the tables describe it.
struct SampleRow {
    quint64 offset = 0;
    quint32 size = 0;
    quint32 duration = 0;
    qint64 compositionOffset = 0;
    bool sync = true;
    quint32 description = 1;
    quint8 dependency = 0; // its "sdtp" byte
};

// The samples of a track, one row each; empty with `error` set when the tables disagree on
// how many samples there are or point outside the chunk list.
std::vector<SampleRow> sampleRows(const MovieSampleTable& table, QString* error);

// The field order a "fiel" atom states: 1 top first, 6 bottom first, 9 bottom shown first
// but top stored first, 14 the reverse.
enum : int {
    FieldsTopFirst = 1,
    FieldsBottomFirst = 6,
    FieldsTopStoredBottomShown = 9,
    FieldsBottomStoredTopShown = 14
};

// The "fiel" detail for FFmpeg's field order ("tt", "bb", "tb", "bt"); 0 for progressive
// and unknown.
int fieldDetailFor(const QString& fieldOrder);

struct FieldPairing {
    // Samples that make one frame: (first sample, 1 or 2), in decoding order.
    std::vector<std::pair<quint32, quint32>> frames;
    int fieldDetail = 0; // as the first pair stores and shows its fields
    int pairs = 0;
};

// Pairs each field with the next one in decoding order when that is the other field of
// the same frame (opposite parity, same frame number, not a new IDR picture). A field
// without its partner ends the pairing with `error`: half a frame cannot become a sample.
// Nothing when the stream has no field pictures. `rows` give the presentation times.
std::optional<FieldPairing> pairFields(const std::vector<h264::Picture>& pictures,
                                       const std::vector<SampleRow>& rows, QString* error);

// The rows of the frames: a pair's size and duration are its fields' together, its
// presentation time the earlier field's, and it is a sync sample when its first field is.
// The offsets are those of the first field; the caller lays the data out.
std::vector<SampleRow> mergePairs(const std::vector<SampleRow>& rows, const FieldPairing& pairing);

// The atoms of a sample table that pairing knows how to rewrite; a table with any other
// (sample groups, partial sync) is left alone.
bool rewritableSampleTable(const Atom& stbl, QString* error);

// Replaces a sample table's timing, sync, dependency, size, chunk and offset atoms with
// ones for `rows`, in chunks of consecutive samples whose data follow one another.
// Composition offsets are signed ("ctts" version 1) only when one is negative.
// `dependencies`: write the rows' "sdtp" bytes.
void writeSampleTables(Atom& stbl, const std::vector<SampleRow>& rows, bool largeOffsets,
                       bool dependencies);
