/*
 * Finishes a written movie by editing its header in memory, then putting it on disk in one of two
 * ways. The header is parsed into an atom tree, from which track and sample tables are derived;
 * edits go to the tree, so derived data must be read again after them. Field-coded H.264 takes the
 * long way: pictures are read, paired, given a new media layout, and the whole file is rewritten
 * with a matching header. In other cases, or when pairing is stopped or fails, the edited header
 * alone is written into the existing file. Problems are collected as text, and the list of changes
 * decides whether anything is written.
 */
#include "render/moviefinish.h"

#include "render/atomtree.h"
#include "render/fieldpairs.h"
#include "render/h264pictures.h"
#include "render/movieatoms.h"
#include "render/moviedescriptions.h"
#include "render/picturetiming.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <map>

namespace {

// Copying goes block by block so that memory use stays bounded and a cancel is noticed between two
// blocks.
constexpr qint64 copyBlock = 4 * 1024 * 1024;
const char* const stoppedBeforePairing =
    "its fields were not paired into frames: the render was stopped first";
// Checked before a sample is read, so that a damaged size in the table cannot ask for a huge
// buffer.
constexpr quint32 maxSample = 64 * 1024 * 1024;

// A null pointer means the run cannot be cancelled.
bool stopped(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// The picture structure of every sample of an H.264 track, read from the start of each.
QString readPictures(QFile& file, const MovieSampleDescription& description,
                     const std::vector<SampleRow>& rows, std::vector<h264::Picture>* pictures,
                     bool* fieldCoded, const std::atomic<bool>* cancel) {
    h264::ParameterSets sets;
    if (!sets.addConfiguration(description.avcConfig))
        return "its H.264 configuration cannot be read";
    const h264::SequenceParameters* sps = sets.anySequence();
    *fieldCoded = false;
    if (sps && sps->frameMbsOnly)
        return QString(); // frames only: nothing to pair
    pictures->reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A cancel returns an empty string, the same as success, with `pictures` only partly
        // filled. The caller must therefore ask stopped() before it uses the result.
        if (i % 256 == 0 && stopped(cancel))
            return QString();
        const SampleRow& row = rows[i];
        if (row.size > maxSample || !file.seek(static_cast<qint64>(row.offset)))
            return QString("sample %1 cannot be read").arg(i + 1);
        // The first 4096 bytes are tried first, so a 300000-byte sample usually costs one small
        // read. The whole sample is read again only when parsing failed for lack of data and the
        // sample really has more.
        QByteArray bytes = file.read(std::min<qint64>(row.size, 4096));
        QString error;
        bool complete = true;
        std::optional<h264::Picture> picture = h264::samplePicture(bytes, sets, &error, &complete);
        if (!picture && !complete && bytes.size() < static_cast<int>(row.size) &&
            file.seek(static_cast<qint64>(row.offset))) {
            bytes = file.read(row.size);
            picture = h264::samplePicture(bytes, sets, &error, &complete);
        }
        // One unreadable picture ends the whole run: pairing needs a picture for each row, at the
        // same index.
        if (!picture)
            return QString("the picture of sample %1 cannot be read: %2").arg(i + 1).arg(error);
        *fieldCoded = *fieldCoded || picture->field();
        pictures->push_back(*picture);
    }
    return QString();
}

// H.264 whose parameters allow field pictures; a stream of frames only is never read.
bool mayHoldFields(const MovieSampleDescription& description) {
    // No H.264 configuration means there is nothing here to pair.
    if (description.avcConfig.isEmpty())
        return false;
    h264::ParameterSets sets;
    // An unreadable configuration counts as a possible field stream, so that readPictures gets to
    // run and report the reason instead of the track being passed over in silence.
    if (!sets.addConfiguration(description.avcConfig) || !sets.anySequence())
        return true;
    return !sets.anySequence()->frameMbsOnly;
}

// Where each piece of the media data goes when the fields of a frame are put side by side.
struct Layout {
    // A stretch of the old file, with `from` counted from the file's start. The offsets in `chunk`
    // and `frame` count from the start of the new payload instead, so they stay valid when the
    // header's size moves the payload.
    struct Range {
        quint64 from = 0;
        quint64 length = 0;
    };
    std::vector<Range> ranges;                        // in their new order
    std::map<std::pair<int, quint32>, quint64> chunk; // (track, chunk) -> new offset in payload
    std::vector<quint64> frame;                       // each frame's new offset in payload
};

// Cuts the payload into pieces by position, then lists them again with the samples of a frame
// joined. Say the payload is 1000 to 1060, with field 0 at 1000 (20 bytes), a sound chunk at 1020
// and field 1 at 1050 (10 bytes). The new order is 1000+20, 1050+10, 1020+30: the frame starts at
// 0 and the chunk at 30, 60 bytes as before.
QString layOut(const MovieInfo& movie, int videoTrack, const std::vector<SampleRow>& rows,
               const FieldPairing& pairing, quint64 payloadStart, quint64 payloadEnd,
               Layout* layout) {
    enum class Kind { Chunk, Sample, Gap };
    // `index` is a chunk number or a sample number depending on `kind`; a gap belongs to no track
    // and has track -1.
    struct Piece {
        quint64 start = 0;
        quint64 length = 0;
        Kind kind = Kind::Chunk;
        int track = 0;
        quint32 index = 0;
    };
    std::vector<Piece> pieces;
    for (int t = 0; t < static_cast<int>(movie.tracks.size()); ++t) {
        if (t == videoTrack)
            continue;
        const std::vector<quint64>& offsets = movie.tracks[t].samples.chunkOffsets;
        // The length is left 0 here because the chunk's end is only known once the pieces are
        // sorted.
        for (std::size_t c = 0; c < offsets.size(); ++c)
            pieces.push_back({offsets[c], 0, Kind::Chunk, t, static_cast<quint32>(c)});
    }
    // The video track goes in sample by sample, not by chunk, since its samples are what has to
    // move.
    for (std::size_t i = 0; i < rows.size(); ++i)
        pieces.push_back(
            {rows[i].offset, rows[i].size, Kind::Sample, videoTrack, static_cast<quint32>(i)});
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.start < b.start; });
    if (pieces.empty() || pieces.front().start < payloadStart)
        return "its samples lie outside the media data";

    // Each piece runs to the next one's start; a picture sample to its own end, and what
    // lies between stays where it is.
    std::vector<Piece> ordered;
    // Bytes ahead of the first piece are kept as a gap, so that the ranges cover the payload
    // without a hole.
    if (pieces.front().start > payloadStart)
        ordered.push_back({payloadStart, pieces.front().start - payloadStart, Kind::Gap, -1, 0});
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece p = pieces[k];
        const quint64 next = k + 1 < pieces.size() ? pieces[k + 1].start : payloadEnd;
        // Two pieces with one start cannot be given separate places. The first test also catches a
        // last piece that begins beyond the end of the payload.
        if (next < p.start || (k + 1 < pieces.size() && next == p.start))
            return "two of its chunks share their data";
        if (p.kind == Kind::Chunk) {
            p.length = next - p.start;
            ordered.push_back(p);
            continue;
        }
        if (p.start + p.length > next)
            return "its samples overlap";
        ordered.push_back(p);
        if (p.start + p.length < next)
            ordered.push_back({p.start + p.length, next - p.start - p.length, Kind::Gap, -1, 0});
    }

    // Turns the pairing round: frames name their first sample and a count, while the loop below
    // meets samples and needs their frame.
    std::vector<quint32> frameOf(rows.size());
    for (std::size_t f = 0; f < pairing.frames.size(); ++f)
        for (quint32 k = 0; k < pairing.frames[f].second; ++k)
            frameOf[pairing.frames[f].first + k] = static_cast<quint32>(f);
    // The first sample met brings its whole frame to that place; the frame's other sample is then
    // skipped when its old position comes up.
    std::vector<bool> placed(pairing.frames.size(), false);
    layout->frame.assign(pairing.frames.size(), 0);
    quint64 at = 0;
    for (const Piece& p : ordered) {
        if (p.kind != Kind::Sample) {
            if (p.kind == Kind::Chunk)
                layout->chunk[{p.track, p.index}] = at;
            layout->ranges.push_back({p.start, p.length});
            at += p.length;
            continue;
        }
        const quint32 f = frameOf[p.index];
        if (placed[f])
            continue;
        placed[f] = true;
        layout->frame[f] = at;
        const auto& [first, count] = pairing.frames[f];
        for (quint32 k = 0; k < count; ++k) {
            const SampleRow& row = rows[first + k];
            layout->ranges.push_back({row.offset, row.size});
            at += row.size;
        }
    }
    // The header of the media data is copied unchanged with its size, so the new payload must be
    // exactly as long as the old. A sample dropped or copied twice would show up here.
    if (at != payloadEnd - payloadStart)
        return "its media data cannot be laid out again";
    return QString();
}

// One offset beyond 32 bits turns the whole table into 64-bit entries. Three offsets take 4 + 4 +
// 12 = 20 bytes as "stco" and 4 + 4 + 24 = 32 as "co64", so the header's size can depend on the
// offsets' values.
void setChunkOffsets(Atom& stbl, const std::vector<quint64>& offsets, bool large) {
    for (quint64 offset : offsets)
        large = large || offset > 0xFFFFFFFFu;
    QByteArray data;
    putU32(data, 0);
    putU32(data, static_cast<quint32>(offsets.size()));
    for (quint64 offset : offsets) {
        if (large)
            putU64(data, offset);
        else
            putU32(data, static_cast<quint32>(offset));
    }
    // Type and data change together, since the type tells a reader how wide the entries are.
    for (Atom& child : stbl.children)
        if (child.type == "stco" || child.type == "co64") {
            child.type = large ? "co64" : "stco";
            child.data = data;
        }
}

// The header of the paired movie when its media data begin at `payloadStart`.
QByteArray pairedHeader(Atom moov, const MovieInfo& movie, int videoTrack,
                        const std::vector<SampleRow>& rows, const FieldPairing& pairing,
                        const Layout& layout, quint64 payloadStart, bool dependencies) {
    // `moov` is a copy, so each call starts from the same unpaired header. The n-th "trak" is
    // taken to be the n-th entry of `movie.tracks`, so both must come from the same tree.
    std::vector<Atom*> traks = moov.all("trak");
    for (int t = 0; t < static_cast<int>(traks.size()); ++t) {
        Atom* stbl = traks[t]->find("mdia/minf/stbl");
        if (!stbl)
            continue;
        const MovieSampleTable& table = movie.tracks[t].samples;
        if (t == videoTrack) {
            // Merging gives one row per frame; its offset is then replaced by the place layOut
            // gave that frame, made absolute with `payloadStart`.
            std::vector<SampleRow> frames = mergePairs(rows, pairing);
            for (std::size_t f = 0; f < frames.size(); ++f)
                frames[f].offset = payloadStart + layout.frame[f];
            writeSampleTables(*stbl, frames, table.largeOffsets, dependencies);
            // The media's duration is its samples' together. FFmpeg leaves out the leading
            // pictures an edit skips, and readers that divide the sample count by it then
            // see 30 frames a second in 25.
            if (Atom* mdhd = traks[t]->find("mdia/mdhd")) {
                const quint64 total = table.totalDuration();
                const bool wide = !mdhd->data.isEmpty() && mdhd->data.at(0) == char(1);
                // Version 1 has 64-bit times, which puts its 8-byte duration at 24 (4 + 8 + 8 +
                // 4); version 0 has a 4-byte one at 16 (4 + 4 + 4 + 4). The size checks keep the
                // write inside the atom, and a total too big for version 0 leaves the old value.
                if (wide && mdhd->data.size() >= 32)
                    for (int i = 0; i < 8; ++i)
                        mdhd->data[24 + i] = static_cast<char>(total >> (8 * (7 - i)));
                else if (!wide && mdhd->data.size() >= 20 && total <= 0xFFFFFFFFu)
                    setU32(mdhd->data, 16, static_cast<quint32>(total));
            }
            continue;
        }
        std::vector<quint64> offsets;
        // at() throws for an unknown key; layOut enters each chunk of the tracks other than
        // `videoTrack`, so `layout` must be a completed one for this same movie.
        for (std::size_t c = 0; c < table.chunkOffsets.size(); ++c)
            offsets.push_back(payloadStart + layout.chunk.at({t, static_cast<quint32>(c)}));
        setChunkOffsets(*stbl, offsets, table.largeOffsets);
    }
    return moov.bytes();
}

// Returns false for a cancel as well as for a failed or short read or write; the caller tells them
// apart with stopped().
bool copyRange(QFile& in, QSaveFile& out, quint64 from, quint64 length,
               const std::atomic<bool>* cancel) {
    if (!in.seek(static_cast<qint64>(from)))
        return false;
    while (length > 0) {
        if (stopped(cancel))
            return false;
        const qint64 n = static_cast<qint64>(std::min<quint64>(length, copyBlock));
        const QByteArray block = in.read(n);
        if (block.size() != n || out.write(block) != n)
            return false;
        length -= static_cast<quint64>(n);
    }
    return true;
}

// Writes the file anew with the media data in `layout` and the header `moov`.
QString rewriteWithLayout(QFile& in, const QString& path, const std::vector<TopAtom>& atoms,
                          const QByteArray& moov, const Layout& layout,
                          const std::atomic<bool>* cancel, bool* wasStopped) {
    // QSaveFile writes to a temporary file and replaces `path` only in commit(), so each return
    // before that leaves the movie as it was.
    QSaveFile out(path);
    // Unbuffered: a write the disk refuses fails there, not silently in the last flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return "a new file cannot be written beside it: " + out.errorString();
    // Top-level atoms keep their order. Only the "moov" can change size, which shifts whatever
    // follows it by the difference.
    for (const TopAtom& atom : atoms) {
        bool ok = true;
        if (atom.type == "moov") {
            ok = out.write(moov) == moov.size();
        } else if (atom.type == "mdat") {
            // The atom's own header goes over as it is, then the payload range by range in the new
            // order.
            ok = copyRange(in, out, static_cast<quint64>(atom.offset),
                           static_cast<quint64>(atom.headerSize), cancel);
            for (std::size_t k = 0; ok && k < layout.ranges.size(); ++k)
                ok = copyRange(in, out, layout.ranges[k].from, layout.ranges[k].length, cancel);
        } else {
            ok = copyRange(in, out, static_cast<quint64>(atom.offset),
                           static_cast<quint64>(atom.size), cancel);
        }
        if (!ok) {
            out.cancelWriting();
            // A stop gives an empty string too, so the caller must look at `wasStopped` before it
            // takes that for success.
            if (stopped(cancel)) {
                *wasStopped = true;
                return QString();
            }
            return "the new file could not be written: " + out.errorString();
        }
    }
    in.close(); // a file still open cannot be replaced everywhere
    if (!out.commit())
        return "the new file could not replace it: " + out.errorString();
    return QString();
}

// A header of the same size is patched where its bytes differ; a different one goes to
// the end of the file and the old one becomes free space, so at every moment the file has
// one whole header a reader finds first.
QString replaceHeaderInPlace(const QString& path, const MovieHeader& header,
                             const QByteArray& moov) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return "it cannot be opened for writing: " + file.errorString();
    // Only runs of differing bytes are written. If bytes 100 to 103 and byte 200 differ, that
    // makes two writes, of 4 bytes and of 1.
    if (moov.size() == header.bytes.size()) {
        for (int i = 0; i < moov.size();) {
            if (moov[i] == header.bytes[i]) {
                ++i;
                continue;
            }
            int j = i;
            while (j < moov.size() && moov[j] != header.bytes[j])
                ++j;
            if (!file.seek(header.offset + i) || file.write(moov.mid(i, j - i)) != j - i) {
                // Put back what was changed so far.
                file.seek(header.offset);
                file.write(header.bytes);
                return "its header could not be written: " + file.errorString();
            }
            i = j;
        }
        return file.flush() ? QString() : "its header could not be written: " + file.errorString();
    }
    // Only a header whose first four bytes hold its full size is accepted. One with a 64-bit size,
    // or one that runs to the end of the file, is refused before anything is written.
    if (ByteReader(header.bytes).u32() != header.bytes.size())
        return "its header's size cannot be changed";
    const qint64 end = file.size();
    // Cutting the file back to its old length removes whatever part of the new header was
    // appended.
    const auto undo = [&](const QString& reason) {
        file.resize(end);
        return reason + ": " + file.errorString();
    };
    // The new header is flushed before the old one is touched; in the other order a failure could
    // leave the file with no header at all.
    if (!file.seek(end) || file.write(moov) != moov.size() || !file.flush())
        return undo("the new header could not be written");
    // Only the type, four bytes in, is overwritten. The size before it stays and lets readers skip
    // the old header whole.
    if (!file.seek(header.offset + 4) || file.write("free", 4) != 4 || !file.flush()) {
        // The old type is restored before the appended copy is cut off, so the original header
        // counts again.
        file.seek(header.offset + 4);
        file.write("moov", 4);
        file.flush();
        return undo("the old header could not be set free");
    }
    return QString();
}

} // namespace

// Works on `moov` in memory and writes at most once per way out: a full rewrite when pairing
// succeeds, otherwise the header in place if `done` lists a change. A non-empty `problem` does not
// mean nothing was done, as the changes that did succeed are still written.
MovieFinishResult finishMovie(const QString& path, const MovieFinishing& how,
                              const std::atomic<bool>* cancel) {
    MovieFinishResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = "the output cannot be read: " + file.errorString();
        return result;
    }
    QString error;
    // Each step runs only if the one before gave a value, so `error` holds the message of the step
    // that failed.
    const std::optional<MovieHeader> header = readMovieHeader(file, &error);
    std::optional<Atom> moov = header ? parseAtom(header->bytes, &error) : std::nullopt;
    std::optional<MovieInfo> movie = moov ? movieFromAtom(*moov, &error) : std::nullopt;
    if (!movie) {
        result.problem = "its movie header cannot be read: " + error;
        return result;
    }

    std::vector<Atom*> traks = moov->all("trak");
    int videoTrack = -1;
    for (int t = 0; t < static_cast<int>(traks.size()); ++t) {
        const MovieTrack& track = movie->tracks[t];
        Atom* stsd = traks[t]->find("mdia/minf/stbl/stsd");
        Atom* hdlr = traks[t]->find("mdia/hdlr");
        if (track.isTimecode() && stsd && hdlr) {
            // Both setters are called before either result is tested, so that a label flag already
            // right does not keep the name from being set.
            const bool flag = setTimecodeWraps24Hours(stsd->data);
            const bool name = setHandlerName(hdlr->data, timecodeHandlerName());
            if (flag)
                result.done << "timecode labels wrap at 24 hours";
            if (name)
                result.done << QString("timecode track named \"%1\"").arg(timecodeHandlerName());
        } else if (track.isAudio() && stsd && setPcmSampleSize(stsd->data)) {
            result.done
                << QString("sound track %1 described with its real sample size").arg(track.id);
        } else if (track.isVideo() && videoTrack < 0) {
            // Only the first video track is paired and given a field order.
            videoTrack = t;
        }
    }

    // The source's picture timing first, then the timecode track over the picture as shown.
    QStringList timingProblems;
    if (!how.timingSource.isEmpty()) {
        const std::optional<MovieInfo> source = readMovie(how.timingSource);
        // A source that is no movie (an MTS) has no tables to keep.
        if (source && source->first("vide")) {
            const QString problem = keepSourcePictureTiming(*moov, *movie, *source, &result.done);
            if (!problem.isEmpty())
                timingProblems << "the source's picture timing could not be kept: " + problem;
        }
    }
    if (const QString problem = spanTimecodeOverPicture(*moov, &result.done); !problem.isEmpty())
        timingProblems << "the timecode track could not be placed over the picture: " + problem;
    // The edits changed the tree but not `movie`, so the tables and the track pointers are taken
    // afresh. `done` is cleared on failure because none of it will reach the file.
    if (!result.done.isEmpty()) {
        movie = movieFromAtom(*moov, &error);
        traks = moov->all("trak");
        if (!movie) {
            result.done.clear();
            result.problem = "its movie header cannot be read: " + error;
            return result;
        }
    }
    // Timing problems do not stop the later steps; they are joined with the pairing's own problem
    // in the final message.
    const auto withTiming = [&timingProblems](const QString& problem) {
        QStringList all = timingProblems;
        if (!problem.isEmpty())
            all << problem;
        return all.join("; ");
    };

    // A field-coded H.264 picture: its fields are paired into frames.
    std::optional<FieldPairing> pairing;
    std::vector<SampleRow> rows;
    QString pairingProblem;
    // The order named by the caller is only the starting value; a successful pairing replaces it
    // with what the pictures themselves show.
    int fieldDetail = fieldDetailFor(how.fieldOrder);
    // Points into `movie`, so it must be taken after the reassignment above.
    const MovieTrack* video = videoTrack >= 0 ? &movie->tracks[videoTrack] : nullptr;
    if (video && video->description() && mayHoldFields(*video->description())) {
        rows = sampleRows(video->samples, &error);
        std::vector<h264::Picture> pictures;
        bool fieldCoded = false;
        QString problem = rows.empty() ? error
                                       : readPictures(file, *video->description(), rows, &pictures,
                                                      &fieldCoded, cancel);
        // Tested before `problem` and `fieldCoded`, because a cancelled reading leaves an
        // incomplete list of pictures without an error.
        if (stopped(cancel)) {
            // No time to read every picture: the header is still finished.
            result.stopped = true;
            problem.clear();
            pairingProblem = stoppedBeforePairing;
        } else if (problem.isEmpty() && fieldCoded) {
            Atom* stbl = traks[videoTrack]->find("mdia/minf/stbl");
            pairing = pairFields(pictures, rows, &problem);
            // A sample table that cannot be rewritten ends the pairing here, before any media data
            // are laid out or copied.
            if (pairing && !rewritableSampleTable(*stbl, &problem))
                pairing.reset();
            if (pairing)
                fieldDetail = pairing->fieldDetail;
        }
        if (!problem.isEmpty())
            pairingProblem = (fieldCoded ? "its fields could not be paired into frames: "
                                         : "its field structure could not be read: ") +
                             problem;
    }
    // Zero means no known field order, and nothing is stated. This runs before the rewrite so that
    // both the paired header and the one written in place carry it.
    if (video && fieldDetail) {
        Atom* stsd = traks[videoTrack]->find("mdia/minf/stbl/stsd");
        if (stsd && setFieldInfo(stsd->data, 2, fieldDetail))
            result.done << QString("field order stated (%1)")
                               .arg(fieldDetail == FieldsTopFirst ||
                                            fieldDetail == FieldsBottomStoredTopShown
                                        ? "top field first"
                                        : "bottom field first");
    }

    if (pairing) {
        const std::vector<TopAtom> atoms = scanTopLevel(file, &error);
        int mdats = 0;
        const TopAtom* mdat = nullptr;
        for (const TopAtom& atom : atoms)
            if (atom.type == "mdat") {
                ++mdats;
                mdat = &atom;
            }
        Layout layout;
        // layOut works on a single payload range, so a file with no "mdat" or with several is left
        // unpaired.
        QString problem = mdats == 1 ? QString() : QString("its media data are not in one place");
        if (problem.isEmpty())
            problem = layOut(*movie, videoTrack, rows, *pairing,
                             static_cast<quint64>(mdat->payloadOffset()),
                             static_cast<quint64>(mdat->end()), &layout);
        if (problem.isEmpty()) {
            // The new header may be larger or smaller; when it comes before the media data,
            // their offsets move by as much.
            const Atom* stbl = traks[videoTrack]->find("mdia/minf/stbl");
            const bool dependencies = stbl->child("sdtp") != nullptr;
            const bool headerFirst = header->offset < mdat->offset;
            quint64 payloadStart = static_cast<quint64>(mdat->payloadOffset());
            QByteArray bytes;
            // The header's size moves the payload, and the payload's place is written in the
            // header, so it is built until both agree. With an old header of 5000 bytes, a new one
            // of 4200 and the payload at 10000, the first round asks for 9200; the second again
            // gives 4200 bytes, agrees and ends the loop. A header behind the media data agrees in
            // the first round.
            for (int round = 0; round < 4; ++round) {
                bytes = pairedHeader(*moov, *movie, videoTrack, rows, *pairing, layout,
                                     payloadStart, dependencies);
                const quint64 wanted =
                    static_cast<quint64>(mdat->payloadOffset() +
                                         (headerFirst ? bytes.size() - header->bytes.size() : 0));
                if (wanted == payloadStart)
                    break;
                payloadStart = wanted;
            }
            bool wasStopped = false;
            problem = rewriteWithLayout(file, path, atoms, bytes, layout, cancel, &wasStopped);
            if (wasStopped)
                result.stopped = true;
            if (problem.isEmpty() && !wasStopped) {
                // Each pair is two field pictures, so 1500 pairs read as 3000 pictures in 1500
                // frames.
                result.done.prepend(QString("%1 field pictures paired into %2 frames")
                                        .arg(2 * pairing->pairs)
                                        .arg(pairing->pairs));
                result.problem = withTiming(pairingProblem);
                // The rewritten file already holds every header edit, so the step in place must
                // not run: `header` describes the old file.
                return result;
            }
        }
        // The old file is still there, and `moov` was never changed by pairedHeader, so the
        // remaining edits can go in with the unpaired tables.
        pairingProblem = result.stopped ? stoppedBeforePairing
                                        : "its fields could not be paired into frames: " + problem;
    }

    result.problem = withTiming(pairingProblem);
    // With no edit there is nothing to write, and the file is not opened for writing at all.
    if (result.done.isEmpty())
        return result;
    file.close();
    const QString problem = replaceHeaderInPlace(path, *header, moov->bytes());
    if (!problem.isEmpty()) {
        // The listed changes never reached the file, so they are dropped; an earlier problem is
        // kept in front of this one.
        result.done.clear();
        result.problem = result.problem.isEmpty()
                             ? "its header could not be finished: " + problem
                             : result.problem + "; its header could not be finished: " + problem;
    }
    return result;
}
