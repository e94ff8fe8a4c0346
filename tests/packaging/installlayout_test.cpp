#include "app/shell/fetchlibrary.h"
#include "app/shell/resourcelookup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Installs this build tree into a fresh prefix (with a space and an accent in its path) and
// checks that the installed program would find its resources where the install put them.
class InstallLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir();
        ASSERT_TRUE(s_dir->isValid());
        s_prefix = s_dir->path() + QString::fromUtf8("/inst é");
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DESTDIR");
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(REELVANE_CMAKE, {"--install", REELVANE_BUILD_DIR, "--prefix", s_prefix,
                                       "--config", REELVANE_BUILD_CONFIG});
        const bool finished = install.waitForFinished(300000);
        s_log = QString::fromLocal8Bit(install.readAll());
        s_installed =
            finished && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_installed) << s_log.toStdString(); }

    static QString exeDir() {
        switch (currentResourcePlatform()) {
        case ResourcePlatform::MacOS:
            return s_prefix + "/Reelvane.app/Contents/MacOS";
        case ResourcePlatform::Windows:
        case ResourcePlatform::Linux:
            break;
        }
        return s_prefix + "/bin";
    }
    static QString exeName() {
        switch (currentResourcePlatform()) {
        case ResourcePlatform::MacOS:
            return "Reelvane";
        case ResourcePlatform::Windows:
            return "reelvane.exe";
        case ResourcePlatform::Linux:
            break;
        }
        return "reelvane";
    }
    static QString expectedResourceFolder() {
        switch (currentResourcePlatform()) {
        case ResourcePlatform::MacOS:
            return s_prefix + "/Reelvane.app/Contents/Resources/resources";
        case ResourcePlatform::Windows:
            return s_prefix + "/bin/resources";
        case ResourcePlatform::Linux:
            break;
        }
        return s_prefix + "/share/reelvane/resources";
    }

    static QTemporaryDir* s_dir;
    static QString s_prefix;
    static QString s_log;
    static bool s_installed;
};

QTemporaryDir* InstallLayout::s_dir = nullptr;
QString InstallLayout::s_prefix;
QString InstallLayout::s_log;
bool InstallLayout::s_installed = false;

TEST_F(InstallLayout, InstalledProgramFindsEveryResourceItLoads) {
    EXPECT_TRUE(QFileInfo(exeDir() + "/" + exeName()).isExecutable()) << s_log.toStdString();

    const QString folder =
        firstResourceFolder(resourceCandidates(exeDir(), currentResourcePlatform()));
    ASSERT_EQ(folder, QDir::cleanPath(expectedResourceFolder())) << s_log.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/themes").isDir());
    EXPECT_TRUE(QFileInfo(folder + "/style.css").isFile());
    EXPECT_TRUE(QFileInfo(folder + "/manual.pdf").isFile());
    EXPECT_TRUE(QFileInfo(folder + "/manual.html").isFile());

    // The fetch library, which downloads FFmpeg, where the program loads it from. Linux
    // installs never download (the system's packages provide FFmpeg) and go without it.
    bool found = false;
    for (const QString& candidate : libraryCandidates(exeDir(), currentResourcePlatform()))
        found = found || QFileInfo(candidate + "/" + fetchLibraryName()).isFile();
    EXPECT_EQ(found, currentResourcePlatform() != ResourcePlatform::Linux) << s_log.toStdString();
}

// What a Linux install adds to its prefix is exactly what the .deb ships, so nothing else
// (test programs, build leftovers, headers) may appear.
TEST_F(InstallLayout, LinuxPrefixHoldsOnlyTheProgramsTheirDocumentsDesktopEntryAndIcons) {
    if (currentResourcePlatform() != ResourcePlatform::Linux)
        GTEST_SKIP() << "Windows and macOS installs also hold the deployed Qt";
    const QRegularExpression allowed(
        "^(bin/reelvane(-cli)?"
        "|share/reelvane/resources/.+"
        "|share/man/man1/reelvane(-cli)?\\.1\\.gz"
        "|share/doc/reelvane/(copyright|changelog\\.gz)"
        "|share/applications/reelvane\\.desktop"
        "|share/metainfo/org\\.reelvane\\.Reelvane\\.metainfo\\.xml"
        "|share/icons/hicolor/(scalable/apps/reelvane\\.svg|(\\d+)x\\6/apps/reelvane\\.png))$");
    QStringList files;
    QDirIterator it(s_prefix, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(s_prefix).relativeFilePath(it.next());
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        EXPECT_TRUE(allowed.match(file).hasMatch()) << "unexpected file: " << file.toStdString();
        // Programs belong in bin/; the extractor in the resources serves Windows alone.
        if (file.startsWith("share/"))
            EXPECT_FALSE(QFileInfo(s_prefix + "/" + file).isExecutable()) << file.toStdString();
    }
    for (const char* expected :
         {"bin/reelvane-cli", "share/icons/hicolor/48x48/apps/reelvane.png",
          "share/icons/hicolor/scalable/apps/reelvane.svg", "share/man/man1/reelvane.1.gz",
          "share/man/man1/reelvane-cli.1.gz", "share/doc/reelvane/copyright",
          "share/doc/reelvane/changelog.gz", "share/metainfo/org.reelvane.Reelvane.metainfo.xml"})
        EXPECT_TRUE(files.contains(expected)) << expected;

    // The menu entry starts the installed program with the folders and clips it is given
    // ("Open with"), for the types it loads, and names the installed icon.
    QFile desktop(s_prefix + "/share/applications/reelvane.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString entry = QString::fromUtf8(desktop.readAll());
    const auto line = [](const char* pattern) {
        return QRegularExpression(pattern, QRegularExpression::MultilineOption);
    };
    EXPECT_TRUE(entry.contains(line("^Exec=reelvane %F$")));
    EXPECT_TRUE(entry.contains(line("^Icon=reelvane$")));
    const QRegularExpressionMatch types = line("^MimeType=(.*)$").match(entry);
    ASSERT_TRUE(types.hasMatch());
    const QStringList listed = types.captured(1).split(';', Qt::SkipEmptyParts);
    for (const char* type : {"inode/directory", "video/mp4", "video/quicktime", "video/mp2t"})
        EXPECT_TRUE(listed.contains(type)) << type;
}

// The manual pages are made from the programs' own help: every option the installed program
// lists is in its page.
TEST_F(InstallLayout, ManualPagesListEveryOptionOfTheProgramsHelp) {
    if (currentResourcePlatform() != ResourcePlatform::Linux)
        GTEST_SKIP() << "manual pages are installed on Linux";
    for (const QString program : {"reelvane", "reelvane-cli"}) {
        SCOPED_TRACE(program.toStdString());
        QProcess help;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY"); // the help of the window's program needs no display either
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        help.setProcessEnvironment(env);
        help.start(s_prefix + "/bin/" + program, {"--help"});
        ASSERT_TRUE(help.waitForFinished(30000));
        ASSERT_EQ(help.exitCode(), 0);
        const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());

        QProcess unzip;
        unzip.start("gzip", {"-dc", s_prefix + "/share/man/man1/" + program + ".1.gz"});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        QString page = QString::fromUtf8(unzip.readAllStandardOutput());
        // roff: "\-" is a hyphen, "\fB" and the like change the font.
        page.replace("\\-", "-").remove(QRegularExpression("\\\\f[BIRP]"));
        ASSERT_TRUE(page.contains(".TH " + program.toUpper())) << page.left(300).toStdString();

        static const QRegularExpression option("(?<![\\w-])--?[a-z][a-z-]*");
        QStringList options;
        for (auto it = option.globalMatch(text); it.hasNext();)
            options << it.next().captured(0);
        options.removeDuplicates();
        EXPECT_GE(options.size(), 3);
        for (const QString& name : options)
            EXPECT_TRUE(page.contains(name)) << name.toStdString();
    }
}

} // namespace
