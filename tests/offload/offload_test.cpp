#include "offload/offloadcopy.h"
#include "offload/offloadplan.h"
#include "offload/offloadreport.h"
#include "render/filehash.h"
#include "render/mhlhistory.h"

#include "support/ascmhlcheck.h"
#include "support/patternbytes.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

const MhlCreator kCreator{"Reelvane", "7.0.8", "dit-cart"};
constexpr qint64 kBlock = 64 * 1024;

QByteArray pattern(int size, int seed) {
    return patternBytes(size, seed);
}

void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    if (modified.isValid())
        file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The files of a folder, relative, with their content; the offload's own journal aside.
std::map<QString, QByteArray> treeOf(const QString& root) {
    std::map<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree[QDir(root).relativeFilePath(path)] = readFile(path);
    }
    return tree;
}

std::map<QString, QByteArray> withoutHistory(std::map<QString, QByteArray> tree) {
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first.startsWith("ascmhl/") ? tree.erase(it) : std::next(it);
    return tree;
}

// A card as cameras leave them: clips several blocks long with sidecars, an empty file,
// an empty folder, the AVCHD structure, and what an operating system adds when it mounts it.
struct Card {
    QTemporaryDir temp;
    QString root;
    QStringList originals;
    QStringList litter;

    Card() {
        root = temp.filePath("EOS_DIGITAL");
        const QDateTime shot(QDate(2025, 6, 1), QTime(10, 20, 30, 250));
        int seed = 0;
        auto add = [&](const QString& relative, int size) {
            writeFile(root + '/' + relative, pattern(size, ++seed), shot.addSecs(seed * 60));
            originals << relative;
        };
        add("DCIM/100CANON/MVI_0001.MP4", 5 * kBlock + 123);
        add("DCIM/100CANON/MVI_0001.THM", 900);
        add("DCIM/100CANON/MVI_0002.MP4", 2 * kBlock); // ends on a block boundary
        add("PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", 3 * kBlock + 7);
        add("PRIVATE/AVCHD/BDMV/INDEX.BDM", 0);
        add("M4ROOT/CLIP/C0001M01.XML", 1500);
        add("über clip, 'quoted'.mp4", 1000);
        QDir(root).mkpath("M4ROOT/SUB");
        for (const QString& junk :
             {".DS_Store", "._MVI_0001.MP4", ".Trashes/501/x", ".Spotlight-V100/Store-V2/y",
              ".fseventsd/z", "System Volume Information/IndexerVolumeGuid",
              "DCIM/100CANON/._MVI_0001.THM"})
            writeFile(root + '/' + junk, "litter");
        litter = QStringList{".DS_Store",
                             "._MVI_0001.MP4",
                             ".Spotlight-V100",
                             ".Trashes",
                             ".fseventsd",
                             "DCIM/100CANON/._MVI_0001.THM",
                             "System Volume Information"};
    }
    qint64 bytes() const {
        qint64 total = 0;
        for (const QString& file : originals)
            total += QFileInfo(root + '/' + file).size();
        return total;
    }
};

OffloadOptions smallBlocks() {
    OffloadOptions options;
    options.blockSize = kBlock;
    options.blocks = 3;
    options.creator = kCreator;
    return options;
}

std::vector<CopyOutcome::Result> resultsAt(const OffloadResult& result, int destination) {
    std::vector<CopyOutcome::Result> results;
    for (const OffloadFileResult& file : result.files)
        results.push_back(file.copies[destination].result);
    return results;
}

// Every original of the card is at `copy` with its content and time, nothing else is but
// the history, and the history verifies.
void expectWholeCopy(const Card& card, const QString& copy) {
    EXPECT_EQ(withoutHistory(treeOf(copy)), withoutHistory([&] {
                  std::map<QString, QByteArray> tree;
                  for (const QString& file : card.originals)
                      tree[file] = readFile(card.root + '/' + file);
                  return tree;
              }()));
    for (const QString& file : card.originals)
        EXPECT_EQ(QFileInfo(copy + '/' + file).lastModified(),
                  QFileInfo(card.root + '/' + file).lastModified())
            << file.toStdString();
    const MhlCheck check = verifyMhlHistory(copy);
    EXPECT_TRUE(check.ok()) << check.error.toStdString()
                            << (check.findings.empty() ? "" : check.findings[0].text.toStdString());
    EXPECT_EQ(check.filesChecked, card.originals.size());
}

TEST(OffloadPlanTest, ListsTheTreeAndLeavesOutSystemLitter) {
    Card card;
    QTemporaryDir drive;
    const OffloadPlan plan = planOffload(card.root, {drive.path()});
    ASSERT_TRUE(plan.ok()) << plan.error.toStdString();
    QStringList files;
    for (const OffloadFile& file : plan.files)
        files << file.relative;
    QStringList expected = card.originals;
    expected.sort();
    files.sort();
    EXPECT_EQ(files, expected);
    QStringList litter = plan.litter;
    litter.sort();
    card.litter.sort();
    EXPECT_EQ(litter, card.litter);
    EXPECT_TRUE(plan.folders.contains("M4ROOT/SUB")); // an empty folder is part of the tree
    EXPECT_EQ(plan.totalBytes, card.bytes());
    EXPECT_EQ(plan.destinations, QStringList{resolvedPath(drive.path()) + "/EOS_DIGITAL"});
}

TEST(OffloadPlanTest, RefusesOverlappingOrRepeatedFolders) {
    Card card;
    QTemporaryDir other;
    const QString parent = QFileInfo(card.root).absolutePath();
    writeFile(other.filePath("a file"), "x");
    // The parent through a link names the same folder: the copy would be the card itself.
    ASSERT_TRUE(QFile::link(parent, other.filePath("link to parent")));
    struct Case {
        const char* what;
        QStringList destinations;
        const char* says;
    };
    const Case cases[] = {
        {"inside the card", {card.root + "/BACKUP"}, "inside the card"},
        {"the card itself", {card.root}, "inside the card"},
        {"the card's parent: the copy is the card", {parent}, "inside the card"},
        {"the parent through a link", {other.filePath("link to parent")}, "inside the card"},
        {"a file", {other.filePath("a file")}, "is not a folder"},
        {"given twice", {other.path(), other.path() + "/"}, "given twice"},
        {"one copy inside another",
         {other.path(), other.path() + "/EOS_DIGITAL/old"},
         "lie inside one another"},
    };
    for (const Case& c : cases) {
        const OffloadPlan plan = planOffload(card.root, c.destinations);
        EXPECT_FALSE(plan.ok()) << c.what;
        EXPECT_TRUE(plan.error.contains(c.says)) << c.what << ": " << plan.error.toStdString();
        EXPECT_TRUE(plan.destinations.isEmpty()) << c.what;
    }
    // A card inside a destination's copy of it: "DRIVE/CARD/x" offloaded to "DRIVE/..".
    QTemporaryDir drive;
    writeFile(drive.filePath("EOS/inner/EOS/f.bin"), "x");
    const OffloadPlan nested = planOffload(drive.filePath("EOS/inner/EOS"), {drive.path()});
    EXPECT_FALSE(nested.ok());
    EXPECT_TRUE(nested.error.contains("lies inside the destination")) << nested.error.toStdString();
}

TEST(OffloadTest, CopiesTheWholeTreeToEveryDestinationAndReadsEachCopyBack) {
    Card card;
    QTemporaryDir driveA, driveB;
    const OffloadPlan plan = planOffload(card.root, {driveA.path(), driveB.path()});
    ASSERT_TRUE(plan.ok());
    OffloadMeter meter(2);
    OffloadOptions options = smallBlocks();
    options.meter = &meter;
    std::vector<QString> readBack[2];
    options.hooks.beforeReadBack = [&](int destination, const QString& copy) {
        readBack[destination].push_back(copy);
    };
    const OffloadResult result = runOffload(plan, options);

    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.bytesRead, card.bytes()); // the card is read once for both copies
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const QString copy = plan.destinations[d];
        expectWholeCopy(card, copy);
        EXPECT_EQ(readBack[d].size(), card.originals.size()); // every copy read back
        EXPECT_TRUE(QFileInfo(copy + "/M4ROOT/SUB").isDir());
        EXPECT_EQ(QFileInfo(copy + "/DCIM").lastModified(),
                  QFileInfo(card.root + "/DCIM").lastModified());
        EXPECT_EQ(result.destinations[d].verified, card.originals.size());
        EXPECT_FALSE(QFileInfo::exists(offloadJournalPath(copy)));
        EXPECT_EQ(meter.snapshot()[d].written, card.bytes());
        EXPECT_EQ(meter.snapshot()[d].verified, card.bytes());
    }
    // The checksums are the card's.
    for (const OffloadFileResult& file : result.files)
        EXPECT_EQ(file.xxh64, xxh64OfFile(card.root + '/' + file.relative))
            << file.relative.toStdString();

    // The CSV: a row per original, a result per destination.
    const QStringList rows =
        QString::fromUtf8(offloadReportCsv(plan, result)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), card.originals.size() + 1);
    EXPECT_TRUE(rows.filter("\"über clip, 'quoted'.mp4\",1000,").size() == 1)
        << rows.join('\n').toStdString();
    EXPECT_EQ(rows.filter(",verified,verified").size(), card.originals.size());
    const QStringList summary = offloadSummaryLines(plan, result);
    EXPECT_TRUE(summary.filter("all 7 files verified").size() == 2)
        << summary.join('\n').toStdString();
    EXPECT_TRUE(summary.filter(".Trashes").size() == 1);

    if (ascmhl::tool().isEmpty())
        GTEST_SKIP() << "the ASC reference tool is not in the shared tools folder";
    for (const QString& copy : plan.destinations) {
        const ascmhl::Result checked = ascmhl::createOnCopy(copy);
        EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    }
}

TEST(OffloadTest, ACopyThatReadsBackDifferentlyIsNotVerified) {
    Card card;
    QTemporaryDir driveA, driveB;
    const OffloadPlan plan = planOffload(card.root, {driveA.path(), driveB.path()});
    OffloadOptions options = smallBlocks();
    const QString damaged = "DCIM/100CANON/MVI_0001.MP4";
    // The drive returns one byte otherwise than it was given.
    options.hooks.beforeReadBack = [&](int destination, const QString& copy) {
        if (destination != 1 || !copy.contains(damaged))
            return;
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(3 * kBlock + 5);
        char byte = 0;
        file.getChar(&byte);
        file.seek(3 * kBlock + 5);
        file.putChar(static_cast<char>(byte ^ 0x10));
    };
    const OffloadResult result = runOffload(plan, options);

    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.sourceErrors.isEmpty());
    EXPECT_TRUE(result.destinations[0].ok());
    EXPECT_TRUE(result.destinations[1].error.isEmpty()); // the drive itself goes on
    EXPECT_EQ(result.destinations[1].lacking, QStringList{damaged});
    EXPECT_EQ(result.destinations[1].verified, card.originals.size() - 1);
    EXPECT_FALSE(QFileInfo::exists(plan.destinations[1] + '/' + damaged));
    EXPECT_FALSE(QFileInfo::exists(plan.destinations[1] + '/' + damaged + kPartialSuffix));
    EXPECT_FALSE(mhlRecordedFiles(plan.destinations[1]).count(damaged));
    EXPECT_TRUE(mhlRecordedFiles(plan.destinations[0]).count(damaged));
    const QString csv = QString::fromUtf8(offloadReportCsv(plan, result));
    EXPECT_TRUE(csv.contains(",verified,\"failed: read back from the drive with checksum"))
        << csv.toStdString();

    // Started again, only the missing copy is made.
    const OffloadResult again = runOffload(plan, smallBlocks());
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.destinations[0].verified, 0);
    EXPECT_EQ(again.destinations[1].verified, 1);
    EXPECT_EQ(again.bytesRead, QFileInfo(card.root + '/' + damaged).size());
    expectWholeCopy(card, plan.destinations[1]);
}

TEST(OffloadTest, ResumesAfterAStopCopyingOnlyWhatIsNotVerified) {
    struct Case {
        const char* what;
        QString stopFile;
        qint64 stopOffset;
        bool recorded; // a stop the run sees (true), or a killed run (false)
    };
    const Case cases[] = {
        {"before the third file", "DCIM/100CANON/MVI_0002.MP4", 0, true},
        {"in the middle of a clip", "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", 2 * kBlock, true},
        {"killed in the middle of a clip", "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", kBlock, false},
        {"killed before the last file", "über clip, 'quoted'.mp4", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        QTemporaryDir driveA, driveB;
        const OffloadPlan plan = planOffload(card.root, {driveA.path(), driveB.path()});
        OffloadOptions options = smallBlocks();
        options.hooks.stopAt = [&](const QString& relative, qint64 offset) {
            return relative == c.stopFile && offset == c.stopOffset;
        };
        options.hooks.recordOnStop = c.recorded;
        const OffloadResult first = runOffload(plan, options);
        ASSERT_TRUE(first.stopped);
        EXPECT_FALSE(first.ok());
        QStringList verifiedFirst;
        for (const OffloadFileResult& file : first.files)
            if (file.copies[0].result == CopyOutcome::Result::Verified)
                verifiedFirst << file.relative;
        ASSERT_FALSE(verifiedFirst.isEmpty());
        EXPECT_EQ(QFileInfo::exists(offloadJournalPath(plan.destinations[0])), !c.recorded);
        if (c.stopOffset > 0) // what was being written is left partial
            EXPECT_TRUE(
                QFileInfo::exists(plan.destinations[0] + '/' + c.stopFile + kPartialSuffix));

        // A copy at its final name that no run verified (as another tool might leave) is
        // replaced too.
        const QString stray = plan.destinations[1] + "/M4ROOT/CLIP/C0001M01.XML";
        if (!verifiedFirst.contains("M4ROOT/CLIP/C0001M01.XML"))
            writeFile(stray, "half");

        std::vector<QString> rewritten;
        OffloadOptions resume = smallBlocks();
        resume.hooks.beforeReadBack = [&](int destination, const QString& copy) {
            if (destination == 0)
                rewritten.push_back(QDir(plan.destinations[0]).relativeFilePath(copy));
        };
        const OffloadResult second = runOffload(plan, resume);
        EXPECT_TRUE(second.ok()) << offloadSummaryLines(plan, second).join('\n').toStdString();
        for (const QString& done : verifiedFirst) // nothing verified is copied twice
            EXPECT_FALSE(std::count(rewritten.begin(), rewritten.end(), done + kPartialSuffix))
                << done.toStdString();
        EXPECT_EQ(rewritten.size() + verifiedFirst.size(), card.originals.size());
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(second.destinations[d].alreadyThere, verifiedFirst.size());
            expectWholeCopy(card, plan.destinations[d]);
            EXPECT_FALSE(QFileInfo::exists(offloadJournalPath(plan.destinations[d])));
        }
        // A third run finds everything verified and reads nothing of the card.
        const OffloadResult third = runOffload(plan, smallBlocks());
        EXPECT_TRUE(third.ok());
        EXPECT_EQ(third.bytesRead, 0);
    }
}

TEST(OffloadTest, AFailingDestinationStopsAloneWhileTheOtherCompletes) {
    Card card;
    QTemporaryDir driveA, driveB, driveC;
    // Drive C holds a file where the card's folder would go: it cannot even start.
    writeFile(driveC.filePath("EOS_DIGITAL"), "in the way");
    const OffloadPlan plan = planOffload(card.root, {driveA.path(), driveB.path(), driveC.path()});
    ASSERT_TRUE(plan.ok());
    OffloadOptions options = smallBlocks();
    // Drive B fills up in the middle of the transport stream.
    int writes = 0;
    options.hooks.writeFault = [&](int destination, const QString& relative) {
        if (destination == 1 && relative.endsWith("00000.MTS") && ++writes == 2)
            return QString("cannot write %1: No space left on device").arg(relative);
        return QString();
    };
    const OffloadResult result = runOffload(plan, options);

    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.sourceErrors.isEmpty());
    EXPECT_TRUE(result.destinations[0].ok());
    expectWholeCopy(card, plan.destinations[0]);
    EXPECT_TRUE(result.destinations[1].error.contains("No space left"));
    EXPECT_TRUE(result.destinations[2].error.contains("cannot be made"))
        << result.destinations[2].error.toStdString();
    EXPECT_EQ(result.destinations[2].lacking.size(), card.originals.size());
    // Drive B keeps (and records) what it verified before it failed, and lacks the rest.
    const auto onB = resultsAt(result, 1);
    const int verifiedOnB =
        static_cast<int>(std::count(onB.begin(), onB.end(), CopyOutcome::Result::Verified));
    EXPECT_GT(verifiedOnB, 0);
    EXPECT_EQ(result.destinations[1].lacking.size() + verifiedOnB, card.originals.size());
    EXPECT_EQ(static_cast<int>(mhlRecordedFiles(plan.destinations[1]).size()), verifiedOnB);
    EXPECT_FALSE(QFileInfo::exists(plan.destinations[1] + "/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS" +
                                   kPartialSuffix));
    const QStringList summary = offloadSummaryLines(plan, result);
    EXPECT_EQ(summary.filter("FAILED").size(), 2) << summary.join('\n').toStdString();
    EXPECT_TRUE(summary[1].contains("00000.MTS")); // names what it lacks
    EXPECT_EQ(result.completeCopy(), plan.destinations[0]);
}

TEST(OffloadTest, ACardFileThatCannotBeReadIsNamedAndCopiedNowhere) {
    Card card;
    QTemporaryDir drive;
    const OffloadPlan plan = planOffload(card.root, {drive.path()});
    const QString gone = "DCIM/100CANON/MVI_0002.MP4";
    QFile::remove(card.root + '/' + gone); // the card is pulled, or the file unreadable
    const OffloadResult result = runOffload(plan, smallBlocks());
    EXPECT_FALSE(result.ok());
    ASSERT_EQ(result.sourceErrors.size(), 1);
    EXPECT_TRUE(result.sourceErrors[0].contains("MVI_0002.MP4"));
    EXPECT_EQ(result.destinations[0].lacking, QStringList{gone});
    EXPECT_FALSE(QFileInfo::exists(plan.destinations[0] + '/' + gone));
    EXPECT_EQ(result.destinations[0].verified, card.originals.size() - 1);
}

TEST(OffloadTest, ACardWithItsOwnHistoryIsCheckedAgainstItAndKeepsIt) {
    Card card;
    QStringList files;
    for (const QString& file : card.originals)
        files << card.root + '/' + file;
    const MhlGeneration own =
        addMhlGeneration(card.root, files, {"a camera", "1", "cam"}, QDateTime::currentDateTime());
    ASSERT_FALSE(own.manifestPath.isEmpty()) << own.error.toStdString();

    QTemporaryDir driveA, driveB;
    const OffloadPlan plan = planOffload(card.root, {driveA.path(), driveB.path()});
    const OffloadResult result = runOffload(plan, smallBlocks());
    EXPECT_TRUE(result.ok()) << offloadSummaryLines(plan, result).join('\n').toStdString();
    EXPECT_EQ(result.historyChecked, card.originals.size());
    for (const QString& copy : plan.destinations) {
        expectWholeCopy(card, copy);
        // The card's generation, then this copy's, which verified every file against it.
        const MhlCheck check = verifyMhlHistory(copy);
        EXPECT_EQ(check.generations, 2);
        EXPECT_EQ(readFile(copy + "/ascmhl/" + QFileInfo(own.manifestPath).fileName()),
                  readFile(own.manifestPath));
    }
    EXPECT_TRUE(readFile(result.destinations[0].manifestPath).contains("verified"));
    EXPECT_FALSE(readFile(result.destinations[0].manifestPath).contains("original"));
    // Started again, the history (now longer than the card's) stays as it is.
    const QByteArray chain = readFile(plan.destinations[0] + "/ascmhl/ascmhl_chain.xml");
    EXPECT_TRUE(runOffload(plan, smallBlocks()).ok());
    EXPECT_EQ(readFile(plan.destinations[0] + "/ascmhl/ascmhl_chain.xml"), chain);

    // A file changed on the card since its history was written is not copied as good.
    QTemporaryDir driveC;
    writeFile(card.root + "/DCIM/100CANON/MVI_0001.THM", pattern(900, 99));
    const OffloadPlan changed = planOffload(card.root, {driveC.path()});
    const OffloadResult bad = runOffload(changed, smallBlocks());
    EXPECT_FALSE(bad.ok());
    ASSERT_EQ(bad.sourceErrors.size(), 1);
    EXPECT_TRUE(bad.sourceErrors[0].contains("MVI_0001.THM") &&
                bad.sourceErrors[0].contains("its own history recorded"));
    EXPECT_EQ(bad.destinations[0].lacking, QStringList{"DCIM/100CANON/MVI_0001.THM"});

    if (ascmhl::tool().isEmpty())
        GTEST_SKIP() << "the ASC reference tool is not in the shared tools folder";
    for (const QString& copy : plan.destinations) {
        const ascmhl::Result checked = ascmhl::createOnCopy(copy);
        EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    }
}

TEST(OffloadTest, ProgressSaysBytesSpeedAndTimeLeftPerDestination) {
    std::vector<OffloadMeter::Destination> meters(2);
    meters[0] = {4'000'000'000, 1'000'000'000, 1'000'000'000, false};
    meters[1] = {4'000'000'000, 500'000'000, 0, true};
    const QString text = offloadProgressText({"/media/A/EOS", "/media/B/EOS"}, meters, 10'000);
    EXPECT_TRUE(text.startsWith("/media/A: 1.00 GB of 4.00 GB, 100 MB/s, about"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("30 s left")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("/media/B: failed")) << text.toStdString();
}

} // namespace
