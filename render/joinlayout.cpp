#include "render/joinlayout.h"

#include "render/concatlist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

QString seconds(double value) {
    return QString::number(value, 'f', 6);
}

double rationalSeconds(const QString& text) {
    const QStringList parts = text.split('/');
    if (parts.size() != 2)
        return 0;
    const double den = parts[1].toDouble();
    return den > 0 ? parts[0].toDouble() / den : 0;
}

std::vector<const StreamFacts*> soundStreams(const MediaFacts& facts) {
    std::vector<const StreamFacts*> sound;
    for (const StreamFacts& s : facts.streams)
        if (s.type == "audio")
            sound.push_back(&s);
    return sound;
}

QString partName(const JoinPart& part) {
    return part.path.section('/', -1);
}

} // namespace

std::vector<SoundPackets> parseSoundPackets(const QByteArray& json) {
    std::vector<SoundPackets> tracks;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    for (const QJsonValue& v : root.value("streams").toArray()) {
        const QJsonObject o = v.toObject();
        SoundPackets track;
        track.index = o.value("index").toInt();
        track.timeBase = rationalSeconds(o.value("time_base").toString());
        bool ok = false;
        qint64 count = o.value("nb_frames").toString().toLongLong(&ok);
        if (!ok)
            count = o.value("nb_read_packets").toString().toLongLong(&ok);
        if (ok)
            track.count = count;
        tracks.push_back(track);
    }
    for (const QJsonValue& v : root.value("packets").toArray()) {
        const QJsonObject o = v.toObject();
        const int index = o.value("stream_index").toInt();
        for (SoundPackets& track : tracks) {
            if (track.index != index || track.firstPts)
                continue;
            bool ok = false;
            const qint64 pts = o.value("pts").toVariant().toLongLong(&ok);
            const qint64 ticks = o.value("duration").toVariant().toLongLong();
            if (ok && ticks > 0) {
                track.firstPts = pts;
                track.packetTicks = ticks;
            }
        }
    }
    return tracks;
}

JoinLayout layoutJoin(const std::vector<JoinPart>& parts, int soundTracks, bool pcm,
                      int firstPartInput) {
    JoinLayout layout;
    const std::size_t n = parts.size();
    std::vector<double> start(n), picture(n), lead(n), placed(n + 1, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const StreamFacts* video = parts[k].facts.first("video");
        const std::optional<double> length = parts[k].facts.duration();
        if (!video || !length || *length <= 0) {
            layout.error =
                QString("the length of the picture of %1 is not known").arg(partName(parts[k]));
            return layout;
        }
        start[k] = video->startTime.value_or(0);
        picture[k] = *length;
        // The concat list counts each part from its file's start; the picture may begin a
        // little after it (sound first).
        lead[k] = start[k] - parts[k].facts.formatStart.value_or(start[k]);
        placed[k + 1] = placed[k] + picture[k];
    }
    layout.lead = lead[0];
    layout.pictureSeconds = placed[n];

    std::vector<ConcatPart> list;
    for (std::size_t k = 0; k < n; ++k) {
        ConcatPart part{parts[k].path, std::nullopt, std::nullopt};
        if (k + 1 < n) {
            const double step = picture[k] + lead[k] - lead[k + 1];
            if (step <= 0) {
                layout.error =
                    QString("%1 cannot be placed after its picture").arg(partName(parts[k]));
                return layout;
            }
            part.duration = step;
        }
        list.push_back(part);
    }
    const std::optional<QString> text = placedListText(list);
    if (!text) {
        layout.error = "a path of the joined run contains a line break";
        return layout;
    }
    layout.listText = *text;

    for (int j = 0; j < soundTracks; ++j) {
        if (pcm) {
            QString chains;
            QString inputs;
            for (std::size_t k = 0; k < n; ++k) {
                const std::vector<const StreamFacts*> sound = soundStreams(parts[k].facts);
                if (j >= static_cast<int>(sound.size()) || sound[j]->sampleRate <= 0) {
                    layout.error = QString("sound track %1 of %2 is not known")
                                       .arg(j + 1)
                                       .arg(partName(parts[k]));
                    return layout;
                }
                const double rate = sound[j]->sampleRate;
                // Sample counts from the run's start, so no rounding adds up over the parts.
                const qint64 samples =
                    std::llround(placed[k + 1] * rate) - std::llround(placed[k] * rate);
                const qint64 late = std::max<qint64>(
                    0, std::llround((sound[j]->startTime.value_or(start[k]) - start[k]) * rate));
                const QString label = QString("s%1_%2").arg(k).arg(j);
                chains += QString("[%1:a:%2]atrim=start=%3,asetpts=PTS-STARTPTS")
                              .arg(firstPartInput + static_cast<int>(k))
                              .arg(j)
                              .arg(seconds(start[k]));
                if (late > 0)
                    chains += QString(",adelay=delays=%1S:all=1").arg(late);
                chains +=
                    QString(",apad=whole_len=%1,atrim=end_sample=%1[%2];").arg(samples).arg(label);
                inputs += "[" + label + "]";
            }
            const QString out = QString("a%1").arg(j);
            layout.filter += chains + inputs + QString("concat=n=%1:v=0:a=1[%2]").arg(n).arg(out) +
                             (j + 1 < soundTracks ? ";" : "");
            layout.soundLabels << "[" + out + "]";
            layout.soundSeconds = layout.pictureSeconds;
            layout.soundSlack = 0.001;
            continue;
        }

        // Copied sound: which packets of each part to keep, counted in seconds from the
        // joined picture's start.
        struct Packets {
            double first; // the first packet, from its own picture's start
            double length;
            qint64 count;
        };
        std::vector<Packets> tracks;
        for (std::size_t k = 0; k < n; ++k) {
            const SoundPackets* p =
                j < static_cast<int>(parts[k].packets.size()) ? &parts[k].packets[j] : nullptr;
            if (!p || !p->firstPts || !p->count || p->packetTicks <= 0 || p->timeBase <= 0) {
                layout.error =
                    QString("the sound packets of %1 are not known").arg(partName(parts[k]));
                return layout;
            }
            tracks.push_back(
                {*p->firstPts * p->timeBase - start[k], p->packetTicks * p->timeBase, *p->count});
        }
        // Each later part starts with its first packet that lies mostly on its picture.
        std::vector<qint64> from(n, 0);
        for (std::size_t k = 1; k < n; ++k)
            from[k] = std::max<qint64>(
                0, static_cast<qint64>(
                       std::ceil((-tracks[k].first - tracks[k].length / 2) / tracks[k].length)));
        QStringList drops;
        double at = tracks[0].first; // where the next kept packet plays
        qint64 base = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const Packets& t = tracks[k];
            const double wanted = placed[k] + t.first + from[k] * t.length;
            layout.worstSeamSeconds = std::max(layout.worstSeamSeconds, std::abs(at - wanted));
            const double target =
                k + 1 < n ? placed[k + 1] + tracks[k + 1].first + from[k + 1] * tracks[k + 1].length
                          : placed[n];
            const qint64 keep = std::clamp<qint64>(std::llround((target - at) / t.length), 0,
                                                   std::max<qint64>(0, t.count - from[k]));
            from[k] = std::min(from[k], t.count);
            if (from[k] > 0)
                drops << QString("between(n,%1,%2)").arg(base).arg(base + from[k] - 1);
            if (from[k] + keep < t.count)
                drops << QString("between(n,%1,%2)")
                             .arg(base + from[k] + keep)
                             .arg(base + t.count - 1);
            at += keep * t.length;
            base += t.count;
            // The run's end is no seam: a camera's sound may stop a little before its picture.
        }
        if (j == 0) {
            layout.soundSeconds = at;
            layout.soundSlack = tracks[0].length + 0.001;
        }
        layout.dropExpressions << drops.join('+');
    }
    return layout;
}
