#pragma once

#include "clips/clipkind.h"
#include "clips/sourcestream.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What one FFmpeg probe says about a clip. The defaults stand for "not found".
struct ProbeFacts {
    QString tc = "no TC";
    QString rate = "unknown";     // the picture's average rate as FFmpeg prints it ("29.97")
    QString baseRate = "unknown"; // its base rate ("tbr"): the rate its timestamps step at
    std::optional<double> dur;         // seconds, in steps of 1/25 s; empty when "unknown"
    std::optional<double> containerSeconds; // the same to the hundredth, as FFmpeg prints it
    std::vector<SourceStream> streams; // in index order; empty when FFmpeg listed none
    bool ourOutput = false; // the file carries this program's mark: an output, not a clip
};

// Reads the facts from FFmpeg's error text for one input. Each fact is taken only from the
// line FFmpeg writes for it, never from a line that merely repeats the path; later lines
// overwrite earlier ones.
ProbeFacts parseProbe(const QString& text);

// The camera the file's own tags name (the input's "Metadata:" block, not a stream's).
CameraIdentity cameraIdentityOf(const QString& probeText);

// The stream a "Stream #I:N..." line of FFmpeg's input dump describes; empty for any other
// line.
std::optional<SourceStream> parseStreamLine(const QString& line);

// The duration FFmpeg prints ("HH:MM:SS.cc") as seconds in 1/25 s steps; empty when the
// text is not a time.
std::optional<double> probeDuration(const QString& text);

// FFmpeg's error text for a run given several inputs ("-i a -i b …"), cut per input.
struct ProbeSplit {
    std::vector<QString> sections; // one per input FFmpeg could open, in order
    // The run stopped at input `sections.size()`, which FFmpeg could not open; `failedText`
    // holds what it wrote about that input.
    bool stopped = false;
    QString failedText;
    // False when the text holds lines FFmpeg cannot have written for these inputs (a second
    // header, a second duration, a stream of another input): a clip's metadata key may hold
    // line breaks and pose as a neighbour, so none of the sections can be relied on.
    bool trusted = true;
};

// `paths` are the run's inputs in order; they are blanked out of the text first, so no
// name can pose as a line of FFmpeg's own.
// `moreInputsFollow`: the run had inputs after `paths` (a conversion's log), whose headers
// may follow in order.
ProbeSplit splitProbeRun(const QString& text, const QStringList& paths,
                         bool moreInputsFollow = false);

// FFprobe's JSON ("-show_format -show_streams") of one clip written out in the layout of
// FFmpeg's input dump, so it reads like a section of a probe run. Every key and value stays
// on its line: line breaks in values become spaces, control characters in keys "?". Empty
// with `error` set when `json` is not such a document.
std::optional<QString> probeTextFromJson(const QByteArray& json, QString* error = nullptr);
