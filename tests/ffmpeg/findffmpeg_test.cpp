#include "app/findffmpeg.h"

#include "app/dialogs.h"
#include "app/shell/fetchlibrary.h"
#include "archivemaker.h"
#include "ffmpeg/installplan.h"
#include "ffmpeg/platformname.h"
#include "settings/keys.h"
#include "settings/prefs.h"
#include "support/faketool.h"
#include "support/media.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct Shown {
    QString title;
    QString text;
};

const QString installed = "Ok, FFmpeg / FFprobe are installed!";
const QString manual = "Something went wrong, please install FFmpeg / FFprobe manually!";

// A locator on its own settings, with every dialog answered by the test.
class LocatorTest : public ::testing::Test {
protected:
    LocatorTest() {
        dialogs.inform = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back({title, text});
        };
        dialogs.ask = [this](QWidget*, const QString& title, const QString& text, bool yes) {
            asked.push_back({title, text});
            askedYesDefault = yes;
            return answer;
        };
        dialogs.pickFile = [this](QWidget*, const QString& title, const QString& start,
                                  const QString& filter) {
            pickArgs = QStringList{title, start, filter};
            return picked;
        };
        dialogs.pickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
        prefs.set(keys::prefpath, home.path());
        pointAtTheTestServer(finder);
        QDir().mkpath(home.filePath("Applications"));
    }

    void pointAtTheTestServer(FindFFmpeg& locator) {
        DownloadPolicy policy;
        policy.macHost = policy.winHost = server.host();
        policy.allowLoopbackHttp = true;
        locator.setDownloadPolicy(policy);
        locator.setTempFolder(temp.path());
        locator.setApplicationsFolder(home.filePath("Applications") + "/");
    }

    // A working stand-in for FFmpeg or FFprobe at `path`.
    QString tool(const QString& path) {
        const QString installed = faketool::install(path);
        EXPECT_FALSE(installed.isEmpty()) << path.toStdString();
        return installed;
    }
    // One that runs but whose banner lacks the word the presence test looks for.
    QString bannerWithoutVersion(const QString& path) {
        faketool::Behaviour banner;
        banner.err = "ffmpeg build of a kind, Copyright (c) the makers\n";
        const QString installed = faketool::install(path, banner);
        EXPECT_FALSE(installed.isEmpty()) << path.toStdString();
        return installed;
    }
    QString installFolder() const { return home.filePath("FFmpeg"); }
    QStringList shownTexts() const {
        QStringList texts;
        for (const Shown& s : shown)
            texts << s.text;
        return texts;
    }
    QByteArray zipOf(const QList<archivemaker::Member>& members, const QString& format = "zip") {
        const QString path = temp.filePath("made." + format);
        EXPECT_EQ(archivemaker::write(path, format, members), "");
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray data = f.readAll();
        f.close();
        QFile::remove(path);
        return data;
    }
    void useWindowsPaths() {
        finder.setPlatform("Windows");
        prefs.set(keys::FFmpeg, installFolder() + "/ffmpeg.exe");
        prefs.set(keys::FFprobe, installFolder() + "/ffprobe.exe");
    }

    QTemporaryDir home{QDir::tempPath() + "/locator home é XXXXXX"};
    QTemporaryDir temp{QDir::tempPath() + "/locator temp XXXXXX"};
    TestServer server;
    Prefs prefs;
    Dialogs dialogs;
    FindFFmpeg finder{prefs, dialogs, nullptr};

    std::vector<Shown> shown;
    std::vector<Shown> asked;
    bool askedYesDefault = false;
    bool answer = false;
    QString picked;
    QStringList pickArgs;
};

TEST_F(LocatorTest, TryFFmpeg) {
    const QString ffmpeg = media::ffmpeg();
    if (!ffmpeg.isEmpty())
        EXPECT_TRUE(finder.tryFFmpeg(ffmpeg));
    if (!media::ffprobe().isEmpty())
        EXPECT_TRUE(finder.tryFFmpeg(media::ffprobe()));
    EXPECT_FALSE(finder.tryFFmpeg(bannerWithoutVersion(home.filePath("banner"))));
    EXPECT_FALSE(finder.tryFFmpeg(home.filePath("nowhere/ffmpeg")));
    // On macOS the quarantine step comes first; where xattr is missing that is ignored.
    finder.setPlatform("Darwin");
    EXPECT_TRUE(finder.tryFFmpeg(tool(home.filePath("tools/ffmpeg"))));
}

TEST_F(LocatorTest, PickFFmpegWithItsCompanion) {
    prefs.set(keys::FFmpeg, "/old place/ffmpeg");
    prefs.set(keys::FFprobe, "/old place/ffprobe");

    // FFprobe spelled as the companion rule names it.
    picked = tool(home.filePath("a/ffmpeg"));
    tool(home.filePath("a/FFprobe"));
    finder.pickFFmpeg();
    EXPECT_EQ(pickArgs, (QStringList{"Pick FFmpeg:", "/old place", "FFmpeg (ffmpeg)"}));
    EXPECT_EQ(prefs.str(keys::FFmpeg), home.filePath("a/ffmpeg"));
    EXPECT_EQ(prefs.str(keys::FFprobe), home.filePath("a/FFprobe"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "happy happy joy joy");
    EXPECT_EQ(shown[0].text, "Ok, seems to work!");

    // The usual lower-case ffprobe of a Linux or Homebrew install.
    picked = tool(home.filePath("b/ffmpeg"));
    tool(home.filePath("b/ffprobe"));
    finder.pickFFmpeg();
    EXPECT_EQ(pickArgs.value(1), home.filePath("a"));
    EXPECT_EQ(prefs.str(keys::FFmpeg), home.filePath("b/ffmpeg"));
    EXPECT_EQ(prefs.str(keys::FFprobe), home.filePath("b/ffprobe"));
    EXPECT_EQ(shown.back().text, "Ok, seems to work!");

    // Only FFmpeg: it is stored, the old FFprobe stays, and the user is told.
    picked = tool(home.filePath("c/ffmpeg"));
    finder.pickFFmpeg();
    EXPECT_EQ(prefs.str(keys::FFmpeg), home.filePath("c/ffmpeg"));
    EXPECT_EQ(prefs.str(keys::FFprobe), home.filePath("b/ffprobe"));
    EXPECT_EQ(shown.back().title, "FFmpeg");
    if (offersDownload(platformName())) {
        EXPECT_TRUE(shown.back().text.startsWith(
            "FFmpeg / FFprobe could not be found!<br>Download it from here:<br><br><a href="));
        EXPECT_TRUE(shown.back().text.endsWith("<br><br>See the manual about installing it."));
    } else {
        // No download here: the package manager's commands instead.
        EXPECT_TRUE(shown.back().text.contains("sudo apt install ffmpeg"));
        EXPECT_FALSE(shown.back().text.contains("Download"));
    }

    // A file that does not work is not stored.
    picked = bannerWithoutVersion(home.filePath("d/ffmpeg"));
    finder.pickFFmpeg();
    EXPECT_EQ(prefs.str(keys::FFmpeg), home.filePath("c/ffmpeg"));
    EXPECT_EQ(shown.size(), 4u);

    // Cancelled: nothing changes, nothing is shown.
    picked.clear();
    finder.pickFFmpeg();
    EXPECT_EQ(shown.size(), 4u);
}

TEST_F(LocatorTest, PickFilterOnWindows) {
    finder.setPlatform("Windows");
    finder.pickFFmpeg();
    EXPECT_EQ(pickArgs, (QStringList{"Pick FFmpeg:", "", "FFmpeg (FFmpeg.*)"}));
    EXPECT_TRUE(shown.empty());
}

// Runs the start-up check to its end; the caller's thread is not held up meanwhile.
void checkAtStartup(FindFFmpeg& finder) {
    bool done = false;
    const QMetaObject::Connection c =
        QObject::connect(&finder, &FindFFmpeg::startupCheckDone, [&] { done = true; });
    finder.startupCheck();
    EXPECT_FALSE(done) << "the tools are tested without waiting for them";
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(c);
    EXPECT_TRUE(done);
}

TEST_F(LocatorTest, StartupCheck) {
    finder.setPlatform("Windows"); // a system with builds to download
    prefs.set(keys::FFmpeg, tool(home.filePath("t/ffmpeg")));
    prefs.set(keys::FFprobe, tool(home.filePath("t/ffprobe")));
    checkAtStartup(finder);
    EXPECT_TRUE(asked.empty()) << "working tools: silent";

    prefs.set(keys::FFprobe, home.filePath("t/missing"));
    answer = false;
    checkAtStartup(finder);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "FFmpeg");
    EXPECT_EQ(asked[0].text, "FFmpeg and/or FFprobe could not be found\n"
                             "Shall I download and install it?\n"
                             "(Nothing will work without it!)\n"
                             "It might take a while,\n"
                             "but I'll warn you when it's done.)");
    EXPECT_TRUE(askedYesDefault);
    EXPECT_TRUE(shown.empty()) << "declined: nothing more";
}

// Where no builds can be downloaded, the question says where the tools come from and offers
// what can be done: pick one, or quit. Nothing is downloaded and no Windows path is named.
TEST_F(LocatorTest, WithoutADownloadTheQuestionNamesThePackageManager) {
    finder.setPlatform("Linux");
    prefs.set(keys::FFmpeg, "ffmpeg-not-installed");
    prefs.set(keys::FFprobe, "ffprobe-not-installed");
    QStringList texts;
    QList<QStringList> offered;
    int choice = 1;
    dialogs.choose = [&](QWidget*, const QString&, const QString& text, const QStringList& buttons,
                         int defaultButton) {
        texts << text;
        offered << buttons;
        EXPECT_EQ(defaultButton, 0);
        return choice;
    };
    bool quit = false;
    bool picked = false;
    QObject::connect(&finder, &FindFFmpeg::quitAsked, [&] { quit = true; });
    QObject::connect(&finder, &FindFFmpeg::toolsPicked, [&] { picked = true; });

    // Quit: the check ends without going on to load anything.
    finder.startupCheck();
    QElapsedTimer clock;
    clock.start();
    while (!quit && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(quit);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(offered[0], (QStringList{"Pick FFmpeg", "Quit"}));
    for (const char* said : {"sudo apt install ffmpeg", "sudo dnf install ffmpeg", "Debian",
                             "Fedora", "package manager"})
        EXPECT_TRUE(texts[0].contains(said)) << said;
    EXPECT_FALSE(texts[0].contains(".exe"));
    EXPECT_FALSE(texts[0].contains("download", Qt::CaseInsensitive));
    EXPECT_TRUE(asked.empty());

    // Pick FFmpeg: a working pair is stored and said to work, and the check goes on.
    choice = 0;
    this->picked = tool(home.filePath("bin/ffmpeg"));
    tool(home.filePath("bin/ffprobe"));
    checkAtStartup(finder);
    EXPECT_TRUE(picked);
    EXPECT_TRUE(finder.toolsWork());
    EXPECT_EQ(prefs.str(keys::FFmpeg), this->picked);
    EXPECT_EQ(prefs.str(keys::FFprobe), home.filePath("bin/ffprobe"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LocatorTest, MacInstallsIntoApplications) {
    finder.setPlatform("Darwin");
    server.serve("/ffmpeg/getrelease/ffprobe/zip", zipOf({{"ffprobe", faketool::bytes(), 0755}}));
    server.serve("/ffmpeg/getrelease/ffmpeg/zip", zipOf({{"ffmpeg", faketool::bytes(), 0755}}));
    testing::internal::CaptureStdout();
    finder.downloadFFmpeg();
    const std::string said = testing::internal::GetCapturedStdout();
    // Each archive's absolute path is noted on standard output as its body is saved.
    for (const char* name : {"ffprobe.zip", "ffmpeg.zip"}) {
        const std::string line = "saving to " + temp.filePath(name).toStdString() + "\n";
        EXPECT_NE(said.find(line), std::string::npos) << said;
    }
    EXPECT_EQ(prefs.str(keys::FFprobe), home.filePath("Applications/ffprobe"));
    EXPECT_EQ(prefs.str(keys::FFmpeg), home.filePath("Applications/ffmpeg"));
    EXPECT_EQ(shownTexts(), QStringList{installed});
    EXPECT_TRUE(QFileInfo::exists(temp.filePath("ffprobe.zip")));
    EXPECT_TRUE(QFileInfo::exists(temp.filePath("ffmpeg.zip")));
}

TEST_F(LocatorTest, MacFallsBackToTheInstallFolder) {
    finder.setPlatform("Darwin");
    finder.setApplicationsFolder(home.filePath("no Applications here") + "/");
    server.serve("/ffmpeg/getrelease/ffprobe/zip", zipOf({{"ffprobe", faketool::bytes(), 0755}}));
    server.serve("/ffmpeg/getrelease/ffmpeg/zip", zipOf({{"ffmpeg", faketool::bytes(), 0755}}));
    finder.downloadFFmpeg();
    EXPECT_EQ(prefs.str(keys::FFprobe), installFolder() + "/ffprobe");
    EXPECT_EQ(prefs.str(keys::FFmpeg), installFolder() + "/ffmpeg");
    EXPECT_EQ(shownTexts(), QStringList{installed});
}

// The download and the unpacking are the fetch library's, beside the program. When it is
// missing, or what bears its name is no library, the user is told to install by hand and
// nothing is fetched; the other tests download through the one the build put beside them.
TEST_F(LocatorTest, WithoutAUsableFetchLibraryNothingIsFetched) {
    QTemporaryDir empty;
    QTemporaryDir impostor;
    QFile notALibrary(impostor.filePath(fetchLibraryName()));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a library");
    notALibrary.close();
    server.serve("/ffmpeg/getrelease/ffprobe/zip", zipOf({{"ffprobe", faketool::bytes(), 0755}}));
    server.serve("/ffmpeg/builds/ffmpeg-release-essentials.zip",
                 zipOf({{"bin/ffmpeg.exe", faketool::bytes(), 0755},
                        {"bin/ffprobe.exe", faketool::bytes(), 0755}}));
    for (const QString& folder : {empty.path(), impostor.path()}) {
        for (const char* platform : {"Darwin", "Windows"}) {
            SCOPED_TRACE(folder.toStdString() + " " + platform);
            FindFFmpeg locator{prefs, dialogs, nullptr};
            pointAtTheTestServer(locator);
            locator.setPlatform(platform);
            locator.setLibraryFolders({folder});
            testing::internal::CaptureStdout();
            locator.downloadFFmpeg();
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_EQ(shownTexts(), QStringList{manual});
            EXPECT_NE(said.find(fetchLibraryName().toStdString()), std::string::npos) << said;
            EXPECT_TRUE(server.requests().isEmpty()) << server.requests().join(", ").toStdString();
            EXPECT_TRUE(QDir(installFolder()).entryList(QDir::Files).isEmpty());
            shown.clear();
        }
    }
}

TEST_F(LocatorTest, MacStopsAtTheFirstFailedDownload) {
    finder.setPlatform("Darwin");
    prefs.set(keys::FFprobe, "/before");
    finder.downloadFFmpeg();
    EXPECT_EQ(shownTexts(), QStringList{"Download failed: status code 404\n"
                                        "not here: /ffmpeg/getrelease/ffprobe/zip"});
    EXPECT_EQ(prefs.str(keys::FFprobe), "/before");
    EXPECT_FALSE(server.requests().contains("/ffmpeg/getrelease/ffmpeg/zip"));
}

TEST_F(LocatorTest, WindowsZipInstallsBothFromASubfolder) {
    useWindowsPaths();
    server.serve("/ffmpeg/builds/ffmpeg-release-essentials.zip",
                 zipOf({{"ffmpeg-7.0-essentials_build/bin/ffmpeg.exe", faketool::bytes(), 0755},
                        {"ffmpeg-7.0-essentials_build/bin/ffprobe.exe", faketool::bytes(), 0755},
                        {"ffmpeg-7.0-essentials_build/README.txt", "readme", 0644}}));
    finder.downloadFFmpeg();
    EXPECT_EQ(QDir(installFolder()).entryList(QDir::Files),
              (QStringList{"ffmpeg.exe", "ffprobe.exe"}));
    EXPECT_EQ(prefs.str(keys::FFmpeg), installFolder() + "/ffmpeg.exe") << "paths unchanged";
    EXPECT_EQ(shownTexts(), QStringList{installed});
    EXPECT_TRUE(QFileInfo::exists(temp.filePath("essentials.zip"))) << "the ZIP stays";
}

TEST_F(LocatorTest, WindowsZipWithoutFFprobeAsksForAManualInstall) {
    useWindowsPaths();
    server.serve("/ffmpeg/builds/ffmpeg-release-essentials.zip",
                 zipOf({{"bin/ffmpeg.exe", faketool::bytes(), 0755}}));
    finder.downloadFFmpeg();
    EXPECT_EQ(shownTexts(), QStringList{manual});
    EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffmpeg.exe"));
}

TEST_F(LocatorTest, WindowsFallsBackToThe7zAndReusesIt) {
    useWindowsPaths();
    const QByteArray sevenZ =
        zipOf({{"ffmpeg-7.0-full_build/bin/ffmpeg.exe", faketool::bytes(), 0755},
               {"ffmpeg-7.0-full_build/bin/ffprobe.exe", faketool::bytes(), 0755},
               {"ffmpeg-7.0-full_build/doc/a.html", "doc", 0644}},
              "7z");
    server.serve("/ffmpeg/builds/ffmpeg-release-full.7z", sevenZ);
    finder.downloadFFmpeg();
    ASSERT_EQ(shownTexts(), (QStringList{"Download failed: status code 404\n"
                                         "not here: /ffmpeg/builds/ffmpeg-release-essentials.zip",
                                         installed}));
    EXPECT_EQ(QDir(installFolder()).entryList(QDir::Files),
              (QStringList{"ffmpeg.exe", "ffprobe.exe"}));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("full.7z"))) << "the 7z is deleted";

    // A second attempt finds a full.7z left from before and does not fetch it again.
    QDir(installFolder()).removeRecursively();
    QFile keep(temp.filePath("full.7z"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write(sevenZ);
    keep.close();
    const int fetched = server.requests().count("/ffmpeg/builds/ffmpeg-release-full.7z");
    shown.clear();
    finder.downloadFFmpeg();
    EXPECT_EQ(server.requests().count("/ffmpeg/builds/ffmpeg-release-full.7z"), fetched);
    EXPECT_EQ(shown.back().text, installed);
    EXPECT_TRUE(QFileInfo::exists(installFolder() + "/ffprobe.exe"));
}

TEST_F(LocatorTest, ChecksumMismatchInstallsNothing) {
    useWindowsPaths();
    const QByteArray zip = zipOf({{"bin/ffmpeg.exe", faketool::bytes(), 0755},
                                  {"bin/ffprobe.exe", faketool::bytes(), 0755}});
    server.serve("/ffmpeg/builds/ffmpeg-release-essentials.zip", zip);
    server.serve("/ffmpeg/builds/ffmpeg-release-essentials.zip.sha256",
                 QCryptographicHash::hash(zip + "x", QCryptographicHash::Sha256).toHex());
    server.serve("/ffmpeg/builds/ffmpeg-release-full.7z", "never fetched");
    finder.downloadFFmpeg();
    EXPECT_EQ(shownTexts(), QStringList{"The downloaded file does not match its published "
                                        "checksum; nothing was installed."});
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("essentials.zip")));
    EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffmpeg.exe"));
    EXPECT_FALSE(server.requests().contains("/ffmpeg/builds/ffmpeg-release-full.7z"));

    // With the right checksum the same archive installs.
    server.serve("/ffmpeg/builds/ffmpeg-release-essentials.zip.sha256",
                 QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex());
    shown.clear();
    finder.downloadFFmpeg();
    EXPECT_EQ(shownTexts(), QStringList{installed});
}

// Quitting the program while the ZIP arrives: nothing is kept, no other archive is fetched,
// and no failure box pops up on the way out.
TEST_F(LocatorTest, QuittingDuringTheDownloadKeepsAndFetchesNothingMore) {
    useWindowsPaths();
    TestServer::Route slow{200, QByteArray(100000, 'z')};
    slow.sendLength = false;
    slow.truncateTo = 40000;
    slow.stall = true;
    server.route("/ffmpeg/builds/ffmpeg-release-essentials.zip", slow);
    server.serve("/ffmpeg/builds/ffmpeg-release-full.7z", "never fetched");
    QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(0); });
    finder.downloadFFmpeg();
    // Lets later event loops run again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    EXPECT_TRUE(shownTexts().filter("Download failed").isEmpty())
        << shownTexts().join("|").toStdString();
    EXPECT_TRUE(shownTexts().filter("Something went wrong").isEmpty());
    EXPECT_FALSE(server.requests().contains("/ffmpeg/builds/ffmpeg-release-full.7z"));
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty())
        << QDir(temp.path()).entryList(QDir::Files).join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(installFolder() + "/ffmpeg.exe"));
}

} // namespace
