/*
 * Turns a video track whose fields are stored as separate samples into one with a sample per
 * frame, working on its sample tables alone. sampleRows expands the tables into a row per sample,
 * pairFields finds which neighbouring pictures make a frame, mergePairs folds their rows, and
 * writeSampleTables packs rows back into atoms. Rows stay in decode order throughout, so a row's
 * index is its sample number less one. rewritableSampleTable belongs before the writing, which
 * carries over atoms it does not replace unchanged.
 */
#include "render/fieldpairs.h"

#include "render/atomtree.h"

#include <algorithm>

namespace {

// A video track of a ten-hour recording at 120 frames a second has fewer.
constexpr quint64 maxRows = 8u * 1024 * 1024;

// The constant result lets a bool function report and return in one statement; the others ignore
// it and return their own empty value.
bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

// Each failure returns no rows. A track without samples is an error too, so an empty result can
// only mean failure.
std::vector<SampleRow> sampleRows(const MovieSampleTable& t, QString* error) {
    const quint64 n = t.sampleCount;
    if (n == 0) {
        fail(error, "the track has no samples");
        return {};
    }
    // Checked before the rows are allocated: with a constant sample size, no table's length has
    // yet backed up the count.
    if (n > maxRows) {
        fail(error, "the track has too many samples");
        return {};
    }
    if (t.constantSize == 0 && t.sizes.size() != n) {
        fail(error, "the sample sizes do not match the sample count");
        return {};
    }
    std::vector<SampleRow> rows(n);
    quint64 at = 0;
    bool fits = true;
    for (const MovieSampleTable::TimeRun& run : t.times) {
        // Comparing with what is left keeps at from passing n, so n - at cannot wrap. With 5
        // samples and runs of 3 and 4, the second fails as 4 > 2, and no later run writes.
        fits = fits && run.count <= n - at;
        for (quint32 i = 0; fits && i < run.count; ++i)
            rows[at++].duration = run.duration;
    }
    if (!fits || at != n) {
        fail(error, "the sample durations do not match the sample count");
        return {};
    }
    if (!t.compositionOffsets.empty()) {
        at = 0;
        for (const MovieSampleTable::OffsetRun& run : t.compositionOffsets) {
            fits = fits && run.count <= n - at;
            for (quint32 i = 0; fits && i < run.count; ++i)
                rows[at++].compositionOffset = run.offset;
        }
        if (!fits || at != n) {
            fail(error, "the composition offsets do not match the sample count");
            return {};
        }
    }
    // The flag matters, not the list: a table that is present but empty means that no sample is a
    // sync sample. Without a table the rows keep their default.
    if (t.hasSyncTable) {
        for (SampleRow& row : rows)
            row.sync = false;
        for (quint32 s : t.syncSamples) {
            if (s == 0 || s > n) {
                fail(error, "a sync sample lies outside the track");
                return {};
            }
            rows[s - 1].sync = true;
        }
    }
    // Chunks: each run of the sample-to-chunk table lasts until the next run's first chunk.
    const quint64 chunkCount = t.chunkOffsets.size();
    at = 0;
    for (std::size_t r = 0; r < t.chunks.size(); ++r) {
        const MovieSampleTable::ChunkRun& run = t.chunks[r];
        // One past the run's last chunk. With 6 chunks and runs starting at 1 and 4, the first
        // covers chunks 1 to 3 and the second, with last = 7, chunks 4 to 6.
        const quint64 last = r + 1 < t.chunks.size() ? t.chunks[r + 1].firstChunk : chunkCount + 1;
        // First chunks must rise and stay within the chunk list, which keeps the index c - 1 below
        // valid.
        if (run.firstChunk == 0 || run.firstChunk >= last || last > chunkCount + 1) {
            fail(error, "the sample-to-chunk table does not match the chunk list");
            return {};
        }
        for (quint64 c = run.firstChunk; c < last; ++c) {
            quint64 offset = t.chunkOffsets[c - 1];
            for (quint32 i = 0; i < run.samplesPerChunk; ++i) {
                // Tested for each sample, because samplesPerChunk comes from the table and may be
                // far larger than the track.
                if (at >= n) {
                    fail(error, "the chunks hold more samples than the track");
                    return {};
                }
                SampleRow& row = rows[at];
                row.offset = offset;
                row.size = t.sizeOf(static_cast<quint32>(at));
                row.description = run.descriptionIndex;
                // Samples of a chunk lie back to back, so only the chunk's own offset is stored
                // and the rest follow from the sizes.
                offset += row.size;
                ++at;
            }
        }
    }
    if (at != n) {
        fail(error, "the chunks hold fewer samples than the track");
        return {};
    }
    return rows;
}

// The first letter is the field stored first, the second the one shown first: "tb" is top stored,
// bottom shown. Other text gives 0. pairFields derives the same values from the samples.
int fieldDetailFor(const QString& fieldOrder) {
    if (fieldOrder == "tt")
        return FieldsTopFirst;
    if (fieldOrder == "bb")
        return FieldsBottomFirst;
    if (fieldOrder == "tb")
        return FieldsTopStoredBottomShown;
    if (fieldOrder == "bt")
        return FieldsBottomStoredTopShown;
    return 0;
}

// Needs one picture per row, in the same order. A field without a partner fails the whole track
// instead of leaving a half frame in it.
std::optional<FieldPairing> pairFields(const std::vector<h264::Picture>& pictures,
                                       const std::vector<SampleRow>& rows, QString* error) {
    using h264::Structure;
    FieldPairing pairing;
    if (pictures.size() != rows.size()) {
        fail(error, "not every sample's picture is known");
        return std::nullopt;
    }
    std::vector<qint64> decode(rows.size());
    qint64 time = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        decode[i] = time;
        time += rows[i].duration;
    }
    const auto shown = [&](std::size_t i) { return decode[i] + rows[i].compositionOffset; };
    for (std::size_t i = 0; i < pictures.size();) {
        const h264::Picture& p = pictures[i];
        if (!p.field()) {
            pairing.frames.push_back({static_cast<quint32>(i), 1});
            ++i;
            continue;
        }
        // The second field directly follows the first, has the opposite parity and shares its
        // frame number. An IDR picture starts a new sequence, so it cannot complete an earlier
        // field.
        const bool partner = i + 1 < pictures.size() && pictures[i + 1].field() &&
                             pictures[i + 1].structure != p.structure &&
                             pictures[i + 1].frameNum == p.frameNum && !pictures[i + 1].idr;
        if (!partner) {
            fail(error, QString("field %1 of %2 has no second field to make a frame with")
                            .arg(i + 1)
                            .arg(pictures.size()));
            return std::nullopt;
        }
        // The first pair alone decides the field order reported for the track.
        if (pairing.pairs == 0) {
            const bool topStored = p.structure == Structure::TopField;
            const bool firstShown = shown(i) <= shown(i + 1);
            // The top field is shown first if it is stored first and the stored order holds, or if
            // neither is so. Bottom stored first with times 100 and 50 makes both false, hence top
            // shown. Equal times count as shown in stored order.
            const bool topShown = topStored == firstShown;
            pairing.fieldDetail = topStored
                                      ? (topShown ? FieldsTopFirst : FieldsTopStoredBottomShown)
                                      : (topShown ? FieldsBottomStoredTopShown : FieldsBottomFirst);
        }
        pairing.frames.push_back({static_cast<quint32>(i), 2});
        ++pairing.pairs;
        i += 2;
    }
    return pairing;
}

// A merged row keeps the first field's offset, description and flags while the sizes are added, so
// the second field's data must directly follow the first's in the file the tables describe.
std::vector<SampleRow> mergePairs(const std::vector<SampleRow>& rows, const FieldPairing& pairing) {
    std::vector<SampleRow> out;
    out.reserve(pairing.frames.size());
    std::vector<qint64> decode(rows.size());
    qint64 time = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        decode[i] = time;
        time += rows[i].duration;
    }
    for (const auto& [first, count] : pairing.frames) {
        SampleRow row = rows[first];
        qint64 shown = decode[first] + row.compositionOffset;
        for (quint32 k = 1; k < count; ++k) {
            const SampleRow& other = rows[first + k];
            row.size += other.size;
            row.duration += other.duration;
            shown = std::min(shown, decode[first + k] + other.compositionOffset);
        }
        // The frame appears when its earlier field does. Fields decoded at 0 and 50 with offsets
        // 100 and 0 are shown at 100 and 50, so the frame's offset is 50.
        row.compositionOffset = shown - decode[first];
        out.push_back(row);
    }
    return out;
}

// An atom of another type may refer to samples by number, and merging changes the numbers.
bool rewritableSampleTable(const Atom& stbl, QString* error) {
    static const char* const known[] = {"stsd", "stts", "ctts", "stss", "stsz",
                                        "stsc", "stco", "co64", "sdtp", "cslg"};
    for (const Atom& child : stbl.children) {
        bool ok = false;
        for (const char* type : known)
            ok = ok || child.type == type;
        if (!ok)
            return fail(
                error,
                QString("its sample table holds a '%1' atom").arg(QString::fromLatin1(child.type)));
    }
    return true;
}

void writeSampleTables(Atom& stbl, const std::vector<SampleRow>& rows, bool largeOffsets,
                       bool dependencies) {
    // Atoms to keep are moved out, so stbl.children holds emptied atoms until the new list is
    // assigned at the end.
    std::vector<Atom> kept;
    for (Atom& child : stbl.children) {
        static const char* const replaced[] = {"stts", "ctts", "stss", "stsz", "stsc",
                                               "stco", "co64", "sdtp", "cslg"};
        bool replace = false;
        for (const char* type : replaced)
            replace = replace || child.type == type;
        if (!replace)
            kept.push_back(std::move(child));
    }

    QByteArray stts;
    quint32 sttsRuns = 0;
    QByteArray ctts;
    quint32 cttsRuns = 0;
    bool anyOffset = false;
    bool negative = false;
    // Equal neighbours become one run: durations 2, 2, 3 are written as (2, 2) and (1, 3).
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j < rows.size() && rows[j].duration == rows[i].duration)
            ++j;
        putU32(stts, static_cast<quint32>(j - i));
        putU32(stts, rows[i].duration);
        ++sttsRuns;
        i = j;
    }
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j < rows.size() && rows[j].compositionOffset == rows[i].compositionOffset)
            ++j;
        putU32(ctts, static_cast<quint32>(j - i));
        putU32(ctts, static_cast<quint32>(static_cast<qint32>(rows[i].compositionOffset)));
        anyOffset = anyOffset || rows[i].compositionOffset != 0;
        negative = negative || rows[i].compositionOffset < 0;
        ++cttsRuns;
        i = j;
    }

    QByteArray stss;
    quint32 syncCount = 0;
    QByteArray sdtp;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].sync) {
            putU32(stss, static_cast<quint32>(i + 1));
            ++syncCount;
        }
        sdtp += static_cast<char>(rows[i].dependency);
    }

    // Chunks: samples whose data follow one another, with one description.
    std::vector<quint64> chunkOffsets;
    std::vector<std::pair<quint32, quint32>> chunkShape; // samples, description
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows at 100 (20 bytes), 120 (10) and 200 (5) give a chunk of two samples at 100 and one
        // of a single sample at 200. The first row always opens a chunk, so back() has one to
        // extend.
        const bool continues = i > 0 && rows[i - 1].offset + rows[i - 1].size == rows[i].offset &&
                               rows[i - 1].description == rows[i].description;
        if (continues) {
            ++chunkShape.back().first;
        } else {
            chunkOffsets.push_back(rows[i].offset);
            chunkShape.push_back({1, rows[i].description});
        }
    }
    QByteArray stsc;
    quint32 stscRuns = 0;
    for (std::size_t c = 0; c < chunkShape.size(); ++c) {
        // An entry holds until the next, so it is written only where the shape changes: chunks of
        // 2, 2 and 1 samples with one description give entries for chunks 1 and 3.
        if (c > 0 && chunkShape[c] == chunkShape[c - 1])
            continue;
        putU32(stsc, static_cast<quint32>(c + 1));
        putU32(stsc, chunkShape[c].first);
        putU32(stsc, chunkShape[c].second);
        ++stscRuns;
    }

    QByteArray stsz;
    const bool sameSize = std::all_of(rows.begin(), rows.end(),
                                      [&](const SampleRow& r) { return r.size == rows[0].size; });
    // A nonzero value here is the size of all samples and no list follows; 0 announces one size
    // per sample.
    putU32(stsz, sameSize && !rows.empty() ? rows[0].size : 0);
    putU32(stsz, static_cast<quint32>(rows.size()));
    if (!sameSize)
        for (const SampleRow& r : rows)
            putU32(stsz, r.size);

    // The table has one entry width, so a single offset past 32 bits makes all of them 64-bit.
    bool large = largeOffsets;
    for (quint64 offset : chunkOffsets)
        large = large || offset > 0xFFFFFFFFu;
    QByteArray stco;
    putU32(stco, static_cast<quint32>(chunkOffsets.size()));
    for (quint64 offset : chunkOffsets) {
        if (large)
            putU64(stco, offset);
        else
            putU32(stco, static_cast<quint32>(offset));
    }

    // The version goes in the top byte, above 24 bits of flags left at 0. Bodies that hold their
    // own count, or none as in sdtp, use this directly instead of counted.
    const auto full = [](const char* type, int version, const QByteArray& body) {
        QByteArray data;
        putU32(data, static_cast<quint32>(version) << 24);
        return leafAtom(type, data + body);
    };
    const auto counted = [&](const char* type, int version, quint32 count, const QByteArray& body) {
        QByteArray data;
        putU32(data, count);
        return full(type, version, data + body);
    };
    std::vector<Atom> children;
    auto stsd =
        std::find_if(kept.begin(), kept.end(), [](const Atom& a) { return a.type == "stsd"; });
    if (stsd != kept.end()) {
        children.push_back(std::move(*stsd));
        // The description was moved from, so it must leave the list or the last loop would append
        // an emptied atom.
        kept.erase(stsd);
    }
    children.push_back(counted("stts", 0, sttsRuns, stts));
    // Offsets that are all 0 need no table. A negative one needs version 1, as version 0 reads
    // offsets as unsigned.
    if (anyOffset)
        children.push_back(counted("ctts", negative ? 1 : 0, cttsRuns, ctts));
    // Leaving the table out means that every sample is a sync sample, so it is written, even
    // empty, as soon as one is not.
    if (syncCount != rows.size())
        children.push_back(counted("stss", 0, syncCount, stss));
    if (dependencies)
        children.push_back(full("sdtp", 0, sdtp));
    children.push_back(counted("stsc", 0, stscRuns, stsc));
    children.push_back(full("stsz", 0, stsz));
    children.push_back(full(large ? "co64" : "stco", 0, stco));
    for (Atom& other : kept)
        children.push_back(std::move(other));
    stbl.children = std::move(children);
}
