#include "render/renderargs.h"

#include "clips/bytejoin.h"
#include "clips/standins.h"
#include "render/concatlist.h"
#include "render/joinlayout.h"
#include "timecode/timecode.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Data tracks MOV carries as they are and tools read after the rewrap: GoPro's telemetry
// (GPS, gyroscope; stabilisers read it). Other data tracks would only get a dummy handler.
bool keptDataTag(const QString& tag) {
    return tag == QLatin1String("gpmd");
}

QString leftOutText(const SourceStream& s) {
    // Data tracks are known by their tag ("tmcd"), the rest by their codec.
    const bool vague = s.codec.isEmpty() || s.codec == QLatin1String("none") ||
                       s.codec == QLatin1String("bin_data");
    const QString what = vague && !s.tag.isEmpty() ? s.tag : s.codec;
    auto line = [&](const QString& kind, const QString& why) {
        return QString("track %1 (%2, %3): %4").arg(s.index).arg(kind, what, why);
    };
    switch (s.kind) {
    case SourceStream::Kind::Video:
        return line("cover picture", "not a video track");
    case SourceStream::Kind::Data:
        if (s.tag == QLatin1String("tmcd"))
            return line("timecode", "the output carries the timecode written for it");
        return line("data", "not a track editing tools read");
    case SourceStream::Kind::Subtitle:
        return line("subtitle", "subtitles are not carried");
    case SourceStream::Kind::Attachment:
        return line("attachment", "attachments are not carried");
    default:
        return line("unknown", "FFmpeg cannot describe it");
    }
}

} // namespace

TrackChoice chooseTracks(const std::vector<SourceStream>& streams) {
    TrackChoice choice;
    bool picture = false;
    bool sound = false;
    for (const SourceStream& s : streams) {
        const bool video = s.kind == SourceStream::Kind::Video && !s.attachedPic;
        const bool audio = s.kind == SourceStream::Kind::Audio;
        const bool data = s.kind == SourceStream::Kind::Data && keptDataTag(s.tag);
        picture = picture || video;
        sound = sound || audio;
        if (video || audio || data) {
            choice.maps.push_back(s.index);
            if (data)
                choice.extra.push_back(s.index);
        } else {
            choice.leftOut << leftOutText(s);
        }
    }
    if (!picture && !sound)
        return {};
    return choice;
}

std::optional<QString> cameraCreationTime(const Clipclass& clip) {
    if (clip.timeSource != TimeSource::Camera || !clip.cameraOffset)
        return std::nullopt;
    // `time` is the camera's wall clock counted as if it were UTC; its zone takes it to UTC.
    const qint64 utc = std::llround(clip.time) - *clip.cameraOffset;
    return QDateTime::fromSecsSinceEpoch(utc, Qt::UTC).toString(Qt::ISODate);
}

QString partialPath(const QString& outputPath) {
    const QFileInfo fi(outputPath);
    const QString suffix = fi.suffix().isEmpty() ? QString("mov") : fi.suffix();
    return fi.path() + "/" + fi.completeBaseName() + ".partial." + suffix;
}

RenderPlan renderPlan(const Cliplist& list, const OutputPlan& output, const QString& listFile) {
    const Clipclass& clip = list.at(output.parts.front());
    RenderPlan plan;
    plan.clipName = output.clipName;
    plan.rate = output.rate;
    plan.error = output.error;
    plan.findings = output.findings;
    plan.timecode = output.start.text;
    plan.reel = "reel_name=" + output.reel;
    for (std::size_t part : output.parts)
        plan.sources << list.at(part).fullpath;
    plan.duration = output.duration;
    plan.outputPath = output.outputPath;
    // What it was to be, for the report's row, even when it cannot be written.
    plan.audioCodec = output.audioCodec;
    plan.silent = output.silent;
    if (!plan.error.isEmpty()) {
        plan.inputs = plan.sources;
        return plan;
    }
    // The files of a recording cut byte for byte are one input; its list lies beside the
    // concat list, named after its first file so outputs written at once never share one.
    for (std::size_t p = 0; p < output.parts.size(); ++p) {
        const std::size_t part = output.parts[p];
        if (list.at(part).continuesBytes && p > 0)
            continue;
        QStringList files{list.at(part).fullpath};
        for (std::size_t more : byteParts(list, part))
            files << list.at(more).fullpath;
        if (files.size() == 1) {
            plan.inputs << files.front();
            continue;
        }
        const std::optional<QString> text = byteListText(files);
        if (!text) {
            plan.error = "a path of its recording contains a line break";
            plan.inputs = plan.sources;
            return plan;
        }
        const QByteArray key =
            QCryptographicHash::hash(files.front().toUtf8(), QCryptographicHash::Sha1).toHex();
        const QString file = QFileInfo(listFile).dir().filePath(
            "recording-" + QString::fromLatin1(key.left(16)) + ".txt");
        plan.byteLists.push_back({file, *text});
        plan.inputs << byteJoinUrl(file);
    }
    if (plan.inputs.size() > 1) {
        const std::optional<QString> text = concatListText(plan.inputs);
        if (!text) {
            plan.error = "a path of its joined run contains a line break";
            return plan;
        }
        plan.listFile = listFile;
        plan.listText = *text;
    }
    plan.loadedStreams = clip.streams;
    plan.workPath = partialPath(plan.outputPath);

    // A joined run's streams are those of its first part.
    const TrackChoice tracks = chooseTracks(clip.streams);
    plan.leftOut = tracks.leftOut;
    plan.maps = tracks.maps;
    plan.extraMaps = tracks.extra;
    for (int index : tracks.maps)
        for (const SourceStream& s : clip.streams)
            if (s.index == index && s.kind == SourceStream::Kind::Audio)
                plan.soundMaps.push_back(index);
    plan.createdAt = cameraCreationTime(clip);
    const auto arguments = [&](bool withExtra) { return conversionArguments(plan, withExtra); };
    plan.arguments = arguments(true);
    if (!tracks.extra.empty()) {
        plan.fallbackArguments = arguments(false);
        plan.fallbackNote =
            QString("%1 left out: FFmpeg could not write %2")
                .arg(tracks.extra.size() == 1 ? "telemetry track" : "telemetry tracks",
                     tracks.extra.size() == 1 ? "it" : "them");
    }
    return plan;
}

RenderPlan planRender(const Cliplist& list, std::size_t index, const Settings& settings,
                      const QString& listFile) {
    const CardPlan card = planCard(list, settings);
    for (std::size_t i = 0; i < card.outputs.size(); ++i) {
        if (card.outputs[i].parts.front() != index)
            continue;
        RenderPlan plan = renderPlan(list, card.outputs[i], listFile);
        plan.output = i;
        return plan;
    }
    RenderPlan plan;
    plan.clipName = list.at(index).fn;
    plan.error = "it has no output of its own";
    return plan;
}

QStringList conversionArguments(const RenderPlan& plan, bool withExtra, const JoinLayout* layout) {
    const bool joined = plan.joined();
    const bool placed = joined && layout && layout->error.isEmpty();
    const bool cutSound = placed && !layout->soundLabels.isEmpty();
    QStringList args{"-hide_banner"};
    if (placed) {
        // Timestamps as the list places them, the first picture moved to zero: FFmpeg's own
        // shift would follow the first part's earliest sound packet (an AAC priming frame)
        // and start the picture a frame after the timecode.
        args << "-copyts"
             << "-itsoffset" << QString::number(-layout->lead, 'f', 6);
    }
    // The concat input opens its parts with only the file protocols allowed; a part that
    // is itself a recording cut byte for byte is read through "concatf:".
    if (joined && std::any_of(plan.inputs.begin(), plan.inputs.end(),
                              [](const QString& input) { return input.startsWith("concatf:"); }))
        args << "-protocol_whitelist"
             << "file,crypto,data,concatf";
    if (joined)
        args << "-f"
             << "concat"
             << "-safe"
             << "0";
    args << "-i" << (joined ? plan.listFile : plan.inputs.value(0));
    // The concat input has no container metadata: the first part, opened once more
    // without taking any of its streams, gives its creation date.
    if (joined)
        args << "-i" << plan.inputs.value(0);
    if (cutSound) {
        for (std::size_t g = 0; g < layout->soundInputs.size(); ++g) {
            const SoundInput& input = layout->soundInputs[g];
            if (input.listText.isEmpty())
                args << "-i" << input.path;
            else
                args << "-f"
                     << "concat"
                     << "-safe"
                     << "0"
                     << "-i" << soundListFile(plan.listFile, g);
        }
        args << "-filter_complex" << layout->filter;
    }
    int sound = 0;
    for (int index : plan.maps) {
        const bool extra =
            std::find(plan.extraMaps.begin(), plan.extraMaps.end(), index) != plan.extraMaps.end();
        if (extra && !withExtra)
            continue;
        const bool isSound =
            std::find(plan.soundMaps.begin(), plan.soundMaps.end(), index) != plan.soundMaps.end();
        if (isSound && cutSound)
            args << "-map" << layout->soundLabels.value(sound);
        else
            args << "-map" << QString("0:%1").arg(index);
        sound += isSound ? 1 : 0;
    }
    // Explicitly, since FFmpeg's default copy of the metadata drops the creation time.
    args << "-map_metadata" << (joined ? "1" : "0");
    // AVCHD files carry no container date; the camera's own recording date (with its zone)
    // is the instant the clip began, so it becomes the movie's creation date.
    if (plan.createdAt) {
        // In UTC, as FFmpeg writes every other creation time: the metadata tags keep the text
        // as given, beside the movie header's date.
        const QDateTime at = QDateTime::fromString(*plan.createdAt, Qt::ISODateWithMs);
        args << "-metadata"
             << "creation_time=" + (at.isValid()
                                        ? at.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz000Z")
                                        : *plan.createdAt);
    }
    args << "-c:v"
         << "copy"
         << "-c:a" << plan.audioCodec;
    if (withExtra && !plan.extraMaps.empty())
        args << "-c:d"
             << "copy";
    if (placed && !cutSound) {
        for (int j = 0; j < layout->dropExpressions.size(); ++j) {
            QStringList filters;
            if (!layout->dropExpressions[j].isEmpty())
                filters << "noise=drop=" + layout->dropExpressions[j];
            if (!layout->timingExpressions.value(j).isEmpty())
                filters << "setts=" + layout->timingExpressions[j];
            if (filters.isEmpty())
                continue;
            QString chain = filters.join(';');
            chain.replace(",", "\\,").replace(';', ',');
            args << QString("-bsf:a:%1").arg(j) << chain;
        }
    }
    // The QuickTime writer keeps keys of any name only as metadata tags (which also carry the
    // source's own tags over as they were).
    args << "-movflags"
         << "use_metadata_tags"
         << "-metadata" << QString("%1=%2").arg(kOutputMarkKey, kOutputMark);
    args << "-timecode" << plan.timecode << "-metadata:s:v:0" << plan.reel << plan.workPath << "-y";
    return args;
}
