// The window and the command line over one card with the same stored settings: the same
// outputs, names, start timecodes and reels, and a table, a dry run, a file and a report that
// all say the same start.
#include "app/mywindow.h"
#include "plan/cardplan.h"
#include "rendermedia.h"
#include "settings/keys.h"
#include "settings/prefs.h"
#include "support/media.h"
#include "support/tempenv.h"
#include "timecode/framerate.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using rendermedia::readAll;
using rendermedia::reportRows;

using rendermedia::probeValue;

// What an editor's tools read of one written movie.
struct Written {
    QString start; // the timecode track's first label
    QString reel;
    QString timecodeRate; // of the timecode track, as a rate code
    qint64 frames = 0;    // of the picture
    double pictureRate = 0;
    QString audio; // codec of the first sound track, "" without one

    bool operator==(const Written& o) const {
        return start == o.start && reel == o.reel && timecodeRate == o.timecodeRate &&
               frames == o.frames && audio == o.audio;
    }
};

double fraction(const QString& text) {
    const QStringList parts = text.split('/');
    return parts.size() == 2 && parts[1].toDouble() != 0 ? parts[0].toDouble() / parts[1].toDouble()
                                                         : text.toDouble();
}

Written read(const QString& path) {
    Written w;
    const QStringList tmcd = rendermedia::streamsTagged(path, "tmcd");
    if (!tmcd.isEmpty()) {
        w.start = probeValue(path, "stream_tags=timecode", tmcd[0]);
        w.reel = probeValue(path, "stream_tags=reel_name", tmcd[0]);
        const QString rate = probeValue(path, "stream=avg_frame_rate", tmcd[0]);
        w.timecodeRate = rateCode(fraction(rate)) + (w.start.contains(';') ? "d" : "");
    }
    w.frames = probeValue(path, "stream=nb_frames", "v:0").toLongLong();
    w.pictureRate = fraction(probeValue(path, "stream=avg_frame_rate", "v:0"));
    w.audio = probeValue(path, "stream=codec_name", "a:0");
    return w;
}

class TwoShells : public ::testing::Test {
protected:
    TempDataHome home;
    QTemporaryDir dir;

    void SetUp() override {
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(dir.isValid());
        // The card: a recording split in two, a file FFmpeg cannot read, a 50 fps clip in a
        // 25 fps project, and a clip without timecode.
        media::ClipSpec shape;
        shape.timecode = "01:00:00:00";
        ASSERT_EQ(media::makeClip(dir.filePath("A001/C0001.mp4"), shape), "");
        shape.timecode = "01:00:01:00";
        ASSERT_EQ(media::makeClip(dir.filePath("A001/C0002.mp4"), shape), "");
        ASSERT_EQ(rendermedia::truncatedMp4(dir.filePath("A001/C0003.mp4")), "");
        media::ClipSpec fifty;
        fifty.rate = "50";
        fifty.timecode = "02:00:00:45";
        ASSERT_EQ(media::makeClip(dir.filePath("A001/C0004.mp4"), fifty), "");
        media::ClipSpec none;
        ASSERT_EQ(media::makeClip(dir.filePath("A001/C0005.mp4"), none), "");

        // The stored settings, with a value of the user's the program does not know.
        Prefs prefs;
        prefs.loadprefs();
        prefs.set(keys::FFmpeg, media::ffmpeg());
        prefs.set(keys::FFprobe, media::ffprobe());
        prefs.set(keys::colorsystem, "25");
        prefs.setBool(keys::timeForTC, false);
        prefs.setBool(keys::spanGoPro, true);
        prefs.set(keys::nameprefix, "Show");
        prefs.set(keys::reelname, "Day1");
        prefs.set(keys::TCoffset, "00:00:01:00");
        prefs.set(keys::TCoffsetDirection, 1);
        prefs.data()["notes"] = nlohmann::ordered_json::parse(R"({"a": {"b": {"c": {"d": [1]}}}})");
        ASSERT_TRUE(prefs.saveprefs());
    }

    struct Ran {
        int exitCode = -1;
        QString out;
        QString err;
    };

    Ran cli(const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.path());
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(REELVANE_PROGRAM, args);
        Ran ran;
        if (!process.waitForFinished(120000))
            process.kill();
        process.waitForFinished();
        ran.exitCode = process.exitCode();
        ran.out = QString::fromUtf8(process.readAllStandardOutput());
        ran.err = QString::fromUtf8(process.readAllStandardError());
        return ran;
    }
};

TEST_F(TwoShells, WriteTheSameOutputsAndSayTheSameStartEverywhere) {
    const QString card = dir.filePath("A001");
    const QString windowOut = dir.filePath("window out");
    const QString cliOut = dir.filePath("cli out");

    // The window: its table, then its render.
    std::map<QString, QString> tableStart; // new name -> the table's timecode cell in use
    {
        Mywindow w;
        w.dialogs().ask = [](QWidget*, const QString&, const QString&, bool) { return true; };
        w.dialogs().inform = [](QWidget*, const QString&, const QString& text) {
            ADD_FAILURE() << text.toStdString();
        };
        w.dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) {
            return windowOut;
        };
        w.getfiles({card}, {".mp4"});
        QEventLoop loop;
        QObject::connect(&w, &Mywindow::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (w.isLoading())
            loop.exec();
        const auto* table = w.findChild<QTableWidget*>("tableWidget");
        ASSERT_NE(table, nullptr);
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->checkState() == Qt::Checked)
                tableStart[table->item(row, 5)->text()] = table->item(row, 1)->text();
        w.render_the_stuff();
        ASSERT_TRUE(rendermedia::waitUntil([&] { return !w.isRendering(); }, 120000));
        w.close();
    }
    EXPECT_EQ(tableStart.size(), 3u);

    // The command line: its plan, then its run.
    const QStringList args{"A001", "--on-rate-mismatch", "render", "--output"};
    const Ran plan = cli(args + QStringList{cliOut, "--dry-run"});
    EXPECT_EQ(plan.exitCode, 1) << "a clip is not rendered: " << plan.err.toStdString();
    std::map<QString, QString> dryStart; // new name -> "start" of the dry run
    static const QRegularExpression block(" -> (.+)\\n  start (\\S+) at ");
    for (auto it = block.globalMatch(plan.out); it.hasNext();) {
        const auto m = it.next();
        dryStart[QFileInfo(m.captured(1)).fileName()] = m.captured(2);
    }
    EXPECT_TRUE(plan.out.contains("C0003.mp4 -> not rendered: FFmpeg cannot read it"))
        << plan.out.toStdString();
    const Ran ran = cli(args + QStringList{cliOut});
    EXPECT_EQ(ran.exitCode, 1) << ran.err.toStdString();

    // The same files, by name.
    const QStringList movies = QDir(windowOut).entryList({"*.mov"});
    EXPECT_EQ(movies, QStringList({"Show_001_Day1_C0001.mov", "Show_002_Day1_C0004.mov",
                                   "Show_003_Day1_C0005.mov"}));
    EXPECT_EQ(QDir(cliOut).entryList({"*.mov"}), movies);

    // The same starts everywhere: the table's cell in use, the dry run, both files.
    const std::map<QString, QString> expected = {{"Show_001_Day1_C0001.mov", "01:00:01:00"},
                                                 {"Show_002_Day1_C0004.mov", "02:00:01:22"},
                                                 {"Show_003_Day1_C0005.mov", "00:00:01:00"}};
    for (const QString& movie : movies) {
        SCOPED_TRACE(movie.toStdString());
        const Written fromWindow = read(QDir(windowOut).filePath(movie));
        const Written fromCli = read(QDir(cliOut).filePath(movie));
        EXPECT_EQ(fromWindow.start, expected.at(movie));
        EXPECT_EQ(fromCli.start, expected.at(movie));
        EXPECT_EQ(tableStart[movie], expected.at(movie));
        EXPECT_EQ(dryStart[movie], expected.at(movie));
        EXPECT_EQ(fromWindow.reel, "Day1");
        EXPECT_TRUE(fromWindow == fromCli);
    }
    // The joined pair is one movie of both parts' frames.
    EXPECT_EQ(read(QDir(cliOut).filePath("Show_001_Day1_C0001.mov")).frames, 50);

    // Both reports: the unreadable clip is a failure with its reason, and every written row
    // says what the file holds.
    for (const QString& folder : {windowOut, cliOut}) {
        SCOPED_TRACE(folder.toStdString());
        const std::vector<QStringList> rows = reportRows(folder);
        ASSERT_EQ(rows.size(), 4u);
        int failed = 0;
        QStringList sound; // the run's sound setting, as each row says it
        for (const QStringList& row : rows) {
            ASSERT_GE(row.size(), 10);
            sound << row[7];
            if (row[8] == "failed") {
                ++failed;
                EXPECT_TRUE(row[0].endsWith("C0003.mp4"));
                EXPECT_TRUE(row[9].contains("FFmpeg cannot read it"));
                continue;
            }
            const Written file = read(QDir(folder).filePath(row[1]));
            EXPECT_EQ(row[2], file.reel);
            EXPECT_EQ(row[3], file.start);
            EXPECT_EQ(row[5], file.timecodeRate);
            // Duration and end: the picture's frames, counted at the timecode's rate.
            const qint64 frames =
                std::llround(file.frames * rateValue(file.timecodeRate).value() / file.pictureRate);
            EXPECT_EQ(row[6], Timecode::fromFrames(file.timecodeRate, frames).toString());
            EXPECT_EQ(row[4], (Timecode(file.timecodeRate, file.start) + frames).toString());
            EXPECT_EQ(row[7], file.audio == "pcm_s24le" ? "24-bit PCM" : "copied");
        }
        EXPECT_EQ(failed, 1);
        sound.removeDuplicates();
        EXPECT_EQ(sound.size(), 1) << sound.join(", ").toStdString();
    }

    // The user's settings, the unknown ones too, after the window closed and the command
    // line ran.
    Prefs after;
    after.loadprefsReadOnly();
    EXPECT_EQ(after.data().at("notes"),
              nlohmann::ordered_json::parse(R"({"a": {"b": {"c": {"d": [1]}}}})"));
    EXPECT_EQ(after.str(keys::nameprefix), "Show");
    EXPECT_EQ(after.str(keys::TCoffset), "00:00:01:00");
    EXPECT_TRUE(after.on(keys::spanGoPro));
}

} // namespace
