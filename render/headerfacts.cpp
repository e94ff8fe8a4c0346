#include "render/headerfacts.h"

#include "render/atomtree.h"
#include "render/movieatoms.h"

#include <QFile>

#include <algorithm>

namespace {

std::optional<MediaFacts> cannot(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}

QString fourcc(const QByteArray& format) {
    QString text;
    for (char c : format)
        text += QChar::fromLatin1(c >= 0x20 && c < 0x7f ? c : '?');
    return text;
}

// The atoms of `bytes` from `from` on, by type; a payload's own atoms too when it is a
// sound description's "wave" (QuickTime keeps "enda" and "esds" in there).
void collectAtoms(const QByteArray& bytes, int from, std::vector<Atom>* out) {
    ByteReader r(bytes, from);
    while (r.left() >= 8) {
        const int start = r.pos();
        const quint32 size = r.u32();
        const QByteArray type = r.bytes(4);
        if (size < 8 || size > static_cast<quint32>(r.left() + 8))
            return; // a terminator (size 0) or a damaged tail
        Atom atom = leafAtom(type, bytes.mid(start + 8, static_cast<int>(size) - 8));
        if (type == "wave")
            collectAtoms(atom.data, 0, out);
        out->push_back(atom);
        r.skip(static_cast<int>(size) - 8);
    }
}

// The atoms inside a sample description entry ("stsd" payload, first entry).
std::vector<Atom> entryAtoms(const QByteArray& stsd, const QByteArray& handler) {
    std::vector<Atom> atoms;
    ByteReader r(stsd, 4);
    if (r.u32() == 0)
        return atoms;
    const quint32 size = r.u32();
    if (!r.ok() || size < 16 || size > static_cast<quint32>(r.left() + 4))
        return atoms;
    const QByteArray entry = stsd.mid(8, static_cast<int>(size));
    int from = 0;
    if (handler == "vide") {
        from = 86; // the fixed fields of a picture description
    } else if (handler == "soun") {
        ByteReader v(entry, 16);
        const quint16 version = v.u16();
        from = version == 1 ? 52 : version == 2 ? 72 : 36;
    } else {
        return atoms;
    }
    if (from < entry.size())
        collectAtoms(entry, from, &atoms);
    return atoms;
}

const Atom* atomOf(const std::vector<Atom>& atoms, const char* type) {
    for (const Atom& a : atoms)
        if (a.type == type)
            return &a;
    return nullptr;
}

// An MPEG-4 descriptor's length: up to four bytes of seven bits each.
quint32 descriptorLength(ByteReader& r) {
    quint32 length = 0;
    for (int i = 0; i < 4; ++i) {
        const quint8 b = r.u8();
        length = (length << 7) | (b & 0x7f);
        if (!(b & 0x80))
            break;
    }
    return length;
}

// The object type of an "esds" payload's decoder configuration; 0 when there is none.
int objectType(const Atom* esds) {
    if (!esds)
        return 0;
    ByteReader r(esds->data, 4); // version and flags
    if (r.u8() != 0x03)
        return 0;
    descriptorLength(r);
    r.skip(2); // ES id
    const quint8 flags = r.u8();
    if (flags & 0x80)
        r.skip(2); // the stream it depends on
    if (flags & 0x40)
        r.skip(r.u8()); // a URL
    if (flags & 0x20)
        r.skip(2); // the OCR stream
    if (r.u8() != 0x04)
        return 0;
    descriptorLength(r);
    const quint8 type = r.u8();
    return r.ok() ? type : 0;
}

// FFprobe's name for the codec of a picture or sound description; "" when it is not one
// this reader can name for certain.
QString codecName(const QByteArray& handler, const MovieSampleDescription& d,
                  const std::vector<Atom>& atoms) {
    const QByteArray& f = d.format;
    if (handler == "vide") {
        if (f == "avc1" || f == "avc3")
            return "h264";
        if (f == "hvc1" || f == "hev1")
            return "hevc";
        if (f == "mp4v" && objectType(atomOf(atoms, "esds")) == 0x20)
            return "mpeg4";
        // FFmpeg tags MPEG-2 in QuickTime by its family: XDCAM, IMX, HDV, or plain.
        if (f == "m2v1" || f.startsWith("xdv") || f.startsWith("xd5") || f.startsWith("xdh") ||
            f.startsWith("mx3") || f.startsWith("mx4") || f.startsWith("mx5") ||
            f.startsWith("hdv"))
            return "mpeg2video";
        if (f == "apch" || f == "apcn" || f == "apcs" || f == "apco" || f == "ap4h" || f == "ap4x")
            return "prores";
        if (f == "jpeg")
            return "mjpeg";
        return QString();
    }
    if (handler != "soun")
        return QString();
    // PCM: the byte order of the larger formats is in an "enda" atom (1: little-endian).
    const Atom* enda = atomOf(atoms, "enda");
    const bool little = enda && enda->data.size() >= 2 &&
                        (static_cast<quint8>(enda->data[0]) | static_cast<quint8>(enda->data[1]));
    const QString order = little ? "le" : "be";
    if (f == "sowt")
        return d.sampleSize == 16 ? "pcm_s16le" : QString();
    if (f == "twos")
        return d.sampleSize == 16 ? "pcm_s16be" : QString();
    if (f == "in24")
        return "pcm_s24" + order;
    if (f == "in32")
        return "pcm_s32" + order;
    if (f == "fl32")
        return "pcm_f32" + order;
    if (f == "fl64")
        return "pcm_f64" + order;
    if (f == "mp4a") {
        const int type = objectType(atomOf(atoms, "esds"));
        return type == 0x40 || type == 0x66 || type == 0x67 || type == 0x68 ? "aac" : QString();
    }
    if (f == ".mp3")
        return "mp3";
    if (f == "ac-3" || f == "AC-3")
        return "ac3";
    if (f == "ec-3")
        return "eac3";
    if (f == "alac")
        return "alac";
    return QString();
}

QString kindOf(const QByteArray& handler) {
    if (handler == "vide")
        return "video";
    if (handler == "soun")
        return "audio";
    if (handler == "sbtl" || handler == "subt" || handler == "text" || handler == "clcp")
        return "subtitle";
    return "data";
}

// When sample `n` (1-based) is decoded, in the media's timescale.
quint64 decodeTime(const MovieSampleTable& table, quint32 n) {
    quint64 time = 0;
    quint32 before = n - 1;
    for (const MovieSampleTable::TimeRun& run : table.times) {
        const quint32 count = std::min(before, run.count);
        time += quint64(count) * run.duration;
        before -= count;
        if (before == 0)
            break;
    }
    return time;
}

// The picture's duration as FFprobe gives it: its media's, unless the edit list shows less of
// it. The shown stretch then counts from the key frame it needs on (the first sample here)
// to where the stretch ends. Only the shape FFmpeg writes is worked out: an optional leading
// gap, then one stretch at normal speed from at or after the first picture's time, before
// the second key frame. Empty for any other edit list.
std::optional<double> pictureSeconds(const MovieTrack& track, quint32 movieScale) {
    if (track.timescale == 0)
        return std::nullopt;
    const double scale = track.timescale;
    const double media = double(track.mediaDuration);
    if (track.edits.empty())
        return media / scale;
    std::vector<MovieEdit> edits = track.edits;
    if (edits.front().mediaTime == -1)
        edits.erase(edits.begin()); // a leading gap only moves the start
    if (edits.size() != 1 || edits.front().rate != 1 || edits.front().mediaTime < 0 ||
        movieScale == 0)
        return std::nullopt;
    const MovieEdit& edit = edits.front();
    const MovieSampleTable& t = track.samples;
    if (t.sampleCount == 0 || (t.hasSyncTable && (t.syncSamples.empty() || t.syncSamples[0] != 1)))
        return std::nullopt;
    const qint64 firstShown = t.compositionOffsets.empty() ? 0 : t.compositionOffsets[0].offset;
    if (firstShown > edit.mediaTime)
        return std::nullopt;
    // Without a sync table every sample is a key frame.
    const quint32 secondKey =
        t.hasSyncTable ? (t.syncSamples.size() > 1 ? t.syncSamples[1] : 0) : 2;
    if (secondKey != 0 && secondKey <= t.sampleCount &&
        decodeTime(t, secondKey) <= static_cast<quint64>(edit.mediaTime))
        return std::nullopt;
    const double end = edit.mediaTime + double(edit.duration) * scale / movieScale;
    return std::min(media, end) / scale;
}

// The first value of each timecode track, which lies in the media data.
void readTimecodeSamples(QFile& file, MovieInfo& movie) {
    for (MovieTrack& track : movie.tracks) {
        if (!track.isTimecode() || track.samples.chunkOffsets.empty() ||
            track.samples.sampleCount == 0)
            continue;
        const quint64 at = track.samples.chunkOffsets.front();
        if (at + 4 > static_cast<quint64>(file.size()) || !file.seek(static_cast<qint64>(at)))
            continue;
        const QByteArray value = file.read(4);
        if (value.size() == 4)
            track.firstTimecodeFrame = static_cast<qint32>(ByteReader(value).u32());
    }
}

} // namespace

std::optional<MediaFacts> movieHeaderFacts(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return cannot(why, file.errorString());
    QString error;
    const std::optional<MovieHeader> header = readMovieHeader(file, &error);
    if (!header)
        return cannot(why, error);
    const std::optional<Atom> moov = parseAtom(header->bytes, &error);
    if (!moov)
        return cannot(why, error);
    if (moov->child("mvex"))
        return cannot(why, "a fragmented movie");
    if (header->bytes.contains("covr"))
        return cannot(why, "it may hold a cover picture"); // FFprobe lists those as streams
    std::optional<MovieInfo> movie = movieFromAtom(*moov, &error);
    if (!movie)
        return cannot(why, error);
    readTimecodeSamples(file, *movie);
    const std::vector<const Atom*> traks = moov->all("trak");
    if (traks.size() != movie->tracks.size())
        return cannot(why, "a track could not be read");

    MediaFacts facts;
    if (movie->timescale > 0)
        facts.formatDuration = double(movie->duration) / movie->timescale;
    for (std::size_t i = 0; i < movie->tracks.size(); ++i) {
        const MovieTrack& track = movie->tracks[i];
        const MovieSampleDescription* d = track.description();
        StreamFacts s;
        s.index = static_cast<int>(i);
        s.type = kindOf(track.handlerType);
        s.tag = d ? fourcc(d->format) : QString();
        s.frames = track.sampleCount();
        if (s.type == "video" || s.type == "audio") {
            const Atom* stsd = traks[i]->find("mdia/minf/stbl/stsd");
            if (!d || !stsd)
                return cannot(why, QString("track %1 has no sample description").arg(i));
            s.codec = codecName(track.handlerType, *d, entryAtoms(stsd->data, track.handlerType));
            if (s.codec.isEmpty())
                return cannot(why, QString("the codec of track %1 (%2)").arg(i).arg(s.tag));
        }
        if (s.type == "video") {
            s.duration = pictureSeconds(track, movie->timescale);
            if (!s.duration)
                return cannot(why, QString("the edit list of track %1").arg(i));
            s.width = d->width;
            s.height = d->height;
            s.frameRate = track.sampleRate();
        }
        if (track.isTimecode()) {
            s.timecode = firstTimecodeText(track);
            if (s.timecode.isEmpty())
                return cannot(why, QString("the first label of timecode track %1").arg(i));
            s.reel = d ? d->reelName : QString();
        }
        facts.streams.push_back(s);
    }
    // FFprobe gives a track that refers to a timecode track that track's first label too.
    for (std::size_t i = 0; i < movie->tracks.size(); ++i) {
        for (quint32 id : movie->tracks[i].timecodeTracks)
            for (std::size_t t = 0; t < movie->tracks.size(); ++t)
                if (movie->tracks[t].id == id && movie->tracks[t].isTimecode() &&
                    facts.streams[i].timecode.isEmpty())
                    facts.streams[i].timecode = facts.streams[t].timecode;
    }
    return facts;
}
