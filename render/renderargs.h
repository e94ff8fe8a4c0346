#pragma once

#include "clips/clipclass.h"
#include "clips/outputmark.h"
#include "plan/cardplan.h"

#include <QString>
#include <QStringList>

#include <optional>

// Everything one conversion needs, worked out from a clip and the settings before FFmpeg
// is started.
struct RenderPlan {
    std::size_t card = 0;   // which card of the render
    std::size_t output = 0; // which output of its plan
    QString error;       // not empty: this clip cannot be rendered, and why
    QString clipName;    // the clip's file name, for messages
    QString rate;        // frame-rate code the timecode is counted in
    QString timecode;    // start timecode handed to FFmpeg
    QString reel;        // "reel_name=..."
    // What FFmpeg reads, in playing order: a source path, or the "concatf:" list of the
    // files of one recording the camera cut byte for byte.
    QStringList inputs;
    QStringList sources; // every source file in playing order, for the report and checksums
    // The "concatf:" lists of `inputs`, to be written before FFmpeg reads them.
    struct ByteList {
        QString file;
        QString text;
    };
    std::vector<ByteList> byteLists;
    QString listFile;    // concat list of a joined run, else ""
    QString listText;    // its contents
    QString outputPath;  // the finished output
    QString workPath;    // where FFmpeg writes until the output is known to be good
    QString audioCodec;  // "pcm_s24le" or "copy"
    bool silent = false; // the source is known to have no sound, so the output has none
    QStringList arguments;
    // The same run without the extra (data) tracks, for when FFmpeg cannot write one of them;
    // empty when there is no extra track to drop.
    QStringList fallbackArguments;
    QString fallbackNote; // what the fallback leaves out, in words for the summary
    QStringList leftOut;  // source tracks not carried into the output, and why, for the log
    std::optional<double> duration; // seconds of the whole output, when every part has one
    // The source's streams the output takes ("-map 0:N"), those of them that are data
    // tracks and how many are sound, and the creation date written for the camera's clock.
    std::vector<int> maps;
    std::vector<int> extraMaps;
    std::vector<int> soundMaps;
    std::optional<QString> createdAt;
    std::vector<SourceStream> loadedStreams; // the clip's streams as probed when it was loaded
    // Said with the result whatever the check finds: the output is never "verified" then.
    QStringList findings;

    bool joined() const { return !listFile.isEmpty(); }
};

struct JoinLayout;

// FFmpeg's arguments for the plan; with or without the data tracks. A joined run placed by
// `layout` (its parts probed) takes its picture from the concat list at the layout's lead,
// and its sound cut to each part's picture (PCM) or the packets the layout keeps (copied).
QStringList conversionArguments(const RenderPlan& plan, bool withExtra,
                                const JoinLayout* layout = nullptr);

// Which of a source's streams go into the output.
struct TrackChoice {
    std::vector<int> maps;  // stream indexes for "-map 0:N", in the source's order
    std::vector<int> extra; // those of `maps` that are data tracks
    QStringList leftOut;    // every other stream, in words
};

// Every video and audio track (cover pictures are not video), and the data tracks editing
// tools read; the source's own timecode track never, since the output gets the one written
// for it. An unknown inventory, or one without picture and sound, chooses nothing: FFmpeg's
// own selection stands then.
TrackChoice chooseTracks(const std::vector<SourceStream>& streams);

// The camera's recording instant as an ISO 8601 UTC text for the movie's creation date, when
// the clip's time comes from the camera with a known zone; none otherwise (the source's own
// container date is then carried over as it is).
std::optional<QString> cameraCreationTime(const Clipclass& clip);

// The name FFmpeg writes to before the output is accepted: "X.mov" -> "X.partial.mov".
QString partialPath(const QString& outputPath);

// The conversion of one planned output; listFile is where a joined run's list goes.
RenderPlan renderPlan(const Cliplist& list, const OutputPlan& output, const QString& listFile);

// The conversion of the output whose first part is list[index], as the card's plan with
// `settings` has it; an error plan when that clip has no output of its own.
RenderPlan planRender(const Cliplist& list, std::size_t index, const Settings& settings,
                      const QString& listFile);
