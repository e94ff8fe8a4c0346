#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What a probe tells about one stream of a file.
struct StreamFacts {
    int index = 0; // the stream's number in its file, as FFmpeg counts it ("#0:<index>")
    QString type;  // "video", "audio", "data", "subtitle"
    QString codec; // codec name, "" when the prober has none (tmcd tracks)
    QString tag;   // codec tag text, "tmcd" for a timecode track
    int width = 0;
    int height = 0;
    std::optional<double> duration;
    std::optional<double> startTime;
    std::optional<qint64> frames; // nb_frames, when the container counts them
    double frameRate = 0;         // frames per second, 0 when unknown
    int sampleRate = 0;           // audio samples per second, 0 when unknown
    bool attachedPicture = false; // a cover picture or thumbnail, not a video track
    QString timecode;             // the stream's "timecode" tag
    QString reel;                 // the stream's "reel_name" tag
    QString fieldOrder;           // "progressive", "tt", "bb", "tb", "bt"; "" when not known
};

struct MediaFacts {
    std::vector<StreamFacts> streams;
    std::optional<double> formatDuration;
    std::optional<double> formatStart;

    const StreamFacts* first(const QString& type) const;
    const StreamFacts* timecodeTrack() const;
    // Video tracks leave cover pictures out.
    int count(const QString& type) const;
    // The picture's duration, else the file's.
    std::optional<double> duration() const;
};

// Reads FFprobe's JSON ("-print_format json -show_streams -show_format"). Empty with
// `error` set when the text is not such a document.
std::optional<MediaFacts> parseProbeJson(const QByteArray& json, QString* error = nullptr);

// One line of FFmpeg's "Stream mapping:" block: "Stream #0:1 -> #0:1 (aac (native) ->
// pcm_s24le (native))". `encoder` is "copy" or the encoder the stream was converted with.
struct StreamMap {
    int input = 0;
    int source = 0;
    int output = 0;
    QString encoder;
};

// The mapping FFmpeg printed in its output; empty when there is none.
std::vector<StreamMap> parseStreamMapping(const QString& log);

// One output stream the check looks for.
struct ExpectedStream {
    QString type;
    QString codec; // "" when any codec will do
    int width = 0;
    int height = 0;
    int output = -1; // the output stream FFmpeg mapped it to; -1: the next one of its type
};

// What an output must hold, from its sources (in playing order) and what FFmpeg was asked.
struct OutputExpectation {
    std::vector<ExpectedStream> streams;
    int sourceVideo = 0; // tracks of the source, for the inventory
    int sourceAudio = 0;
    std::optional<double> duration; // of the picture, as the parts are placed one after another
    double frameSeconds = 0.04;     // one frame of the source: the duration tolerance
    QString timecode;
    QString reel;
    double timecodeRate = 0; // the rate the timecode track must count at; 0: not checked
    // A joined run whose sound was placed part by part: where each sound track is to end.
    std::optional<double> soundDuration;
    double soundSlack = 0.001;
    // A joined run: the parts' own sound, which the output's may differ from by what is left
    // out or added at the seams, and the picture, which the sound may differ from as much.
    std::optional<double> partsSound;
    double partsSoundSlack = 0;
};

// How FFmpeg's concat input places the parts of a joined run: each part starts where the
// one before ends, by its longest stream, unless the list gives each part's duration from
// its picture.
enum class JoinPlacement { ByPicture, ByLongestStream };

// `mapping` is what FFmpeg printed; without it the streams are expected in source order.
OutputExpectation expectOutput(const std::vector<MediaFacts>& sources, const QString& timecode,
                               const QString& reel, bool pcm24,
                               const std::vector<StreamMap>& mapping = {},
                               JoinPlacement placement = JoinPlacement::ByPicture);

// Every way the output falls short, in words; empty when it is as asked.
QStringList verifyOutput(const MediaFacts& output, const OutputExpectation& expected);

// Whether two timecode texts name one frame: FFmpeg writes the frames of a rate below 10
// with one digit, "00:00:00:0", and ";" before the frames at drop-frame rates.
bool sameTimecode(const QString& a, const QString& b, double frameRate);

// One picture as a reader shows it: which sample (0-based, in decoding order), from when and
// for how long, in seconds of the movie.
struct ShownPicture {
    quint32 sample = 0;
    double start = 0;
    double length = 0;
};

// How the output's shown pictures differ from the source's: fewer or more of them, another
// rate, another start, a picture shown at another time or another sample in its place.
// Empty when every picture is the source's at the source's time (within half a millisecond).
QStringList pictureTimingFindings(const std::vector<ShownPicture>& output,
                                  const std::vector<ShownPicture>& source);

// Seconds for messages: "11.2", "11.75".
QString secondsText(double seconds);
