#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// Just enough of H.264 (ISO/IEC 14496-10) to tell how each coded picture of a stream is
// structured: a frame, or one field of a pair. Interlaced camcorders code many pictures as
// two fields, and a movie sample that holds one field is half a frame to every reader.

namespace h264 {

struct SequenceParameters {
    int id = 0;
    bool separateColourPlanes = false;
    int frameNumBits = 4;
    bool frameMbsOnly = true; // no field pictures and no field macroblocks
    bool mbAdaptive = false;  // frames may mix field and frame macroblock pairs
};

struct PictureParameters {
    int id = 0;
    int sequenceId = 0;
};

// A NAL unit as stored: its header byte first, emulation prevention bytes in place.
std::optional<SequenceParameters> parseSequenceParameters(const QByteArray& nal);
std::optional<PictureParameters> parsePictureParameters(const QByteArray& nal);

// The parameter sets seen so far, from the decoder configuration and from the stream.
class ParameterSets {
public:
    // Reads an "avcC" payload; false when it is not one. Its NAL length size is kept.
    bool addConfiguration(const QByteArray& avcC);
    // Takes in a stream's SPS or PPS unit; other units are ignored.
    void add(const QByteArray& nal);
    const SequenceParameters* sequenceFor(int pictureSetId) const;
    const SequenceParameters* anySequence() const;
    int lengthSize() const { return m_lengthSize; }

private:
    std::map<int, SequenceParameters> m_sequences;
    std::map<int, PictureParameters> m_pictures;
    int m_lengthSize = 4;
};

enum class Structure { Frame, TopField, BottomField };

struct Picture {
    Structure structure = Structure::Frame;
    int frameNum = 0;
    bool idr = false;
    bool field() const { return structure != Structure::Frame; }
};

// The first slice header of a NAL unit of a coded slice (types 1 and 5).
std::optional<Picture> parseSliceHeader(const QByteArray& nal, const ParameterSets& sets);

// The picture of one movie sample (NAL units each behind a big-endian length), taking in
// the parameter sets it carries. `error` says why none is found; `complete` is false when
// the bytes end before the first slice's header, so more of the sample must be read.
std::optional<Picture> samplePicture(const QByteArray& sample, ParameterSets& sets, QString* error,
                                     bool* complete = nullptr);

} // namespace h264
