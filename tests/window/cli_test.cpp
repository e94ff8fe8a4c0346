// The built program run from the command line as a separate process, with a private home and
// no display, on card folders of clips made by ffmpeg.
#include "render/mhlhistory.h"
#include "render/outputrecord.h"
#include "rendermedia.h"
#include "settings/keys.h"
#include "settings/prefs.h"
#include "support/ascmhlcheck.h"
#include "support/media.h"
#include "support/tempenv.h"
#include "version.h"
#include "xxh64reference.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#ifdef Q_OS_UNIX
#include <csignal>
#include <ctime>
#include <sys/time.h>
#endif

namespace {

using rendermedia::readAll;
using rendermedia::reportRows;

struct Ran {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

using rendermedia::filesBelow;

// Path -> xxh64 as the newest manifest lists them, read without the program's parser.
std::map<QString, QString> manifestHashes(const QString& folder) {
    QStringList manifests = QDir(QDir(folder).filePath("ascmhl")).entryList({"*.mhl"});
    manifests.sort();
    if (manifests.isEmpty())
        return {};
    const QString xml =
        QString::fromUtf8(readAll(QDir(folder).filePath("ascmhl/" + manifests.last())));
    static const QRegularExpression entry(
        "<path[^>]*>([^<]+)</path>.*?<xxh64[^>]*>([0-9a-f]{16})</xxh64>",
        QRegularExpression::DotMatchesEverythingOption);
    std::map<QString, QString> hashes;
    for (auto it = entry.globalMatch(xml); it.hasNext();) {
        const auto match = it.next();
        hashes[match.captured(1)] = match.captured(2);
    }
    return hashes;
}

// Running processes whose command line names `text` (Linux only; empty elsewhere).
QStringList processesNaming(const QString& text) {
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toLongLong() <= 0)
            continue;
        const QByteArray cmdline = readAll("/proc/" + pid + "/cmdline");
        if (cmdline.contains(text.toUtf8()))
            found << pid + ": " + QString::fromUtf8(cmdline).replace(QChar(0), ' ');
    }
    return found;
}

QString referenceHash(const QString& path) {
    return QString::number(referenceXxh64(readAll(path)), 16).rightJustified(16, '0');
}

class CommandLineRun : public ::testing::Test {
protected:
    TempDataHome home;
    QTemporaryDir dir;
    QByteArray settingsBefore;

    void SetUp() override {
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(dir.isValid());
        // The stored settings the program starts from, as the window would have left them.
        Prefs prefs;
        prefs.loadprefs();
        prefs.set(keys::FFmpeg, media::ffmpeg());
        prefs.set(keys::FFprobe, media::ffprobe());
        prefs.set(keys::colorsystem, "25");
        prefs.setBool(keys::timeForTC, false);
        prefs.set(keys::nameprefix, "");
        prefs.set(keys::reelname, "Day1");
        ASSERT_TRUE(prefs.saveprefs());
        settingsBefore = readAll(Prefs::settingsFile());
    }

    void TearDown() override {
        if (!settingsBefore.isEmpty())
            EXPECT_EQ(readAll(Prefs::settingsFile()), settingsBefore)
                << "the command line never writes the settings file";
    }

    QString make(const QString& relative, const QString& timecode = "01:00:00:00") {
        media::ClipSpec shape;
        shape.timecode = timecode;
        const QString path = dir.filePath(relative);
        EXPECT_EQ(media::makeClip(path, shape), "") << relative.toStdString();
        return path;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path());
        // No display of any kind: the command line must not need one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        // A temporary folder of its own: runs look there for what killed runs left.
        QDir().mkpath(dir.filePath("tmp"));
        env.insert("TMPDIR", dir.filePath("tmp"));
        return env;
    }

    Ran run(const QStringList& args, int ms = 120000, const QString& program = REELVANE_PROGRAM) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(dir.path());
        process.start(program, args);
        Ran ran;
        if (!process.waitForFinished(ms)) {
            process.kill();
            process.waitForFinished();
        }
        ran.crashed = process.exitStatus() != QProcess::NormalExit;
        ran.exitCode = process.exitCode();
        ran.out = QString::fromUtf8(process.readAllStandardOutput());
        ran.err = QString::fromUtf8(process.readAllStandardError());
        return ran;
    }

    QString out(const QString& name = QString()) const {
        return name.isEmpty() ? dir.filePath("out") : dir.filePath("out/" + name);
    }

    // The folder's history as the program reads it and as the ASC's reference tool reads it
    // (when that is at hand).
    void expectVerifies(const QString& folder, const char* after) {
        SCOPED_TRACE(after);
        const MhlCheck own = verifyMhlHistory(folder);
        EXPECT_TRUE(own.ok()) << own.error.toStdString()
                              << (own.findings.empty() ? "" : own.findings[0].text.toStdString());
        if (ascmhl::tool().isEmpty())
            return;
        const ascmhl::Result outside = ascmhl::createOnCopy(folder);
        EXPECT_EQ(outside.exitCode, 0) << outside.output.toStdString();
    }
};

TEST_F(CommandLineRun, ACardIsWrittenReportedAndSealedWithChecksums) {
    const QString a = make("A001/C0001.mp4", "01:00:00:00");
    make("A001/C0002.mp4", "02:00:00:00");
    const Ran ran = run({"A001", "--output", "out"});
    ASSERT_FALSE(ran.crashed) << ran.err.toStdString();
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("[1/2] C0001.mp4 -> ")) << ran.err.toStdString();
    // Ends are counted apart from starts: the next clip converts while the last is checked.
    EXPECT_TRUE(ran.err.contains("[1/2] C0001.mp4: verified")) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("[2/2] C0002.mp4: verified"));

    const QStringList outputs = QDir(out()).entryList({"*.mov"});
    EXPECT_EQ(outputs, (QStringList{"001_Day1_C0001.mov", "002_Day1_C0002.mov"}));
    EXPECT_EQ(rendermedia::videoPacketHash(out("001_Day1_C0001.mov")),
              rendermedia::videoPacketHash(a));

    const std::vector<QStringList> rows = reportRows(out());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
              (QStringList{QDir::toNativeSeparators(a), "001_Day1_C0001.mov", "Day1", "01:00:00:00",
                           "01:00:01:00", "25", "00:00:01:00", "24-bit PCM", "verified", ""}));
    EXPECT_EQ(rows[1][3], "02:00:00:00");

    // Every output and the report, each with the checksum computed here from its bytes.
    const std::map<QString, QString> hashes = manifestHashes(out());
    ASSERT_EQ(hashes.size(), 3u);
    for (const auto& [path, hash] : hashes)
        EXPECT_EQ(hash, referenceHash(out(path))) << path.toStdString();
    EXPECT_TRUE(hashes.count("002_Day1_C0002.mov"));
    EXPECT_TRUE(verifyMhlHistory(out()).ok());

    // A changed byte in an output is found.
    QFile file(out("002_Day1_C0002.mov"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(file.size() / 2);
    char byte = 0;
    file.getChar(&byte);
    file.seek(file.size() / 2);
    file.putChar(static_cast<char>(byte ^ 0x01));
    file.close();
    const MhlCheck check = verifyMhlHistory(out());
    ASSERT_EQ(check.findings.size(), 1u);
    EXPECT_EQ(check.findings[0].kind, MhlFinding::Kind::HashDiffers);
}

TEST_F(CommandLineRun, CardsAreCopiedToEveryDestinationAndRewrappedFromTheFirstCopy) {
    const QString clip = make("EOS/DCIM/C0001.mp4", "01:00:00:00");
    QFile sidecar(dir.filePath("EOS/DCIM/C0001M01.XML"));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("<NonRealTimeMeta/>");
    sidecar.close();
    QFile litter(dir.filePath("EOS/.DS_Store"));
    ASSERT_TRUE(litter.open(QIODevice::WriteOnly));
    litter.write("x");
    litter.close();

    const Ran ran = run({"EOS", "--copy-to", "drive A", "--copy-to", "drive B", "--output", "out"});
    ASSERT_FALSE(ran.crashed) << ran.err.toStdString();
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    for (const char* drive : {"drive A", "drive B"}) {
        const QString copy = dir.filePath(QString(drive) + "/EOS");
        EXPECT_EQ(readAll(copy + "/DCIM/C0001.mp4"), readAll(clip)) << drive;
        EXPECT_EQ(readAll(copy + "/DCIM/C0001M01.XML"), "<NonRealTimeMeta/>");
        EXPECT_FALSE(QFileInfo::exists(copy + "/.DS_Store"));
        expectVerifies(copy, drive);
        // The originals' CSV beside the copy: a row for each, a result for each destination.
        const QStringList csv = QDir(dir.filePath(drive)).entryList({"reelvane-offload_EOS_*.csv"});
        ASSERT_EQ(csv.size(), 1) << drive;
        const QString text = QString::fromUtf8(readAll(dir.filePath(QString(drive) + '/' + csv[0])));
        EXPECT_TRUE(text.contains("DCIM/C0001.mp4," + QString::number(QFileInfo(clip).size()) + "," +
                                  referenceHash(clip) + ",verified,verified"))
            << text.toStdString();
    }
    EXPECT_TRUE(ran.err.contains("left out (operating-system files): .DS_Store"));
    // The outputs are made from the first copy, and the report says so.
    const std::vector<QStringList> rows = reportRows(out());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QDir::toNativeSeparators(dir.filePath("drive A/EOS/DCIM/C0001.mp4")));
    EXPECT_EQ(rows[0][8], "verified");

    // A destination that cannot take the card fails the run; the others are done as asked.
    QFile blocker(dir.filePath("drive C/EOS"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("drive C")) && blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Ran again = run({"EOS", "--copy-to", "drive C", "--copy-to", "drive B", "--quiet"});
    EXPECT_EQ(again.exitCode, 1) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("drive C/EOS: FAILED")) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("lacks 2 of 2 files")) << again.err.toStdString();

    // A copy inside the card is refused before anything is written.
    const Ran inside = run({"EOS", "--copy-to", "EOS/DCIM"});
    EXPECT_EQ(inside.exitCode, 2);
    EXPECT_TRUE(inside.err.contains("inside the card")) << inside.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("EOS/DCIM/EOS")));
}

// Outputs written while the card is copied are those of a copy made first and rendered
// after: the same files under the same numbers, the recording split in two joined, the same
// report and ends, and the report and the record of outputs name the first copy.
TEST_F(CommandLineRun, OutputsWrittenWhileTheCardIsCopiedAreThoseOfACopyMadeFirst) {
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(rendermedia::chapter(dir.filePath(QString("EOS/DCIM/GX0%1").arg(i + 1) +
                                                    "0001.MP4"),
                                       QString("01:00:0%1:00").arg(i)),
                  "");
    make("EOS/DCIM/C0001.mp4", "02:00:00:00");
    make("EOS/PRIVATE/CLIP/C0002.mp4", "03:00:00:00");
    QFile sidecar(dir.filePath("EOS/DCIM/C0001M01.XML"));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("<NonRealTimeMeta/>");
    sidecar.close();

    struct Result {
        Ran ran;
        QStringList files;
        std::vector<QStringList> rows;
        QStringList ends;
        QString record;
    };
    const auto outcome = [&](const Ran& ran, const QString& folder, const QString& copy) {
        Result r;
        r.ran = ran;
        r.files = QDir(dir.filePath(folder)).entryList({"*.mov"}, QDir::Files);
        r.rows = reportRows(dir.filePath(folder));
        for (QStringList& row : r.rows)
            row[0].replace(QDir::toNativeSeparators(dir.filePath(copy)), "<copy>");
        static const QRegularExpression end("^\\[\\d+/\\d+\\] [^\\n]*: [^\\n]*$",
                                            QRegularExpression::MultilineOption);
        for (auto it = end.globalMatch(ran.err); it.hasNext();)
            r.ends << it.next().captured(0);
        r.record = QString::fromUtf8(
            readAll(dir.filePath(folder + "/ascmhl/reelvane_outputs.jsonl")));
        expectVerifies(dir.filePath(folder), qPrintable(folder));
        return r;
    };
    const QStringList options = {"--join", "--jobs", "2"};
    const Result atOnce =
        outcome(run(QStringList{"EOS", "--copy-to", "now A", "--copy-to", "now B", "--output",
                                "out now"} +
                    options),
                "out now", "now A/EOS");
    const Ran copied = run({"EOS", "--copy-to", "first A", "--copy-to", "first B", "--quiet"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    const Result after =
        outcome(run(QStringList{"first A/EOS", "--output", "out after"} + options), "out after",
                "first A/EOS");

    EXPECT_EQ(atOnce.ran.exitCode, 0) << atOnce.ran.err.toStdString();
    EXPECT_EQ(after.ran.exitCode, 0) << after.ran.err.toStdString();
    EXPECT_EQ(atOnce.files, (QStringList{"001_Day1_C0001.mov", "002_Day1_GX010001.mov",
                                         "003_Day1_C0002.mov"}));
    EXPECT_EQ(atOnce.files, after.files);
    ASSERT_EQ(atOnce.rows.size(), 3u);
    EXPECT_EQ(atOnce.rows, after.rows);
    EXPECT_EQ(atOnce.rows[1][0], "<copy>/DCIM/GX010001.MP4; <copy>/DCIM/GX020001.MP4");
    EXPECT_EQ(atOnce.ends, after.ends);
    for (const QString& file : atOnce.files)
        EXPECT_EQ(rendermedia::videoPacketHash(dir.filePath("out now/" + file)),
                  rendermedia::videoPacketHash(dir.filePath("out after/" + file)))
            << file.toStdString();
    EXPECT_TRUE(atOnce.record.contains(dir.filePath("now A/EOS/DCIM/C0001.mp4")));
    EXPECT_FALSE(atOnce.record.contains(dir.filePath("EOS/DCIM"))) << "never the card";
    for (const char* copy : {"now A", "now B"})
        expectVerifies(dir.filePath(QString(copy) + "/EOS"), copy);
    EXPECT_TRUE(atOnce.ran.err.contains("all 5 files verified")) << atOnce.ran.err.toStdString();
}

TEST_F(CommandLineRun, TwoCardsAreNumberedAsLoadedInTurnWithTheirFolderAsReel) {
    make("cards/A001/C0001.mp4", "01:00:00:00");
    make("cards/A001/C0002.mp4", "01:10:00:00");
    make("cards/B002/C0001.mp4", "03:00:00:00");
    const Ran ran = run({"cards/A001", "cards/B002", "--output", "out", "--reel-from-folder",
                         "--copy-audio", "--quiet"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.err, "") << "--quiet leaves only errors";
    EXPECT_EQ(QDir(out()).entryList({"*.mov"}),
              (QStringList{"001_A001_C0001.mov", "001_B002_C0001.mov", "002_A001_C0002.mov"}));
    const QStringList tmcd = rendermedia::streamsTagged(out("001_B002_C0001.mov"), "tmcd");
    ASSERT_EQ(tmcd.size(), 1);
    EXPECT_EQ(rendermedia::probeValue(out("001_B002_C0001.mov"), "stream_tags=reel_name", tmcd[0]),
              "B002");
    const std::vector<QStringList> rows = reportRows(out());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][2], "B002");
    EXPECT_EQ(rows[2][3], "03:00:00:00");
    EXPECT_EQ(rows[2][7], "copied");
    EXPECT_EQ(manifestHashes(out()).size(), 4u);
}

TEST_F(CommandLineRun, ABrokenClipFailsTheRunAndIsReportedAsFailed) {
    make("A001/C0001.mp4");
    ASSERT_EQ(rendermedia::truncatedMp4(dir.filePath("A001/C0002.mp4")), "");
    const Ran ran = run({"A001", "--output", "out"});
    EXPECT_EQ(ran.exitCode, 1) << ran.err.toStdString();
    // As the window lists it: left out, unnumbered, with the reason.
    EXPECT_TRUE(ran.err.contains("C0002.mp4: FFmpeg cannot read it")) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("[1/1] C0001.mp4: verified")) << ran.err.toStdString();
    EXPECT_EQ(QDir(out()).entryList({"*.mov"}), QStringList{"001_Day1_C0001.mov"});
    const std::vector<QStringList> rows = reportRows(out());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][8], "verified");
    EXPECT_EQ(rows[1][8], "failed");
    EXPECT_TRUE(rows[1][0].endsWith("C0002.mp4")) << rows[1][0].toStdString();
    EXPECT_TRUE(rows[1][9].contains("FFmpeg cannot read it")) << "a failure says why";
    const std::map<QString, QString> hashes = manifestHashes(out());
    EXPECT_EQ(hashes.size(), 2u); // the written output and the report
    EXPECT_FALSE(hashes.count("002_Day1_C0002.mov"));

    // An FFmpeg that cannot be started fails the run (it is no wrong usage), says so, and
    // writes nothing.
    Prefs prefs;
    prefs.loadprefs();
    prefs.set(keys::FFmpeg, dir.filePath("no such ffmpeg"));
    ASSERT_TRUE(prefs.saveprefs());
    settingsBefore = readAll(Prefs::settingsFile());
    const Ran broken = run({"A001", "--output", "out without ffmpeg"});
    EXPECT_EQ(broken.exitCode, 1) << broken.err.toStdString();
    EXPECT_TRUE(broken.err.startsWith("reelvane: FFmpeg did not work")) << broken.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out without ffmpeg")));
}

TEST_F(CommandLineRun, WrongUsageAndUnansweredQuestionsStopBeforeWriting) {
    make("A001/C0001.mp4");
    make("R/C0001.mp4", "01:00:00:24");
    QDir().mkpath(out());
    struct Case {
        const char* name;
        QStringList args;
        QString firstLine; // what standard error starts with
        QString names;     // and what it names further on
    };
    const std::vector<Case> cases = {
        {"unknown option",
         {"A001", "--output", "out", "--fast"},
         "reelvane: Unknown option 'fast'.",
         "Usage: reelvane-cli [options] SOURCE... --output DIR"},
        {"no output", {"A001"}, "reelvane: --output DIR is missing", "Usage:"},
        {"missing card", {"A009", "--output", "out"}, "reelvane: no such folder or clip: ", "A009"},
        // Frame 24 of the 25 fps clip is none at 24 fps: its written label would not be the
        // camera's.
        {"rate mismatch", {"R", "--output", "out", "--rate", "24"}, "", "C0001.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = run(c.args);
        EXPECT_EQ(ran.exitCode, 2);
        EXPECT_TRUE(ran.err.startsWith(c.firstLine)) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains(c.names)) << ran.err.toStdString();
        EXPECT_TRUE(filesBelow(out()).isEmpty());
    }

    // The plan alone writes nothing.
    const Ran plan = run({"A001", "--output", "out", "--dry-run"});
    EXPECT_EQ(plan.exitCode, 0) << plan.err.toStdString();
    EXPECT_TRUE(
        plan.out.contains("C0001.mp4 -> " + QDir::toNativeSeparators(out("001_Day1_C0001.mov"))))
        << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains("start 01:00:00:00 at 25, reel Day1"));
    EXPECT_TRUE(filesBelow(out()).isEmpty());
    // A recording the camera split shows as one output with its joined part.
    make("J/C0001.mp4", "01:00:00:00");
    const QString second = make("J/C0002.mp4", "01:00:01:00");
    const Ran joined = run({"J", "--output", "out", "--dry-run", "--join"});
    EXPECT_EQ(joined.out.count(" -> "), 1) << joined.out.toStdString();
    EXPECT_TRUE(joined.out.contains("  joined: " + QDir::toNativeSeparators(second)));
    EXPECT_TRUE(filesBelow(out()).isEmpty());

    // An output already there is named and kept, until --replace.
    QFile existing(out("001_Day1_C0001.mov"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier take");
    existing.close();
    const Ran kept = run({"A001", "--output", "out"});
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_TRUE(kept.err.contains(QDir::toNativeSeparators(out("001_Day1_C0001.mov"))));
    EXPECT_EQ(readAll(out("001_Day1_C0001.mov")), "an earlier take");
    const Ran replaced = run({"A001", "--output", "out", "--replace", "--no-report"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_NE(readAll(out("001_Day1_C0001.mov")), "an earlier take");
    EXPECT_EQ(filesBelow(out()), QStringList{"001_Day1_C0001.mov"}) << "--no-report";
}

// A card rendered, a second card into the same folder, the first card finished after an
// interruption, and outputs that cannot be skipped or replaced: after each, the folder's
// checksum history verifies.
TEST_F(CommandLineRun, EveryWorkflowLeavesAFolderThatVerifies) {
    make("A001/C0001.mp4", "01:00:00:00");
    const Ran first = run({"A001", "--output", "out"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    expectVerifies(out(), "first render");

    make("B002/C0001.mp4", "02:00:00:00");
    const Ran second = run({"B002", "--output", "out", "--reel", "B002"});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(QDir(out("ascmhl")).entryList({"*.mhl"}).size(), 2);
    expectVerifies(out(), "second render");

    // The card had a second clip the first run never reached; it was killed while writing
    // it, leaving FFmpeg's half-written file, long enough ago that no run still writes it.
    make("A001/C0002.mp4", "01:10:00:00");
    const QString partial = out("002_Day1_C0002.k3Jq9a.partial.mov");
    {
        QFile file(partial);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a movie");
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
    }
#ifdef Q_OS_UNIX
    // And a temporary folder an earlier run left, unmarked and two days old: it holds
    // nothing of the user's and goes with the next run, whatever that run is asked.
    const QString leftFolder = dir.filePath("tmp/reelvane-Ab12Cd");
    ASSERT_TRUE(QDir().mkpath(leftFolder));
    const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
    const struct timeval times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(leftFolder).constData(), times), 0);
#endif
    const QByteArray firstOutput = readAll(out("001_Day1_C0001.mov"));
    const Ran stops = run({"A001", "--output", "out"});
    EXPECT_EQ(stops.exitCode, 2);
    EXPECT_TRUE(stops.err.contains("left by a run that was stopped (--replace or --skip-existing "
                                   "removes them):\n    " +
                                   QDir::toNativeSeparators(partial)))
        << stops.err.toStdString();
    EXPECT_TRUE(stops.err.contains("--skip-existing")) << stops.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(partial)) << "named, not removed, without being asked";
#ifdef Q_OS_UNIX
    EXPECT_FALSE(QFileInfo::exists(leftFolder));
    EXPECT_FALSE(stops.err.contains("temporary folder")) << stops.err.toStdString();
#endif

    const Ran resumed = run({"A001", "--output", "out", "--skip-existing"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.contains("skipped (already this render's output): " +
                                     QDir::toNativeSeparators(out("001_Day1_C0001.mov"))))
        << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.contains("[1/1] C0002.mp4: verified")) << resumed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(readAll(out("001_Day1_C0001.mov")), firstOutput);
    QStringList reports = QDir(out()).entryList({"reelvane-report_*.csv"}, QDir::Files);
    ASSERT_EQ(reports.size(), 3);
    const QString report = QString::fromUtf8(readAll(out(reports.last())));
    EXPECT_TRUE(report.contains("001_Day1_C0001.mov,Day1,01:00:00:00,01:00:01:00,25,00:00:01:00,"
                                "24-bit PCM,skipped (already this render's output),"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("002_Day1_C0002.mov,Day1,01:10:00:00")) << report.toStdString();
    expectVerifies(out(), "--skip-existing");

    // Rendered again with another offset: the outputs there are not this render's, so
    // --skip-existing keeps none of them and says why; --new-folder renders beside.
    const Ran shifted = run({"A001", "--output", "out", "--skip-existing", "--offset", "+01:00:00:00"});
    EXPECT_EQ(shifted.exitCode, 2);
    EXPECT_TRUE(shifted.err.contains(QDir::toNativeSeparators(out("001_Day1_C0001.mov")) +
                                     ": it starts at 01:00:00:00, the plan's output at "
                                     "02:00:00:00"))
        << shifted.err.toStdString();
    EXPECT_EQ(readAll(out("001_Day1_C0001.mov")), firstOutput);
    const Ran beside = run({"A001", "--output", "out", "--new-folder", "--offset", "+01:00:00:00"});
    ASSERT_EQ(beside.exitCode, 0) << beside.err.toStdString();
    EXPECT_EQ(QDir(dir.filePath("out (2)")).entryList({"*.mov"}),
              (QStringList{"001_Day1_C0001.mov", "002_Day1_C0002.mov"}));
    EXPECT_EQ(readAll(out("001_Day1_C0001.mov")), firstOutput);
    expectVerifies(dir.filePath("out (2)"), "--new-folder");

    // --replace takes recorded outputs too: the old history is kept aside whole and a new one
    // records what stays and what was written, so the folder verifies with the new timecodes.
    const Ran replace = run({"A001", "--output", "out", "--replace", "--offset", "+01:00:00:00"});
    ASSERT_EQ(replace.exitCode, 0) << replace.err.toStdString();
    const QStringList superseded = QDir(out()).entryList({"ascmhl-superseded-*"}, QDir::Dirs);
    ASSERT_EQ(superseded.size(), 1);
    EXPECT_EQ(QDir(out(superseded.front())).entryList({"*.mhl"}).size(), 3);
    EXPECT_NE(readAll(out("001_Day1_C0001.mov")), firstOutput);
    expectVerifies(out(), "--replace of recorded outputs");
    reports = QDir(out()).entryList({"reelvane-report_*.csv"}, QDir::Files);
    ASSERT_EQ(reports.size(), 4);
    EXPECT_TRUE(QString::fromUtf8(readAll(out(reports.last())))
                    .contains("001_Day1_C0001.mov,Day1,02:00:00:00"));
    // The same render again is this render's output now.
    const Ran again = run({"A001", "--output", "out", "--skip-existing", "--offset", "+01:00:00:00"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.err.count("skipped (already this render's output)"), 2) << again.err.toStdString();

    // A history is never retired over a file that no longer matches it: the render stops
    // before writing and leaves the folder as it was.
    const QString other = out(QDir(out()).entryList({"*B002*.mov"}).value(0));
    QByteArray damaged = readAll(other);
    ASSERT_FALSE(damaged.isEmpty());
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    const QByteArray current = readAll(out("001_Day1_C0001.mov"));
    const Ran blocked = run({"A001", "--output", "out", "--replace"});
    EXPECT_EQ(blocked.exitCode, 2);
    EXPECT_TRUE(blocked.err.contains("no longer match the checksum history")) << blocked.err.toStdString();
    EXPECT_EQ(readAll(out("001_Day1_C0001.mov")), current);
    EXPECT_EQ(QDir(out()).entryList({"ascmhl-superseded-*"}, QDir::Dirs).size(), 1);

    // Outputs written without a record may be replaced, and are recorded then.
    const Ran unrecorded = run({"B002", "--output", "plain", "--no-report"});
    ASSERT_EQ(unrecorded.exitCode, 0) << unrecorded.err.toStdString();
    const Ran skipUnrecorded = run({"B002", "--output", "plain", "--skip-existing"});
    EXPECT_EQ(skipUnrecorded.exitCode, 2);
    EXPECT_TRUE(skipUnrecorded.err.contains("the folder's checksum history does not name it"))
        << skipUnrecorded.err.toStdString();
    const Ran replaced = run({"B002", "--output", "plain", "--replace"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    expectVerifies(dir.filePath("plain"), "--replace");
}

// Outputs converted side by side come out as one at a time would write them: the same files
// under the same numbers, the report in plan order, the ends said in plan order, a failure
// and a finding each on their own output only.
TEST_F(CommandLineRun, OneJobOrThreeWriteTheSameOutputsNumbersAndReport) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rendermedia::chapter(dir.filePath(QString("A001/GX0%1").arg(i + 1) + "0001.MP4"),
                                       QString("01:00:0%1:00").arg(i)),
                  "");
    make("A001/C0001.mp4", "02:00:00:00");
    ASSERT_EQ(rendermedia::brokenAudioMts(dir.filePath("A001/C0002 broken sound.mts")), "");
    ASSERT_EQ(rendermedia::unreadablePictureMts(dir.filePath("A001/C0003 no picture.mts")), "");
    make("A001/C0004.mp4", "03:00:00:00");

    struct Result {
        Ran ran;
        QStringList files;
        std::vector<QStringList> rows;
        QStringList ends;
    };
    const auto render = [&](const QString& jobs) {
        Result r;
        const QString folder = "out jobs " + jobs;
        r.ran = run({"A001", "--output", folder, "--join", "--jobs", jobs, "--on-rate-mismatch",
                     "render"});
        r.files = QDir(dir.filePath(folder)).entryList({"*.mov"}, QDir::Files);
        r.rows = reportRows(dir.filePath(folder));
        static const QRegularExpression end("^\\[\\d+/\\d+\\] [^\\n]*: [^\\n]*$",
                                            QRegularExpression::MultilineOption);
        for (auto it = end.globalMatch(r.ran.err); it.hasNext();)
            r.ends << it.next().captured(0);
        expectVerifies(dir.filePath(folder), qPrintable("--jobs " + jobs));
        return r;
    };
    const Result one = render("1");
    const Result three = render("3");
    EXPECT_EQ(one.ran.exitCode, 1) << one.ran.err.toStdString();
    EXPECT_EQ(three.ran.exitCode, 1) << three.ran.err.toStdString();
    // Three at once: the third starts before the first has ended.
    EXPECT_LT(three.ran.err.indexOf("[3/5] C0003 no picture.mts -> "),
              three.ran.err.indexOf("[1/5] C0001.mp4: "))
        << three.ran.err.toStdString();
    EXPECT_EQ(three.files, one.files);
    EXPECT_TRUE(one.files.contains("005_Day1_GX010001.mov")) << one.files.join("|").toStdString();
    EXPECT_TRUE(one.files.contains("004_Day1_C0004.mov")) << one.files.join("|").toStdString();
    ASSERT_EQ(one.rows.size(), 5u);
    EXPECT_EQ(three.rows, one.rows);
    EXPECT_EQ(three.ends, one.ends);
    // Plain clip, finding, failure, plain clip, joined run: each result where it belongs.
    const QStringList results = {"verified", "written with findings", "failed", "verified",
                                 "verified"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(one.rows[i][8], results[i]) << i << ": " << one.rows[i].join(",").toStdString();
    EXPECT_EQ(one.rows[4][0].count("; "), 2) << "the joined run is one output of three parts";
    EXPECT_EQ(one.rows[4][6], "00:00:03:00");
}

// A run killed outright at any moment (loading, converting, naming, recording, writing the
// report) is resumed by --skip-existing: what the killed run recorded is left as it is,
// only the rest is converted, and the folder's history verifies.
TEST_F(CommandLineRun, AKilledRunResumesConvertingOnlyWhatIsMissing) {
    for (const char* clip : {"A001/C0001.mp4", "A001/C0002.mp4", "A001/C0003.mp4"})
        make(clip, "01:00:00:00");
    const QStringList names = {"001_Day1_C0001.mov", "002_Day1_C0002.mov", "003_Day1_C0003.mov"};
    struct Moment {
        const char* what;
        std::function<bool(const QString& folder)> reached;
    };
    const auto recorded = [](const QString& folder) {
        return static_cast<int>(readOutputRecords(folder).outputs.size());
    };
    const std::vector<Moment> moments = {
        {"while loading", [](const QString&) { return true; }},
        {"while converting",
         [](const QString& folder) { return !QDir(folder).entryList({"*.partial.*"}).isEmpty(); }},
        {"once an output took its name",
         [](const QString& folder) { return QDir(folder).entryList({"*.mov"}).size() > 0; }},
        {"once one output was recorded", [&](const QString& f) { return recorded(f) >= 1; }},
        {"once two outputs were recorded", [&](const QString& f) { return recorded(f) >= 2; }},
        {"while writing the report and checksums",
         [&](const QString& f) { return recorded(f) >= 3; }},
    };
    for (std::size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE(moments[m].what);
        const QString folder = dir.filePath(QString("out%1").arg(m));
        QProcess killed;
        killed.setProcessEnvironment(environment());
        killed.setWorkingDirectory(dir.path());
        killed.start(REELVANE_PROGRAM, {"A001", "--output", folder, "--jobs", "2"});
        ASSERT_TRUE(killed.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (!moments[m].reached(folder) && killed.state() == QProcess::Running &&
               clock.elapsed() < 60000)
            QThread::msleep(2);
        killed.kill(); // SIGKILL: nothing of the run's own ending runs
        killed.waitForFinished(10000);
        QThread::msleep(200); // its FFmpeg goes with it

        const OutputRecords before = readOutputRecords(folder);
        const Ran resumed = run({"A001", "--output", folder, "--skip-existing", "--jobs", "2"});
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        // FFmpeg's file of the killed run is too fresh to be told from another live run's:
        // it is named and left alone.
        QStringList finished = QDir(folder).entryList({"*.mov"});
        for (const QString& partial : QDir(folder).entryList({"*.partial.mov"})) {
            finished.removeAll(partial);
            EXPECT_TRUE(resumed.err.contains(QDir::toNativeSeparators(QDir(folder).filePath(partial))))
                << resumed.err.toStdString();
        }
        EXPECT_EQ(finished, names);
        // Exactly what the killed run recorded is left; everything else is converted.
        for (const QString& name : names) {
            const bool wasRecorded = before.outputs.count(name) > 0;
            EXPECT_EQ(resumed.err.contains("skipped (already this render's output): " +
                                           QDir::toNativeSeparators(QDir(folder).filePath(name))),
                      wasRecorded)
                << name.toStdString() << "\n" << resumed.err.toStdString();
        }
        EXPECT_EQ(readOutputRecords(folder).outputs.size(), 3u);
        expectVerifies(folder, moments[m].what);
    }
}

// Two runs with --replace and other offsets into one rendered folder at once: neither
// replaces a file the other put in place or recorded after it started; a conversion that lost
// its name is kept aside and reported as failed, and every file's report row is the one of
// the run that wrote it.
TEST_F(CommandLineRun, TwoReplacingRunsAtOnceNeverTakeEachOthersFiles) {
    for (const char* clip : {"A001/C0001.mp4", "A001/C0002.mp4"})
        make(clip, "01:00:00:00");
    ASSERT_EQ(run({"A001", "--output", "out"}).exitCode, 0);
    const QStringList names = {"001_Day1_C0001.mov", "002_Day1_C0002.mov"};
    QProcess x, y;
    for (auto [process, offset] :
         {std::pair<QProcess*, QString>{&x, "+01:00:00:00"}, {&y, "+02:00:00:00"}}) {
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(dir.path());
        process->start(REELVANE_PROGRAM, {"A001", "--output", "out", "--replace", "--offset", offset});
    }
    ASSERT_TRUE(x.waitForFinished(120000));
    ASSERT_TRUE(y.waitForFinished(120000));
    const QString xErr = QString::fromUtf8(x.readAllStandardError());
    const QString yErr = QString::fromUtf8(y.readAllStandardError());
    EXPECT_EQ(x.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(y.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(x.exitCode() == 0 || x.exitCode() == 1) << xErr.toStdString();
    EXPECT_TRUE(y.exitCode() == 0 || y.exitCode() == 1) << yErr.toStdString();

    // Each file holds the start its writer's report gives it, and no report calls a file it
    // did not write verified.
    // Oldest first: runs ending within one second name their reports "…_hhmmss.csv",
    // "…_hhmmss-2.csv", which sort by name the other way round.
    QStringList reports = QDir(out()).entryList({"reelvane-report_*.csv"}, QDir::Files,
                                                QDir::Time | QDir::Reversed);
    std::map<QString, QStringList> verifiedStarts;
    for (const QString& report : reports) {
        const QStringList lines = QString::fromUtf8(readAll(out(report))).split("\r\n");
        for (const QString& line : lines) {
            const QStringList fields = line.split(',');
            // source, output, reel, start, end, rate, duration, audio, result, reason
            if (fields.size() > 8 && fields[8].startsWith("verified"))
                verifiedStarts[fields[1]] << fields[3];
        }
    }
    for (const QString& name : names) {
        const QString tmcd = rendermedia::streamsTagged(out(name), "tmcd").value(0);
        const QString start = rendermedia::probeValue(out(name), "stream_tags=timecode", tmcd);
        const QStringList claims = verifiedStarts[name];
        ASSERT_FALSE(claims.isEmpty()) << name.toStdString();
        EXPECT_EQ(claims.last(), start) << name.toStdString() << "\n"
                                        << xErr.toStdString() << yErr.toStdString();
    }
    const QStringList asides = QDir(out()).entryList({"*.conflict-*.mov"});
    QSet<QString> named; // every conversion kept aside is named by its run
    static const QRegularExpression aside(R"(([^/\s]+\.conflict-\d+\.mov))");
    for (const QString& text : {xErr, yErr})
        for (auto it = aside.globalMatch(text); it.hasNext();)
            named.insert(it.next().captured(1));
    EXPECT_EQ(QSet<QString>(asides.begin(), asides.end()), named);
    expectVerifies(out(), "two replacing runs at once");
}

// The files of a folder's history, by name, with their bytes.
std::map<QString, QByteArray> historyFiles(const QString& folder) {
    std::map<QString, QByteArray> files;
    const QDir history(QDir(folder).filePath("ascmhl"));
    for (const QString& name : history.entryList(QDir::Files | QDir::Hidden))
        files[name] = readAll(history.filePath(name));
    return files;
}

// An output disk that fills up, at several points of a second render: either the render fits
// and verifies, or it says the disk is full, exits 1 and leaves the history as it was, byte
// for byte. Needs a small file system of its own (root may mount one; skipped otherwise).
TEST_F(CommandLineRun, AFullOutputDiskLeavesTheHistoryAsItWasAndSaysSo) {
    make("A001/C0001.mp4", "01:00:00:00");
    make("B002/C0001.mp4", "02:00:00:00");
    const QString disk = dir.filePath("disk");
    QDir().mkpath(disk);
    for (const qint64 kib : {0, 16, 120, 180, 200, 215, 230, 250, 2048}) {
        const qint64 slack = kib * 1024;
        SCOPED_TRACE(slack);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", disk}) != 0)
            GTEST_SKIP() << "no small file system could be mounted here";
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute("umount", {path}); }
        } unmount{disk};
        const QString folder = QDir(disk).filePath("out");
        ASSERT_EQ(run({"A001", "--output", folder}).exitCode, 0);
        const std::map<QString, QByteArray> before = historyFiles(folder);
        ASSERT_FALSE(before.empty());
        // Fill the disk, then give back `slack` bytes.
        {
            QFile filler(QDir(disk).filePath("filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) {
            }
            filler.close();
            ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - slack)));
        }
        const Ran second = run({"B002", "--output", folder, "--reel", "B002"});
        ASSERT_FALSE(second.crashed) << second.err.toStdString();
        if (second.exitCode == 0) {
            expectVerifies(folder, "a render that fitted");
            continue;
        }
        EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();
        EXPECT_TRUE(second.err.contains("no space left on the output disk"))
            << second.err.toStdString();
        // A conversion the disk cut short is no output, not one "with findings".
        if (second.err.contains("C0001.mp4: failed"))
            EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("001_B002_C0001.mov")));
        else
            EXPECT_TRUE(second.err.contains("C0001.mp4: verified")) << second.err.toStdString();
        // Every manifest as it was. Where the report still fitted, a generation recording it
        // may follow; where nothing more fitted, the chain is as it was too.
        const std::map<QString, QByteArray> after = historyFiles(folder);
        for (const auto& [name, bytes] : before) {
            if (name == "reelvane_outputs.jsonl")
                continue; // at most a line of the record of outputs was added
            if (name == "ascmhl_chain.xml" && after.size() > before.size())
                continue;
            EXPECT_EQ(after.count(name) ? after.at(name) : QByteArray(), bytes) << name.toStdString();
        }
        QFile::remove(QDir(disk).filePath("filler"));
        expectVerifies(folder, "after the disk was full");
    }
}

// Two runs into one folder at once: each adds a generation of its own, numbered in turn.
TEST_F(CommandLineRun, TwoRunsIntoOneFolderAtOnceBothVerify) {
    make("A001/C0001.mp4", "01:00:00:00");
    make("B002/C0001.mp4", "02:00:00:00");
    QProcess a, b;
    for (auto [process, card] : {std::pair<QProcess*, QString>{&a, "A001"}, {&b, "B002"}}) {
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(dir.path());
        process->start(REELVANE_PROGRAM, {card, "--output", "out", "--reel", card});
    }
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    QStringList manifests = QDir(out("ascmhl")).entryList({"*.mhl"});
    ASSERT_EQ(manifests.size(), 2);
    EXPECT_TRUE(manifests[0].startsWith("0001_") && manifests[1].startsWith("0002_"))
        << manifests.join(' ').toStdString();
    expectVerifies(out(), "two runs at once");
}

// An output whose name an XML document cannot hold is written, but is a finding: the
// manifest never names it altered.
TEST_F(CommandLineRun, AnOutputNameWithAControlCharacterIsAFinding) {
    make("A001/C0001.mp4");
    make(QString("A001/C") + QChar(1) + "bell.mp4");
    const Ran ran = run({"A001", "--output", "out"});
    EXPECT_EQ(ran.exitCode, 1) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("written with findings (its name holds control characters"))
        << ran.err.toStdString();
    const std::map<QString, QString> hashes = manifestHashes(out());
    EXPECT_EQ(hashes.size(), 2u); // the other output and the report
    for (const auto& [path, hash] : hashes)
        EXPECT_TRUE(path.endsWith("_C0001.mov") || path.endsWith(".csv")) << path.toStdString();
    // The reference tool cannot take such a name at all (it stops on it), so the folder is
    // checked here only by the program's own reading.
    const MhlCheck check = verifyMhlHistory(out());
    EXPECT_TRUE(check.ok()) << check.error.toStdString();
}

#ifdef Q_OS_UNIX
// A dry run runs the run's checks and ends as the run would; only the plan is on standard
// output.
TEST_F(CommandLineRun, ADryRunEndsAsTheRunWouldAndPrintsOnlyThePlan) {
    make("A001/C0001.mp4");
    make("R/C0001.mp4", "01:00:00:24");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        QString says; // on standard error
    };
    const std::vector<Case> cases = {
        {"rate mismatch", {"R", "--output", "out", "--rate", "24"}, 2, "C0001.mp4"},
        {"output on the card", {"A001", "--output", "A001/out"}, 2, "inside the source folder"},
        {"clean", {"A001", "--output", "out"}, 0, "loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool dry : {true, false}) {
            if (!dry && c.exitCode == 0)
                continue; // a real run would write
            const Ran ran = run(c.args + (dry ? QStringList{"--dry-run"} : QStringList{}));
            EXPECT_EQ(ran.exitCode, c.exitCode) << dry << ran.err.toStdString();
            EXPECT_TRUE(ran.err.contains(c.says)) << ran.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("A001/out")));
            EXPECT_TRUE(filesBelow(out()).isEmpty());
            for (const QString& l : ran.out.split('\n', Qt::SkipEmptyParts))
                EXPECT_TRUE(l.contains(" -> ") || l.startsWith("  ")) << l.toStdString();
        }
    }

    // An output folder that cannot be made stops before anything is written, as usage does.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Ran blocked = run({"A001", "--output", "file/out"});
    EXPECT_EQ(blocked.exitCode, 2) << blocked.err.toStdString();
    EXPECT_TRUE(blocked.out.isEmpty()) << blocked.out.toStdString();
    // Its dry run prints the plan and ends as the run does, with the reason.
    const Ran blockedPlan = run({"A001", "--output", "file/out", "--dry-run"});
    EXPECT_EQ(blockedPlan.exitCode, 2) << blockedPlan.err.toStdString();
    EXPECT_TRUE(blockedPlan.err.contains("cannot be made: ")) << blockedPlan.err.toStdString();

    // The outputs of a run are never loaded as clips of the card they were rendered from
    // (here: rendered beside it, then moved onto it).
    const Ran first = run({"A001", "--output", "out", "--no-report"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.isEmpty()) << "nothing but what was asked: " << first.out.toStdString();
    ASSERT_TRUE(QFile::rename(out("001_Day1_C0001.mov"), dir.filePath("A001/rendered.mov")));
    const Ran again = run({"A001", "--output", "out2", "--dry-run"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.count(" -> "), 1) << again.out.toStdString();
    EXPECT_TRUE(again.err.contains("1 clip (1 left out: outputs of this program)"))
        << again.err.toStdString();
}

#ifdef Q_OS_LINUX
// Bytes that are not UTF-8 would turn into U+FFFD and name another folder.
TEST_F(CommandLineRun, AnOutputNameOfBytesQtCannotHoldStopsBeforeWriting) {
    make("A001/C0001.mp4");
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(dir.path());
    // Passed through a shell's printf: QProcess itself can only pass text.
    process.start(
        "/bin/sh",
        {"-c", QString("\"%1\" A001 --output \"$(printf 'out\\377')\"").arg(REELVANE_PROGRAM)});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2) << process.readAllStandardError().toStdString();
    // Only the card and the run's own temporary folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"A001", "tmp"}));
}
#endif

// The window's program answers its texts without a display, and a call meant for the command
// line is pointed there instead of opening a window or writing anything.
TEST_F(CommandLineRun, TheWindowProgramPrintsItsTextsWithoutADisplay) {
    make("A001/C0001.mp4");
    struct Case {
        const char* name;
        QString program;
        QStringList args;
        int exitCode;
        QString out; // what standard output starts with
        QString err; // what standard error starts with
    };
    const QString window = REELVANE_WINDOW_PROGRAM;
    const std::vector<Case> cases = {
        {"window help", window, {"--help"}, 0, "Usage: reelvane [FOLDER|CLIP]...", ""},
        {"window version", window, {"--version"}, 0, "reelvane " REELVANE_VERSION "\n", ""},
        {"command line help", REELVANE_PROGRAM, {"-h"}, 0, "Usage: reelvane-cli [options]", ""},
        {"command line version",
         REELVANE_PROGRAM,
         {"--version"},
         0,
         "reelvane-cli " REELVANE_VERSION "\n",
         ""},
        {"a command-line run",
         window,
         {"A001", "--output", "out"},
         2,
         "",
         "reelvane: reelvane opens the window; to run without one, give the same options to "
         "reelvane-cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = run(c.args, 30000, c.program);
        EXPECT_FALSE(ran.crashed);
        EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err.toStdString();
        // An empty expectation means that stream is empty.
        EXPECT_EQ(c.out.isEmpty() ? ran.out : ran.out.left(c.out.size()), c.out);
        EXPECT_EQ(c.err.isEmpty() ? ran.err : ran.err.left(c.err.size()), c.err);
    }
    EXPECT_FALSE(QFileInfo::exists(out()));
}

TEST_F(CommandLineRun, CtrlCEndsTheConversionRemovesThePartialFileAndExits130) {
    media::ClipSpec minute;
    minute.seconds = 60;
    minute.audio = false;
    ASSERT_EQ(media::makeClip(dir.filePath("long/L.mp4"), minute), "");
    Prefs prefs;
    prefs.loadprefs();
    prefs.set(keys::FFmpeg, rendermedia::slowFfmpeg(dir.path()));
    ASSERT_TRUE(prefs.saveprefs());
    settingsBefore = readAll(Prefs::settingsFile());

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(dir.path());
    process.start(REELVANE_PROGRAM, {"long", "--output", "out"});
    QString err;
    ASSERT_TRUE(rendermedia::waitUntil(
        [&] {
            err += QString::fromUtf8(process.readAllStandardError());
            return err.contains("[1/1] L.mp4 -> ") || process.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(process.state(), QProcess::Running) << err.toStdString();
    // Let FFmpeg start writing.
    rendermedia::waitUntil([&] { return !filesBelow(out()).isEmpty(); }, 10000);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << (err + process.readAllStandardError()).toStdString();
    EXPECT_TRUE(filesBelow(out()).isEmpty()) << filesBelow(out()).join("|").toStdString();
    EXPECT_TRUE(processesNaming(dir.path()).isEmpty()) << "FFmpeg was ended too";
}
#endif

} // namespace
