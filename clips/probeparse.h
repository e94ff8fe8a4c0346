#pragma once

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
    std::vector<SourceStream> streams; // in index order; empty when FFmpeg listed none
};

// Reads the facts from FFmpeg's error text for one input. Each fact is taken only from the
// line FFmpeg writes for it, never from a line that merely repeats the path; later lines
// overwrite earlier ones.
ProbeFacts parseProbe(const QString& text);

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
};

// `paths` are the run's inputs in order; they are blanked out of the text first, so no
// name can pose as a line of FFmpeg's own.
ProbeSplit splitProbeRun(const QString& text, const QStringList& paths);
