#pragma once

#include <QString>

#include <optional>
#include <vector>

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
    QString newname;          // output file name, set when the table is built
    bool render_done = false; // taken by the render queue
    bool included = true;     // ticked in the table; a clip left out is not rendered
};

using Cliplist = std::vector<Clipclass>;
