/*
 * Checks where the program looks for its resource folder and fetch library, first as pure path
 * arithmetic, then against real folders, then in the running test program. The two table tests
 * pass a platform and an executable folder and compare the whole candidate list, so nothing on
 * disk matters there. The fixture tests build small trees under a temporary directory and feed the
 * candidates to firstResourceFolder, which picks by order and existence. The last test uses the
 * real executable's location and changes the process-wide current directory while it runs.
 */
#include "app/shell/resourcelookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of a table test. The platform is passed in rather than detected, so every layout is
// checked on whichever system runs the tests; expected is in search order.
struct LayoutCase {
    const char* what;
    ResourcePlatform platform;
    QString exeDir;
    QStringList expected;
};

TEST(ResourceCandidates, EachLayoutLooksBesideTheExecutableThenWhereItsInstallPutsThem) {
    // On Linux the second candidate is a sibling of the executable's folder: /usr/bin gives
    // /usr/share/reelvane/resources. In a macOS bundle the last candidate lies beside the bundle,
    // three levels up from Contents/MacOS, while a macOS executable outside a bundle gets a single
    // candidate.
    const std::vector<LayoutCase> cases = {
        {"windows folder",
         ResourcePlatform::Windows,
         "C:/Program Files/Reelvane/bin",
         {"C:/Program Files/Reelvane/bin/resources"}},
        {"linux prefix",
         ResourcePlatform::Linux,
         "/usr/bin",
         {"/usr/bin/resources", "/usr/share/reelvane/resources"}},
        {"linux build tree with spaces and accents",
         ResourcePlatform::Linux,
         QString::fromUtf8("/home/zoë/my build/bin"),
         {QString::fromUtf8("/home/zoë/my build/bin/resources"),
          QString::fromUtf8("/home/zoë/my build/share/reelvane/resources")}},
        {"installed bundle",
         ResourcePlatform::MacOS,
         "/Applications/Reelvane.app/Contents/MacOS",
         {"/Applications/Reelvane.app/Contents/MacOS/resources",
          "/Applications/Reelvane.app/Contents/Resources/resources", "/Applications/resources"}},
        {"bundle in the build tree",
         ResourcePlatform::MacOS,
         "/Users/ed/src/build/bin/Reelvane.app/Contents/MacOS",
         {"/Users/ed/src/build/bin/Reelvane.app/Contents/MacOS/resources",
          "/Users/ed/src/build/bin/Reelvane.app/Contents/Resources/resources",
          "/Users/ed/src/build/bin/resources"}},
        {"plain macOS binary (tests)",
         ResourcePlatform::MacOS,
         "/Users/ed/src/build/bin",
         {"/Users/ed/src/build/bin/resources"}},
    };
    // Comparing whole lists makes a reordered, extra or missing candidate fail.
    for (const LayoutCase& c : cases)
        EXPECT_EQ(resourceCandidates(c.exeDir, c.platform), c.expected) << c.what;
}

// The fetch library is looked for beside the executable, then in the bundle's PlugIns,
// where the macOS install puts it, and in the build tree around a bundle.
TEST(LibraryCandidates, EachLayoutLooksBesideTheExecutableThenInTheBundle) {
    // These candidates are folders to which the caller appends the library's file name, so they
    // have no "resources" suffix.
    const std::vector<LayoutCase> cases = {
        {"windows folder",
         ResourcePlatform::Windows,
         "C:/Program Files/Reelvane/bin",
         {"C:/Program Files/Reelvane/bin"}},
        {"linux build tree with spaces and accents",
         ResourcePlatform::Linux,
         QString::fromUtf8("/home/zoë/my build/bin"),
         {QString::fromUtf8("/home/zoë/my build/bin")}},
        {"installed bundle",
         ResourcePlatform::MacOS,
         "/Applications/Reelvane.app/Contents/MacOS",
         {"/Applications/Reelvane.app/Contents/MacOS", "/Applications/Reelvane.app/Contents/PlugIns",
          "/Applications"}},
        {"bundle in the build tree",
         ResourcePlatform::MacOS,
         "/Users/ed/src/build/bin/Reelvane.app/Contents/MacOS",
         {"/Users/ed/src/build/bin/Reelvane.app/Contents/MacOS",
          "/Users/ed/src/build/bin/Reelvane.app/Contents/PlugIns", "/Users/ed/src/build/bin"}},
        {"plain macOS binary (tests)",
         ResourcePlatform::MacOS,
         "/Users/ed/src/build/bin",
         {"/Users/ed/src/build/bin"}},
    };
    for (const LayoutCase& c : cases)
        EXPECT_EQ(libraryCandidates(c.exeDir, c.platform), c.expected) << c.what;
}

class ResourceFolderChoice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    QString makeFolder(const QString& relative) {
        const QString path = m_root.path() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        return QDir::cleanPath(path);
    }
    // Creates an empty file along with its parent folders; a failed mkpath shows up as the failed
    // open.
    QString makeFile(const QString& relative) {
        const QString path = m_root.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return QDir::cleanPath(path);
    }
    // Cleaned so that expected paths built from it compare equal as strings to the looked-up ones.
    QString root() const { return QDir::cleanPath(m_root.path()); }

private:
    // gtest builds a new fixture for each test, so each starts with an empty tree that is removed
    // afterwards.
    QTemporaryDir m_root;
};

TEST_F(ResourceFolderChoice, InstalledLinuxProgramFindsShareReelvane) {
    // bin exists but has no resources folder, so the first candidate fails and the second is
    // taken.
    makeFolder("usr é/bin");
    makeFile("usr é/share/reelvane/resources/style.css");
    const QString folder =
        firstResourceFolder(resourceCandidates(root() + "/usr é/bin", ResourcePlatform::Linux));
    EXPECT_EQ(folder, root() + "/usr é/share/reelvane/resources");
}

TEST_F(ResourceFolderChoice, BuildTreeWinsOverAnInstallOfTheSamePrefix) {
    makeFile("tree/bin/resources/style.css");
    makeFile("tree/share/reelvane/resources/style.css");
    EXPECT_EQ(
        firstResourceFolder(resourceCandidates(root() + "/tree/bin", ResourcePlatform::Linux)),
        root() + "/tree/bin/resources");
}

// The bundle's own Contents/Resources always exists (it holds the icon), so it must not be
// taken for the resource folder in the build tree.
TEST_F(ResourceFolderChoice, BundleInBuildTreeUsesTheBuildResourcesNotItsIconFolder) {
    makeFolder("bin/Reelvane.app/Contents/MacOS");
    makeFile("bin/Reelvane.app/Contents/Resources/reelvane.icns");
    makeFile("bin/resources/style.css");
    const QString exeDir = root() + "/bin/Reelvane.app/Contents/MacOS";
    EXPECT_EQ(firstResourceFolder(resourceCandidates(exeDir, ResourcePlatform::MacOS)),
              root() + "/bin/resources");

    // Once the inner resources folder exists, the bundle's candidate comes before bin/resources,
    // which is still there.
    makeFile("bin/Reelvane.app/Contents/Resources/resources/style.css");
    EXPECT_EQ(firstResourceFolder(resourceCandidates(exeDir, ResourcePlatform::MacOS)),
              root() + "/bin/Reelvane.app/Contents/Resources/resources");
}

TEST_F(ResourceFolderChoice, NoFolderAnywhereGivesEmpty) {
    makeFolder("bin");
    // A file whose name merely starts with "resources" must not match.
    makeFile("bin/resources.txt");
    EXPECT_EQ(firstResourceFolder(resourceCandidates(root() + "/bin", ResourcePlatform::Linux)),
              QString());
}

// The test programs sit in the build tree's bin/ like the program itself, so the running
// look-up must find bin/resources whatever the current directory is.
TEST(RunningLookup, BuildTreeResourcesAreFoundFromAnyCurrentDirectory) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    // applicationDirPath needs a live QCoreApplication, so the test program must create one before
    // the tests run.
    const QString buildResources = QCoreApplication::applicationDirPath() + "/resources";
    EXPECT_EQ(resourceFolder(), buildResources);
    EXPECT_EQ(resourcePath("style.css"), buildResources + "/style.css");
    EXPECT_EQ(resourcePath("no such resource"), QString());
    // The checks above are EXPECTs, so a failure still reaches this restore. It also leaves the
    // temporary directory before its destructor deletes it.
    QDir::setCurrent(before);
}

} // namespace
