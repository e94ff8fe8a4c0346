#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What a probe tells about one stream of a file.
struct StreamFacts {
    QString type;  // "video", "audio", "data", "subtitle"
    QString codec; // codec name, "" when the prober has none (tmcd tracks)
    QString tag;   // codec tag text, "tmcd" for a timecode track
    int width = 0;
    int height = 0;
    std::optional<double> duration;
    double frameRate = 0; // frames per second, 0 when unknown
    QString timecode;     // the stream's "timecode" tag
    QString reel;         // the stream's "reel_name" tag
};

struct MediaFacts {
    std::vector<StreamFacts> streams;
    std::optional<double> formatDuration;

    const StreamFacts* first(const QString& type) const;
    const StreamFacts* timecodeTrack() const;
    // The picture's duration, else the file's.
    std::optional<double> duration() const;
};

// Reads FFprobe's JSON ("-print_format json -show_streams -show_format"). Empty with
// `error` set when the text is not such a document.
std::optional<MediaFacts> parseProbeJson(const QByteArray& json, QString* error = nullptr);

// What an output must hold, from its sources (in playing order) and what FFmpeg was asked.
struct OutputExpectation {
    bool video = false;
    QString videoCodec;
    int width = 0;
    int height = 0;
    std::optional<double> duration; // sum of the sources'
    double frameSeconds = 0.04;     // one frame of the source: the duration tolerance
    QString timecode;
    QString reel;
    bool audio = false; // a source had audio
    QString audioCodec; // the codec the audio must have
};

OutputExpectation expectOutput(const std::vector<MediaFacts>& sources, const QString& timecode,
                               const QString& reel, bool pcm24);

// Every way the output falls short, in words; empty when it is as asked.
QStringList verifyOutput(const MediaFacts& output, const OutputExpectation& expected);

// Seconds for messages: "11.2", "11.75".
QString secondsText(double seconds);
