// Field pictures of H.264 and their pairing into frames: headers written bit by bit here,
// sample tables as FFmpeg writes them for a field-coded stream.
#include "render/atomtree.h"
#include "render/fieldpairs.h"
#include "render/h264pictures.h"
#include "render/moviedescriptions.h"

#include "moviebuilder.h"

#include <gtest/gtest.h>

using namespace moviebuilder;
using h264::Structure;

// Checks the path that turns separately stored H.264 field pictures into frames in a movie file.
// Parameter sets come first, since a slice header can't be read without them; from there
// samplePicture yields each sample's structure and frame number, pairFields groups the samples,
// and mergePairs folds their table rows into one row per frame. Other tests follow sample rows out
// of the tables and back, and edit sample descriptions and handler names in place. Inputs are
// built in memory, and many tests check refusals as well as results.
TEST(H264Pictures, SequenceParametersSayWhetherFieldsMayOccur) {
    const std::optional<h264::SequenceParameters> frames =
        h264::parseSequenceParameters(h264Sps(true));
    ASSERT_TRUE(frames);
    EXPECT_TRUE(frames->frameMbsOnly);
    EXPECT_EQ(frames->frameNumBits, 4);
    const std::optional<h264::SequenceParameters> fields =
        h264::parseSequenceParameters(h264Sps(false));
    ASSERT_TRUE(fields);
    EXPECT_FALSE(fields->frameMbsOnly);
    EXPECT_TRUE(fields->mbAdaptive);

    EXPECT_FALSE(h264::parseSequenceParameters(h264Pps())) << "not a sequence set";
    EXPECT_FALSE(h264::parseSequenceParameters(h264Sps(false).left(6))) << "cut short";
    // The explicit length 7 is needed because the literal holds zero bytes: read as a C string it
    // would end after 0x67 0x64.
    EXPECT_FALSE(h264::parseSequenceParameters(QByteArray("\x67\x64\x00\x28\x00\x00\x00", 7)))
        << "an Exp-Golomb code longer than 32 bits";
}

TEST(H264Pictures, SliceHeadersGiveTheStructureOfEachSample) {
    h264::ParameterSets sets;
    ASSERT_TRUE(sets.addConfiguration(h264Config(false)));
    EXPECT_EQ(sets.lengthSize(), 4);
    const QByteArray delimiter = QByteArray::fromHex("0910");
    // With its 300 filler bytes this unit is 303 (0x12F) bytes long, so its length doesn't fit in
    // one byte. A reader that used just the lowest length byte would step 47 bytes and land inside
    // the filler instead of at the slice.
    const QByteArray sei = QByteArray::fromHex("0605") + QByteArray(300, 'x') + char(0x80);
    const struct {
        const char* name;
        QByteArray sample;
        Structure structure;
        int frameNum;
        bool idr;
    } cases[] = {
        {"top field", h264Sample({h264Slice(Picture::Top, 0, true)}), Structure::TopField, 0, true},
        {"bottom field after a delimiter and a long SEI",
         h264Sample({delimiter, sei, h264Slice(Picture::Bottom, 9, false)}), Structure::BottomField,
         9, false},
        {"frame", h264Sample({h264Slice(Picture::Frame, 15, false, QByteArray(4, '\0'))}),
         Structure::Frame, 15, false},
        {"a second slice does not count",
         h264Sample({h264Slice(Picture::Top, 3, false), h264Slice(Picture::Bottom, 4, false)}),
         Structure::TopField, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Starts as the opposite of what is expected, so the check below passes only if
        // samplePicture sets it.
        bool complete = false;
        const std::optional<h264::Picture> p =
            h264::samplePicture(c.sample, sets, &error, &complete);
        ASSERT_TRUE(p) << error.toStdString();
        EXPECT_TRUE(complete);
        EXPECT_EQ(p->structure, c.structure);
        EXPECT_EQ(p->frameNum, c.frameNum);
        EXPECT_EQ(p->idr, c.idr);
    }

    // In a stream of frames only there is no field flag to read.
    h264::ParameterSets frames;
    ASSERT_TRUE(frames.addConfiguration(h264Config(true)));
    QString error;
    // The slice is built as a top field, yet Frame is expected: the sequence set in force decides
    // how the header is read, not the way the slice was meant.
    const auto frame =
        h264::samplePicture(h264Sample({h264Slice(Picture::Top, 1, false)}), frames, &error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->structure, Structure::Frame);
}

TEST(H264Pictures, SamplesWithoutAReadableSliceSayWhy) {
    h264::ParameterSets sets;
    ASSERT_TRUE(sets.addConfiguration(h264Config(false)));
    const QByteArray longSei = QByteArray::fromHex("0605") + QByteArray(5000, 'x');
    // The filler unit alone is 5002 bytes, so a cut at 4096 falls inside it and the slice is never
    // reached.
    const QByteArray withLongSei = h264Sample({longSei, h264Slice(Picture::Top, 0, true)});
    // `complete` tells two kinds of failure apart. True means the sample was seen to its end, or
    // far enough, and more bytes would not help; an empty sample counts as such. False means the
    // data stopped in the middle of a unit, so a caller that read just the start of a sample
    // should read more and ask again.
    const struct {
        const char* name;
        QByteArray sample;
        bool complete;
    } cases[] = {
        {"no slice", h264Sample({QByteArray::fromHex("0910")}), true},
        {"empty", QByteArray(), true},
        {"ends inside a unit before the slice", withLongSei.left(4096), false},
        {"ends inside the slice header", h264Sample({h264Slice(Picture::Top, 0, true)}).left(6),
         false},
        {"a picture set nobody sent",
         // first macroblock 0, slice type 0, picture set 3
         h264Sample({QByteArray(1, 0x41) + QByteArray::fromHex("c980")}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Set to the wrong answer first, so that a call which leaves the flag untouched fails in
        // each case.
        bool complete = !c.complete;
        EXPECT_FALSE(h264::samplePicture(c.sample, sets, &error, &complete));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(complete, c.complete);
    }
    // The whole sample, read once more, gives the picture.
    QString error;
    EXPECT_TRUE(h264::samplePicture(withLongSei, sets, &error));

    // Parameter sets carried in the stream are taken in.
    h264::ParameterSets none;
    // Starts with no sets at all. The sequence and picture sets stand ahead of the slice in the
    // same sample, so they must be taken into `none` before the slice is parsed; samplePicture
    // therefore changes the object it is given.
    EXPECT_TRUE(h264::samplePicture(
        h264Sample({h264Sps(false), h264Pps(), h264Slice(Picture::Bottom, 2, false)}), none,
        &error));
    // Three bytes end before the fifth byte of a configuration record, the one that holds the size
    // of the length prefixes.
    EXPECT_FALSE(none.addConfiguration(QByteArray::fromHex("016400")));
}

namespace {

h264::Picture picture(Structure s, int frameNum, bool idr = false) {
    h264::Picture p;
    p.structure = s;
    p.frameNum = frameNum;
    p.idr = idr;
    return p;
}

// Rows of a 50-field-a-second stream in 90 kHz: each field 1800 long, shown in the
// order of `shownAt` (in field periods).
std::vector<SampleRow> fieldRows(const std::vector<int>& shownAt) {
    std::vector<SampleRow> rows;
    for (std::size_t i = 0; i < shownAt.size(); ++i) {
        SampleRow r;
        // Rows are 1000 bytes apart but only about 100 long, so no two touch. A test that wants
        // neighbours in one chunk has to move them together itself. The sizes all differ, which
        // lets a sum show which rows went into it.
        r.offset = 1000 * (i + 1);
        r.size = static_cast<quint32>(100 + i);
        r.duration = 1800;
        // The offset is display time less decode time, plus two field periods so that a picture
        // shown up to two places early still gets no negative value. For {0, 1, 4, 5, 2, 3} the
        // fifth row gives (2 - 4) * 1800 + 3600 = 0 and the third (4 - 2) * 1800 + 3600 = 7200.
        // The cast keeps the subtraction signed; with an unsigned index it would wrap.
        r.compositionOffset = (shownAt[i] - static_cast<qint64>(i)) * 1800 + 3600;
        r.sync = i == 0;
        rows.push_back(r);
    }
    return rows;
}

} // namespace

TEST(FieldPairs, FieldsOfOneFramePairUp) {
    const Structure T = Structure::TopField;
    const Structure B = Structure::BottomField;
    const Structure F = Structure::Frame;
    // Each entry of `frames` is the first sample's index and the number of samples: {2, 2} is a
    // pair made of samples 2 and 3, {0, 1} a picture that is already a frame. `detail` depends on
    // both storage order and display order. With shownAt {1, 0} the stored-first top field is
    // shown at 0 + 5400 and the bottom field at 1800 + 1800 = 3600, so the bottom comes first on
    // screen. Without any field pair it is 0.
    const struct {
        const char* name;
        std::vector<h264::Picture> pictures;
        std::vector<int> shownAt;
        std::vector<std::pair<quint32, quint32>> frames;
        int detail;
    } cases[] = {
        // I P | B B: the B pair is shown before the P pair.
        {"top first",
         {picture(T, 0, true), picture(B, 0), picture(T, 1), picture(B, 1), picture(T, 2),
          picture(B, 2)},
         {0, 1, 4, 5, 2, 3},
         {{0, 2}, {2, 2}, {4, 2}},
         FieldsTopFirst},
        {"bottom first",
         {picture(B, 0, true), picture(T, 0), picture(B, 1), picture(T, 1)},
         {0, 1, 2, 3},
         {{0, 2}, {2, 2}},
         FieldsBottomFirst},
        {"top stored, bottom shown first",
         {picture(T, 0, true), picture(B, 0)},
         {1, 0},
         {{0, 2}},
         FieldsTopStoredBottomShown},
        {"frames between field pairs",
         {picture(F, 0, true), picture(T, 1), picture(B, 1), picture(F, 2)},
         {0, 1, 2, 3},
         {{0, 1}, {1, 2}, {3, 1}},
         FieldsTopFirst},
        {"frames only", {picture(F, 0, true), picture(F, 1)}, {0, 1}, {{0, 1}, {1, 1}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<FieldPairing> pairing =
            pairFields(c.pictures, fieldRows(c.shownAt), &error);
        ASSERT_TRUE(pairing) << error.toStdString();
        EXPECT_EQ(pairing->frames, c.frames);
        EXPECT_EQ(pairing->fieldDetail, c.detail);
    }
}

TEST(FieldPairs, AFieldWithoutItsPartnerStopsThePairing) {
    const Structure T = Structure::TopField;
    const Structure B = Structure::BottomField;
    // A second field must follow its first directly, have the other parity and the same frame
    // number, and not be an IDR picture itself. Each case breaks one of these, and one missing
    // partner refuses the whole stream rather than leaving a lone field in it.
    const struct {
        const char* name;
        std::vector<h264::Picture> pictures;
    } cases[] = {
        {"last field alone", {picture(T, 0, true), picture(B, 0), picture(T, 1)}},
        {"same parity twice", {picture(T, 0, true), picture(T, 0)}},
        {"another frame's field", {picture(T, 0, true), picture(B, 1)}},
        {"a new IDR picture", {picture(T, 0, true), picture(B, 0, true)}},
        {"field then frame", {picture(T, 0, true), picture(Structure::Frame, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Display order equals decode order here, so the times give no cause for refusal and the
        // pictures alone decide.
        std::vector<int> shown(c.pictures.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            shown[i] = static_cast<int>(i);
        QString error;
        EXPECT_FALSE(pairFields(c.pictures, fieldRows(shown), &error));
        EXPECT_TRUE(error.contains("no second field")) << error.toStdString();
    }
}

TEST(FieldPairs, AFrameTakesBothFieldsTimesAndTheEarlierPresentation) {
    // Decoded I P B B as field pairs, shown I B P.
    const std::vector<SampleRow> rows = fieldRows({0, 1, 4, 5, 2, 3});
    FieldPairing pairing;
    pairing.frames = {{0, 2}, {2, 2}, {4, 2}};
    const std::vector<SampleRow> frames = mergePairs(rows, pairing);
    ASSERT_EQ(frames.size(), 3u);
    // Worked through for the second frame: its fields are shown at 3600 + 7200 = 10800 and 5400 +
    // 7200 = 12600. The earlier, 10800, less the frame's decode time 3600 leaves 7200. The times
    // in the note beside the values leave out the constant 3600 that fieldRows adds.
    const qint64 expectedOffsets[] = {3600, 7200,
                                      0}; // decode at 0, 3600, 7200; shown 0, 7200, 3600
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frames[f].duration, 3600u);
        // The row keeps the first field's offset and the sum of both sizes, which spans both
        // fields only where the second lies directly behind the first in the file.
        EXPECT_EQ(frames[f].size, rows[2 * f].size + rows[2 * f + 1].size);
        EXPECT_EQ(frames[f].offset, rows[2 * f].offset);
        EXPECT_EQ(frames[f].compositionOffset, expectedOffsets[f]);
        // Row 1 is not a sync sample, yet the first frame is one: the first field decides.
        EXPECT_EQ(frames[f].sync, f == 0);
    }
}

TEST(FieldPairs, SampleRowsFollowTheTablesOrRefuseThem) {
    MovieSampleTable t;
    // Times and composition offsets are runs of a count and a value: three samples of 1800, then
    // one of 900. Sync samples are numbered from 1, so {1, 3} marks rows 0 and 2.
    t.times = {{3, 1800}, {1, 900}};
    t.compositionOffsets = {{2, 3600}, {2, 0}};
    t.hasSyncTable = true;
    t.syncSamples = {1, 3};
    t.sampleCount = 4;
    t.sizes = {10, 20, 30, 40};
    // Each run gives its first chunk, the samples in each chunk and the description. Chunk 1 holds
    // one sample and chunk 2 holds three.
    t.chunks = {{1, 1, 1}, {2, 3, 1}};
    t.chunkOffsets = {500, 900};
    QString error;
    const std::vector<SampleRow> rows = sampleRows(t, &error);
    ASSERT_EQ(rows.size(), 4u) << error.toStdString();
    EXPECT_EQ(rows[0].offset, 500u);
    EXPECT_EQ(rows[1].offset, 900u);
    // Within a chunk, offsets grow by the sizes before: 900 + 20 + 30 = 950.
    EXPECT_EQ(rows[3].offset, 950u);
    EXPECT_EQ(rows[3].duration, 900u);
    EXPECT_EQ(rows[1].compositionOffset, 3600);
    EXPECT_EQ(rows[2].compositionOffset, 0);
    EXPECT_TRUE(rows[2].sync);
    EXPECT_FALSE(rows[3].sync);

    // Each call changes a fresh copy of `t`, so one table is wrong at a time and the faults don't
    // add up. A refusal is an empty result together with a reason.
    const auto broken = [&](const char* name, auto change) {
        MovieSampleTable b = t;
        change(b);
        QString why;
        EXPECT_TRUE(sampleRows(b, &why).empty()) << name;
        EXPECT_FALSE(why.isEmpty()) << name;
    };
    broken("durations for more samples", [](MovieSampleTable& b) { b.times = {{5, 1800}}; });
    broken("offsets for fewer samples", [](MovieSampleTable& b) {
        b.compositionOffsets = {{3, 0}};
    });
    broken("sync sample past the end", [](MovieSampleTable& b) { b.syncSamples = {5}; });
    // Three samples in each of two chunks make 6, but the table has 4.
    broken("chunks hold more samples", [](MovieSampleTable& b) { b.chunks = {{1, 3, 1}}; });
    broken("chunks hold fewer samples", [](MovieSampleTable& b) {
        b.chunkOffsets = {500, 900, 1000};
    });
    // Runs must start at chunk 1 and rise; here the first run leaves chunk 1 without a sample
    // count.
    broken("chunk runs out of order", [](MovieSampleTable& b) {
        b.chunks = {{2, 1, 1}, {1, 3, 1}};
    });
    broken("sizes missing", [](MovieSampleTable& b) { b.sizes.pop_back(); });
}

TEST(FieldPairs, WrittenTablesReadBackAsTheRows) {
    std::vector<SampleRow> rows = fieldRows({0, 3, 1, 2});
    rows[1].offset = rows[0].offset + rows[0].size; // one chunk of two, then two alone
    rows[3].compositionOffset = -1800;              // signed offsets are kept signed
    // A chunk has one description for all its samples, so a change of description can't happen
    // inside a chunk.
    rows[2].description = 2;
    Atom stbl;
    stbl.type = "stbl";
    stbl.container = true;
    stbl.children.push_back(leafAtom("stsd", QByteArray(8, '\0')));
    stbl.children.push_back(leafAtom("co64", QByteArray(8, '\0')));
    // The old co64 has to go when stco is written, or the table would hold two sets of chunk
    // offsets. The stsd is not rebuilt from the rows and must stay in first place.
    writeSampleTables(stbl, rows, false, false);
    EXPECT_TRUE(stbl.child("stco"));
    EXPECT_FALSE(stbl.child("co64"));
    ASSERT_EQ(stbl.children.front().type, "stsd");

    Atom moov;
    moov.type = "moov";
    moov.container = true;
    const QByteArray mvhd = QByteArray(4, '\0') + QByteArray(8, '\0') + u32(1000) + u32(0);
    moov.children.push_back(leafAtom("mvhd", mvhd));
    Atom trak;
    trak.type = "trak";
    trak.container = true;
    // Version and flags with two 32-bit times take the first 12 bytes, then come the time scale
    // and the duration: 4 samples of 1800 make 7200.
    const QByteArray mdhd = QByteArray(12, '\0') + u32(90000) + u32(7200) + u32(0);
    Atom mdia;
    mdia.type = "mdia";
    mdia.container = true;
    mdia.children.push_back(leafAtom("mdhd", mdhd));
    Atom minf;
    minf.type = "minf";
    minf.container = true;
    // push_back copies the atom, so each one must be filled before it goes into its parent. A
    // change to `stbl` after this line would not reach the movie.
    minf.children.push_back(stbl);
    mdia.children.push_back(minf);
    trak.children.push_back(mdia);
    moov.children.push_back(trak);
    // Through bytes and back, as a reader finds them.
    const std::optional<Atom> reread = parseAtom(moov.bytes(), nullptr);
    ASSERT_TRUE(reread);
    const std::optional<MovieInfo> movie = movieFromAtom(*reread);
    ASSERT_TRUE(movie && movie->tracks.size() == 1);
    QString error;
    const std::vector<SampleRow> back = sampleRows(movie->tracks[0].samples, &error);
    ASSERT_EQ(back.size(), rows.size()) << error.toStdString();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].offset, rows[i].offset);
        EXPECT_EQ(back[i].size, rows[i].size);
        EXPECT_EQ(back[i].duration, rows[i].duration);
        EXPECT_EQ(back[i].compositionOffset, rows[i].compositionOffset);
        EXPECT_EQ(back[i].sync, rows[i].sync);
        EXPECT_EQ(back[i].description, rows[i].description);
    }
    // The chunks start at 1000, 3000 and 4000; row 1 at 1100 directly follows row 0 and needs no
    // chunk of its own.
    EXPECT_EQ(movie->tracks[0].samples.chunkOffsets.size(), 3u);
}

TEST(MovieDescriptions, FieldOrderIsAddedOrReplaced) {
    const QByteArray pasp = atom("pasp", u32(1) + u32(1));
    // mid(8) drops the atom's size and type, as setFieldInfo and the parser work on the content:
    // version and flags, entry count, then the first entry at byte 8.
    const QByteArray plain =
        fullAtom("stsd", 0, 0, u32(1) + avc1Entry(1920, 1080, h264Config(false), {pasp})).mid(8);
    QByteArray stsd = plain;
    ASSERT_TRUE(setFieldInfo(stsd, 2, FieldsBottomFirst));
    const std::vector<MovieSampleDescription> d = parseSampleDescriptions(stsd, "vide");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].fieldCount, 2);
    EXPECT_EQ(d[0].fieldDetail, FieldsBottomFirst);
    EXPECT_EQ(d[0].extensions, (std::vector<QByteArray>{"avcC", "pasp", "fiel"}));
    EXPECT_EQ(d[0].width, 1920);
    // The added atom is an 8-byte header with one byte for the field count and one for the order.
    EXPECT_EQ(stsd.size(), plain.size() + 10);

    // False means that nothing was changed. It is returned for an entry that already says this and
    // also for one that can't be read, as below, so the result alone doesn't tell the two apart.
    EXPECT_FALSE(setFieldInfo(stsd, 2, FieldsBottomFirst)) << "already so";
    ASSERT_TRUE(setFieldInfo(stsd, 2, FieldsTopFirst));
    EXPECT_EQ(parseSampleDescriptions(stsd, "vide")[0].fieldDetail, FieldsTopFirst);
    EXPECT_EQ(stsd.size(), plain.size() + 10) << "replaced, not added twice";

    QByteArray broken = plain;
    // The entry starts at byte 8, and its own 8-byte header and 78 bytes of fixed video fields
    // come before the first inner atom.
    setU32(broken, 8 + 86, 0xFFFF); // the avcC atom's size runs past its entry
    EXPECT_FALSE(setFieldInfo(broken, 2, FieldsTopFirst));
}

TEST(MovieDescriptions, TimecodeSoundAndHandler) {
    QByteArray tmcd = fullAtom("stsd", 0, 0, u32(1) + tmcdEntry(1, 30000, 1001, 30, "R1")).mid(8);
    ASSERT_TRUE(setTimecodeWraps24Hours(tmcd));
    MovieSampleDescription t = parseSampleDescriptions(tmcd, "tmcd").at(0);
    // The entry starts with flag 1, drop frame. Wrapping at 24 hours is flag 2 and is added to it,
    // giving 3.
    EXPECT_EQ(t.timecodeFlags, 3u) << "drop frame kept";
    EXPECT_EQ(t.reelName, "R1");
    EXPECT_FALSE(setTimecodeWraps24Hours(tmcd));

    QByteArray sound = fullAtom("stsd", 0, 0, u32(1) + in24Entry(2, 16, 2)).mid(8);
    // The entry is built with a sample size of 16 although in24 holds 24-bit samples; the call
    // corrects the size and leaves the channel count alone.
    ASSERT_TRUE(setPcmSampleSize(sound));
    const MovieSampleDescription s = parseSampleDescriptions(sound, "soun").at(0);
    EXPECT_EQ(s.sampleSize, 24);
    EXPECT_EQ(s.bytesPerSample, 3);
    EXPECT_EQ(s.channels, 2);
    EXPECT_FALSE(setPcmSampleSize(sound));
    QByteArray aac = sound;
    // The format code sits at byte 12, after version and flags, the entry count and the entry's
    // size, 4 bytes each.
    aac.replace(12, 4, "mp4a");
    EXPECT_FALSE(setPcmSampleSize(aac)) << "a compressed format's size is left as it is";

    const QByteArray head = QByteArray(4, '\0') + "mhlr" + "tmcd" + QByteArray(12, '\0');
    // In the QuickTime form, marked by "mhlr", a length byte goes before the name. It must change
    // with the name, here from 9 to 15.
    QByteArray quickTime = head + char(9) + "GoPro AVC";
    ASSERT_TRUE(setHandlerName(quickTime, "TimeCodeHandler"));
    EXPECT_EQ(quickTime, head + char(15) + "TimeCodeHandler");
    // In the ISO form the four bytes after version and flags are zero, and the name has no length
    // byte but ends in a zero byte, which must still be there after the change.
    QByteArray iso = QByteArray(8, '\0') + "tmcd" + QByteArray(12, '\0') + "GoPro AVC" + '\0';
    ASSERT_TRUE(setHandlerName(iso, "TimeCodeHandler"));
    EXPECT_TRUE(iso.endsWith(QByteArray("TimeCodeHandler") + '\0'));
    EXPECT_FALSE(setHandlerName(iso, "TimeCodeHandler"));
}
