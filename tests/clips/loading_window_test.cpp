#include "plan/cardplan.h"
// Loading through the real window, offscreen, with clips made by ffmpeg at test time.
#include "app/mywindow.h"
#include "app/shell/reelname.h"
#include "settings/worksettings.h"
#include "clips/collect.h"
#include "ffmpeg/installplan.h"
#include "ffmpeg/platformname.h"
#include "settings/keys.h"
#include "support/media.h"
#include "support/tempenv.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <unistd.h>

namespace {

// The output name the window's plan gives clip `index` of its list; "" when it has none.
inline QString newnameOf(const Mywindow& w, std::size_t index) {
    for (const ClipRow& row : w.plan().rows)
        if (row.index == index)
            return row.newname;
    return QString();
}


QTemporaryDir* g_media = nullptr;
QString g_made;

// One folder of clips shared by the tests, made once.
QString mediaFolder() {
    if (g_media)
        return g_media->path();
    g_media = new QTemporaryDir;
    const QString d = g_media->path();
    media::ClipSpec at25;
    at25.timecode = "01:00:00:00";
    at25.seconds = 2;
    media::ClipSpec next25 = at25;
    next25.timecode = "01:00:02:00";
    media::ClipSpec drop;
    drop.rate = "30000/1001";
    drop.timecode = "01:00:00;00";
    g_made += media::makeClip(d + "/card/A001.MP4", at25);
    g_made += media::makeClip(d + "/card/A002.MP4", next25);
    g_made += media::makeClip(d + "/card/sub/B001.mp4", drop);
    g_made += media::makeClip(d + "/card/C001.MTS", media::ClipSpec{});
    QFile bad(d + "/card/B000.mp4");
    if (bad.open(QIODevice::WriteOnly))
        bad.write("not media");
    bad.close();
    QFile::copy(d + "/card/A001.MP4", d + "/card/._A001.MP4");
    QDir().mkpath(d + "/many");
    for (int i = 0; i < 200; ++i)
        QFile::copy(d + "/card/C001.MTS",
                    QString("%1/many/M%2.MTS").arg(d).arg(i, 4, 10, QChar('0')));
    return d;
}

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

class LoadingWindow : public ::testing::Test {
protected:
    TempDataHome home;
    std::unique_ptr<Mywindow> w;
    QStringList messages;

    void SetUp() override {
        if (media::ffmpeg().isEmpty())
            GTEST_SKIP() << "no ffmpeg";
        mediaFolder();
        ASSERT_TRUE(g_made.isEmpty()) << g_made.toStdString();
        w = std::make_unique<Mywindow>();
        w->dialogs().inform = [this](QWidget*, const QString&, const QString& text) {
            messages << text;
        };
        w->dialogs().ask = [](QWidget*, const QString&, const QString&, bool) { return false; };
        w->dialogs().pickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
        w->preferences().set(keys::FFmpeg, media::ffmpeg());
        w->preferences().set(keys::FFprobe, media::ffprobe());
        w->preferences().set(keys::colorsystem, "0");
        w->preferences().setBool(keys::sourceSub, true);
    }

    // Waits for the load to end; false when it did not within a minute.
    bool waitForLoad() {
        if (!w->isLoading())
            return true;
        QEventLoop loop;
        QObject::connect(w.get(), &Mywindow::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return !w->isLoading();
    }

    QTableWidget* table() const { return w->findChild<QTableWidget*>("tableWidget"); }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = table()->item(row, column);
        return item ? item->text() : QString("<none>");
    }
    QString status() const { return w->findChild<QLabel*>("info")->text(); }
    bool controlsEnabled() const {
        return w->findChild<QPushButton*>("picksource")->isEnabled() &&
               w->findChild<QPushButton*>("render")->isEnabled() &&
               w->findChild<QAction*>("action_pick_source")->isEnabled();
    }
    bool controlsDisabled() const {
        return !w->findChild<QPushButton*>("picksource")->isEnabled() &&
               !w->findChild<QPushButton*>("render")->isEnabled() &&
               !w->findChild<QAction*>("action_pick_source")->isEnabled();
    }
};

} // namespace

TEST_F(LoadingWindow, LoadsAFolderThroughGetfiles) {
    const QString card = mediaFolder() + "/card";
    w->getfiles({card}, {".mp4", ".mts"});
    EXPECT_EQ(status(), "Please wait while files are scanned");
    EXPECT_TRUE(w->isLoading());
    EXPECT_TRUE(controlsDisabled());
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(status(), "Files are loaded; FFmpeg cannot read 1 of them, left out");
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(w->preferences().str(keys::lastinputloc), card);

    // B000.mp4 is not media: listed, unticked and unnumbered, its row says why.
    struct Expect {
        QString fn, tc, fps, duration, newname, cellName;
    };
    const Expect expected[] = {
        {"A001.MP4", "01:00:00:00", "25", "00:00:02:00", "MyName_001_MyReel_A001.mov", ""},
        {"A002.MP4", "01:00:02:00", "25", "00:00:02:00", "MyName_002_MyReel_A002.mov", ""},
        {"B000.mp4", "no TC", "unknown", "NA", "", "(FFmpeg cannot read it)"},
        {"C001.MTS", "no TC", "25", "00:00:01:00", "MyName_003_MyReel_C001.mov", ""},
        {"B001.mp4", "01:00:00;00", "29.97d", "00:00:01;00", "MyName_004_MyReel_B001.mov", ""},
    };
    ASSERT_EQ(w->clips().size(), 5u);
    ASSERT_EQ(table()->rowCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Clipclass& clip = w->clips()[static_cast<std::size_t>(i)];
        EXPECT_EQ(clip.fn, expected[i].fn);
        EXPECT_EQ(clip.tc, expected[i].tc);
        EXPECT_EQ(clip.fps, expected[i].fps);
        EXPECT_EQ(newnameOf(*w, static_cast<std::size_t>(i)), expected[i].newname);
        EXPECT_EQ(cell(i, 0), expected[i].fn);
        EXPECT_EQ(cell(i, 1), expected[i].tc);
        EXPECT_EQ(cell(i, 3), expected[i].duration);
        EXPECT_EQ(cell(i, 4), expected[i].fps);
        const bool readable = expected[i].cellName.isEmpty();
        EXPECT_EQ(cell(i, 5), readable ? expected[i].newname : expected[i].cellName);
        EXPECT_EQ(clip.included, readable);
        EXPECT_EQ(table()->item(i, 0)->checkState(), readable ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(table()->item(i, 5)->toolTip().contains("FFmpeg found nothing"), !readable);
    }
    EXPECT_FALSE(w->clips()[2].dur.has_value());
    // A001 and A002 run on from one another; joining shows them as one row.
    EXPECT_TRUE(w->clips()[0].ismaster);
    EXPECT_TRUE(w->clips()[1].spanned);
    w->togglepref(keys::spanGoPro);
    ASSERT_EQ(table()->rowCount(), 4);
    EXPECT_EQ(cell(0, 3), "00:00:04:00");
    EXPECT_EQ(cell(1, 0), "B000.mp4");
    EXPECT_EQ(cell(2, 5), "MyName_002_MyReel_C001.mov");
    // Ticked by the user, it is tried and numbered like any other.
    table()->item(1, 0)->setCheckState(Qt::Checked);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(1, 5), "MyName_002_MyReel_B000.mov");

    // Without subfolders, at the project rate.
    w->preferences().setBool(keys::sourceSub, false);
    w->preferences().set(keys::colorsystem, "25");
    w->getfiles({card}, {".mp4", ".mts"});
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 4u);
    for (const Clipclass& clip : w->clips())
        EXPECT_EQ(clip.fps, "25");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

// `reelvane FOLDER CLIP…` (and the desktop's "Open with"): the window loads them together as a
// drop would, once the start-up test of FFmpeg has ended, and names what it could not find.
TEST_F(LoadingWindow, OpenedWithFoldersAndClipsLoadsThemAfterTheToolTest) {
    const QString card = mediaFolder() + "/card";
    bool toolsChecked = false;
    QObject::connect(w.get(), &Mywindow::toolsChecked, [&] { toolsChecked = true; });
    bool loadedAfterCheck = false;
    QEventLoop loop;
    QObject::connect(w.get(), &Mywindow::loadFinished, [&] {
        loadedAfterCheck = toolsChecked;
        loop.quit();
    });
    w->show();
    w->loadAtStart({card + "/sub", card + "/C001.MTS", card + "/gone.MP4"});
    EXPECT_FALSE(w->isLoading());
    EXPECT_TRUE(status().startsWith("Checking FFmpeg")) << status().toStdString();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(loadedAfterCheck);
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "C001.MTS");
    EXPECT_EQ(cell(1, 0), "B001.mp4");
    EXPECT_EQ(w->clips().size(), 2u);
    EXPECT_TRUE(status().startsWith("Files are loaded")) << status().toStdString();
    EXPECT_TRUE(status().endsWith("no such folder or clip: " +
                                  QDir::toNativeSeparators(card + "/gone.MP4")))
        << status().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();

    // Nothing that exists: said at once, and no load follows the test.
    auto second = std::make_unique<Mywindow>();
    second->loadAtStart({card + "/gone"});
    EXPECT_EQ(second->findChild<QLabel*>("info")->text(),
              "Nothing loaded: no such folder or clip: " +
                  QDir::toNativeSeparators(card + "/gone"));
}

// No FFmpeg at start on a system without downloads: what the program was opened with waits,
// and loads as soon as a working FFmpeg is picked.
TEST_F(LoadingWindow, OpenedWithoutAWorkingFFmpegLoadsOnceOneIsPicked) {
    if (offersDownload(platformName()))
        GTEST_SKIP() << "this system offers a download instead";
    const QString card = mediaFolder() + "/card";
    w->preferences().set(keys::FFmpeg, "ffmpeg-not-installed");
    w->preferences().set(keys::FFprobe, "ffprobe-not-installed");
    QStringList questions;
    w->dialogs().choose = [&](QWidget*, const QString&, const QString& text, const QStringList&,
                              int) {
        questions << text;
        return -1; // closed: neither picked nor quit
    };
    bool toolsChecked = false;
    QObject::connect(w.get(), &Mywindow::toolsChecked, [&] { toolsChecked = true; });
    w->show();
    w->loadAtStart({card + "/C001.MTS"});
    QElapsedTimer clock;
    clock.start();
    while (!toolsChecked && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(toolsChecked);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(w->isLoading());
    EXPECT_TRUE(w->clips().empty());
    EXPECT_TRUE(status().contains("loads once an FFmpeg is picked")) << status().toStdString();

    w->dialogs().pickFile = [](QWidget*, const QString&, const QString&, const QString&) {
        return media::ffmpeg();
    };
    w->pickFFmpeg();
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 1u);
    EXPECT_EQ(cell(0, 0), "C001.MTS");
    EXPECT_EQ(messages, QStringList{"Ok, seems to work!"});
}

// 200 clips: the event loop runs throughout, the table grows while probing goes on, and a
// drop in the middle changes nothing.
TEST_F(LoadingWindow, ManyClipsKeepTheWindowAlive) {
    const QString many = mediaFolder() + "/many";
    int ticks = 0;
    std::vector<int> seenRows;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        seenRows.push_back(table()->rowCount());
        table()->viewport()->update(); // asks for a repaint, as a moving window would
        if (ticks == 3)
            w->getfiles({mediaFolder() + "/card"}, {".mp4", ".mts"});
    });
    timer.start(5);
    w->show();
    QCoreApplication::processEvents(); // the first paint of the shown window
    PaintCounter paints;
    table()->viewport()->installEventFilter(&paints);
    w->getfiles({many}, {".mp4", ".mts"});
    ASSERT_TRUE(waitForLoad());
    timer.stop();
    table()->viewport()->removeEventFilter(&paints);
    EXPECT_GE(paints.count, 3) << "the table was not repainted while clips arrived";
    ASSERT_EQ(w->clips().size(), 200u);
    ASSERT_EQ(table()->rowCount(), 200);
    EXPECT_EQ(cell(199, 0), "M0199.MTS");
    EXPECT_EQ(cell(199, 5), "MyName_200_MyReel_M0199.mov");
    EXPECT_GE(ticks, 3);
    const bool partial = std::any_of(seenRows.begin(), seenRows.end(),
                                     [](int rows) { return rows > 0 && rows < 200; });
    EXPECT_TRUE(partial) << "the table never showed part of the list";
    EXPECT_EQ(status(), "Files are loaded");
}

TEST_F(LoadingWindow, AnFFmpegThatCannotStartIsReportedOnceAndKeepsTheList) {
    const QString card = mediaFolder() + "/card";
    w->getfiles({card + "/C001.MTS"}, {".mp4", ".mts"});
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 1u);

    w->preferences().set(keys::FFmpeg, mediaFolder() + "/no ffmpeg here");
    w->getfiles({card}, {".mp4", ".mts"});
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("FFmpeg did not work")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("could not be started")) << messages[0].toStdString();
    EXPECT_EQ(status(), "Files are not loaded: FFmpeg did not work");
    ASSERT_EQ(w->clips().size(), 1u);
    EXPECT_EQ(w->clips()[0].fn, "C001.MTS");
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "C001.MTS");
    EXPECT_TRUE(controlsEnabled());
}

TEST_F(LoadingWindow, AFolderWithoutClipsKeepsTheListAndSaysWhy) {
    const QString card = mediaFolder() + "/card";
    w->getfiles({card + "/C001.MTS"}, {".mp4", ".mts"});
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 1u);

    QTemporaryDir empty;
    QFile notes(empty.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    QDir(empty.path()).mkpath("sub");
    w->preferences().setBool(keys::sourceSub, false);
    w->getfiles({empty.path()}, {".mp4", ".mts"});
    EXPECT_FALSE(w->isLoading());
    EXPECT_EQ(status(), "No .mp4, .mov, .mts or .m2ts clips found in " +
                            QDir::toNativeSeparators(empty.path()) +
                            " (Include subfolders is off)");
    ASSERT_EQ(w->clips().size(), 1u);
    EXPECT_EQ(table()->rowCount(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

// Latin-1 names, which Qt's listing leaves out: listed readably and probed by FFmpeg through
// their stand-ins; where none can be made, the status line says how many and where.
TEST_F(LoadingWindow, NamesThatAreNotUtf8AreListed) {
    QTemporaryDir tmp;
    const QString card = tmp.path() + "/card";
    media::ClipSpec two;
    two.timecode = "02:00:00:00";
    media::ClipSpec three;
    three.timecode = "03:00:00:00";
    ASSERT_EQ(media::makeClip(card + "/cafe.MP4", two), "");
    ASSERT_EQ(media::makeClip(card + "/deja/A.MP4", three), "");
    ASSERT_EQ(media::makeClip(card + "/ok.MP4", media::ClipSpec{}), "");
    const QByteArray raw = QFile::encodeName(card);
    ASSERT_EQ(::rename(raw + "/cafe.MP4", raw + "/caf\xe9.MP4"), 0);
    ASSERT_EQ(::rename(raw + "/deja", raw + "/d\xe9j\xe0"), 0);

    w->getfiles({card}, {".mp4", ".mts"});
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(status(), "Files are loaded");
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(cell(0, 0), "caf\u00e9.MP4");
    EXPECT_EQ(cell(0, 1), "02:00:00:00");
    EXPECT_EQ(cell(0, 5), "MyName_001_MyReel_caf\u00e9.mov");
    EXPECT_EQ(cell(1, 0), "A.MP4");
    EXPECT_EQ(cell(1, 1), "03:00:00:00");
    EXPECT_EQ(cell(1, 3), "00:00:01:00");
    EXPECT_EQ(cell(2, 0), "ok.MP4");

    // No place for stand-ins: the clips Qt can name still load, and the rest are counted.
    QFile blocker(tmp.path() + "/no temp");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(blocker.fileName()));
    SetUp(); // a new window, which makes its stand-ins when it first needs them
    w->getfiles({card}, {".mp4", ".mts"});
    const bool loaded = waitForLoad();
    qputenv("TMPDIR", oldTemp);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(status(), "Files are loaded; 2 files skipped in " + QDir::toNativeSeparators(card) +
                            ", " + QDir::toNativeSeparators(card + "/d\u00e9j\u00e0") +
                            ": their names could not be passed to FFmpeg");
    ASSERT_EQ(table()->rowCount(), 1);
    // Nothing loadable at all: the list stays, and the status line says why.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/only"));
    ASSERT_EQ(::link(raw + "/caf\xe9.MP4", QFile::encodeName(tmp.path()) + "/only/\xe9.mp4"), 0);
    qputenv("TMPDIR", QFile::encodeName(blocker.fileName()));
    SetUp();
    w->getfiles({tmp.path() + "/only"}, {".mp4", ".mts"});
    qputenv("TMPDIR", oldTemp);
    EXPECT_FALSE(w->isLoading());
    EXPECT_EQ(status(), "No clip could be loaded: 1 file skipped in " +
                            QDir::toNativeSeparators(tmp.path() + "/only") +
                            ": its name could not be passed to FFmpeg");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LoadingWindow, PicksourceAsksForAFolder) {
    const QString card = mediaFolder() + "/card";
    w->preferences().set(keys::lastinputloc, card);
    QString title;
    QString start;
    QString answer;
    w->dialogs().pickFolder = [&](QWidget*, const QString& t, const QString& s) {
        title = t;
        start = s;
        return answer;
    };
    w->picksource(); // cancelled
    EXPECT_EQ(title, "Select a folder.");
    EXPECT_EQ(start, card);
    EXPECT_FALSE(w->isLoading());
    EXPECT_TRUE(w->clips().empty());

    answer = card + "/sub";
    w->picksource();
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 1u);
    EXPECT_EQ(w->clips()[0].fn, "B001.mp4");
    EXPECT_EQ(w->preferences().str(keys::lastinputloc), card + "/sub");
}

TEST_F(LoadingWindow, RealCameraClips) {
    const QString dir = media::sharedFixtures();
    if (dir.isEmpty())
        GTEST_SKIP() << "no camera fixtures";
    w->getfiles({dir}, {".mp4", ".mts"});
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 2u);
    EXPECT_EQ(cell(0, 0), "gopro-hero7.mp4");
    EXPECT_EQ(cell(0, 1), "11:12:47:22");
    EXPECT_EQ(cell(0, 3), "00:00:11:22"); // 11.76 s at 29.97
    EXPECT_EQ(cell(0, 4), "29.97");
    EXPECT_EQ(cell(1, 0), "sony-a7m3-avchd.mts");
    // FFmpeg sees no timecode; the camera's own is in the H.264 user data, as is the
    // recording date, which the creation time follows whatever the file's times.
    EXPECT_EQ(cell(1, 1), "00:00:10:11");
    EXPECT_EQ(cell(1, 2), "22:24:00:00");
    EXPECT_EQ(w->clips()[1].creationdate, "2019-04-24");
    EXPECT_EQ(cell(1, 3), "00:00:00:14");
    EXPECT_EQ(cell(1, 4), "25");
}

// A phone's .MOV at 29.97 and a camcorder's .M2TS picked with the folder dialog, the project
// at 25: both load, the table shows the phone clip's own rate beside the project's, the
// status line and the render question say so, and the phone's recording date is the
// creation time.
TEST_F(LoadingWindow, MovAndM2tsSourcesAndTheirOwnRates) {
    QTemporaryDir folder;
    media::ClipSpec phone;
    phone.rate = "30000/1001";
    phone.extraArgs =
        QStringList{"-metadata", "com.apple.quicktime.creationdate=2023-06-10T14:03:11+0200",
                    "-movflags", "use_metadata_tags"};
    media::ClipSpec camcorder;
    camcorder.extraArgs = QStringList{"-mpegts_m2ts_mode", "1"};
    ASSERT_EQ(media::makeClip(folder.filePath("IMG_0001.MOV"), phone), "");
    ASSERT_EQ(media::makeClip(folder.filePath("00001.M2TS"), camcorder), "");

    w->preferences().set(keys::colorsystem, "25");
    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) { return folder.path(); };
    w->picksource();
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 2u);
    EXPECT_EQ(cell(0, 0), "00001.M2TS");
    EXPECT_EQ(cell(0, 4), "25");
    EXPECT_EQ(cell(1, 0), "IMG_0001.MOV");
    EXPECT_EQ(cell(1, 4), QString::fromUtf8("25 \u2260 29.97"));
    // The marked rate is wider than the column's usual width: the column grows to show it.
    const auto fpsShown = [&] {
        return table()->columnWidth(4) >
               QFontMetrics(table()->font()).horizontalAdvance(cell(1, 4));
    };
    EXPECT_TRUE(fpsShown());
    table()->setColumnWidth(4, 40); // a full redraw fits it again
    w->displayClips();
    EXPECT_TRUE(fpsShown());
    EXPECT_NE(table()->item(1, 4)->foreground(), table()->item(0, 4)->foreground());
    EXPECT_TRUE(table()->item(1, 4)->toolTip().contains("runs at 29.97 fps"));
    EXPECT_EQ(cell(1, 2), "14:03:11:00"); // the phone's clock, whatever the computer's zone
    EXPECT_TRUE(table()->item(1, 0)->toolTip().contains("recorded by the camera"));
    EXPECT_EQ(status(), QString::fromUtf8("Files are loaded. 1 clip runs at 29.97; the project "
                                          "rate is 25: Setup \u2192 Same as Video keeps each "
                                          "clip's own rate"));

    // The render asks first, No being the default, and stops on No before any folder.
    QStringList asked;
    bool yesIsDefault = false;
    int folderDialogs = 0;
    w->dialogs().ask = [&](QWidget*, const QString&, const QString& text, bool yes) {
        asked << text;
        yesIsDefault = yes;
        return false;
    };
    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) {
        ++folderDialogs;
        return QString();
    };
    w->render_the_stuff();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("1 clip runs at 29.97, but the project rate is 25"));
    EXPECT_FALSE(yesIsDefault);
    EXPECT_EQ(folderDialogs, 0);
    EXPECT_FALSE(w->isRendering());

    // Same as Video after loading: each clip counts at its own rate; nothing to ask.
    w->findChild<QAction*>("actionSame_as_Video")->trigger();
    EXPECT_EQ(cell(1, 4), "29.97");
    EXPECT_EQ(w->clips()[1].fps, "29.97");
    w->render_the_stuff();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(folderDialogs, 1);
}

// A phone's .mov rendered into its own folder with nothing added to its name would overwrite
// it: the render refuses the folder, the card's own, before anything is written.
TEST_F(LoadingWindow, AnOutputNeverReplacesItsSource) {
    QTemporaryDir folder;
    const QString source = folder.filePath("IMG_0002.mov");
    ASSERT_EQ(media::makeClip(source, media::ClipSpec{}), "");
    const QByteArray before = [&] {
        QFile file(source);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    w->preferences().set(keys::nameprefix, "");
    w->preferences().setBool(keys::namenumber, false);
    w->preferences().set(keys::reelname, "");
    w->getfiles({folder.path()}, clipExtensions());
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 1u);
    EXPECT_EQ(newnameOf(*w, 0), "IMG_0002.mov");

    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) { return folder.path(); };
    w->render_the_stuff();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("inside the source folder")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(folder.path())));
    EXPECT_FALSE(w->isRendering());
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Cards loaded together: with "Reel from folder name" each card's outputs get its folder's
// name as their reel, by the command line's rule, and a Card column says where each clip
// came from. The box is kept in the work settings, not in preferences.json.
TEST_F(LoadingWindow, ReelFromFolderNameGivesEachCardItsOwnReelAndACardColumn) {
    QTemporaryDir folder;
    const QString a = folder.filePath("day 1/A001");
    const QString b = folder.filePath(QString::fromUtf8("day 1/Bé 002"));
    ASSERT_TRUE(QDir().mkpath(a + "/sub") && QDir().mkpath(b));
    ASSERT_TRUE(QFile::copy(mediaFolder() + "/card/A001.MP4", a + "/sub/X.MP4"));
    ASSERT_TRUE(QFile::copy(mediaFolder() + "/card/C001.MTS", b + "/Y.MTS"));
    auto* box = w->findChild<QCheckBox*>("checkBox_reelFromFolder");
    auto* reelField = w->findChild<QLineEdit*>("lineEdit_reelname");
    auto* header = table()->horizontalHeader();
    constexpr int cardColumn = 6;
    ASSERT_TRUE(box && reelField);
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    EXPECT_FALSE(reelField->isEnabled()) << "the reel comes from the folders";
    EXPECT_TRUE(WorkSettings().flag(workkeys::reelFromFolder));
    EXPECT_FALSE(w->preferences().has("reel_from_folder"));

    w->getfiles({a, b + "/Y.MTS"}, clipExtensions());
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(w->clips().size(), 2u);
    EXPECT_EQ(w->loadedCards(), QStringList({a, b}));
    const CardPlan& plan = w->plan();
    ASSERT_EQ(plan.outputs.size(), 2u);
    // The command line's rule: accents dropped, other characters one "_".
    EXPECT_EQ(plan.outputs[0].reel, "A001");
    EXPECT_EQ(plan.outputs[1].reel, "Be_002");
    EXPECT_EQ(newnameOf(*w, 0), "MyName_001_A001_X.mov");
    EXPECT_EQ(newnameOf(*w, 1), "MyName_002_Be_002_Y.mov");
    EXPECT_EQ(reelFromFolder(b), "Be_002");
    // The column is read first, before the clip's name.
    EXPECT_FALSE(table()->isColumnHidden(cardColumn));
    EXPECT_EQ(header->visualIndex(cardColumn), 0);
    EXPECT_EQ(header->model()->headerData(cardColumn, Qt::Horizontal).toString(), "Card");
    EXPECT_EQ(cell(0, cardColumn), "A001");
    EXPECT_EQ(cell(1, cardColumn), QString::fromUtf8("Bé 002"));

    // Off: every card takes the typed reel again; the column stays while two cards are listed.
    box->setChecked(false);
    EXPECT_TRUE(reelField->isEnabled());
    EXPECT_EQ(w->plan().outputs[1].reel, "MyReel");
    EXPECT_EQ(newnameOf(*w, 1), "MyName_002_MyReel_Y.mov");
    EXPECT_FALSE(table()->isColumnHidden(cardColumn));

    // One card: no column.
    w->getfiles({a}, clipExtensions());
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(table()->isColumnHidden(cardColumn));
}

// Two cards whose folders give one reel name: the window says so and renders nothing, as the
// command line refuses them.
TEST_F(LoadingWindow, CardsThatWouldShareAReelAreNotRendered) {
    QTemporaryDir folder;
    const QString a = folder.filePath("x/CARD");
    const QString b = folder.filePath("y/CARD");
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    ASSERT_TRUE(QFile::copy(mediaFolder() + "/card/C001.MTS", a + "/A.MTS"));
    ASSERT_TRUE(QFile::copy(mediaFolder() + "/card/C001.MTS", b + "/B.MTS"));
    w->findChild<QCheckBox*>("checkBox_reelFromFolder")->setChecked(true);
    w->getfiles({a, b}, clipExtensions());
    ASSERT_TRUE(waitForLoad());
    const QString clash = QString("\"%1\" and \"%2\" would both get the reel name CARD")
                              .arg(QDir::toNativeSeparators(a), QDir::toNativeSeparators(b));
    EXPECT_TRUE(status().contains(clash)) << status().toStdString();
    int folders = 0;
    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) {
        ++folders;
        return folder.filePath("out");
    };
    w->render_the_stuff();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(clash)) << messages[0].toStdString();
    EXPECT_EQ(folders, 0) << "refused before the output folder is asked for";
    EXPECT_FALSE(w->isRendering());
}

// File > Pick source clips asks for clip files, not a folder, and loads what was picked.
TEST_F(LoadingWindow, PickSourceClipsOpensAFilePicker) {
    int folders = 0;
    QString filter;
    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) {
        ++folders;
        return QString();
    };
    const QString clip = mediaFolder() + "/card/C001.MTS";
    w->dialogs().pickFiles = [&](QWidget*, const QString&, const QString&, const QString& f) {
        filter = f;
        return QStringList{clip};
    };
    w->findChild<QAction*>("action_pick_source")->trigger();
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(folders, 0);
    EXPECT_TRUE(filter.contains("*.mts") && filter.contains("*.MP4")) << filter.toStdString();
    ASSERT_EQ(w->clips().size(), 1u);
    EXPECT_EQ(w->clips()[0].fullpath, clip);
    EXPECT_EQ(w->loadedCards(), QStringList{mediaFolder() + "/card"});
}
