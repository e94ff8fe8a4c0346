/*
 * Turns FFprobe's JSON into facts about a file, works out from the sources' facts what an output
 * should hold, and puts each difference found into words. expectOutput can also use the stream
 * pairs that parseStreamMapping reads from the run's log, which tie each expected stream to an
 * output index. verifyOutput then compares the output's facts with that expectation, and an empty
 * list means that it found no difference. pictureTimingFindings stands apart and compares two
 * lists of shown pictures.
 */
#include "render/verify.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// FFprobe writes some numbers as strings and others as plain numbers; both are taken. A missing
// field or text such as "N/A" gives an empty result, so that unknown is not mistaken for 0.
std::optional<double> number(const QJsonValue& v) {
    bool ok = false;
    const double d = v.isString() ? v.toString().toDouble(&ok) : v.toDouble();
    if (v.isDouble())
        ok = true;
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// "30000/1001" gives about 29.97. FFprobe's "0/0" gives 0, which the callers treat as an unknown
// rate.
double rational(const QJsonValue& v) {
    const QStringList parts = v.toString().split('/');
    if (parts.size() != 2)
        return 0;
    const double num = parts[0].toDouble();
    const double den = parts[1].toDouble();
    return den > 0 ? num / den : 0;
}

} // namespace

// Cover art is listed as a video stream and must not be taken for the picture. The pointer leads
// into `streams`, so it holds only while that list lives unchanged.
const StreamFacts* MediaFacts::first(const QString& type) const {
    for (const StreamFacts& s : streams)
        if (s.type == type && !s.attachedPicture)
            return &s;
    return nullptr;
}

const StreamFacts* MediaFacts::timecodeTrack() const {
    for (const StreamFacts& s : streams)
        if (s.tag == "tmcd")
            return &s;
    return nullptr;
}

int MediaFacts::count(const QString& type) const {
    int n = 0;
    for (const StreamFacts& s : streams)
        if (s.type == type && !s.attachedPicture)
            ++n;
    return n;
}

// The picture's own length comes first, then its frame count over its rate (250 frames at 25 fps
// are 10 s). The container's length is the last resort, since a longer sound track can stretch it.
std::optional<double> MediaFacts::duration() const {
    const StreamFacts* video = first("video");
    if (video && video->duration)
        return video->duration;
    if (video && video->frames && *video->frames > 0 && video->frameRate > 0)
        return *video->frames / video->frameRate;
    return formatDuration;
}

std::optional<MediaFacts> parseProbeJson(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A null document means that the parse itself failed; any other one here is valid JSON without
    // the list.
    if (!doc.isObject() || !doc.object().value("streams").isArray()) {
        if (error)
            *error = doc.isNull() ? parseError.errorString() : QString("no stream list");
        return std::nullopt;
    }
    MediaFacts facts;
    const QJsonObject root = doc.object();
    int position = 0;
    for (const QJsonValue& value : root.value("streams").toArray()) {
        const QJsonObject o = value.toObject();
        StreamFacts s;
        // The place in the list stands in for a missing index, so streams can still be matched by
        // number.
        s.index = o.contains("index") ? o.value("index").toInt() : position;
        ++position;
        s.type = o.value("codec_type").toString();
        s.codec = o.value("codec_name").toString();
        s.tag = o.value("codec_tag_string").toString();
        s.width = o.value("width").toInt();
        s.height = o.value("height").toInt();
        s.duration = number(o.value("duration"));
        s.startTime = number(o.value("start_time"));
        if (const std::optional<double> frames = number(o.value("nb_frames")))
            s.frames = static_cast<qint64>(*frames);
        s.frameRate = rational(o.value("avg_frame_rate"));
        // The average rate can be "0/0"; the stream's base rate then takes its place.
        if (s.frameRate <= 0)
            s.frameRate = rational(o.value("r_frame_rate"));
        s.sampleRate = o.value("sample_rate").toString().toInt();
        s.attachedPicture = o.value("disposition").toObject().value("attached_pic").toInt() == 1;
        s.fieldOrder = o.value("field_order").toString();
        // "unknown" is stored like an absent field, so callers have one case to test.
        if (s.fieldOrder == "unknown")
            s.fieldOrder.clear();
        const QJsonObject tags = o.value("tags").toObject();
        s.timecode = tags.value("timecode").toString();
        s.reel = tags.value("reel_name").toString();
        facts.streams.push_back(s);
    }
    const QJsonObject format = root.value("format").toObject();
    facts.formatDuration = number(format.value("duration"));
    facts.formatStart = number(format.value("start_time"));
    return facts;
}

std::vector<StreamMap> parseStreamMapping(const QString& log) {
    static const QRegularExpression line(
        R"(^\s*Stream #(\d+):(\d+)(?:\[[^\]]*\])?\s*->\s*#(\d+):(\d+)(?:\[[^\]]*\])?\s*\((.*)\)\s*$)");
    std::vector<StreamMap> out;
    bool inBlock = false;
    for (const QString& text : log.split('\n')) {
        if (text.trimmed() == "Stream mapping:") {
            inBlock = true;
            out.clear(); // a second run in one log (a retry) replaces the first one's
            continue;
        }
        if (!inBlock)
            continue;
        const QRegularExpressionMatch m = line.match(text);
        // The first line of another form closes the block, so that similar text further down the
        // log is not taken for a mapping.
        if (!m.hasMatch()) {
            inBlock = false;
            continue;
        }
        StreamMap map;
        // "Stream #0:1 -> #0:2 (aac (native) -> pcm_s24le (native))" gives input 0, source 1,
        // output 2 and encoder pcm_s24le. The output file's number, the third capture, is not
        // kept.
        map.input = m.captured(1).toInt();
        map.source = m.captured(2).toInt();
        map.output = m.captured(4).toInt();
        const QString how = m.captured(5).trimmed();
        // "copy", or "aac (native) -> pcm_s24le (native)": the encoder is after the arrow.
        const int arrow = how.lastIndexOf("->");
        map.encoder = arrow < 0 ? how : how.mid(arrow + 2).trimmed().section(' ', 0, 0);
        out.push_back(map);
    }
    return out;
}

namespace {

// The picture's length of one part.
std::optional<double> pictureSeconds(const MediaFacts& part) {
    return part.duration();
}

// How far the concat input moves on after a part: by its longest stream, unless the list
// gave the picture's duration.
std::optional<double> placementStep(const MediaFacts& part, JoinPlacement placement) {
    // If the picture lasts 10 s and the container 10.02 s, ByLongestStream starts the next part
    // after 10.02 s. Without a container length the picture's is used.
    if (placement == JoinPlacement::ByLongestStream && part.formatDuration)
        return part.formatDuration;
    return pictureSeconds(part);
}

// Video is expected with the source's codec and size whatever the encoder. An empty `encoder`
// means that no mapping was known, and `pcm24` then decides the audio codec. Other types carry
// only their type.
ExpectedStream expectedFrom(const StreamFacts& source, const QString& encoder, bool pcm24) {
    ExpectedStream e;
    e.type = source.type;
    if (source.type == "video") {
        e.codec = source.codec;
        e.width = source.width;
        e.height = source.height;
    } else if (source.type == "audio") {
        if (encoder.isEmpty())
            e.codec = pcm24 ? QString("pcm_s24le") : source.codec;
        else
            e.codec = encoder == "copy" ? source.codec : encoder;
    }
    return e;
}

qint64 rounded(double v) {
    return static_cast<qint64>(std::llround(v));
}

} // namespace

OutputExpectation expectOutput(const std::vector<MediaFacts>& sources, const QString& timecode,
                               const QString& reel, bool pcm24,
                               const std::vector<StreamMap>& mapping, JoinPlacement placement) {
    OutputExpectation e;
    e.timecode = timecode;
    e.reel = reel;
    // Without sources only the timecode and the reel name are filled in.
    if (sources.empty())
        return e;
    e.duration = 0.0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const bool last = i + 1 == sources.size();
        // Nothing follows the last part, so it counts by its picture alone. Two parts of 10 s
        // picture and 10.02 s container, placed by longest stream, give 20.02 s.
        const std::optional<double> d =
            last ? pictureSeconds(sources[i]) : placementStep(sources[i], placement);
        // One unknown length makes the whole sum unknown: once reset, the total stays empty for
        // the parts that follow.
        if (e.duration && d)
            *e.duration += *d;
        else
            e.duration.reset();
    }
    // The concat input offers the first part's streams; so does a single clip.
    const MediaFacts& first = sources.front();
    // Counted from the source and not from the mapping, so a track that was never mapped still
    // shows up as missing in checkStreams.
    e.sourceVideo = first.count("video");
    e.sourceAudio = first.count("audio");
    if (const StreamFacts* video = first.first("video"); video && video->frameRate > 0)
        e.frameSeconds = 1.0 / video->frameRate;
    if (!mapping.empty()) {
        for (const StreamMap& map : mapping) {
            // Only input 0 holds the source's streams; an index from another input would be
            // matched to the wrong one.
            if (map.input != 0)
                continue;
            for (const StreamFacts& s : first.streams) {
                if (s.index != map.source || s.attachedPicture)
                    continue;
                ExpectedStream expected = expectedFrom(s, map.encoder, pcm24);
                expected.output = map.output;
                e.streams.push_back(expected);
            }
        }
        return e;
    }
    // Without a mapping, picture and sound are expected in source order, and no output index is
    // set for them.
    for (const StreamFacts& s : first.streams)
        if ((s.type == "video" || s.type == "audio") && !s.attachedPicture)
            e.streams.push_back(expectedFrom(s, QString(), pcm24));
    return e;
}

bool sameTimecode(const QString& a, const QString& b, double frameRate) {
    static const QRegularExpression form(R"(^(\d+):(\d+):(\d+)[:;.](\d+)$)");
    const QRegularExpressionMatch ma = form.match(a.trimmed());
    const QRegularExpressionMatch mb = form.match(b.trimmed());
    // Text that does not have four number fields can only be compared as it stands.
    if (!ma.hasMatch() || !mb.hasMatch())
        return a.trimmed() == b.trimmed();
    // Frame counts at the track's own whole rate; the labels of drop-frame timecode are
    // counted the same way on both sides, so equal labels give equal counts.
    const qint64 base = frameRate > 0 ? std::max<qint64>(1, rounded(frameRate)) : 1000;
    // At 29.97 the base is 30, so 00:00:01:00 and 00:00:00:30 both count 30 frames. The separator
    // before the frames plays no part, so ";" and ":" compare as equal.
    const auto frames = [base](const QRegularExpressionMatch& m) {
        return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
                m.captured(3).toLongLong()) *
                   base +
               m.captured(4).toLongLong();
    };
    return frames(ma) == frames(mb);
}

// Two decimals are always printed first, so the trimming stops at the point: 12.50 becomes "12.5"
// and 10.00 becomes "10", while 100 keeps its zeros.
QString secondsText(double seconds) {
    static const QRegularExpression trailingZeros("\\.?0+$");
    return QString::number(std::round(seconds * 100) / 100, 'f', 2).remove(trailingZeros);
}

namespace {

// The output stream an expected one stands for: the one FFmpeg mapped it to, or the next
// of its type.
const StreamFacts* outputStreamFor(const MediaFacts& output, const ExpectedStream& expected,
                                   int nthOfType) {
    // A mapped index is binding: if the stream there has another type, the result is null and no
    // other stream is tried.
    if (expected.output >= 0) {
        for (const StreamFacts& s : output.streams)
            if (s.index == expected.output)
                return s.type == expected.type ? &s : nullptr;
        return nullptr;
    }
    int seen = 0;
    // The count goes up only for streams that passed the tests before it, so `nthOfType` counts
    // within one type.
    for (const StreamFacts& s : output.streams)
        if (s.type == expected.type && !s.attachedPicture && seen++ == nthOfType)
            return &s;
    return nullptr;
}

// Compares the track counts first, then codec and size stream by stream. Tracks beyond the
// source's number give no reason. A `type` other than "video" is measured against the audio count.
void checkStreams(const MediaFacts& output, const OutputExpectation& expected, const QString& type,
                  QStringList& reasons) {
    const int want = type == "video" ? expected.sourceVideo : expected.sourceAudio;
    const int have = output.count(type);
    if (want > 0 && have == 0)
        reasons << type + " missing";
    else if (have < want)
        reasons << QString("%1 of %2 %3 tracks").arg(have).arg(want).arg(type);
    int nth = 0;
    for (const ExpectedStream& e : expected.streams) {
        if (e.type != type)
            continue;
        // `nth` moves on even when no stream is found, so later expected streams keep their own
        // place.
        const StreamFacts* s = outputStreamFor(output, e, nth++);
        if (!s)
            continue; // counted above
        if (type == "video") {
            if (!e.codec.isEmpty() && s->codec != e.codec)
                reasons << QString("video codec %1, source %2").arg(s->codec, e.codec);
            if (s->width != e.width || s->height != e.height)
                reasons << QString("picture %1x%2, source %3x%4")
                               .arg(s->width)
                               .arg(s->height)
                               .arg(e.width)
                               .arg(e.height);
        } else if (!e.codec.isEmpty() && s->codec != e.codec) {
            reasons << QString("audio %1, asked %2").arg(s->codec, e.codec);
        }
    }
}

} // namespace

// The reasons come in the order of the checks: picture, duration, timecode, sound. An expectation
// without a value skips its check.
QStringList verifyOutput(const MediaFacts& output, const OutputExpectation& expected) {
    QStringList reasons;
    checkStreams(output, expected, "video", reasons);
    const std::optional<double> duration = output.duration();
    // At 25 fps the allowance is 0.04 + 0.001 s: an output of 10.04 s passes for 10 s, one of
    // 10.08 s does not.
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
        // Label, rate and reel name are tested independently, so one track can give several
        // reasons. The output picture's rate sets the frame count for the labels; the expected
        // frame length steps in when it is unknown.
        const StreamFacts* video = output.first("video");
        const double rate =
            video && video->frameRate > 0 ? video->frameRate : 1.0 / expected.frameSeconds;
        if (!sameTimecode(tmcd->timecode, expected.timecode, rate))
            reasons << QString("timecode %1, asked %2").arg(tmcd->timecode, expected.timecode);
        // The track's rate is its sample description's exact fraction; FFprobe prints it.
        if (expected.timecodeRate > 0 && tmcd->frameRate > 0 &&
            std::abs(tmcd->frameRate - expected.timecodeRate) > expected.timecodeRate * 1e-6)
            reasons << QString("timecode track at %1 fps, asked %2 fps")
                           .arg(QString::number(tmcd->frameRate, 'f', 3),
                                QString::number(expected.timecodeRate, 'f', 3));
        if (tmcd->reel.isEmpty())
            reasons << "reel name missing";
        else if (tmcd->reel != expected.reel)
            reasons << QString("reel name %1, asked %2").arg(tmcd->reel, expected.reel);
    }
    checkStreams(output, expected, "audio", reasons);
    if (expected.soundDuration) {
        const StreamFacts* picture = output.first("video");
        for (const StreamFacts& s : output.streams) {
            // A sound track whose length FFprobe did not give is passed over without a reason.
            if (s.type != "audio" || !s.duration)
                continue;
            const QString sound = QString::number(*s.duration, 'f', 3);
            // Three decimals are shown because the difference may be a few milliseconds, which
            // secondsText would round away.
            if (std::abs(*s.duration - *expected.soundDuration) > expected.soundSlack)
                reasons << QString("sound %1 s, the parts' pictures %2 s")
                               .arg(sound, QString::number(*expected.soundDuration, 'f', 3));
            // The sum of the parts' own sound is a second measure with its own slack, used only
            // when it is known.
            if (expected.partsSound &&
                std::abs(*s.duration - *expected.partsSound) > expected.partsSoundSlack)
                reasons << QString("sound %1 s, the parts' own sound %2 s")
                               .arg(sound, QString::number(*expected.partsSound, 'f', 3));
            // However the parts' sound lies, the output's keeps with its picture.
            const double off = std::max(expected.soundSlack, expected.partsSoundSlack);
            // The wider of the two slacks applies: with 0.02 s and 0.05 s, sound and picture may
            // lie 0.05 s apart.
            if (picture && picture->duration && std::abs(*s.duration - *picture->duration) > off)
                reasons << QString("sound %1 s, its picture %2 s")
                               .arg(sound, QString::number(*picture->duration, 'f', 3));
        }
    }
    return reasons;
}

namespace {

// Pictures a second over the stretch they are shown; 0 for fewer than two.
double shownRate(const std::vector<ShownPicture>& pictures) {
    if (pictures.size() < 2)
        return 0;
    // The span runs from first start to last start, so it holds one interval fewer than there are
    // pictures: 25 pictures from 0 to 0.96 s give 24 / 0.96 = 25 fps.
    const double span = pictures.back().start - pictures.front().start;
    return span > 0 ? (pictures.size() - 1) / span : 0;
}

// Trims like secondsText but keeps up to three decimals: 29.970 becomes "29.97" and 25.000 becomes
// "25".
QString rateText(double rate) {
    static const QRegularExpression trailingZeros("\\.?0+$");
    return QString::number(rate, 'f', 3).remove(trailingZeros);
}

} // namespace

QStringList pictureTimingFindings(const std::vector<ShownPicture>& output,
                                  const std::vector<ShownPicture>& source) {
    // Half a millisecond, in seconds like the start times and lengths it is compared with.
    constexpr double slack = 0.0005;
    QStringList reasons;
    if (output.size() != source.size()) {
        reasons << QString("picture timing: %1 pictures shown, source %2")
                       .arg(output.size())
                       .arg(source.size());
    }
    const double outRate = shownRate(output);
    const double sourceRate = shownRate(source);
    // The tolerance is a thousandth of the higher rate, 0.025 fps at 25. Two lists too short for a
    // rate both give 0 and pass.
    if (std::abs(outRate - sourceRate) > 0.001 * std::max(outRate, sourceRate))
        reasons << QString("picture timing: shown at %1 fps, source %2 fps")
                       .arg(rateText(outRate), rateText(sourceRate));
    if (!output.empty() && !source.empty() &&
        std::abs(output.front().start - source.front().start) > slack)
        reasons << QString("picture timing: first picture shown at %1 s, source %2 s")
                       .arg(QString::number(output.front().start, 'f', 3),
                            QString::number(source.front().start, 'f', 3));
    // Only places that both lists have can be compared; a difference in number has been reported
    // above.
    const std::size_t common = std::min(output.size(), source.size());
    for (std::size_t i = 0; i < common; ++i) {
        const ShownPicture& o = output[i];
        const ShownPicture& s = source[i];
        // The sample number is compared as well as the times, so pictures shown in another order
        // are found even when their timing agrees.
        if (o.sample == s.sample && std::abs(o.start - s.start) <= slack &&
            std::abs(o.length - s.length) <= slack)
            continue;
        // Picture and sample numbers are shown counting from 1, while the lists count from 0.
        reasons << QString("picture timing: picture %1 is sample %2 at %3 s for %4 ms, "
                           "source sample %5 at %6 s for %7 ms")
                       .arg(i + 1)
                       .arg(o.sample + 1)
                       .arg(QString::number(o.start, 'f', 4))
                       .arg(QString::number(o.length * 1000, 'f', 1))
                       .arg(s.sample + 1)
                       .arg(QString::number(s.start, 'f', 4))
                       .arg(QString::number(s.length * 1000, 'f', 1));
        // Only the first difference is reported, since one shifted picture can move those after it
        // and would fill the list with the same finding.
        break;
    }
    return reasons;
}
