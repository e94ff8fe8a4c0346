#pragma once

#include <QString>

// One stream of a source file as FFmpeg's input dump lists it ("Stream #0:3[0x4](eng):
// Data: bin_data (gpmd / 0x646D7067), ..."): enough to decide what goes into the output.
struct SourceStream {
    enum class Kind { Video, Audio, Data, Subtitle, Attachment, Unknown };

    int index = 0; // the N of "-map 0:N"
    Kind kind = Kind::Unknown;
    QString codec; // "h264", "aac", "bin_data"; "none" for a track FFmpeg cannot decode
    QString tag;   // codec tag as printed ("avc1", "gpmd", "tmcd"); "" when none is shown
    bool attachedPic = false; // a cover picture or thumbnail, not a video track

    bool operator==(const SourceStream& o) const {
        return index == o.index && kind == o.kind && codec == o.codec && tag == o.tag &&
               attachedPic == o.attachedPic;
    }
};
