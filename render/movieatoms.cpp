/*
 * Turns the "moov" atom of a QuickTime or ISO movie into a MovieInfo. Opening by path leads to the
 * device overload, which loads the atom's bytes, has them parsed into a tree and walks that tree
 * track by track. Within a track the handler comes first, because its type decides how the sample
 * descriptions are laid out. The sample tables follow, and the file is then read once more for
 * each timecode track's first value, which lies at a chunk offset those tables give. A missing
 * movie header or a truncated sample table fails the whole read, while many smaller gaps just
 * leave a field at its default.
 */
#include "render/movieatoms.h"

#include "render/atomtree.h"
#include "timecode/timecode.h"

#include <QFile>

#include <cstring>

namespace {

// A movie header larger than this is not one a camera clip gets: the sample tables of a
// ten-hour recording fit many times over.
constexpr qint64 maxMovieHeader = 256ll * 1024 * 1024;

// Turns the file's 1904-based count into a UTC date: 2082844800 gives 1970-01-01 00:00.
std::optional<QDateTime> macTime(quint64 seconds) {
    // Seconds since 1904-01-01 UTC; 0 means "not set".
    if (seconds == 0)
        return std::nullopt;
    return QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC).addSecs(static_cast<qint64>(seconds));
}

// A Pascal string (QuickTime) or a zero-ended one (ISO), whichever the bytes are.
QString handlerText(const QByteArray& bytes, bool quickTime) {
    // The first byte is read next, so there has to be one.
    if (bytes.isEmpty())
        return QString();
    // Through quint8, since a plain char may be signed and a count above 127 would turn negative.
    const int length = static_cast<quint8>(bytes[0]);
    // A count that doesn't fit the bytes after it means the text is not a counted string, even in
    // a QuickTime file. Bytes 5,"Video" give length 5 against 5 left and are taken as counted; a
    // bare "Video" starts with 86 against 4 left and is read as zero-ended below.
    if (quickTime && length <= bytes.size() - 1)
        return QString::fromUtf8(bytes.mid(1, length));
    QByteArray text = bytes;
    const int end = text.indexOf('\0');
    // Text without a zero is kept whole.
    if (end >= 0)
        text.truncate(end);
    return QString::fromUtf8(text);
}

// Returns false whatever happens, so a bool reader can report and leave in one statement; callers
// returning an optional use it for the message alone. `error` may be null.
bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

// Version 0 fields are 32 bits, version 1 fields 64.
quint64 versioned(ByteReader& r, int version) {
    // A version other than 1 is read as 32 bits. The call also moves the reader on, so some
    // callers use it just to step over a field.
    return version == 1 ? r.u64() : r.u32();
}

// Fills `t` from whichever tables the track has; an absent one leaves its defaults. Each reader
// starts at 4, past the version and flags. On false, `t` may be partly filled and the caller drops
// it.
bool readSampleTable(const Atom& stbl, MovieSampleTable* t, QString* error) {
    if (const Atom* a = stbl.child("stts")) {
        ByteReader r(a->data, 4);
        const quint32 n = r.u32();
        // The count comes from the file, so it is held against the bytes present before it sizes
        // the reserve and the loop. The tables below follow the same order.
        if (!r.fits(n, 8))
            return fail(error, "the time-to-sample table is cut short");
        t->times.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
            MovieSampleTable::TimeRun run;
            run.count = r.u32();
            run.duration = r.u32();
            t->times.push_back(run);
        }
    }
    if (const Atom* a = stbl.child("ctts")) {
        ByteReader r(a->data, 4);
        const quint32 n = r.u32();
        if (!r.fits(n, 8))
            return fail(error, "the composition offset table is cut short");
        t->compositionOffsets.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
            MovieSampleTable::OffsetRun run;
            run.count = r.u32();
            // Taken as signed whatever the table's version: 0xFFFFFE00 becomes -512, not
            // 4294966784.
            run.offset = static_cast<qint32>(r.u32());
            t->compositionOffsets.push_back(run);
        }
    }
    if (const Atom* a = stbl.child("stss")) {
        ByteReader r(a->data, 4);
        const quint32 n = r.u32();
        if (!r.fits(n, 4))
            return fail(error, "the sync sample table is cut short");
        // Set even for a table with no entries, which says that no sample is a sync sample; a
        // missing table says that all are.
        t->hasSyncTable = true;
        t->syncSamples.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            t->syncSamples.push_back(r.u32());
    }
    if (const Atom* a = stbl.child("stsz")) {
        ByteReader r(a->data, 4);
        t->constantSize = r.u32();
        t->sampleCount = r.u32();
        if (!r.ok())
            return fail(error, "the sample size table is cut short");
        // Zero means that the sizes differ and one per sample follows. Otherwise `sizes` stays
        // empty and sizeOf() answers from the constant.
        if (t->constantSize == 0) {
            if (!r.fits(t->sampleCount, 4))
                return fail(error, "the sample size table is cut short");
            t->sizes.reserve(t->sampleCount);
            for (quint32 i = 0; i < t->sampleCount; ++i)
                t->sizes.push_back(r.u32());
        }
    }
    if (const Atom* a = stbl.child("stsc")) {
        ByteReader r(a->data, 4);
        const quint32 n = r.u32();
        if (!r.fits(n, 12))
            return fail(error, "the sample-to-chunk table is cut short");
        t->chunks.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
            MovieSampleTable::ChunkRun run;
            run.firstChunk = r.u32();
            run.samplesPerChunk = r.u32();
            run.descriptionIndex = r.u32();
            t->chunks.push_back(run);
        }
    }
    const Atom* stco = stbl.child("stco");
    const Atom* co64 = stbl.child("co64");
    if (stco || co64) {
        // "stco" wins if both are there. Its 32-bit offsets are widened on reading, so users of
        // chunkOffsets needn't care which table it was.
        t->largeOffsets = !stco;
        const int width = stco ? 4 : 8;
        ByteReader r((stco ? stco : co64)->data, 4);
        const quint32 n = r.u32();
        if (!r.fits(n, width))
            return fail(error, "the chunk offset table is cut short");
        t->chunkOffsets.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            t->chunkOffsets.push_back(stco ? r.u32() : r.u64());
    }
    return true;
}

// Expects `r` just past the entry's 16 common bytes. `end` and the reader's positions both count
// from the start of `entry`, so they can be compared and used to cut out payloads.
void readTimecodeDescription(ByteReader& r, int end, const QByteArray& entry,
                             MovieSampleDescription* d) {
    r.skip(4); // reserved
    d->timecodeFlags = r.u32();
    d->timecodeScale = r.u32();
    d->frameDuration = r.u32();
    d->framesPerSecond = r.u8();
    r.skip(1);
    // Then atoms; "name" holds the reel: a 16-bit length, a language, the text.
    while (r.ok() && end - r.pos() >= 8) {
        const int start = r.pos();
        const quint32 size = r.u32();
        const QByteArray type = r.bytes(4);
        // The size includes the 8-byte header, so a smaller one would give a negative payload
        // length, and a larger one than what remains would run out of the entry. What was read
        // before it is kept.
        if (size < 8 || size > static_cast<quint32>(end - start))
            return;
        d->extensions.push_back(type);
        if (type == "name") {
            // The reader keeps a reference: the payload must outlive it.
            const QByteArray payload = entry.mid(start + 8, static_cast<int>(size) - 8);
            ByteReader name(payload);
            // Payload 0,4, two language bytes, then "A001" gives length 4 and the reel "A001".
            const int length = name.u16();
            name.skip(2);
            const QByteArray text = name.bytes(length);
            if (name.ok())
                d->reelName = QString::fromUtf8(text);
        }
        // The payload was copied out of `entry`, not read through `r`, which still stands right
        // after the atom's header.
        r.skip(static_cast<int>(size) - 8);
    }
}

// Walks the atoms from the reader's position to `end`, recording every type it passes and decoding
// two of them. If one of those occurs twice, the later one wins.
void readExtensions(ByteReader& r, int end, const QByteArray& entry, MovieSampleDescription* d) {
    while (r.ok() && end - r.pos() >= 8) {
        const int start = r.pos();
        const quint32 size = r.u32();
        const QByteArray type = r.bytes(4);
        if (size < 8 || size > static_cast<quint32>(end - start))
            return;
        d->extensions.push_back(type);
        const QByteArray payload = entry.mid(start + 8, static_cast<int>(size) - 8);
        // Both bytes must be there, or the counts stay 0, the same as without the atom.
        if (type == "fiel" && payload.size() >= 2) {
            d->fieldCount = static_cast<quint8>(payload[0]);
            d->fieldDetail = static_cast<quint8>(payload[1]);
        } else if (type == "avcC") {
            d->avcConfig = payload;
        }
        r.skip(static_cast<int>(size) - 8);
    }
}

} // namespace

// Decodes the entries in order and stops at the first whose size can't be right, returning those
// before it. For a handler type other than the three below, an entry yields its format alone.
std::vector<MovieSampleDescription> parseSampleDescriptions(const QByteArray& stsd,
                                                            const QByteArray& handlerType) {
    std::vector<MovieSampleDescription> out;
    ByteReader r(stsd, 4);
    const quint32 n = r.u32();
    for (quint32 i = 0; i < n && r.ok() && r.left() >= 16; ++i) {
        const int start = r.pos();
        const quint32 size = r.u32();
        // Four bytes of the entry are already consumed, so what remains counted from its start is
        // left() + 4. 16 is the size of the fields every entry has.
        if (size < 16 || size > static_cast<quint32>(r.left() + 4))
            break;
        const QByteArray entry = stsd.mid(start, static_cast<int>(size));
        // A reader of the entry's own bytes: however far the branches below read, `r` still finds
        // the next entry by its size.
        ByteReader e(entry, 4);
        MovieSampleDescription d;
        d.format = e.bytes(4);
        e.skip(8); // reserved, data reference index
        const int end = entry.size();
        if (handlerType == "vide") {
            e.skip(16); // version, revision, vendor, temporal and spatial quality
            d.width = e.u16();
            d.height = e.u16();
            e.skip(14); // resolutions, data size, frame count
            const QByteArray name = e.bytes(32);
            // The field always takes 32 bytes, a count and up to 31 characters, so the padding is
            // consumed with it and the depth follows at the right place.
            d.compressorName = handlerText(name, true);
            d.depth = e.u16();
            e.skip(2); // colour table
            readExtensions(e, end, entry, &d);
        } else if (handlerType == "soun") {
            d.soundVersion = e.u16();
            e.skip(6); // revision, vendor
            d.channels = e.u16();
            d.sampleSize = e.u16();
            e.skip(4); // compression id, packet size
            // 16.16 fixed point: 0xBB800000 / 65536 is 48000. It can't hold 65536 or more, which
            // is why version 2 brings its own rate.
            d.sampleRate = e.u32() / 65536.0;
            if (d.soundVersion == 1) {
                e.skip(12); // samples per packet, bytes per packet, bytes per frame
                d.bytesPerSample = static_cast<int>(e.u32());
            } else if (d.soundVersion == 2) {
                // Version 2 replaces the rate and channel count read above with wider fields of
                // its own.
                e.skip(4); // size of the structure
                const quint64 bits = e.u64();
                double rate = 0;
                static_assert(sizeof(rate) == sizeof(bits), "64-bit floats");
                // The eight bytes are a float's bit pattern, so they are copied; a cast would
                // convert the integer's value instead.
                std::memcpy(&rate, &bits, sizeof(rate));
                d.sampleRate = rate;
                d.channels = static_cast<int>(e.u32());
                e.skip(4);
                d.bitsPerChannel = static_cast<int>(e.u32());
                e.skip(12); // format flags, bytes per packet, frames per packet
            }
            readExtensions(e, end, entry, &d);
        } else if (handlerType == "tmcd") {
            readTimecodeDescription(e, end, entry, &d);
        }
        out.push_back(d);
        // The size field itself was already read, hence 4 less.
        r.skip(static_cast<int>(size) - 4);
    }
    return out;
}

// Adds up the runs in the media's timescale: 100 samples of 1001 make 100100. The count is widened
// first, since a product of two 32-bit values may not fit in 32 bits.
quint64 MovieSampleTable::totalDuration() const {
    quint64 total = 0;
    for (const TimeRun& run : times)
        total += quint64(run.count) * run.duration;
    return total;
}

// A constant size is returned for any index, without a check against sampleCount; with listed
// sizes an index past the end gives 0.
quint32 MovieSampleTable::sizeOf(quint32 sample) const {
    if (constantSize)
        return constantSize;
    return sample < sizes.size() ? sizes[sample] : 0;
}

// An average over the whole track: 240 samples of 1001 at timescale 24000 give 240 * 24000 /
// 240240, about 23.976.
double MovieTrack::sampleRate() const {
    const quint64 total = samples.totalDuration();
    if (!timescale || !total || !samples.sampleCount)
        return 0;
    return double(samples.sampleCount) * timescale / double(total);
}

// The pointer leads into `tracks`, so it lasts no longer than this MovieInfo and an unchanged
// vector. Null when no track matches.
const MovieTrack* MovieInfo::first(const QByteArray& handlerType) const {
    for (const MovieTrack& t : tracks)
        if (t.handlerType == handlerType)
            return &t;
    return nullptr;
}

int MovieInfo::count(const QByteArray& handlerType) const {
    int n = 0;
    for (const MovieTrack& t : tracks)
        n += t.handlerType == handlerType ? 1 : 0;
    return n;
}

std::optional<MovieInfo> movieFromAtom(const Atom& moov, QString* error) {
    MovieInfo movie;
    const Atom* mvhd = moov.child("mvhd");
    if (!mvhd) {
        fail(error, "the movie has no header");
        return std::nullopt;
    }
    {
        ByteReader r(mvhd->data);
        const int version = r.u8();
        r.skip(3);
        // These calls must keep the stored order, as each moves the reader on. The version sets
        // the width of the times and the duration; the timescale has 32 bits in both.
        movie.created = macTime(versioned(r, version));
        movie.modified = macTime(versioned(r, version));
        movie.timescale = r.u32();
        movie.duration = versioned(r, version);
        if (!r.ok()) {
            fail(error, "the movie header is cut short");
            return std::nullopt;
        }
    }
    for (const Atom* trak : moov.all("trak")) {
        MovieTrack track;
        if (const Atom* tkhd = trak->child("tkhd")) {
            ByteReader r(tkhd->data);
            const int version = r.u8();
            r.skip(2);
            // The flags take three bytes, and the enabled bit is the lowest of the last one.
            track.enabled = r.u8() & 1;
            track.created = macTime(versioned(r, version));
            versioned(r, version); // modified
            track.id = r.u32();
            r.skip(4);
            track.duration = versioned(r, version);
        }
        if (const Atom* mdhd = trak->find("mdia/mdhd")) {
            ByteReader r(mdhd->data);
            const int version = r.u8();
            r.skip(3);
            versioned(r, version);
            versioned(r, version);
            track.timescale = r.u32();
            track.mediaDuration = versioned(r, version);
        }
        if (const Atom* hdlr = trak->find("mdia/hdlr")) {
            ByteReader r(hdlr->data, 4);
            const quint32 componentType = r.u32();
            track.handlerType = r.bytes(4);
            r.skip(12);
            // The name starts at byte 24 and runs to the atom's end. QuickTime files have a
            // component type here and count their strings; ISO files have 0 in its place.
            if (r.ok())
                track.handlerName = handlerText(hdlr->data.mid(r.pos()), componentType != 0);
        }
        if (const Atom* tmcd = trak->find("tref/tmcd")) {
            ByteReader r(tmcd->data);
            // The atom has no count: it is ids to its end, and fewer than four bytes left over are
            // ignored.
            while (r.left() >= 4)
                track.timecodeTracks.push_back(r.u32());
        }
        if (const Atom* elst = trak->find("edts/elst")) {
            ByteReader r(elst->data);
            const int version = r.u8();
            r.skip(3);
            const quint32 n = r.u32();
            // An edit takes 8 + 8 + 4 bytes in version 1 and 4 + 4 + 4 otherwise. A list that
            // doesn't fit leaves `edits` empty without failing the movie.
            if (r.fits(n, version == 1 ? 20 : 12))
                for (quint32 i = 0; i < n; ++i) {
                    MovieEdit edit;
                    edit.duration = versioned(r, version);
                    // The 32-bit value goes through qint32 so that 0xFFFFFFFF becomes -1, the mark
                    // of an empty stretch, and not 4294967295.
                    edit.mediaTime =
                        version == 1 ? static_cast<qint64>(r.u64()) : static_cast<qint32>(r.u32());
                    edit.rate = static_cast<qint32>(r.u32()) / 65536.0;
                    track.edits.push_back(edit);
                }
        }
        if (const Atom* stbl = trak->find("mdia/minf/stbl")) {
            // Needs the handler type read above; without it, the entries would yield nothing but
            // their formats.
            if (const Atom* stsd = stbl->child("stsd"))
                track.descriptions = parseSampleDescriptions(stsd->data, track.handlerType);
            if (!readSampleTable(*stbl, &track.samples, error))
                return std::nullopt;
        }
        movie.tracks.push_back(track);
    }
    return movie;
}

// Finds the first "moov" among the top-level atoms and reads it whole. The file size goes along so
// that readMovie() can check chunk offsets against it.
std::optional<MovieHeader> readMovieHeader(QIODevice& file, QString* error) {
    QString reason;
    const std::vector<TopAtom> atoms = scanTopLevel(file, &reason);
    if (atoms.empty()) {
        fail(error, reason.isEmpty() ? QString("the file is empty") : reason);
        return std::nullopt;
    }
    for (const TopAtom& atom : atoms) {
        if (atom.type != "moov")
            continue;
        // Checked before the read, since the size comes from the file and decides how much memory
        // the read takes.
        if (atom.size > maxMovieHeader) {
            fail(error, "the movie header is too large");
            return std::nullopt;
        }
        MovieHeader header;
        header.offset = atom.offset;
        header.fileSize = file.size();
        if (!file.seek(atom.offset)) {
            fail(error, "the movie header cannot be read");
            return std::nullopt;
        }
        header.bytes = file.read(atom.size);
        // A short read would hand the parser an atom that ends early.
        if (header.bytes.size() != atom.size) {
            fail(error, "the movie header cannot be read");
            return std::nullopt;
        }
        return header;
    }
    fail(error, "the file has no movie header");
    return std::nullopt;
}

std::optional<MovieInfo> readMovie(QIODevice& file, QString* error) {
    const std::optional<MovieHeader> header = readMovieHeader(file, error);
    if (!header)
        return std::nullopt;
    const std::optional<Atom> moov = parseAtom(header->bytes, error);
    if (!moov)
        return std::nullopt;
    std::optional<MovieInfo> movie = movieFromAtom(*moov, error);
    if (!movie)
        return std::nullopt;
    // From here on nothing fails the movie: a timecode track whose first value can't be reached
    // keeps firstTimecodeFrame unset.
    for (MovieTrack& track : movie->tracks) {
        if (!track.isTimecode() || track.samples.chunkOffsets.empty() ||
            track.samples.sampleCount == 0)
            continue;
        const quint64 at = track.samples.chunkOffsets.front();
        // The value takes four bytes: in a file of 1000 bytes, offset 996 is the last that passes.
        if (at + 4 > static_cast<quint64>(header->fileSize) || !file.seek(static_cast<qint64>(at)))
            continue;
        const QByteArray value = file.read(4);
        if (value.size() == 4)
            track.firstTimecodeFrame = static_cast<qint32>(ByteReader(value).u32());
    }
    return movie;
}

std::optional<MovieInfo> readMovie(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, file.errorString());
        return std::nullopt;
    }
    return readMovie(file, error);
}

QString firstTimecodeText(const MovieTrack& track) {
    const MovieSampleDescription* d = track.description();
    // An unset frame number is not the same as frame 0, which does give a label.
    if (!track.firstTimecodeFrame || !d || d->framesPerSecond <= 0)
        return QString();
    QString rate = QString::number(d->framesPerSecond);
    if (d->dropFrame()) {
        // Drop frame is given a rate name at 30 and 60 only; a description that claims it at, say,
        // 25 gets no label.
        if (d->framesPerSecond != 30 && d->framesPerSecond != 60)
            return QString();
        rate = d->framesPerSecond == 30 ? "29.97d" : "59.94d";
    }
    try {
        return Timecode::fromFrames(rate, *track.firstTimecodeFrame).toString();
    } catch (const TimecodeError&) {
        // A frame number the Timecode class refuses counts as no label, so callers needn't catch
        // anything.
        return QString();
    }
}
