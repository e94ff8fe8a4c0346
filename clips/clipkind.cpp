/*
 * Reads the picture, sound tracks and camera of clips as comparable values and says in words where
 * a clip departs from a run. clipKindOf picks the stream lines out of FFmpeg's probe text and
 * hands their details to pictureOf and soundOf. kindDifference and cameraDifference compare such
 * values and return the first difference found, or an empty text when there is none or too little
 * is known to tell.
 */
#include "clips/clipkind.h"

#include "clips/probeparse.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The text after "Video: " or "Audio: " of a stream line.
QString streamDetails(const QString& line, const QString& kind) {
    // The two characters skipped after the kind are the colon and the space.
    const int at = line.indexOf(kind + ": ");
    return at < 0 ? QString() : line.mid(at + kind.size() + 2);
}

PictureKind pictureOf(const QString& details) {
    // "h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, top first), 1920x1080 [SAR 1:1
    // DAR 16:9], 25 fps, 50 tbr, 90k tbn"
    static const QRegularExpression head(R"(^([^\s,(]+)(?:\s+\(([^()/]*)\))?)");
    // Two to five digits are asked for on both sides of the x, so a codec tag such as 0x31637661,
    // with its single 0, is not taken for a size.
    static const QRegularExpression size(R"((?:^|[\s,])(\d{2,5})x(\d{2,5})(?=[\s,\[]|$))");
    static const QRegularExpression rate(R"(([\d.]+(?:k)?)\s+fps)");
    static const QRegularExpression fields(
        R"(\b(progressive|top first|bottom first|top coded first \(swapped\)|bottom coded first \(swapped\))[,)])");
    PictureKind picture;
    // The profile is the first bracket after the codec, if it holds no slash: "h264 (High) (avc1 /
    // 0x31637661)" gives "High", while "h264 (avc1 / 0x31637661)" gives an empty profile.
    const QRegularExpressionMatch h = head.match(details);
    if (h.hasMatch()) {
        picture.codec = h.captured(1);
        picture.profile = h.captured(2).trimmed();
    }
    const QRegularExpressionMatch s = size.match(details);
    if (s.hasMatch()) {
        picture.width = s.captured(1).toInt();
        picture.height = s.captured(2).toInt();
    }
    const QRegularExpressionMatch r = rate.match(details);
    if (r.hasMatch())
        picture.rate = r.captured(1);
    const QRegularExpressionMatch f = fields.match(details);
    if (f.hasMatch())
        picture.fieldOrder = f.captured(1);
    return picture;
}

SoundKind soundOf(const QString& details) {
    // "aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 189 kb/s"
    static const QRegularExpression head(R"(^([^\s,(]+))");
    // The layout runs to the next comma and may be absent: "48000 Hz, stereo, fltp" gives 48000
    // and "stereo".
    static const QRegularExpression rate(R"((\d+) Hz(?:,\s*([^,]+))?)");
    SoundKind sound;
    const QRegularExpressionMatch h = head.match(details);
    if (h.hasMatch())
        sound.codec = h.captured(1);
    const QRegularExpressionMatch r = rate.match(details);
    if (r.hasMatch()) {
        sound.sampleRate = r.captured(1).toInt();
        sound.channels = r.captured(2).trimmed();
    }
    return sound;
}

QString sizeText(const PictureKind& p) {
    return QString("%1x%2").arg(p.width).arg(p.height);
}

QString soundText(const SoundKind& s) {
    // Trimming drops the space left at the end when the channel layout is empty.
    return QString("%1 %2 Hz %3").arg(s.codec).arg(s.sampleRate).arg(s.channels).trimmed();
}

QString differs(const QString& clip, const QString& run) {
    return QString("%1, the run is %2")
        .arg(clip.isEmpty() ? QString("none") : clip, run.isEmpty() ? QString("none") : run);
}

} // namespace

ClipKind clipKindOf(const QString& probeText) {
    ClipKind kind;
    for (const QString& raw : probeText.split('\n')) {
        const QString line = raw.trimmed();
        const std::optional<SourceStream> stream = parseStreamLine(line);
        if (!stream)
            continue;
        // Set by any stream line, so a probe text without one leaves the kind unknown, and
        // kindDifference then reports nothing.
        kind.known = true;
        // Cover art is passed over, and the first real video stream is the picture; later ones are
        // ignored.
        if (stream->kind == SourceStream::Kind::Video && !stream->attachedPic && !kind.picture)
            kind.picture = pictureOf(streamDetails(line, "Video"));
        else if (stream->kind == SourceStream::Kind::Audio)
            kind.sound.push_back(soundOf(streamDetails(line, "Audio")));
    }
    return kind;
}

QString kindDifference(const ClipKind& run, const ClipKind& clip) {
    if (!run.known || !clip.known)
        return QString();
    // Past this test both have a picture or neither has, so the block below is skipped only for
    // two clips without one.
    if (run.picture.has_value() != clip.picture.has_value())
        return clip.picture ? QString("it has a picture, the run has none")
                            : QString("it has no picture, the run has one");
    if (run.picture && clip.picture) {
        const PictureKind& a = *run.picture;
        const PictureKind& b = *clip.picture;
        if (a.codec != b.codec)
            return differs(b.codec, a.codec);
        if (a.profile != b.profile)
            return differs(b.codec + " " + b.profile, a.codec + " " + a.profile);
        if (a.width != b.width || a.height != b.height)
            return differs(sizeText(b), sizeText(a));
        // Rates are compared as FFmpeg printed them, not as numbers. A run at 25 and a clip at 50
        // give "50 fps, the run is 25 fps".
        if (a.rate != b.rate)
            return differs(b.rate + " fps", a.rate + " fps");
        if (a.fieldOrder != b.fieldOrder)
            return differs(b.fieldOrder, a.fieldOrder);
    }
    // Must come before the loop, which uses the run's index on the clip's tracks. Tracks are
    // matched by position, so the same two in another order count as different.
    if (run.sound.size() != clip.sound.size())
        return QString("%1 sound tracks, the run has %2")
            .arg(clip.sound.size())
            .arg(run.sound.size());
    for (std::size_t i = 0; i < run.sound.size(); ++i)
        if (!(run.sound[i] == clip.sound[i]))
            return differs(soundText(clip.sound[i]), soundText(run.sound[i]));
    return QString();
}

QString cameraDifference(const CameraIdentity& run, const CameraIdentity& clip) {
    const std::pair<const char*, QString CameraIdentity::*> fields[] = {
        {"make", &CameraIdentity::make},
        {"model", &CameraIdentity::model},
        {"serial", &CameraIdentity::serial},
        {"firmware", &CameraIdentity::firmware},
    };
    for (const auto& [word, field] : fields) {
        const QString& a = run.*field;
        const QString& b = clip.*field;
        // A field empty on either side proves nothing and is passed over, so two clips without any
        // camera data do not differ. Letter case is ignored.
        if (!a.isEmpty() && !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) != 0)
            return QString("camera %1 %2, the run's %3").arg(word, b, a);
    }
    return QString();
}
