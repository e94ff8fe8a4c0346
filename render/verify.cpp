#include "render/verify.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

std::optional<double> number(const QJsonValue& v) {
    bool ok = false;
    const double d = v.isString() ? v.toString().toDouble(&ok) : v.toDouble();
    if (v.isDouble())
        ok = true;
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

double rational(const QJsonValue& v) {
    const QStringList parts = v.toString().split('/');
    if (parts.size() != 2)
        return 0;
    const double num = parts[0].toDouble();
    const double den = parts[1].toDouble();
    return den > 0 ? num / den : 0;
}

} // namespace

const StreamFacts* MediaFacts::first(const QString& type) const {
    for (const StreamFacts& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

const StreamFacts* MediaFacts::timecodeTrack() const {
    for (const StreamFacts& s : streams)
        if (s.tag == "tmcd")
            return &s;
    return nullptr;
}

std::optional<double> MediaFacts::duration() const {
    const StreamFacts* video = first("video");
    if (video && video->duration)
        return video->duration;
    return formatDuration;
}

std::optional<MediaFacts> parseProbeJson(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject() || !doc.object().value("streams").isArray()) {
        if (error)
            *error = doc.isNull() ? parseError.errorString() : QString("no stream list");
        return std::nullopt;
    }
    MediaFacts facts;
    const QJsonObject root = doc.object();
    for (const QJsonValue& value : root.value("streams").toArray()) {
        const QJsonObject o = value.toObject();
        StreamFacts s;
        s.type = o.value("codec_type").toString();
        s.codec = o.value("codec_name").toString();
        s.tag = o.value("codec_tag_string").toString();
        s.width = o.value("width").toInt();
        s.height = o.value("height").toInt();
        s.duration = number(o.value("duration"));
        s.frameRate = rational(o.value("avg_frame_rate"));
        if (s.frameRate <= 0)
            s.frameRate = rational(o.value("r_frame_rate"));
        const QJsonObject tags = o.value("tags").toObject();
        s.timecode = tags.value("timecode").toString();
        s.reel = tags.value("reel_name").toString();
        facts.streams.push_back(s);
    }
    facts.formatDuration = number(root.value("format").toObject().value("duration"));
    return facts;
}

OutputExpectation expectOutput(const std::vector<MediaFacts>& sources, const QString& timecode,
                               const QString& reel, bool pcm24) {
    OutputExpectation e;
    e.timecode = timecode;
    e.reel = reel;
    e.duration = 0.0;
    for (const MediaFacts& source : sources) {
        const std::optional<double> d = source.duration();
        if (e.duration && d)
            *e.duration += *d;
        else
            e.duration.reset();
        if (const StreamFacts* audio = source.first("audio"); audio && !e.audio) {
            e.audio = true;
            e.audioCodec = pcm24 ? QString("pcm_s24le") : audio->codec;
        }
    }
    if (!sources.empty()) {
        if (const StreamFacts* video = sources.front().first("video")) {
            e.video = true;
            e.videoCodec = video->codec;
            e.width = video->width;
            e.height = video->height;
            if (video->frameRate > 0)
                e.frameSeconds = 1.0 / video->frameRate;
        }
    }
    return e;
}

QString secondsText(double seconds) {
    return QString::number(std::round(seconds * 100) / 100, 'f', 2)
        .remove(QRegularExpression("\\.?0+$"));
}

QStringList verifyOutput(const MediaFacts& output, const OutputExpectation& expected) {
    QStringList reasons;
    const StreamFacts* video = output.first("video");
    if (expected.video) {
        if (!video) {
            reasons << "video missing";
        } else {
            if (video->codec != expected.videoCodec)
                reasons
                    << QString("video codec %1, source %2").arg(video->codec, expected.videoCodec);
            if (video->width != expected.width || video->height != expected.height)
                reasons << QString("picture %1x%2, source %3x%4")
                               .arg(video->width)
                               .arg(video->height)
                               .arg(expected.width)
                               .arg(expected.height);
        }
    }
    const std::optional<double> duration = output.duration();
    if (expected.duration) {
        // A millisecond of slack for the containers' time-base rounding.
        if (!duration)
            reasons << "duration unknown";
        else if (std::abs(*duration - *expected.duration) > expected.frameSeconds + 0.001)
            reasons << QString("duration %1 s, source %2 s")
                           .arg(secondsText(*duration), secondsText(*expected.duration));
    }
    const StreamFacts* tmcd = output.timecodeTrack();
    if (!tmcd) {
        reasons << "timecode missing";
    } else {
        if (tmcd->timecode != expected.timecode)
            reasons << QString("timecode %1, asked %2").arg(tmcd->timecode, expected.timecode);
        if (tmcd->reel.isEmpty())
            reasons << "reel name missing";
        else if (tmcd->reel != expected.reel)
            reasons << QString("reel name %1, asked %2").arg(tmcd->reel, expected.reel);
    }
    if (expected.audio) {
        const StreamFacts* audio = output.first("audio");
        if (!audio)
            reasons << "audio missing";
        else if (!expected.audioCodec.isEmpty() && audio->codec != expected.audioCodec)
            reasons << QString("audio %1, asked %2").arg(audio->codec, expected.audioCodec);
    }
    return reasons;
}
