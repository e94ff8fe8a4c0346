/*
 * Finds in a failed run's log the tracks that FFmpeg could not read or store, and builds an
 * argument list without given tracks. The log is gone through twice: once for the kind of each
 * input stream, once for the two error messages, both brought down to source stream numbers. Those
 * numbers are what withoutTracks matches against the "-map" arguments.
 */
#include "render/unreadabletracks.h"

#include "clips/probeparse.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace {

// The source of the K-th "-map 0:N" of a run: output stream K; -1 when there is none.
int mappedSource(const QStringList& arguments, int output) {
    // For "-map 0:0 -map 0:2", output 1 gives source 2. Each "-map" counts as one output stream,
    // so the count holds only while each names a single stream. A map such as "0:a" or "1:0" gives
    // -1.
    int seen = 0;
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != QLatin1String("-map"))
            continue;
        if (seen++ == output) {
            const QString map = arguments[i + 1];
            if (!map.startsWith(QLatin1String("0:")))
                return -1;
            bool ok = false;
            const int source = map.mid(2).toInt(&ok);
            return ok ? source : -1;
        }
    }
    return -1;
}

} // namespace

QString UnreadableTrack::note() const {
    QStringList what;
    if (!kind.isEmpty())
        what << kind;
    if (!codec.isEmpty())
        what << codec;
    const QString named = QString("track %1").arg(source) +
                          (what.isEmpty() ? QString() : " (" + what.join(", ") + ")");
    return named + " left out: " + why;
}

std::vector<UnreadableTrack> unreadableTracks(const QString& log, const QStringList& arguments) {
    // "[mpegts @ 0x…] Could not find codec parameters for stream 1 (Audio: ac3 (AC-3 /
    // 0x332D4341), 0 channels, fltp): unspecified sample rate"
    static const QRegularExpression parameters(
        R"(Could not find codec parameters for stream (\d+) \((\w+): ([^\s,()]+).*\): (.+)$)");
    // "Could not find tag for codec pcm_bluray in stream #1, codec not currently supported
    // in container"
    static const QRegularExpression tag(R"(Could not find tag for codec (\S+) in stream #(\d+))");
    std::vector<UnreadableTrack> found;
    // The first message about a source wins. A source of -1 is dropped, as there is no "-map" to
    // take out for it.
    const auto add = [&](const UnreadableTrack& track) {
        const bool known = std::any_of(found.begin(), found.end(), [&](const UnreadableTrack& t) {
            return t.source == track.source;
        });
        if (!known && track.source >= 0)
            found.push_back(track);
    };
    // The kinds of input 0's streams, from its dump, which comes before any output's.
    std::map<int, QString> kinds;
    for (const QString& raw : log.split('\n')) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("Stream #0:")))
            continue;
        // Output dumps can begin with "Stream #0:" too; keeping the first entry for an index keeps
        // the input's kind.
        if (const std::optional<SourceStream> s = parseStreamLine(line);
            s && !kinds.count(s->index))
            kinds[s->index] = s->kind == SourceStream::Kind::Video   ? QString("video")
                              : s->kind == SourceStream::Kind::Audio ? QString("audio")
                                                                     : QString();
    }
    for (const QString& raw : log.split('\n')) {
        const QString line = raw.trimmed();
        // This message names the input stream itself, so its number is used as it stands.
        if (const QRegularExpressionMatch m = parameters.match(line); m.hasMatch()) {
            UnreadableTrack track;
            track.source = m.captured(1).toInt();
            track.kind = m.captured(2).toLower();
            track.codec = m.captured(3);
            track.why = "FFmpeg cannot read it (" + m.captured(4).trimmed() + ")";
            add(track);
        } else if (const QRegularExpressionMatch t = tag.match(line); t.hasMatch()) {
            UnreadableTrack track;
            // Here the number counts output streams and must be traced back to its source. The
            // message gives no kind either, which is why the kinds were gathered first.
            track.source = mappedSource(arguments, t.captured(2).toInt());
            track.codec = t.captured(1);
            if (const auto kind = kinds.find(track.source); kind != kinds.end())
                track.kind = kind->second;
            track.why = "a QuickTime file cannot hold " + track.codec;
            add(track);
        }
    }
    return found;
}

// Only the exact text "0:N" matches, so maps written in another form stay. The remaining arguments
// keep their order.
QStringList withoutTracks(const QStringList& arguments, const std::vector<int>& sources) {
    QStringList out;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-map") && i + 1 < arguments.size()) {
            const QString map = arguments[i + 1];
            const bool dropped = std::any_of(sources.begin(), sources.end(), [&](int source) {
                return map == QString("0:%1").arg(source);
            });
            if (dropped) {
                // Steps over the map's value as well, which would otherwise be left behind as a
                // stray argument.
                ++i;
                continue;
            }
        }
        out << arguments[i];
    }
    return out;
}
