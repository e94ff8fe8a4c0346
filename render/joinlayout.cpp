#include "render/joinlayout.h"

#include "render/concatlist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>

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

QString milliseconds(double value) {
    return QString::number(std::llround(std::abs(value) * 1000));
}

// One part's packets of one sound track, in seconds from the start of its own picture.
struct Packets {
    std::vector<double> start;
    std::vector<double> length;
    double nominal = 0;  // the length most of its packets have
    double head = 0;     // where its sound begins
    double end = 0;      // where its last packet ends
    bool primed = false; // it starts with an encoder's priming, shown from after it
    // A first packet stamped longer than the others: a writer without edit lists stretches
    // it to cover a late start. It holds one packet of sound, which begins `stretch` later.
    double stretch = 0;
};

Packets packetsOf(const SoundPackets& s, double pictureStart) {
    Packets p;
    for (std::size_t i = 0; i < s.pts.size(); ++i) {
        p.start.push_back(s.pts[i] * s.timeBase - pictureStart);
        p.length.push_back(s.ticks[i] * s.timeBase);
    }
    std::map<qint64, int> lengths;
    for (qint64 t : s.ticks)
        ++lengths[t];
    qint64 common = 0;
    int most = 0;
    for (const auto& [ticks, count] : lengths)
        if (count > most || (count == most && ticks < common)) {
            common = ticks;
            most = count;
        }
    p.nominal = common * s.timeBase;
    const double shown = s.start ? *s.start - pictureStart : p.start.front();
    p.primed = p.start.front() < shown - 1e-6;
    if (!p.primed && !isPcmCodec(s.codec) && p.length.size() > 1 &&
        p.length.front() > p.nominal * 1.0001)
        p.stretch = p.length.front() - p.nominal;
    p.head = p.primed ? shown : p.start.front() + p.stretch;
    p.end = p.start.back() + p.length.back();
    return p;
}

bool known(const JoinPart& part, int track) {
    if (track >= static_cast<int>(part.packets.size()))
        return false;
    const SoundPackets& s = part.packets[static_cast<std::size_t>(track)];
    return !s.pts.empty() && s.pts.size() == s.ticks.size() && s.timeBase > 0 &&
           *std::max_element(s.ticks.begin(), s.ticks.end()) > 0;
}

// Whether the sound of the part after a seam carries straight on from the part before it:
// no encoder start of its own, and its first packet within half a packet of where the last
// one ended (`pictureBefore`: the earlier part's picture).
bool runsOn(const Packets& before, double pictureBefore, const Packets& after) {
    return !after.primed && std::abs(after.head - (before.end - pictureBefore)) < after.nominal / 2;
}

} // namespace

bool isPcmCodec(const QString& codec) {
    return codec.startsWith(QLatin1String("pcm_"));
}

std::vector<SoundPackets> parseSoundPackets(const QByteArray& json) {
    std::vector<SoundPackets> tracks;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    for (const QJsonValue& v : root.value("streams").toArray()) {
        const QJsonObject o = v.toObject();
        SoundPackets track;
        track.index = o.value("index").toInt();
        track.timeBase = rationalSeconds(o.value("time_base").toString());
        track.codec = o.value("codec_name").toString();
        bool ok = false;
        const double start = o.value("start_time").toString().toDouble(&ok);
        if (ok)
            track.start = start;
        tracks.push_back(track);
    }
    for (const QJsonValue& v : root.value("packets").toArray()) {
        const QJsonObject o = v.toObject();
        const int index = o.value("stream_index").toInt();
        for (SoundPackets& track : tracks) {
            if (track.index != index)
                continue;
            bool ok = false;
            const qint64 pts = o.value("pts").toVariant().toLongLong(&ok);
            if (!ok)
                break;
            track.pts.push_back(pts);
            track.ticks.push_back(o.value("duration").toVariant().toLongLong());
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
    if (soundTracks <= 0)
        return layout;

    // Each part's packets of each track, where they are known.
    std::vector<std::vector<std::optional<Packets>>> packets(n);
    for (std::size_t k = 0; k < n; ++k)
        for (int j = 0; j < soundTracks; ++j)
            packets[k].push_back(known(parts[k], j)
                                     ? std::optional<Packets>(packetsOf(
                                           parts[k].packets[static_cast<std::size_t>(j)], start[k]))
                                     : std::nullopt);
    const auto seamRunsOn = [&](std::size_t k, int j) { // between part k - 1 and part k
        const std::optional<Packets>& before = packets[k - 1][static_cast<std::size_t>(j)];
        const std::optional<Packets>& after = packets[k][static_cast<std::size_t>(j)];
        return before && after && runsOn(*before, picture[k - 1], *after);
    };
    // Where the parts' own sound leaves a hole at a seam that does not run on: PCM fills it
    // with silence, and the output says so. (Sound on both sides of a seam is cut there.)
    const auto seamNotes = [&](int j) {
        for (std::size_t k = 1; k < n; ++k) {
            const std::optional<Packets>& before = packets[k - 1][static_cast<std::size_t>(j)];
            const std::optional<Packets>& after = packets[k][static_cast<std::size_t>(j)];
            if (!before || !after || seamRunsOn(k, j))
                continue;
            const double gap = after->head - (before->end - picture[k - 1]);
            if (gap >= after->nominal / 2)
                layout.notes << QString("the parts' own sound leaves a gap of %1 ms at the seam "
                                        "before %2 (filled with silence)")
                                    .arg(milliseconds(gap), partName(parts[k]));
        }
    };

    if (pcm) {
        // Parts whose compressed sound runs on are decoded together; every other part, and
        // every PCM source, on its own.
        std::vector<std::pair<std::size_t, std::size_t>> groups; // first and last part
        for (std::size_t k = 0; k < n; ++k) {
            const std::optional<Packets>& p = packets[k].front();
            const bool compressed =
                known(parts[k], 0) && !isPcmCodec(parts[k].packets.front().codec);
            if (k > 0 && compressed && p && seamRunsOn(k, 0))
                groups.back().second = k;
            else
                groups.emplace_back(k, k);
        }
        for (const auto& [first, last] : groups) {
            if (first == last) {
                layout.soundInputs.push_back({parts[first].path, QString()});
                continue;
            }
            QStringList paths;
            for (std::size_t k = first; k <= last; ++k)
                paths << parts[k].path;
            layout.soundInputs.push_back({QString(), concatListText(paths).value_or(QString())});
        }
        for (int j = 0; j < soundTracks; ++j) {
            QString chains;
            QString inputs;
            for (std::size_t g = 0; g < groups.size(); ++g) {
                const auto [first, last] = groups[g];
                const std::vector<const StreamFacts*> sound = soundStreams(parts[first].facts);
                if (j >= static_cast<int>(sound.size()) || sound[j]->sampleRate <= 0) {
                    layout.error = QString("sound track %1 of %2 is not known")
                                       .arg(j + 1)
                                       .arg(partName(parts[first]));
                    return layout;
                }
                const double rate = sound[j]->sampleRate;
                // Sample counts from the run's start, so no rounding adds up over the parts.
                const qint64 samples =
                    std::llround(placed[last + 1] * rate) - std::llround(placed[first] * rate);
                const QString label = QString("s%1_%2").arg(g).arg(j);
                const QString input =
                    QString("[%1:a:%2]").arg(firstPartInput + static_cast<int>(g)).arg(j);
                qint64 late = 0;
                if (first == last) {
                    late = std::max<qint64>(
                        0, std::llround(
                               (sound[j]->startTime.value_or(start[first]) - start[first]) * rate));
                    chains +=
                        input +
                        QString("atrim=start=%1,asetpts=PTS-STARTPTS").arg(seconds(start[first]));
                } else {
                    // Decoded as one stream, the sound counts by its samples from where the
                    // first part's sound begins; the files' own stamps do not cut it.
                    const std::optional<Packets>& p = packets[first][static_cast<std::size_t>(j)];
                    const qint64 head = p ? std::llround(p->head * rate) : 0;
                    late = std::max<qint64>(0, head);
                    chains += input + "asetpts=N/SR/TB";
                    if (head < 0)
                        chains += QString(",atrim=start_sample=%1,asetpts=PTS-STARTPTS").arg(-head);
                }
                if (late > 0)
                    chains += QString(",adelay=delays=%1S:all=1").arg(late);
                chains +=
                    QString(",apad=whole_len=%1,atrim=end_sample=%1[%2];").arg(samples).arg(label);
                inputs += "[" + label + "]";
            }
            const QString out = QString("a%1").arg(j);
            layout.filter += chains + inputs +
                             QString("concat=n=%1:v=0:a=1[%2]").arg(groups.size()).arg(out) +
                             (j + 1 < soundTracks ? ";" : "");
            layout.soundLabels << "[" + out + "]";
        }
        layout.soundSeconds = layout.pictureSeconds;
        layout.soundSlack = 0.001;
        if (packets.front().front()) {
            // The parts' sound that lies on the run's picture, against the output's.
            double held = 0;
            bool all = true;
            for (std::size_t k = 0; k < n; ++k) {
                const std::optional<Packets>& p = packets[k].front();
                all = all && p;
                if (!p)
                    break;
                const double from = k == 0 ? std::max(0.0, p->head) : p->head;
                const double to = k + 1 == n ? std::min(picture[k], p->end) : p->end;
                held += std::max(0.0, to - from);
            }
            if (all) {
                layout.partsSoundSeconds = held;
                layout.partsSoundSlack =
                    static_cast<double>(n - 1) * packets.front().front()->nominal + 0.001;
            }
        }
        seamNotes(0);
        return layout;
    }

    // Copied sound: which packets of each part to keep. Positions are in seconds from the
    // joined picture's start; kept packets play one after another.
    for (int j = 0; j < soundTracks; ++j) {
        std::vector<Packets> tracks;
        for (std::size_t k = 0; k < n; ++k) {
            if (!packets[k][static_cast<std::size_t>(j)]) {
                layout.error =
                    QString("the sound packets of %1 are not known").arg(partName(parts[k]));
                return layout;
            }
            tracks.push_back(*packets[k][static_cast<std::size_t>(j)]);
        }
        const double timeBase = parts.front().packets[static_cast<std::size_t>(j)].timeBase;
        std::vector<bool> carried(n, false);
        std::vector<std::size_t> from(n, 0);
        for (std::size_t k = 1; k < n; ++k) {
            carried[k] = seamRunsOn(k, j);
            if (carried[k])
                continue;
            // A part placed by its picture starts with its first shown packet that lies
            // mostly on its picture.
            const Packets& t = tracks[k];
            const double shown = t.primed ? t.head : -1e9;
            while (from[k] + 1 < t.start.size() &&
                   (t.start[from[k]] + t.length[from[k]] / 2 < 0 ||
                    t.start[from[k]] + t.length[from[k]] <= shown + 1e-9))
                ++from[k];
        }
        // Where a part's first kept packet belongs, with the stretch of a first packet.
        const auto belongs = [&](std::size_t k) {
            const Packets& t = tracks[k];
            return placed[k] + t.start[from[k]] + (from[k] == 0 ? t.stretch : 0.0);
        };
        QStringList drops;
        QStringList stretched;
        double at = belongs(0);
        qint64 base = 0; // the run's packets before this part
        qint64 kept = 0; // the packets kept so far
        double held = 0; // the parts' own sound
        for (std::size_t k = 0; k < n; ++k) {
            const Packets& t = tracks[k];
            held += t.end - t.head;
            if (!carried[k])
                layout.worstSeamSeconds =
                    std::max(layout.worstSeamSeconds, std::abs(at - belongs(k)));
            // The last kept packet: all of them where the next part carries the sound on;
            // else those that bring the sound nearest to where the next part's begins.
            const double target = k + 1 == n ? placed[n] : belongs(k + 1);
            const bool all = k + 1 < n && carried[k + 1];
            std::size_t upto = from[k];
            for (std::size_t i = from[k]; i < t.start.size(); ++i) {
                const double length = i == 0 && t.stretch > 0 ? t.nominal : t.length[i];
                // Only a packet that would play past its part's picture may be left out.
                const bool onPicture = at + length / 2 < placed[k + 1];
                if (!all && !onPicture && at + length / 2 > target)
                    break;
                if (i == 0 && t.stretch > 0 && k > 0)
                    stretched << QString("eq(N,%1)").arg(kept);
                at += length;
                ++kept;
                upto = i + 1;
            }
            const qint64 count = static_cast<qint64>(t.start.size());
            if (from[k] > 0)
                drops << QString("between(n,%1,%2)")
                             .arg(base)
                             .arg(base + static_cast<qint64>(from[k]) - 1);
            if (static_cast<qint64>(upto) < count)
                drops << QString("between(n,%1,%2)")
                             .arg(base + static_cast<qint64>(upto))
                             .arg(base + count - 1);
            base += count;
        }
        layout.dropExpressions << drops.join('+');
        // Kept packets follow one another whatever the files stamped: a writer's stretched
        // first packet plays for its own length.
        QString timing = "ts=if(N,PREV_OUTPTS+PREV_OUTDURATION,TS)";
        if (!stretched.isEmpty())
            timing += QString(":duration=if(%1,%2,DURATION)")
                          .arg(stretched.join('+'))
                          .arg(std::llround(tracks.front().nominal / timeBase));
        layout.timingExpressions << timing;
        if (j == 0) {
            layout.soundSeconds = at - std::max(0.0, tracks.front().head);
            layout.soundSlack = tracks.front().nominal + 0.001;
            layout.partsSoundSeconds = held;
            layout.partsSoundSlack = static_cast<double>(n) * tracks.front().nominal + 0.001;
        }
    }
    return layout;
}
