/*
 * Computes when each picture of a movie is shown, and rewrites the timing atoms of a movie header
 * held in memory. Two scales run through it: sample tables and an edit's mediaTime count in the
 * track's time scale, while edit and track durations count in the movie's. Both rewriting methods
 * read the parsed tracks, change nothing if these already match, finish their checks before the
 * first write, and then set the sample table, media header, edit list, track duration and movie
 * duration in that order. They return an empty string on success or when there is nothing to do,
 * otherwise the reason for leaving the header alone.
 */
#include "render/picturetiming.h"

#include "render/atomtree.h"
#include "render/fieldpairs.h"
#include "render/movieatoms.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A track's edits, or the one edit a track without an edit list stands for: its whole
// media from the movie's start.
std::vector<MovieEdit> editsOf(const MovieTrack& track, quint32 movieTimescale) {
    if (!track.edits.empty())
        return track.edits;
    MovieEdit whole;
    whole.mediaTime = 0;
    // From media ticks to movie ticks, rounded down: 90000 ticks at 30000 per second become 3000
    // at 1000 per second. A track without a time scale gets length 0 instead of a division by
    // zero.
    whole.duration = track.timescale ? track.mediaDuration * movieTimescale / track.timescale : 0;
    return {whole};
}

// The handler type stands at byte 8 of the "hdlr" payload, after version, flags and one 32-bit
// field. The pointer returned leads into the tree itself, so edits through it change `moov`.
Atom* firstTrackOf(Atom& moov, const char* handler) {
    for (Atom* trak : moov.all("trak")) {
        const Atom* hdlr = trak->find("mdia/hdlr");
        if (hdlr && hdlr->data.mid(8, 4) == handler)
            return trak;
    }
    return nullptr;
}

QByteArray elstPayload(const std::vector<MovieEdit>& edits) {
    // The version holds for the whole list, so one entry too large for 32 bits makes all of them
    // 64 bits wide. The media time is signed, hence its lower limit; the -1 of an empty edit fits
    // either way.
    bool wide = false;
    for (const MovieEdit& e : edits)
        wide = wide || e.duration > 0xFFFFFFFFu || e.mediaTime > 0x7FFFFFFF;
    QByteArray data;
    putU32(data, wide ? 0x01000000u : 0u);
    putU32(data, static_cast<quint32>(edits.size()));
    for (const MovieEdit& e : edits) {
        if (wide) {
            putU64(data, e.duration);
            putU64(data, static_cast<quint64>(e.mediaTime));
        } else {
            putU32(data, static_cast<quint32>(e.duration));
            putU32(data, static_cast<quint32>(static_cast<qint32>(e.mediaTime)));
        }
        // The rate is 16.16 fixed point: normal speed, 1, is written as 65536.
        putU32(data, static_cast<quint32>(std::lround(e.rate * 65536)));
    }
    return data;
}

// Puts `edits` into the track's edit list, making one where it has none.
void setEdits(Atom& trak, const std::vector<MovieEdit>& edits) {
    const QByteArray payload = elstPayload(edits);
    // An insertion below shifts the track's children, so callers finish with their pointers into
    // the track before they call this.
    if (Atom* elst = trak.find("edts/elst")) {
        elst->data = payload;
        return;
    }
    Atom edts;
    edts.type = "edts";
    edts.container = true;
    edts.children.push_back(leafAtom("elst", payload));
    auto at = std::find_if(trak.children.begin(), trak.children.end(),
                           [](const Atom& a) { return a.type == "tkhd"; });
    trak.children.insert(at == trak.children.end() ? at : at + 1, edts);
}

// The duration field of a "tkhd", "mdhd" or "mvhd" payload: after the version, flags and
// the fields before it, 32 or 64 bits wide by the version.
bool setDuration(QByteArray& data, int narrowAt, int wideAt, quint64 value) {
    // Returns false with the payload untouched when it is too short for its version, or when the
    // value does not fit a 32-bit field; the version is never changed to make room.
    if (data.isEmpty())
        return false;
    if (data.at(0) == char(1)) {
        if (data.size() < wideAt + 8)
            return false;
        // Big-endian, as all numbers in these atoms: the highest byte goes first.
        for (int i = 0; i < 8; ++i)
            data[wideAt + i] = static_cast<char>(value >> (8 * (7 - i)));
        return true;
    }
    if (data.size() < narrowAt + 4 || value > 0xFFFFFFFFu)
        return false;
    setU32(data, narrowAt, static_cast<quint32>(value));
    return true;
}

bool setTrackDuration(Atom& trak, quint64 value) {
    // A "tkhd" has the track number and a reserved field before its duration, so the offsets are 4
    // bytes further on than the 16 and 24 of "mdhd" and "mvhd".
    Atom* tkhd = trak.child("tkhd");
    return tkhd && setDuration(tkhd->data, 20, 28, value);
}

// The movie lasts as long as its longest track.
void setMovieDuration(Atom& moov) {
    // Parses the tree again to see the track durations as they stand now, so it has to come after
    // setTrackDuration.
    const std::optional<MovieInfo> movie = movieFromAtom(moov);
    Atom* mvhd = moov.child("mvhd");
    if (!movie || !mvhd)
        return;
    quint64 longest = 0;
    for (const MovieTrack& t : movie->tracks)
        longest = std::max(longest, t.duration);
    setDuration(mvhd->data, 16, 24, longest);
}

// In movie ticks, with empty edits counted, since they take up time in the movie too.
quint64 editsTotal(const std::vector<MovieEdit>& edits) {
    return std::accumulate(edits.begin(), edits.end(), quint64(0),
                           [](quint64 sum, const MovieEdit& e) { return sum + e.duration; });
}

// Replaces the first child of this type, or adds one where there is none; a null `with` removes it
// instead.
void replaceOrDrop(Atom& stbl, const char* type, const Atom* with) {
    auto at = std::find_if(stbl.children.begin(), stbl.children.end(),
                           [type](const Atom& a) { return a.type == type; });
    if (with && at != stbl.children.end())
        *at = *with;
    else if (with)
        stbl.children.push_back(*with);
    else if (at != stbl.children.end())
        stbl.children.erase(at);
}

} // namespace

std::vector<ShownPicture> shownPictures(const MovieTrack& track, quint32 movieTimescale) {
    QString error;
    const std::vector<SampleRow> rows = sampleRows(track.samples, &error);
    if (rows.empty() || !track.timescale || !movieTimescale)
        return {};
    // Each sample is composed at its decoding time plus its offset and lasts until the next
    // one in composition order; the last one for its own decoding duration.
    struct Composed {
        quint32 sample;
        qint64 start;
        qint64 end;
    };
    // For three samples of 1000 ticks with offsets 1000, 2000 and 0, the starts are 1000, 3000 and
    // 2000. Sorted, samples 0, 2 and 1 are shown from 1000, 2000 and 3000, and the last one ends
    // at 4000.
    std::vector<Composed> composed;
    composed.reserve(rows.size());
    qint64 decode = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        composed.push_back({static_cast<quint32>(i), decode + rows[i].compositionOffset, 0});
        decode += rows[i].duration;
    }
    // Samples with equal starts keep their decoding order; all but the last of them get length 0
    // and are passed over below.
    std::stable_sort(composed.begin(), composed.end(),
                     [](const Composed& a, const Composed& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < composed.size(); ++i)
        composed[i].end = i + 1 < composed.size()
                              ? composed[i + 1].start
                              : composed[i].start + rows[composed[i].sample].duration;

    std::vector<ShownPicture> shown;
    const double media = track.timescale;
    double placed = 0; // seconds of the movie before the current edit
    for (const MovieEdit& edit : editsOf(track, movieTimescale)) {
        const double length = double(edit.duration) / movieTimescale;
        // An empty edit has a negative media time: it shows nothing and only moves `placed` on,
        // which delays what follows.
        if (edit.mediaTime >= 0) {
            if (edit.rate != 1)
                return {};
            const qint64 from = edit.mediaTime;
            // The edit's length comes in movie ticks and is brought to media ticks here, so that
            // it can be compared with the samples.
            const qint64 to = from + static_cast<qint64>(std::llround(length * media));
            for (const Composed& c : composed) {
                if (c.end <= from || c.start >= to || c.end <= c.start)
                    continue;
                // Cuts the picture to the edit. At 30000 ticks per second, an edit from 500 shows
                // only 500 to 1000 of a sample lasting from 0 to 1000: 1/60 s, placed at the
                // edit's start.
                const qint64 begin = std::max(c.start, from);
                const qint64 end = std::min(c.end, to);
                shown.push_back({c.sample, placed + (begin - from) / media, (end - begin) / media});
            }
        }
        placed += length;
    }
    return shown;
}

// An empty optional means there is no picture track to read; a list that is present but empty
// means the track gave no pictures or has an edit at another speed.
std::optional<std::vector<ShownPicture>> shownPicturesOf(const QString& path, QString* why) {
    QString error;
    const std::optional<MovieInfo> movie = readMovie(path, &error);
    const MovieTrack* video = movie ? movie->first("vide") : nullptr;
    if (!video) {
        if (why)
            *why = movie ? QString("it has no picture track") : error;
        return std::nullopt;
    }
    return shownPictures(*video, movie->timescale);
}

// `movie` has to be parsed from this same `moov`: `to` supplies the present values for the
// comparison, while `trak` is the atom that gets changed.
QString keepSourcePictureTiming(Atom& moov, const MovieInfo& movie, const MovieInfo& source,
                                QStringList* done) {
    const MovieTrack* from = source.first("vide");
    const MovieTrack* to = movie.first("vide");
    Atom* trak = firstTrackOf(moov, "vide");
    // An output without a picture is failed by the check; there is nothing to keep.
    if (!from || !to || !trak)
        return QString();
    if (!from->timescale || !source.timescale || !movie.timescale)
        return "a time scale is missing";
    const quint32 count = from->sampleCount();
    if (count != to->sampleCount())
        return QString("the output holds %1 pictures, the source %2")
            .arg(to->sampleCount())
            .arg(count);
    for (quint32 i = 0; i < count; ++i)
        if (from->samples.sizeOf(i) != to->samples.sizeOf(i))
            return QString("picture %1 differs in size from the source's").arg(i + 1);

    // The source's edits, their durations moved to this movie's time scale. FFmpeg starts
    // the movie where its first picture or sound starts, so the empty stretch all of them
    // begin with in the source is left out.
    std::vector<MovieEdit> edits = editsOf(*from, source.timescale);
    // The shortest leading gap of the picture and sound tracks, in the source's movie ticks. With
    // gaps of 80 and 30 it is 30, and the picture keeps 50; a track that starts at once makes it
    // 0.
    std::optional<quint64> common;
    for (const MovieTrack& t : source.tracks) {
        if (!t.isVideo() && !t.isAudio())
            continue;
        quint64 lead = 0;
        for (std::size_t k = 0; k < t.edits.size() && t.edits[k].mediaTime < 0; ++k)
            lead += t.edits[k].duration;
        common = std::min(common.value_or(lead), lead);
    }
    // Takes the common gap off the front, over several empty edits if need be, and drops those
    // used up. It stops at the first edit that shows media.
    for (quint64 skip = common.value_or(0);
         skip > 0 && !edits.empty() && edits.front().mediaTime < 0;) {
        const quint64 cut = std::min(skip, edits.front().duration);
        edits.front().duration -= cut;
        skip -= cut;
        if (edits.front().duration == 0)
            edits.erase(edits.begin());
    }
    // Rounds to the nearest tick: 301 at 600 per second becomes 502 at 1000. Media times need no
    // such step, as the source's media time scale is taken over below.
    const auto moved = [&](quint64 duration) {
        return static_cast<quint64>(
            std::llround(double(duration) * movie.timescale / source.timescale));
    };
    for (MovieEdit& e : edits)
        e.duration = moved(e.duration);
    // The track's own duration as the source states it: writers round it up from the edits,
    // and readers that go by it would otherwise see the picture a millisecond shorter.
    const quint64 trackDuration =
        std::max(editsTotal(edits), from->duration > common.value_or(0)
                                        ? moved(from->duration - common.value_or(0))
                                        : quint64(0));

    // The sizes are compared before each std::equal, which would otherwise read past a shorter
    // second list. The output's own edits are used, not editsOf, so an output without an edit list
    // gets one written out.
    const bool sameTiming =
        to->timescale == from->timescale && to->mediaDuration == from->mediaDuration &&
        to->samples.times.size() == from->samples.times.size() &&
        std::equal(to->samples.times.begin(), to->samples.times.end(), from->samples.times.begin(),
                   [](const auto& a, const auto& b) {
                       return a.count == b.count && a.duration == b.duration;
                   }) &&
        to->samples.compositionOffsets.size() == from->samples.compositionOffsets.size() &&
        std::equal(to->samples.compositionOffsets.begin(), to->samples.compositionOffsets.end(),
                   from->samples.compositionOffsets.begin(),
                   [](const auto& a, const auto& b) {
                       return a.count == b.count && a.offset == b.offset;
                   }) &&
        to->duration == trackDuration && to->edits.size() == edits.size() &&
        std::equal(to->edits.begin(), to->edits.end(), edits.begin(),
                   [](const MovieEdit& a, const MovieEdit& b) {
                       return a.duration == b.duration && a.mediaTime == b.mediaTime &&
                              a.rate == b.rate;
                   });
    if (sameTiming)
        return QString();

    Atom* stbl = trak->find("mdia/minf/stbl");
    Atom* mdhd = trak->find("mdia/mdhd");
    if (!stbl || !mdhd || mdhd->data.size() < 20)
        return "the output's picture track has no sample table";

    // The tables written as the source has them.
    QByteArray stts;
    putU32(stts, 0);
    putU32(stts, static_cast<quint32>(from->samples.times.size()));
    for (const auto& run : from->samples.times) {
        putU32(stts, run.count);
        putU32(stts, run.duration);
    }
    const Atom sttsAtom = leafAtom("stts", stts);
    std::optional<Atom> cttsAtom;
    if (!from->samples.compositionOffsets.empty()) {
        // Offsets are unsigned in version 0 of "ctts" and signed in version 1, so a single
        // negative one decides the version for the table.
        bool negative = false;
        for (const auto& run : from->samples.compositionOffsets)
            negative = negative || run.offset < 0;
        QByteArray ctts;
        putU32(ctts, negative ? 0x01000000u : 0u);
        putU32(ctts, static_cast<quint32>(from->samples.compositionOffsets.size()));
        for (const auto& run : from->samples.compositionOffsets) {
            putU32(ctts, run.count);
            putU32(ctts, static_cast<quint32>(run.offset));
        }
        cttsAtom = leafAtom("ctts", ctts);
    }
    // Settled before anything is written, because the result of setDuration is not looked at
    // below: a 64-bit header must reach byte 32, and a 32-bit one must be able to hold the
    // duration.
    const bool wide = mdhd->data.at(0) == char(1);
    if (wide ? mdhd->data.size() < 32 : (from->mediaDuration > 0xFFFFFFFFu))
        return "the source's picture lasts longer than the output's header can state";

    replaceOrDrop(*stbl, "stts", &sttsAtom);
    // A source without composition offsets leaves the output without them too; a table left behind
    // would shift pictures whose decoding durations are now the source's.
    replaceOrDrop(*stbl, "ctts", cttsAtom ? &*cttsAtom : nullptr);
    // FFmpeg's composition summary follows its own offsets; readers do without one.
    replaceOrDrop(*stbl, "cslg", nullptr);
    // The durations, offsets and media times taken from the source count in its media time scale,
    // so they mean the same times only with that scale in the header.
    setU32(mdhd->data, wide ? 20 : 12, from->timescale);
    setDuration(mdhd->data, 16, 24, from->mediaDuration);
    setEdits(*trak, edits);
    setTrackDuration(*trak, trackDuration);
    setMovieDuration(moov);
    if (done)
        *done << "the picture keeps the source's timing and edit list";
    return QString();
}

// Reads the picture's edits from the tree as it is now, so a change to the picture's timing has to
// come before this call for the timecode to follow it.
QString spanTimecodeOverPicture(Atom& moov, QStringList* done) {
    QString error;
    const std::optional<MovieInfo> movie = movieFromAtom(moov, &error);
    if (!movie)
        return error;
    const MovieTrack* video = movie->first("vide");
    const MovieTrack* timecode = movie->timecodeTrack();
    Atom* trak = firstTrackOf(moov, "tmcd");
    if (!video || !timecode || !trak || !movie->timescale)
        return QString();
    if (timecode->samples.times.size() != 1 || timecode->samples.times.front().count != 1 ||
        !timecode->timescale)
        return "its timecode track holds more than one sample";

    // The picture's leading empty stretch, then the stretch it is shown.
    const std::vector<MovieEdit> pictureEdits = editsOf(*video, movie->timescale);
    quint64 lead = 0;
    std::size_t k = 0;
    for (; k < pictureEdits.size() && pictureEdits[k].mediaTime < 0; ++k)
        lead += pictureEdits[k].duration;
    // Empty edits after the first shown one count as well, so the timecode runs through such gaps
    // to the end of the picture's edits.
    quint64 shown = 0;
    for (; k < pictureEdits.size(); ++k)
        shown += pictureEdits[k].duration;
    if (shown == 0)
        return QString();

    std::vector<MovieEdit> edits;
    if (lead > 0)
        edits.push_back({lead, -1, 1});
    edits.push_back({shown, 0, 1});
    // The one sample has to last as long as the picture: 10000 movie ticks at 1000 per second make
    // 300000 at a timecode scale of 30000. "stts" holds 32-bit durations, so a larger result
    // leaves the track as it is.
    const quint64 sample =
        static_cast<quint64>(std::llround(double(shown) * timecode->timescale / movie->timescale));
    if (sample == 0 || sample > 0xFFFFFFFFu)
        return QString();

    // A track without an edit list shows its media from the movie's start.
    const std::vector<MovieEdit> present = editsOf(*timecode, movie->timescale);
    const bool same = timecode->samples.times.front().duration == sample &&
                      timecode->mediaDuration == sample && present.size() == edits.size() &&
                      std::equal(edits.begin(), edits.end(), present.begin(),
                                 [](const MovieEdit& a, const MovieEdit& b) {
                                     return a.duration == b.duration && a.mediaTime == b.mediaTime;
                                 });
    if (same)
        return QString();

    // The payload is version and flags, the number of runs, then the run's count and its duration,
    // 4 bytes each; the duration at byte 12 therefore needs 16 bytes.
    Atom* stts = trak->find("mdia/minf/stbl/stts");
    Atom* mdhd = trak->find("mdia/mdhd");
    if (!stts || stts->data.size() < 16 || !mdhd)
        return "its timecode track has no sample table";
    setU32(stts->data, 12, static_cast<quint32>(sample));
    setDuration(mdhd->data, 16, 24, sample);
    setEdits(*trak, edits);
    // The track's duration includes the empty stretch before the timecode, while the media
    // duration above covers the sample alone.
    setTrackDuration(*trak, lead + shown);
    setMovieDuration(moov);
    if (done)
        *done << QString("timecode track placed over the picture (from %1 s for %2 s)")
                     .arg(secondsText(double(lead) / movie->timescale),
                          secondsText(double(shown) / movie->timescale));
    return QString();
}
