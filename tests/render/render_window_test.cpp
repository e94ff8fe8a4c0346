// Rendering through the real window, offscreen, with clips made by ffmpeg at test time and
// every output checked with ffprobe.
#include "app/dialogs.h"
#include "app/messagedialog.h"
#include "app/mywindow.h"
#include "app/screenfit.h"
#include "app/window/summarydialog.h"
#include "plan/cardplan.h"
#include "render/mhlhistory.h"
#include "render/summary.h"
#include "rendermedia.h"
#include "settings/keys.h"
#include "settings/worksettings.h"
#include "support/media.h"
#include "support/tempenv.h"
#include "timecode/timecode.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <deque>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in for the desktop: the file URLs the program asked it to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

using rendermedia::probeValue;

// Processes whose parent is this test: the conversions the window started.
using rendermedia::childProcesses;

using rendermedia::filesBelow;

class RenderWindow : public ::testing::Test {
protected:
    TempDataHome home;
    QTemporaryDir dir;
    std::unique_ptr<Mywindow> w;
    QStringList messages;
    QString outFolder;

    void SetUp() override {
        if (media::ffmpeg().isEmpty() || media::ffprobe().isEmpty())
            GTEST_SKIP() << "no ffmpeg or ffprobe";
        ASSERT_TRUE(dir.isValid());
        outFolder = dir.filePath(QString::fromUtf8("out d'été \"x\""));
        w = std::make_unique<Mywindow>();
        w->dialogs().inform = [this](QWidget*, const QString&, const QString& text) {
            messages << text;
        };
        w->dialogs().ask = [](QWidget*, const QString&, const QString&, bool) { return false; };
        w->dialogs().choose = [](QWidget*, const QString&, const QString&, const QStringList&,
                                 int) { return -1; };
        w->dialogs().pickFolder = [this](QWidget*, const QString& title, const QString&) {
            EXPECT_EQ(title, "Select an Output folder.");
            return outFolder;
        };
        w->preferences().set(keys::FFmpeg, media::ffmpeg());
        w->preferences().set(keys::FFprobe, media::ffprobe());
        w->preferences().set(keys::colorsystem, "0");
        w->preferences().setBool(keys::sourceSub, true);
        w->preferences().setBool(keys::timeForTC, false);
        w->preferences().setBool(keys::retainSub, false);
        w->preferences().setBool(keys::spanGoPro, false);
        w->preferences().setBool(keys::forceSound, true);
        w->preferences().set(keys::reelname, "Reel A");
        w->preferences().set(keys::TCoffset, "00:00:00:00");
        w->preferences().set(keys::TCoffsetDirection, 0);
        // The folder listings below are of outputs alone; the record has a test of its own.
        w->findChild<QAction*>("actionWrite_report_and_checksums")->setChecked(false);
    }

    // Renders convert one output at a time, so later clips wait behind a long one.
    void oneOutputAtATime() { w->workSettings().setNumber(workkeys::jobs, 1); }

    void TearDown() override {
        if (w && w->isRendering()) {
            w->dialogs().ask = [](QWidget*, const QString&, const QString&, bool) { return true; };
            w->close();
        }
    }

    QString make(const QString& relative, const media::ClipSpec& shape = {}) {
        const QString path = dir.filePath(relative);
        const QString error = media::makeClip(path, shape);
        EXPECT_EQ(error, "") << relative.toStdString();
        return path;
    }

    bool load(const QString& folder) {
        w->getfiles({folder}, {".mp4", ".mts"});
        if (w->isLoading()) {
            QEventLoop loop;
            QObject::connect(w.get(), &Mywindow::loadFinished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return !w->isLoading() && !w->clips().empty();
    }

    bool renderAll(int ms = 120000) {
        w->render_the_stuff();
        return rendermedia::waitUntil([&] { return !w->isRendering(); }, ms);
    }

    // Starts rendering a one-minute clip in `folder` with an FFmpeg that works in real time,
    // and returns the conversion's process once it runs alone; empty when it did not start.
    QList<qint64> startMinuteLongRender(const QString& folder) {
        media::ClipSpec minute;
        minute.seconds = 60;
        minute.audio = false;
        make(folder + "/a minute.mp4", minute);
        if (!load(dir.filePath(folder)))
            return {};
        w->preferences().set(keys::FFmpeg, rendermedia::slowFfmpeg(dir.path()));
        w->show();
        w->render_the_stuff();
        if (!rendermedia::waitUntil([&] { return status().contains("time="); }, 20000))
            return {};
        // The source's FFprobe runs beside FFmpeg for a moment; then FFmpeg runs alone.
        rendermedia::waitUntil([] { return childProcesses().size() == 1; }, 10000);
        return childProcesses();
    }

    QTableWidget* table() const { return w->findChild<QTableWidget*>("tableWidget"); }
    QString status() const { return w->findChild<QLabel*>("info")->text(); }
    const RenderSummary& summary() const { return w->lastRenderSummary(); }
    QString out(const QString& name) const { return QDir(outFolder).filePath(name); }

    void expectRewrap(const QString& source, const QString& output, const QString& timecode,
                      const QString& reel, const QString& audio) {
        SCOPED_TRACE(output.toStdString());
        ASSERT_TRUE(QFileInfo(output).isFile());
        EXPECT_EQ(rendermedia::videoPacketHash(output), rendermedia::videoPacketHash(source));
        // One timecode track, the one written: never the source's own beside it.
        const QStringList tmcd = rendermedia::streamsTagged(output, "tmcd");
        ASSERT_EQ(tmcd.size(), 1);
        EXPECT_EQ(probeValue(output, "stream_tags=timecode", tmcd[0]), timecode);
        EXPECT_EQ(probeValue(output, "stream_tags=reel_name", tmcd[0]), reel);
        EXPECT_EQ(probeValue(output, "stream=codec_name", "a:0"), audio);
    }
};

TEST_F(RenderWindow, ClipsOfEveryKindGetTheirTimecodeReelAndAudio) {
    const QString in = QString::fromUtf8("in 'quoted' Ünï");
    media::ClipSpec drop;
    drop.rate = "30000/1001";
    drop.timecode = "01:00:00;00";
    media::ClipSpec at25;
    at25.timecode = "10:00:00:00";
    const QString a = make(in + "/a drop.mp4", drop);
    const QString b = make(in + "/b 25.mp4", at25);
    const QString c = make(in + "/c none.mts");
    w->preferences().set(keys::TCoffset, "00:00:10:00");
    w->preferences().set(keys::TCoffsetDirection, 1);
    ASSERT_TRUE(load(dir.filePath(in)));
    ASSERT_EQ(table()->rowCount(), 3);

    ASSERT_TRUE(renderAll());
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(summary().verified, 3) << summaryText(summary()).toStdString();
    EXPECT_TRUE(summary().failed.isEmpty());
    expectRewrap(a, out("MyName_001_Reel A_a drop.mov"), "01:00:10;00", "Reel A", "pcm_s24le");
    expectRewrap(b, out("MyName_002_Reel A_b 25.mov"), "10:00:10:00", "Reel A", "pcm_s24le");
    // No timecode at 25 plus ten seconds.
    expectRewrap(c, out("MyName_003_Reel A_c none.mov"), "00:00:10:00", "Reel A", "pcm_s24le");
    EXPECT_EQ(filesBelow(outFolder).size(), 3);

    EXPECT_EQ(status(), "all done: 3 written to " + QDir::toNativeSeparators(outFolder) +
                            "; Ctrl+Shift+O opens it");
    EXPECT_TRUE(w->clips().empty());
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_TRUE(w->findChild<QPushButton*>("render")->isVisible() ||
                !w->isVisible()); // offscreen windows are never shown
    EXPECT_TRUE(w->findChild<QPushButton*>("render")->isEnabled());
    EXPECT_FALSE(w->findChild<QPushButton*>("render")->isHidden());
    EXPECT_FALSE(w->findChild<QPushButton*>("picksource")->isHidden());
    EXPECT_EQ(w->findChild<QProgressBar*>("renderProgress")->value(), 1000);
    ASSERT_NE(w->findChild<QDialog*>("renderSummary"), nullptr);

    // The log holds FFmpeg's output for each clip.
    QFile log(Prefs::dataFolder() + "/last-render.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count("result: verified"), 3);
    EXPECT_TRUE(text.contains("c none.mts"));
}

TEST_F(RenderWindow, AJoinedRunBecomesOneOutputEvenWithApostrophesAndAccents) {
    const QString in = QString::fromUtf8("it's été");
    media::ClipSpec part;
    part.timecode = "01:00:00:00";
    const QString first = make(in + "/A001.MP4", part);
    part.timecode = "01:00:01:00";
    make(in + "/A002.MP4", part);
    part.timecode = "01:00:02:00";
    make(in + "/A003.MP4", part);
    w->preferences().setBool(keys::spanGoPro, true);
    w->preferences().setBool(keys::forceSound, false);
    w->preferences().set(keys::nameprefix, "");
    w->preferences().setBool(keys::namenumber, false);
    ASSERT_TRUE(load(dir.filePath(in)));
    w->displayClips();
    ASSERT_EQ(table()->rowCount(), 1);

    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().verified, 1) << summaryText(summary()).toStdString();
    const QString output = out("Reel A_A001.mov");
    EXPECT_EQ(filesBelow(outFolder), QStringList{"Reel A_A001.mov"});
    EXPECT_EQ(probeValue(output, "stream_tags=timecode", "d:0"), "01:00:00:00");
    EXPECT_EQ(probeValue(output, "stream=codec_name", "a:0"), "aac");
    EXPECT_NEAR(probeValue(output, "stream=duration", "v:0").toDouble(), 3.0, 0.041);
    EXPECT_EQ(probeValue(output, "stream=nb_frames", "v:0"), "75");
    // The list is written as UTF-8 with the apostrophe escaped.
    QFile list(w->joinListFile());
    EXPECT_TRUE(list.fileName().endsWith("/catlist-1-1.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString listed = QString::fromUtf8(list.readAll());
    EXPECT_TRUE(listed.startsWith("file '" + QString(first).replace("'", "'\\''") + "'\n"));
}

// An AVCHD recording that ran on from 00000.MTS into 00001.MTS, cut mid-GOP at a packet
// boundary, in a folder whose name FFmpeg's lists must quote: its second file is a row of
// its own that names the output it goes into and has no tick; the output holds the whole
// recording, and both rows go when it is written.
TEST_F(RenderWindow, AnAvchdRecordingCutInTwoIsOneOutputWithARowForEachFile) {
    const QString card = dir.filePath(QString::fromUtf8("it's été/PRIVATE/AVCHD/BDMV/STREAM"));
    media::ClipSpec shape;
    shape.seconds = 4;
    shape.extraArgs = QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf",
                                  "2",    "-g",      "50",      "-pix_fmt", "yuv420p"};
    const QString whole = make("whole.mts", shape);
    ASSERT_EQ(media::cutTransportStream(whole, 0.7, card + "/00000.MTS", card + "/00001.MTS"), "");
    w->preferences().set(keys::nameprefix, "");
    w->preferences().setBool(keys::namenumber, false);
    ASSERT_TRUE(load(dir.filePath(QString::fromUtf8("it's été"))));
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(table()->item(0, 0)->text(), "00000.MTS");
    EXPECT_EQ(table()->item(1, 0)->text(), "00001.MTS");
    EXPECT_FALSE(table()->item(1, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(table()->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(table()->item(1, 5)->text(), "Reel A_00000.mov");
    EXPECT_EQ(table()->item(1, 0)->toolTip(),
              "joined to 00000.MTS: its transport stream continues");

    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().verified, 1) << summaryText(summary()).toStdString();
    EXPECT_EQ(filesBelow(outFolder), QStringList{"Reel A_00000.mov"});
    EXPECT_EQ(probeValue(out("Reel A_00000.mov"), "stream=nb_frames", "v:0"), "100");
    // Packet for packet the picture of the whole recording, rewrapped alike.
    const QString rewrapped = dir.filePath("whole.mov");
    media::run(media::ffmpeg(),
               {"-v", "error", "-i", whole, "-map", "0:v", "-c", "copy", rewrapped});
    EXPECT_EQ(rendermedia::videoPacketHash(out("Reel A_00000.mov")),
              rendermedia::videoPacketHash(rewrapped));
    EXPECT_EQ(table()->rowCount(), 0);
}

TEST_F(RenderWindow, RetainedSubfoldersAreMirroredAndCreationTimeBecomesTimecode) {
    make("src/day1/a.mp4");
    make("src/day 2/b.mts");
    w->preferences().setBool(keys::retainSub, true);
    w->preferences().setBool(keys::timeForTC, true);
    w->preferences().set(keys::reelname, "");
    w->preferences().set(keys::colorsystem, "25");
    ASSERT_TRUE(load(dir.filePath("src")));
    const Cliplist clips = w->clips();
    ASSERT_EQ(clips.size(), 2u);
    const CardPlan plan = w->plan();
    const auto newname = [&](const Clipclass& clip) {
        for (const ClipRow& row : plan.rows)
            if (clips[row.index].fullpath == clip.fullpath)
                return row.newname;
        return QString();
    };

    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().verified, 2) << summaryText(summary()).toStdString();
    QStringList expected;
    for (const Clipclass& clip : clips)
        expected << QFileInfo(clip.fullpath).dir().dirName() + "/" + newname(clip);
    expected.sort();
    EXPECT_EQ(filesBelow(outFolder), expected);
    for (const Clipclass& clip : clips) {
        const QString output = out(QFileInfo(clip.fullpath).dir().dirName() + "/" + newname(clip));
        EXPECT_EQ(probeValue(output, "stream_tags=timecode", "d:0"),
                  Timecode::fromSeconds("25", clip.time).toString());
        EXPECT_EQ(probeValue(output, "stream_tags=reel_name", "d:0"), clip.creationdate);
    }
}

TEST_F(RenderWindow, FailuresAreReportedWithReasonsAndOnlyFailuresLeaveNoFile) {
    make("mixed/a good.mp4");
    ASSERT_EQ(rendermedia::truncatedMp4(dir.filePath("mixed/b cut.mp4")), "");
    ASSERT_EQ(rendermedia::lateAudioMts(dir.filePath("mixed/c late.mts")), "");
    // At the project rate, so the cut clip reaches FFmpeg (its own rate is unknown).
    w->preferences().set(keys::colorsystem, "25");
    ASSERT_TRUE(load(dir.filePath("mixed")));
    ASSERT_EQ(w->clips().size(), 3u);
    // FFmpeg could not read the cut clip at load: it is left out unless the user ticks it.
    ASSERT_EQ(table()->item(1, 5)->text(), "(FFmpeg cannot read it)");
    ASSERT_EQ(table()->item(1, 0)->checkState(), Qt::Unchecked);
    table()->item(1, 0)->setCheckState(Qt::Checked);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->clips()[1].included);

    // The bar may fill only once the last output has been checked.
    auto* bar = w->findChild<QProgressBar*>("renderProgress");
    int fullAfter = -1;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (value == 1000 && fullAfter < 0)
            fullAfter = summary().written + summary().failed.size();
    });
    ASSERT_TRUE(renderAll());
    EXPECT_EQ(fullAfter, 3);

    const RenderSummary& s = summary();
    EXPECT_EQ(s.written, 2);
    EXPECT_EQ(s.verified, 2);
    ASSERT_EQ(s.failed.size(), 1);
    EXPECT_EQ(s.failed[0].clip, "b cut.mp4");
    EXPECT_EQ(s.failed[0].reasons.join(" "), "not a video FFmpeg can read");
    EXPECT_TRUE(s.findings.empty());
    EXPECT_EQ(filesBelow(outFolder),
              QStringList({"MyName_001_Reel A_a good.mov", "MyName_003_Reel A_c late.mov"}));
    // The sound FFmpeg's own choice would miss is taken by the track list loading found.
    EXPECT_EQ(probeValue(out("MyName_003_Reel A_c late.mov"), "stream=codec_name", "a"),
              "pcm_s24le");
    auto* dialog = w->findChild<SummaryDialog*>("renderSummary");
    ASSERT_NE(dialog, nullptr);
    const QString text = dialog->text();
    EXPECT_TRUE(text.contains("b cut.mp4: not a video FFmpeg can read")) << text.toStdString();
    EXPECT_TRUE(dialog->openFolderButton()->isEnabled());
    const QString shots = qEnvironmentVariable("REELVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        dialog->grab().save(QDir(shots).filePath("render-summary.png"));
    // FFmpeg's own lines are in the log, not on the summary's first screen.
    QFile log(Prefs::dataFolder() + "/last-render.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains("moov atom not found")) << logged.toStdString();
    EXPECT_FALSE(text.contains("moov atom not found"));
    // The failed clip stays in the list and the table, ticked; the status line keeps the
    // folder, and its shortcut opens it.
    EXPECT_EQ(status(), "Render finished: 2 written to " + QDir::toNativeSeparators(outFolder) +
                            ", 1 failed (still in the list: Render tries again); Ctrl+Shift+O "
                            "opens it");
    EXPECT_FALSE(w->isRendering());
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(table()->item(0, 0)->text(), "b cut.mp4");
    EXPECT_EQ(table()->item(0, 0)->checkState(), Qt::Checked);
    // Marked by an icon and a word, not by colour alone, with why in its tooltip; a redraw
    // of the table (a changed setting) keeps the mark.
    const auto expectMarked = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(table()->item(0, 0)->icon().isNull());
        EXPECT_TRUE(table()->item(0, 5)->text().startsWith("FAILED: "))
            << table()->item(0, 5)->text().toStdString();
        EXPECT_TRUE(table()->item(0, 2)->toolTip().contains(
            "Failed in the last render: not a video FFmpeg can read"))
            << table()->item(0, 2)->toolTip().toStdString();
    };
    expectMarked("after the render");
    w->findChild<QCheckBox*>("checkBox_namenumber")->click();
    expectMarked("after a redraw");
    w->findChild<QCheckBox*>("checkBox_namenumber")->click();
    UrlCatcher opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    w->show();
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(outFolder))});

    // Render tries it again, and it alone; the old mark goes as it starts.
    QString nameWhenStarted;
    QObject::connect(bar, &QProgressBar::valueChanged, [&] {
        if (nameWhenStarted.isEmpty() && table()->rowCount() > 0)
            nameWhenStarted = table()->item(0, 5)->text();
    });
    ASSERT_TRUE(renderAll());
    EXPECT_FALSE(nameWhenStarted.startsWith("FAILED")) << nameWhenStarted.toStdString();
    expectMarked("after failing again");
    EXPECT_EQ(summary().planned, 1);
    ASSERT_EQ(summary().failed.size(), 1);
    EXPECT_EQ(summary().failed[0].clip, "b cut.mp4");
    EXPECT_EQ(table()->rowCount(), 1);

    // Its log opens in the program's own text window, the newest render in view.
    w->findChild<QAction*>("actionOpen_render_log")->trigger();
    auto* page = w->findChild<QTextBrowser*>("renderLogPage");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->toPlainText().contains("moov atom not found"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

TEST_F(RenderWindow, JoinedChaptersWithLongerSoundAndLowRateClipsAreKeptAndVerified) {
    // Three chapters whose sound runs 24 ms past the picture, as AAC ends on whole blocks.
    const QStringList tcs{"01:00:00:00", "01:00:01:00", "01:00:02:00"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rendermedia::chapter(dir.filePath(QString("keep/GX0%1").arg(i + 1) + "0001.MP4"),
                                       tcs[i]),
                  "");
    // Below 10 fps FFmpeg writes the timecode's frames with one digit.
    media::ClipSpec thermal;
    thermal.rate = "37/5";
    thermal.seconds = 2;
    make("keep/thermal 7.4.mp4", thermal);
    thermal.rate = "5";
    thermal.timecode = "10:00:00:04";
    make("keep/timelapse 5.mp4", thermal);
    w->preferences().setBool(keys::spanGoPro, true);
    w->preferences().set(keys::nameprefix, "");
    w->preferences().setBool(keys::namenumber, false);
    ASSERT_TRUE(load(dir.filePath("keep")));
    w->displayClips();
    ASSERT_EQ(table()->rowCount(), 3);

    ASSERT_TRUE(renderAll());
    EXPECT_EQ(filesBelow(outFolder), QStringList({"Reel A_GX010001.mov", "Reel A_thermal 7.4.mov",
                                                  "Reel A_timelapse 5.mov"}));
    EXPECT_EQ(summary().verified, 3) << summaryText(summary()).toStdString();
    EXPECT_TRUE(status().startsWith("all done: 3 written to ")) << status().toStdString();
    const QString joined = out("Reel A_GX010001.mov");
    EXPECT_EQ(probeValue(joined, "stream=nb_frames", "v:0"), "75");
    EXPECT_EQ(rendermedia::videoFrameSteps(joined).size(), 1u);
    EXPECT_EQ(probeValue(out("Reel A_timelapse 5.mov"), "stream_tags=timecode", "d:0"),
              "10:00:00:4");
}

TEST_F(RenderWindow, APartOfAJoinedRunGoneSinceLoadingFailsItsOutputByName) {
    const QStringList tcs{"01:00:00:00", "01:00:01:00", "01:00:02:00"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rendermedia::chapter(dir.filePath(QString("gone/GX0%1").arg(i + 1) + "0001.MP4"),
                                       tcs[i]),
                  "");
    make("gone/other.mp4");
    w->preferences().setBool(keys::spanGoPro, true);
    ASSERT_TRUE(load(dir.filePath("gone")));
    w->displayClips();
    ASSERT_EQ(table()->rowCount(), 2);
    const QString missing = dir.filePath("gone/GX020001.MP4");
    ASSERT_TRUE(QFile::remove(missing));

    ASSERT_TRUE(renderAll());
    const RenderSummary& s = summary();
    ASSERT_EQ(s.failed.size(), 1) << summaryText(s).toStdString();
    EXPECT_EQ(s.failed[0].clip, "GX010001.MP4");
    EXPECT_TRUE(s.failed[0].reasons.join(" ").contains(QDir::toNativeSeparators(missing)))
        << s.failed[0].reasons.join(" ").toStdString();
    EXPECT_EQ(s.verified, 1);
    EXPECT_EQ(filesBelow(outFolder), QStringList{"MyName_002_Reel A_other.mov"});
    EXPECT_TRUE(status().startsWith("Render finished: 1 written to ")) << status().toStdString();
    EXPECT_TRUE(status().contains(", 1 failed (still in the list")) << status().toStdString();
}

TEST_F(RenderWindow, AnFFmpegThatCannotStartFailsEachClipAndGivesTheButtonsBack) {
    make("two/a.mp4");
    make("two/b.mp4");
    ASSERT_TRUE(load(dir.filePath("two")));
    w->preferences().set(keys::FFmpeg, dir.filePath("no ffmpeg here"));
    ASSERT_TRUE(renderAll(30000));
    const RenderSummary& s = summary();
    EXPECT_EQ(s.written, 0);
    ASSERT_EQ(s.failed.size(), 2);
    for (const RenderSummary::Item& item : s.failed)
        EXPECT_TRUE(item.reasons.join(" ").contains("could not be started"))
            << item.reasons.join(" ").toStdString();
    EXPECT_FALSE(w->findChild<QPushButton*>("render")->isHidden());
    EXPECT_TRUE(w->findChild<QPushButton*>("render")->isEnabled());
    EXPECT_TRUE(!QFileInfo::exists(outFolder) || filesBelow(outFolder).isEmpty());
}

TEST_F(RenderWindow, CollidingOutputNamesStopTheRenderBeforeItStarts) {
    make("cards/A/C0001.MP4");
    make("cards/B/C0001.MP4");
    w->preferences().set(keys::nameprefix, "");
    w->preferences().set(keys::reelname, "");
    w->preferences().setBool(keys::namenumber, false);
    ASSERT_TRUE(load(dir.filePath("cards")));
    w->displayClips();
    w->render_the_stuff();
    EXPECT_FALSE(w->isRendering());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("C0001.mov"));
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(dir.filePath("cards/B/C0001.MP4"))));
    EXPECT_FALSE(QFileInfo::exists(outFolder) && !filesBelow(outFolder).isEmpty());
    EXPECT_EQ(w->clips().size(), 2u);
}

TEST_F(RenderWindow, OutputsAlreadyInTheFolderAreReplacedOnlyWhenTheUserSaysYes) {
    // Two cards whose cameras both count from C0001 render into one folder.
    make("card1/C0001.MP4");
    const QString second = make("card2/C0001.MP4", media::ClipSpec{});
    w->preferences().set(keys::nameprefix, "");
    w->preferences().set(keys::reelname, "");
    w->preferences().setBool(keys::namenumber, false);
    ASSERT_TRUE(load(dir.filePath("card1")));
    ASSERT_TRUE(renderAll());
    const QString output = out("C0001.mov");
    ASSERT_TRUE(QFileInfo(output).isFile());
    QFile marker(output);
    ASSERT_TRUE(marker.open(QIODevice::Append));
    marker.write("first card");
    marker.close();
    const qint64 size = QFileInfo(output).size();

    QStringList asked;
    int answer = 3; // Cancel
    w->dialogs().choose = [&](QWidget*, const QString&, const QString& text,
                              const QStringList& buttons, int defaultButton) {
        asked << text;
        EXPECT_EQ(buttons,
                  QStringList({"Render into a new folder", "Replace", "Skip existing", "Cancel"}));
        EXPECT_EQ(defaultButton, 0) << "the answer that leaves every file as it is";
        return answer;
    };
    ASSERT_TRUE(load(dir.filePath("card2")));
    w->render_the_stuff();
    EXPECT_FALSE(w->isRendering());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QDir::toNativeSeparators(output)));
    EXPECT_TRUE(asked[0].contains(QDir::toNativeSeparators(outFolder + " (2)")));
    EXPECT_EQ(QFileInfo(output).size(), size);
    EXPECT_EQ(w->clips().size(), 1u);
    EXPECT_EQ(filesBelow(outFolder), QStringList{"C0001.mov"});

    answer = 0; // Render into a new folder: the first card's output stays as it is
    ASSERT_TRUE(renderAll());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(summary().verified, 1);
    EXPECT_EQ(QFileInfo(output).size(), size);
    const QString beside = QDir(outFolder + " (2)").filePath("C0001.mov");
    EXPECT_EQ(rendermedia::videoPacketHash(beside), rendermedia::videoPacketHash(second));

    answer = 1; // Replace: the first card's output was written without a record
    ASSERT_TRUE(load(dir.filePath("card2")));
    ASSERT_TRUE(renderAll());
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(summary().verified, 1);
    EXPECT_NE(QFileInfo(output).size(), size);
    EXPECT_EQ(rendermedia::videoPacketHash(output), rendermedia::videoPacketHash(second));
}

TEST_F(RenderWindow, SkipLeavesThisRendersOutputsAndReplaceStartsANewHistory) {
    w->findChild<QAction*>("actionWrite_report_and_checksums")->setChecked(true);
    make("rec/a.mp4");
    make("rec/b.mp4");
    ASSERT_TRUE(load(dir.filePath("rec")));
    ASSERT_TRUE(renderAll());
    ASSERT_EQ(summary().verified, 2);
    const QString a = out("MyName_001_Reel A_a.mov");
    const QString b = out("MyName_002_Reel A_b.mov");
    const QByteArray before = rendermedia::readAll(a);
    ASSERT_FALSE(before.isEmpty());
    QFile::remove(b); // deleted by hand after it was recorded
    int answer = 2;
    w->dialogs().choose = [&](QWidget*, const QString&, const QString&, const QStringList&, int) {
        return answer;
    };

    // Skip existing: a recorded output that is gone cannot be written again under the name the
    // history sealed; nothing is rendered, and the user is told which and why.
    ASSERT_TRUE(load(dir.filePath("rec")));
    messages.clear();
    w->render_the_stuff();
    EXPECT_FALSE(w->isRendering());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(b) + ": the folder's record names "
                                     "it, and it is no longer there"))
        << messages[0].toStdString();
    EXPECT_EQ(rendermedia::readAll(a), before);

    answer = 1; // Replace: the old history is kept aside and a new one records both
    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().verified, 2);
    EXPECT_EQ(QDir(outFolder).entryList({"ascmhl-superseded-*"}, QDir::Dirs).size(), 1);
    EXPECT_TRUE(verifyMhlHistory(outFolder).ok());

    answer = 2; // Skip existing: both are this render's outputs now
    ASSERT_TRUE(load(dir.filePath("rec")));
    const QByteArray replaced = rendermedia::readAll(a);
    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().skipped, QStringList({a, b}));
    EXPECT_TRUE(summaryText(summary()).contains("2 existing outputs left as they were"))
        << summaryText(summary()).toStdString();
    EXPECT_EQ(rendermedia::readAll(a), replaced);
    EXPECT_TRUE(w->clips().empty() || w->findChild<QTableWidget*>()->rowCount() == 0)
        << "no row is left of a render that only skipped";
    QFile report(summary().reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("MyName_001_Reel A_a.mov,Reel A,00:00:00:00,"
                                          "00:00:01:00,25,00:00:01:00,24-bit PCM,skipped"));
    EXPECT_TRUE(verifyMhlHistory(outFolder).ok());
}

TEST_F(RenderWindow, NothingLoadedIsSaidAndNoFolderIsAsked) {
    bool asked = false;
    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) {
        asked = true;
        return outFolder;
    };
    w->render_the_stuff();
    EXPECT_EQ(messages, QStringList{"No clips loaded!"});
    EXPECT_FALSE(asked);
}

TEST_F(RenderWindow, VerificationIsASettingThatIsOnUnlessTurnedOff) {
    // A fresh settings file keeps its own keys; the check reads as on until turned off.
    EXPECT_FALSE(w->preferences().has(keys::verifyOutput));
    EXPECT_TRUE(Settings::fromPrefs(w->preferences()).verifyOutput);
    EXPECT_EQ(w->preferences().data().items().begin().key(), keys::version);
    auto* action = w->findChild<QAction*>("actionVerify_outputs");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isChecked());
    action->trigger();
    EXPECT_FALSE(w->preferences().on(keys::verifyOutput));

    // Unchecked, the output is kept as FFmpeg wrote it.
    ASSERT_EQ(rendermedia::lateAudioMts(dir.filePath("late/c late.mts")), "");
    ASSERT_TRUE(load(dir.filePath("late")));
    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().written, 1);
    EXPECT_EQ(summary().verified, 0);
    EXPECT_TRUE(summary().failed.isEmpty());
    EXPECT_EQ(filesBelow(outFolder).size(), 1);
}

TEST_F(RenderWindow, TheReportAndChecksumsAreWrittenBesideTheOutputsUnlessTurnedOff) {
    auto* action = w->findChild<QAction*>("actionWrite_report_and_checksums");
    ASSERT_NE(action, nullptr);
    action->setChecked(true);
    EXPECT_TRUE(w->preferences().on(keys::writeReport));
    make("rec/a.mp4");
    ASSERT_TRUE(load(dir.filePath("rec")));
    ASSERT_TRUE(renderAll());
    ASSERT_EQ(summary().verified, 1);

    const QStringList files = filesBelow(outFolder);
    // The output, the report, the history's manifest and chain, and its record of outputs.
    ASSERT_EQ(files.size(), 5) << files.join("|").toStdString();
    EXPECT_TRUE(files.contains("ascmhl/reelvane_outputs.jsonl"));
    EXPECT_TRUE(files.contains("MyName_001_Reel A_a.mov"));
    EXPECT_TRUE(files.contains("ascmhl/ascmhl_chain.xml"));
    QFile report(summary().reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(csv.contains("MyName_001_Reel A_a.mov,Reel A,00:00:00:00,00:00:01:00,25,"
                             "00:00:01:00,24-bit PCM,verified,"))
        << csv.toStdString();
    const MhlCheck check = verifyMhlHistory(outFolder);
    EXPECT_TRUE(check.ok()) << check.error.toStdString();
    EXPECT_EQ(check.filesChecked, 2); // the output and the report

    // Off, a render leaves the outputs alone in the folder.
    action->setChecked(false);
    EXPECT_FALSE(w->preferences().on(keys::writeReport));
    make("rec2/b.mp4");
    ASSERT_TRUE(load(dir.filePath("rec2")));
    ASSERT_TRUE(renderAll());
    EXPECT_EQ(filesBelow(outFolder).size(), files.size() + 1);
    EXPECT_TRUE(summary().reportPath.isEmpty());
}

TEST_F(RenderWindow, TheLogEntryOfTheHelpMenuNeedsARenderFirst) {
    auto* action = w->findChild<QAction*>("actionOpen_render_log");
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_EQ(messages, QStringList{"No render has been logged yet."});
}

TEST_F(RenderWindow, StopKeepsWhatIsLeftAndRenderFinishesIt) {
    media::ClipSpec minute;
    minute.seconds = 60;
    minute.audio = false;
    make("long/a minute.mp4", minute);
    make("long/b.mp4");
    make("long/c.mp4");
    ASSERT_TRUE(load(dir.filePath("long")));
    w->preferences().set(keys::FFmpeg, rendermedia::slowFfmpeg(dir.path()));
    oneOutputAtATime(); // the short clips wait behind the long one

    w->render_the_stuff();
    ASSERT_TRUE(w->isRendering());
    // While it runs, nothing that feeds the render can be changed.
    EXPECT_TRUE(w->findChild<QPushButton*>("render")->isHidden());
    EXPECT_FALSE(w->findChild<QWidget*>("groupBox")->isEnabled());
    EXPECT_FALSE(w->findChild<QAction*>("action_pick_source")->isEnabled());
    EXPECT_FALSE(w->findChild<QAction*>("action25")->isEnabled());
    EXPECT_FALSE(w->acceptDrops());

    auto* left = w->findChild<QLabel*>("renderTimeLeft");
    ASSERT_TRUE(rendermedia::waitUntil([&] { return left->text().contains("about "); }, 20000))
        << left->text().toStdString();
    EXPECT_TRUE(left->text().startsWith("0 of 3 done")) << left->text().toStdString();
    EXPECT_TRUE(status().startsWith("Working on a minute.mp4 time=")) << status().toStdString();
    EXPECT_EQ(w->findChild<QLabel*>("renderCount")->text(), "Clip 1 of 3");
    EXPECT_GT(w->findChild<QProgressBar*>("renderProgress")->value(), 0);
    const QString shots = qEnvironmentVariable("REELVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        w->grab().save(QDir(shots).filePath("render-in-progress.png"));

    // The source's FFprobe runs beside FFmpeg for a moment; then FFmpeg runs alone.
    ASSERT_TRUE(rendermedia::waitUntil([] { return childProcesses().size() == 1; }, 10000));
    const QList<qint64> running = childProcesses();
    ASSERT_EQ(running.size(), 1);
    w->findChild<QPushButton*>("stopRender")->click();
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !w->isRendering(); }, 30000));
    EXPECT_FALSE(rendermedia::processAlive(running[0]));
    EXPECT_TRUE(childProcesses().isEmpty());
    EXPECT_TRUE(!QFileInfo::exists(outFolder) || filesBelow(outFolder).isEmpty())
        << filesBelow(outFolder).join(",").toStdString();
    EXPECT_EQ(w->clips().size(), 3u);
    EXPECT_EQ(table()->rowCount(), 3);
    EXPECT_TRUE(summary().stopped);
    EXPECT_EQ(summary().left, 3);
    EXPECT_FALSE(w->findChild<QPushButton*>("render")->isHidden());
    EXPECT_TRUE(w->findChild<QWidget*>("groupBox")->isEnabled());

    // Render again, at full speed, and everything gets done. The stopped render's summary
    // does not stay up beside the new one's progress.
    QPointer<QDialog> stoppedSummary = w->findChild<QDialog*>("renderSummary");
    ASSERT_FALSE(stoppedSummary.isNull());
    ASSERT_TRUE(stoppedSummary->isVisible());
    EXPECT_EQ(stoppedSummary->windowTitle(), "Render stopped");
    EXPECT_TRUE(static_cast<SummaryDialog*>(stoppedSummary.data())
                    ->text()
                    .contains("Render stopped: 3 clips left to render."));
    EXPECT_EQ(status(), "Render stopped: 3 left to render");
    w->preferences().set(keys::FFmpeg, media::ffmpeg());
    w->render_the_stuff();
    ASSERT_TRUE(w->isRendering());
    EXPECT_TRUE(stoppedSummary.isNull() || !stoppedSummary->isVisible());
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !w->isRendering(); }, 120000));
    EXPECT_EQ(summary().verified, 3) << summaryText(summary()).toStdString();
    EXPECT_EQ(filesBelow(outFolder).size(), 3);
    EXPECT_TRUE(w->clips().empty());
}

TEST_F(RenderWindow, AfterAStopNewSettingsRenameOnlyWhatIsLeftAndTheTableFollowsTheQueue) {
    media::ClipSpec minute;
    minute.seconds = 60;
    minute.audio = false;
    make("mid/a.mp4");
    make("mid/b minute.mp4", minute);
    make("mid/c.mp4");
    ASSERT_TRUE(load(dir.filePath("mid")));
    w->preferences().set(keys::FFmpeg, rendermedia::slowFfmpeg(dir.path()));
    oneOutputAtATime();
    w->render_the_stuff();
    ASSERT_TRUE(rendermedia::waitUntil(
        [&] { return status().startsWith("Working on b minute.mp4 time="); }, 30000));
    // The first clip's row goes once its output is checked, which may end after the second
    // clip started converting.
    EXPECT_TRUE(rendermedia::waitUntil([&] { return table()->rowCount() == 2; }, 10000));
    w->stopRender();
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !w->isRendering(); }, 30000));
    EXPECT_EQ(filesBelow(outFolder), QStringList{"MyName_001_Reel A_a.mov"});
    EXPECT_EQ(table()->rowCount(), 2);
    // Part of the list is written: joining stays as it was until the clips are loaded again.
    auto* join = w->findChild<QCheckBox*>("checkBox_spanGoPro");
    EXPECT_FALSE(join->isEnabled());

    // A changed setting renames what is left; the written clip keeps its number and stays out
    // of the table, which lists what is still to be finished.
    w->togglepref(keys::plusoriginal);
    EXPECT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(table()->item(0, 5)->text(), "MyName_002_Reel A.mov");
    w->preferences().set(keys::FFmpeg, media::ffmpeg());
    w->render_the_stuff();
    EXPECT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(table()->item(0, 0)->text(), "b minute.mp4");
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !w->isRendering(); }, 60000));
    EXPECT_EQ(summary().verified, 2) << summaryText(summary()).toStdString();
    EXPECT_EQ(
        filesBelow(outFolder),
        QStringList({"MyName_001_Reel A_a.mov", "MyName_002_Reel A.mov", "MyName_003_Reel A.mov"}));
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_TRUE(w->clips().empty());
    EXPECT_TRUE(join->isEnabled());
}

TEST_F(RenderWindow, ClosingWhileRenderingAsksAndStopsTheConversion) {
    const QList<qint64> running = startMinuteLongRender("close");
    ASSERT_EQ(running.size(), 1);

    QStringList questions;
    w->dialogs().ask = [&](QWidget*, const QString&, const QString& text, bool) {
        questions << text;
        return false;
    };
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isRendering());
    EXPECT_TRUE(rendermedia::processAlive(running[0]));

    w->dialogs().ask = [&](QWidget*, const QString&, const QString& text, bool) {
        questions << text;
        return true;
    };
    EXPECT_TRUE(w->close());
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(rendermedia::processAlive(running[0]));
    EXPECT_TRUE(!QFileInfo::exists(outFolder) || filesBelow(outFolder).isEmpty());
    EXPECT_EQ(w->findChild<QDialog*>("renderSummary"), nullptr);
}

// Pictures of the real dialogs where the screen puts them, for a person to look at: the rate
// question, the summary, the existing outputs' question and the render log. Runs only with
// REELVANE_SCREEN_SHOTS set to a folder, on a real display (xcb), and saves
// "<tag>-<dialog>.png" there, <tag> from REELVANE_SHOT_TAG.
TEST_F(RenderWindow, ScreenShotsOfTheDialogsOnARealDisplay) {
    const QString shots = qEnvironmentVariable("REELVANE_SCREEN_SHOTS");
    if (shots.isEmpty() || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "pictures only on request, on a real display";
    const QString tag = qEnvironmentVariable("REELVANE_SHOT_TAG", "shot");
    media::ClipSpec ntsc;
    ntsc.rate = "30000/1001";
    ntsc.timecode = "01:00:00:27";
    for (int i = 1; i <= 14; ++i)
        make(QString("shots/A%1 a clip with a long name from the camera card.mp4")
                 .arg(i, 3, 10, QChar('0')),
             ntsc);
    ASSERT_EQ(rendermedia::truncatedMp4(dir.filePath("shots/Z cut.mp4")), "");
    w->preferences().set(keys::colorsystem, "25");
    ASSERT_TRUE(load(dir.filePath("shots")));
    table()->item(table()->rowCount() - 1, 0)->setCheckState(Qt::Checked); // it fails
    QCoreApplication::processEvents();
    w->show();
    QApplication::setActiveWindow(w.get());
    QTest::qWait(300);

    const auto shoot = [&](const QString& name) {
        QTest::qWait(400); // drawn
        const QString path = QDir(shots).filePath(tag + "-" + name + ".png");
        QProcess::execute("import", {"-window", "root", path});
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    };
    // Each box that opens is pictured (when a name is given) and answered, in this order.
    std::deque<std::pair<QString, int>> answers;
    bool busy = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
        if (busy || !box || answers.empty())
            return;
        busy = true;
        const auto [name, button] = answers.front();
        answers.pop_front();
        if (!name.isEmpty())
            shoot(name);
        box->buttons()[button]->click();
        busy = false;
    });
    watch.start(100);
    const Dialogs standard = Dialogs::standard();
    w->dialogs().ask = standard.ask;
    w->dialogs().choose = standard.choose;

    answers = {{"rate-question", 0}};
    ASSERT_TRUE(renderAll());
    auto* summaryDialog = w->findChild<SummaryDialog*>("renderSummary");
    ASSERT_NE(summaryDialog, nullptr);
    shoot("summary");
    summaryDialog->close();

    // The same card again: its outputs are there now.
    ASSERT_TRUE(load(dir.filePath("shots")));
    answers = {{"", 0}, {"existing-outputs", 3}}; // Cancel
    w->render_the_stuff();
    EXPECT_FALSE(w->isRendering());
    EXPECT_TRUE(answers.empty());

    w->findChild<QAction*>("actionOpen_render_log")->trigger();
    shoot("log");
    shoot("window");
}

TEST_F(RenderWindow, EscapeStopsARunningRenderAsStopDoes) {
    // Not rendering: Escape does nothing, and a field keeps it.
    w->show();
    QApplication::setActiveWindow(w.get());
    auto* prefix = w->findChild<QLineEdit*>("lineEdit_nameprefix");
    prefix->setFocus();
    QTest::keyClick(prefix, Qt::Key_Escape);
    EXPECT_FALSE(w->isRendering());

    const QList<qint64> running = startMinuteLongRender("escape");
    ASSERT_EQ(running.size(), 1);
    QApplication::setActiveWindow(w.get());
    // From wherever the focus is: here the table.
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Escape);
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !w->isRendering(); }, 30000));
    EXPECT_FALSE(rendermedia::processAlive(running[0]));
    EXPECT_TRUE(summary().stopped);
    EXPECT_EQ(summary().left, 1);
    EXPECT_EQ(status(), "Render stopped: 1 left to render");
    EXPECT_EQ(w->clips().size(), 1u);
}

TEST_F(RenderWindow, ASessionEndingTheProgramStopsTheConversionWithoutAsking) {
    const QList<qint64> running = startMinuteLongRender("signal");
    ASSERT_EQ(running.size(), 1);

    int questions = 0;
    w->dialogs().ask = [&](QWidget*, const QString&, const QString&, bool) {
        ++questions;
        return false;
    };
    QFile::remove(Prefs::settingsFile());
    w->quitOnSignal();
    EXPECT_EQ(questions, 0);
    EXPECT_FALSE(w->isRendering());
    EXPECT_FALSE(rendermedia::processAlive(running[0]));
    EXPECT_TRUE(!QFileInfo::exists(outFolder) || filesBelow(outFolder).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Prefs::settingsFile()));
}

TEST_F(RenderWindow, RealCameraClipsRewrapWithTheirPictureUntouched) {
    const QString fixtures = media::sharedFixtures();
    if (fixtures.isEmpty())
        GTEST_SKIP() << "no camera fixtures";
    const QString gopro = QDir(fixtures).filePath("gopro-hero7.mp4");
    const QString sony = QDir(fixtures).filePath("sony-a7m3-avchd.mts");
    w->preferences().set(keys::nameprefix, "");
    w->preferences().setBool(keys::namenumber, false);
    w->getfiles({gopro, sony}, {".mp4", ".mts"});
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !w->isLoading(); }, 60000));
    ASSERT_EQ(w->clips().size(), 2u);

    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().verified, 2) << summaryText(summary()).toStdString();
    const QString goOut = out("Reel A_gopro-hero7.mov");
    const QString sonyOut = out("Reel A_sony-a7m3-avchd.mov");
    expectRewrap(gopro, goOut, "11:12:47:22", "Reel A", "pcm_s24le");
    // From MTS the packets change their framing, not their pictures; the clip is field-coded,
    // so each sample of the movie holds the two fields of one frame.
    ASSERT_TRUE(QFileInfo(sonyOut).isFile());
    const QStringList fields = rendermedia::videoPacketSizes(sony).split(' ');
    QStringList frames;
    for (int i = 0; i + 1 < fields.size(); i += 2)
        frames << QString::number(fields[i].toLongLong() + fields[i + 1].toLongLong());
    EXPECT_EQ(fields.size(), 26);
    EXPECT_EQ(rendermedia::videoPacketSizes(sonyOut), frames.join(' '));
    EXPECT_EQ(probeValue(sonyOut, "stream_tags=timecode", "d:0"), "00:00:10:11"); // the camera's
    // Its recording date (22:24 at +02:00 on the camera) is the movie's creation date.
    EXPECT_EQ(probeValue(sonyOut, "format_tags=creation_time", ""), "2019-04-24T20:24:00.000000Z");
    EXPECT_EQ(probeValue(sonyOut, "stream_tags=reel_name", "d:0"), "Reel A");
    EXPECT_EQ(probeValue(sonyOut, "stream=codec_name", "a:0"), "pcm_s24le");
    // The subtitle stream stays behind: video, audio, tmcd.
    EXPECT_EQ(probeValue(sonyOut, "stream=codec_type", "").split('\n'),
              QStringList({"video", "audio", "data"}));

    // The GoPro's telemetry comes along sample for sample; its own timecode track and its
    // recovery track do not, and the log says so.
    EXPECT_EQ(probeValue(goOut, "stream=codec_tag_string", "").split('\n'),
              QStringList({"avc1", "in24", "gpmd", "tmcd"}));
    const int sourceGpmd = rendermedia::dataStreamTagged(gopro, "gpmd");
    const int outputGpmd = rendermedia::dataStreamTagged(goOut, "gpmd");
    ASSERT_GE(sourceGpmd, 0);
    ASSERT_GE(outputGpmd, 0);
    const QString telemetry = rendermedia::dataStreamHash(gopro, sourceGpmd);
    EXPECT_FALSE(telemetry.isEmpty());
    EXPECT_EQ(rendermedia::dataStreamHash(goOut, outputGpmd), telemetry);
    const QString created = probeValue(gopro, "format_tags=creation_time", "");
    EXPECT_FALSE(created.isEmpty());
    EXPECT_EQ(probeValue(goOut, "format_tags=creation_time", ""), created);

    QFile log(Prefs::dataFolder() + "/last-render.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("left out: track 2 (timecode, tmcd)")) << text.toStdString();
    EXPECT_TRUE(text.contains("left out: track 4 (data, fdsc)"));
    EXPECT_TRUE(text.contains("left out: track 2 (subtitle, hdmv_pgs_subtitle)"));
}

// A clip with a camera microphone and a lavalier on two sound tracks (48 and 44.1 kHz, so
// their order can be told apart), made the way a camera stamps its creation time.
QString twoMicClip(const QString& path, const QString& timecode, const QString& created) {
    media::ClipSpec shape;
    shape.timecode = timecode;
    shape.secondAudio = true;
    shape.extraArgs = QStringList{"-metadata", "creation_time=" + created};
    return media::makeClip(path, shape);
}

TEST_F(RenderWindow, EverySoundTrackAndTheCreationDateReachTheOutputAloneAndJoined) {
    ASSERT_EQ(
        twoMicClip(dir.filePath("in/interview.mp4"), "05:00:00:00", "2024-03-09T10:00:00.000000Z"),
        "");
    ASSERT_EQ(twoMicClip(dir.filePath("in/B001.MP4"), "01:00:00:00", "2024-03-10T08:00:00.000000Z"),
              "");
    ASSERT_EQ(twoMicClip(dir.filePath("in/B002.MP4"), "01:00:01:00", "2024-03-10T08:00:01.000000Z"),
              "");
    w->preferences().setBool(keys::spanGoPro, true);
    w->preferences().set(keys::nameprefix, "");
    w->preferences().setBool(keys::namenumber, false);
    ASSERT_TRUE(load(dir.filePath("in")));
    w->displayClips();
    ASSERT_EQ(table()->rowCount(), 2);

    ASSERT_TRUE(renderAll());
    EXPECT_TRUE(summary().failed.isEmpty()) << summaryText(summary()).toStdString();
    const struct {
        QString output;
        QString created;
    } cases[] = {{out("Reel A_interview.mov"), "2024-03-09T10:00:00.000000Z"},
                 {out("Reel A_B001.mov"), "2024-03-10T08:00:00.000000Z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        ASSERT_TRUE(QFileInfo(c.output).isFile());
        EXPECT_EQ(probeValue(c.output, "stream=codec_name", "a").split('\n'),
                  QStringList({"pcm_s24le", "pcm_s24le"}));
        EXPECT_EQ(probeValue(c.output, "stream=sample_rate", "a").split('\n'),
                  QStringList({"48000", "44100"}));
        EXPECT_EQ(probeValue(c.output, "format_tags=creation_time", ""), c.created);
        EXPECT_EQ(rendermedia::streamsTagged(c.output, "tmcd").size(), 1);
    }
}

TEST_F(RenderWindow, ARealGoProRecordingSplitInTwoJoinsBackFrameForFrame) {
    const QString fixtures = media::sharedFixtures();
    if (fixtures.isEmpty())
        GTEST_SKIP() << "no camera fixtures";
    const QString gopro = QDir(fixtures).filePath("gopro-hero7.mp4");
    // Split at frame 180 (a keyframe, 6.006 s), the first chapter's sound running 31 ms past
    // its picture as a camera's chapters do.
    const QString ffmpeg = media::ffmpeg();
    const QString v1 = dir.filePath("v1.mp4");
    const QString a1 = dir.filePath("a1.m4a");
    QDir().mkpath(dir.filePath("split"));
    const QList<QStringList> steps{
        {"-i", gopro, "-map", "0:v", "-c", "copy", "-frames:v", "180", v1},
        {"-i", gopro, "-map", "0:a", "-c", "copy", "-t", "6.03", a1},
        {"-i", v1, "-i", a1, "-map", "0:v", "-map", "1:a", "-c", "copy", "-timecode", "11:12:47:22",
         dir.filePath("split/GH010001.MP4")},
        {"-ss", "6.006", "-i", gopro, "-map", "0:v", "-map", "0:a", "-c", "copy", "-timecode",
         "11:12:53:22", dir.filePath("split/GH020001.MP4")}};
    for (const QStringList& step : steps) {
        int code = 0;
        const QString said =
            media::run(ffmpeg, QStringList{"-v", "error", "-y"} + step, true, &code);
        ASSERT_EQ(code, 0) << said.toStdString();
    }
    const int first =
        probeValue(dir.filePath("split/GH010001.MP4"), "stream=nb_frames", "v:0").toInt();
    const int second =
        probeValue(dir.filePath("split/GH020001.MP4"), "stream=nb_frames", "v:0").toInt();
    ASSERT_EQ(first, 180);
    ASSERT_GT(second, 0);
    w->preferences().setBool(keys::spanGoPro, true);
    w->preferences().setBool(keys::forceSound, false);
    w->preferences().set(keys::nameprefix, "");
    w->preferences().setBool(keys::namenumber, false);
    ASSERT_TRUE(load(dir.filePath("split")));
    w->displayClips();
    ASSERT_EQ(table()->rowCount(), 1);

    ASSERT_TRUE(renderAll());
    EXPECT_EQ(summary().verified, 1) << summaryText(summary()).toStdString();
    const QString output = out("Reel A_GH010001.mov");
    EXPECT_EQ(probeValue(output, "stream=nb_frames", "v:0").toInt(), first + second);
    const std::map<qint64, int> frameSteps = rendermedia::videoFrameSteps(output);
    ASSERT_EQ(frameSteps.size(), 1u) << frameSteps.size();
    EXPECT_EQ(frameSteps.begin()->first, 3003); // 1001/30000 s in 1/90000
}

TEST_F(RenderWindow, UntickedClipsAreLeftOutAndAnUntickedContinuationEndsItsRun) {
    media::ClipSpec part;
    for (int i = 1; i <= 4; ++i) {
        part.timecode = QString("01:00:0%1:00").arg(i - 1);
        make(QString("run/A00%1.MP4").arg(i), part);
    }
    part.timecode = "05:00:00:00";
    make("run/B.MP4", part);
    w->preferences().set(keys::nameprefix, "");
    w->preferences().set(keys::reelname, "");
    ASSERT_TRUE(load(dir.filePath("run")));
    ASSERT_EQ(table()->rowCount(), 5);
    table()->item(1, 0)->setCheckState(Qt::Unchecked); // A002
    QCoreApplication::processEvents();
    w->findChild<QCheckBox*>("checkBox_spanGoPro")->click();
    // A001 alone, A002 left out, A003 joined with A004, B.
    ASSERT_EQ(table()->rowCount(), 4);
    EXPECT_EQ(table()->item(1, 5)->text(), "(left out)");
    EXPECT_EQ(table()->item(2, 3)->text(), "00:00:02:00");

    int rowsWhenStarted = -1;
    QObject::connect(w->findChild<QProgressBar*>("renderProgress"), &QProgressBar::valueChanged,
                     [&] {
                         if (rowsWhenStarted < 0)
                             rowsWhenStarted = table()->rowCount();
                     });
    ASSERT_TRUE(renderAll());
    // The row left out stays where it was: the table does not jump as the render starts,
    // and it is still there, unticked, once the others are written.
    EXPECT_EQ(rowsWhenStarted, 4);
    EXPECT_EQ(summary().verified, 3) << summaryText(summary()).toStdString();
    EXPECT_EQ(filesBelow(outFolder), QStringList({"001_A001.mov", "002_A003.mov", "003_B.mov"}));
    EXPECT_NEAR(probeValue(out("002_A003.mov"), "stream=duration", "v:0").toDouble(), 2.0, 0.041);
    EXPECT_EQ(probeValue(out("002_A003.mov"), "stream_tags=timecode", "d:0"), "01:00:02:00");
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(table()->item(0, 0)->text(), "A002.MP4");
    EXPECT_EQ(table()->item(0, 0)->checkState(), Qt::Unchecked);
}

TEST_F(RenderWindow, TheEndIsAnnouncedAndANewLoadClearsTheLastRender) {
    make("first/a.mp4");
    make("second/b.mp4");
    make("third/c.mp4");
    QStringList notes;
    w->dialogs().notify = [&](const QString& title, const QString& text) {
        notes << title + "|" + text;
        return true;
    };
    ASSERT_TRUE(load(dir.filePath("first")));
    ASSERT_FALSE(w->isActiveWindow());
    ASSERT_TRUE(renderAll());
    // Short, so the desktop is not bothered even though the window is not the active one.
    EXPECT_TRUE(notes.isEmpty());

    w->notifyAfterMs = 0;
    // Laid out on the screen, where the summary's place is measured; not the active window.
    w->show();
    QApplication::processEvents();
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(w->isActiveWindow());
    ASSERT_TRUE(load(dir.filePath("second")));
    ASSERT_TRUE(renderAll());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0], "Reelvane: render finished|1 of 1 outputs written, 1 verified.");

    // The summary leaves the options and the Render button free.
    auto* dialog = w->findChild<SummaryDialog*>("renderSummary");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    const QRect summaryArea = dialog->frameGeometry();
    for (const char* name : {"groupBox", "groupBox_2", "render", "groupBox_3"}) {
        auto* control = w->findChild<QWidget*>(name);
        const QRect area(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_FALSE(summaryArea.intersects(area))
            << name << " " << area.y() << "+" << area.height() << " / " << summaryArea.y() << "+"
            << summaryArea.height() << " screen " << availableAreaFor(w.get()).height();
    }

    auto* bar = w->findChild<QProgressBar*>("renderProgress");
    ASSERT_TRUE(bar->isVisibleTo(w.get()));
    ASSERT_TRUE(load(dir.filePath("third")));
    EXPECT_FALSE(bar->isVisibleTo(w.get()));
    EXPECT_FALSE(w->findChild<QLabel*>("renderCount")->isVisibleTo(w.get()));
    EXPECT_FALSE(w->findChild<QLabel*>("renderTimeLeft")->isVisibleTo(w.get()));
    QCoreApplication::processEvents(); // the closed summary is deleted
    EXPECT_EQ(w->findChild<SummaryDialog*>("renderSummary"), nullptr);
}

} // namespace

#include "render_window_test.moc"

// With "Copy originals to" filled, Render copies the card to every destination first and
// rewraps from the first verified copy: the report names the copy as the source. A destination
// that cannot be written stops alone, and the summary and the status line say so.
TEST_F(RenderWindow, RenderCopiesTheCardFirstAndRewrapsFromTheFirstVerifiedCopy) {
    w->findChild<QAction*>("actionWrite_report_and_checksums")->setChecked(true);
    const QString card = dir.filePath("A017");
    make("A017/DCIM/a.mp4");
    QFile sidecar(card + "/DCIM/a.xml");
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("<clip/>");
    sidecar.close();
    ASSERT_TRUE(load(card));
    const QString first = dir.filePath(QString::fromUtf8("drive 1 é"));
    const QString broken = "/proc/reelvane no such drive";
    w->workSettings().setList(workkeys::copyTo, {first, broken});
    auto* jobs = w->findChild<QSpinBox*>("spinBox_jobs");
    ASSERT_NE(jobs, nullptr);
    jobs->setValue(2);
    EXPECT_EQ(WorkSettings().number(workkeys::jobs), 2);

    ASSERT_TRUE(renderAll());
    EXPECT_TRUE(QFileInfo(first + "/A017/DCIM/a.mp4").isFile());
    EXPECT_TRUE(QFileInfo(first + "/A017/DCIM/a.xml").isFile());
    ASSERT_EQ(summary().written, 1);
    QFile report(summary().reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(csv.contains(QDir::toNativeSeparators(first + "/A017/DCIM/a.mp4")) ||
                csv.contains(first + "/A017/DCIM/a.mp4"))
        << csv.toStdString();
    EXPECT_FALSE(csv.contains(card + "/DCIM/a.mp4")) << "the card is read once, by the copy";
    // The copy's own CSV lies beside the copy, and in the output folder.
    EXPECT_FALSE(QDir(first).entryList({"reelvane-offload_A017_*.csv"}).isEmpty());
    EXPECT_FALSE(QDir(outFolder).entryList({"reelvane-offload_A017_*.csv"}).isEmpty());

    auto* dialog = w->findChild<SummaryDialog*>("renderSummary");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->text().contains("reelvane no such drive")) << dialog->text().toStdString();
    EXPECT_TRUE(w->findChild<QLabel*>("info")->text().startsWith("A copy of the originals failed"));
    EXPECT_EQ(w->findChild<QListWidget*>("listWidget_copyTo")->count(), 0)
        << "set behind the list's back: the list shows what was added through it";
}

// The clip converts while the rest of the card is still being copied, from its verified copy;
// Stop ends both: the conversion with its partial file, and the copy after its block.
TEST_F(RenderWindow, StopWhileTheCardIsCopiedAndAClipConvertsEndsBoth) {
    media::ClipSpec twenty;
    twenty.seconds = 20;
    make("C001/DCIM/a.mp4", twenty);
    // Copied last, and long to copy: the card is still being copied while the clip converts.
    QDir().mkpath(dir.filePath("C001/ZZ"));
    QFile large(dir.filePath("C001/ZZ/large.bin"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(400 * 1000 * 1000));
    large.close();
    ASSERT_TRUE(load(dir.filePath("C001")));
    const QString drive = dir.filePath("drive");
    w->workSettings().setList(workkeys::copyTo, {drive});
    w->preferences().set(keys::FFmpeg, rendermedia::slowFfmpeg(dir.path()));

    w->render_the_stuff();
    ASSERT_TRUE(
        rendermedia::waitUntil([&] { return status().startsWith("Working on a.mp4"); }, 30000))
        << status().toStdString();
    ASSERT_TRUE(w->isCopying()) << "the clip converts while the card is copied";
    w->findChild<QPushButton*>("stopRender")->click();
    ASSERT_TRUE(rendermedia::waitUntil([&] { return !w->isRendering(); }, 30000));
    EXPECT_FALSE(w->isCopying());
    EXPECT_TRUE(childProcesses().isEmpty());
    EXPECT_TRUE(filesBelow(outFolder).filter(".mov").isEmpty())
        << filesBelow(outFolder).join(",").toStdString();
    EXPECT_TRUE(summary().stopped);
    EXPECT_EQ(summary().left, 1);
    EXPECT_FALSE(QFileInfo::exists(drive + "/C001/ZZ/large.bin")) << "the copy stopped";
    EXPECT_TRUE(QFileInfo(drive + "/C001/DCIM/a.mp4").isFile());
    auto* dialog = w->findChild<SummaryDialog*>("renderSummary");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->text().contains("stopped while copying")) << dialog->text().toStdString();
}

// A card that cannot be copied anywhere is not rendered from the card either.
TEST_F(RenderWindow, NoCopyAnywhereMeansNothingIsRendered) {
    make("B001/a.mp4");
    ASSERT_TRUE(load(dir.filePath("B001")));
    w->workSettings().setList(workkeys::copyTo, {"/proc/reelvane no such drive"});
    ASSERT_TRUE(renderAll());
    EXPECT_TRUE(filesBelow(outFolder).filter(".mov").isEmpty());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains("nothing was rendered")) << messages.last().toStdString();
    EXPECT_FALSE(w->isRendering());
    EXPECT_TRUE(w->findChild<QPushButton*>("render")->isEnabled());
}
