/*
 * Writes small ZIPs into a temporary folder, reads them back through ZipFileWithPermissions and
 * compares the listed names, the extracted bytes and the permission bits on disk. The fixture
 * builds one archive with Unix modes before each of its tests; a test that needs other input
 * writes it into the same folder. The tests of the name functions at the end need no files.
 */
#include "ffmpeg/archive.h"
#include "ffmpeg/installplan.h"

#include "archivemaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a member that was never
// written cannot pass for an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ZipTest : public ::testing::Test {
protected:
    // The modes 0755, 0750 and 0644 differ in what group and others may do, so permissions taken
    // from the wrong member show up. A failed assertion here ends the test before its body runs.
    void SetUp() override {
        zipPath = dir.filePath("essentials.zip");
        ASSERT_EQ(archivemaker::write(zipPath, "zip",
                                      {{"ffmpeg-7.0-essentials/bin/ffmpeg.exe", "FFMPEG", 0755},
                                       {"ffmpeg-7.0-essentials/bin/ffprobe.exe", "PROBE", 0750},
                                       {"ffmpeg-7.0-essentials/README.txt", "read me", 0644},
                                       {"ffprobe", "mac probe", 0755}}),
                  "");
    }
    // The space and the accented letter run through every archive and target path built on this
    // folder. It is deleted with the fixture, so no test sees another's files.
    QTemporaryDir dir{QDir::tempPath() + "/zip test é XXXXXX"};
    QString zipPath;
};

TEST_F(ZipTest, ListsMembersInOrder) {
    const ZipFileWithPermissions zip(zipPath);
    ASSERT_TRUE(zip.isValid()) << zip.errorString().toStdString();
    EXPECT_EQ(zip.namelist(), (QStringList{"ffmpeg-7.0-essentials/bin/ffmpeg.exe",
                                           "ffmpeg-7.0-essentials/bin/ffprobe.exe",
                                           "ffmpeg-7.0-essentials/README.txt", "ffprobe"}));
}

TEST_F(ZipTest, ExtractedMembersKeepTheirPermissionBits) {
    const ZipFileWithPermissions zip(zipPath);
    const QString exe = dir.filePath("out/ffmpeg.exe");
    const QString probe = dir.filePath("out/ffprobe.exe");
    const QString text = dir.filePath("out/readme");
    // The folder has to exist first: extract() into a missing one fails, as FailuresAreReported
    // expects.
    QDir().mkpath(dir.filePath("out"));
    ASSERT_TRUE(zip.extract("ffmpeg-7.0-essentials/bin/ffmpeg.exe", exe));
    ASSERT_TRUE(zip.extract("ffmpeg-7.0-essentials/bin/ffprobe.exe", probe));
    ASSERT_TRUE(zip.extract("ffmpeg-7.0-essentials/README.txt", text));

    EXPECT_EQ(readAll(exe), "FFMPEG");
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    EXPECT_TRUE(QFile::permissions(exe).testFlag(QFileDevice::ExeOther));
    // 0750 is rwx for the owner, r-x for the group and nothing for others, so the group's bit must
    // survive and none may be added for others.
    EXPECT_TRUE(QFile::permissions(probe).testFlag(QFileDevice::ExeGroup));
    EXPECT_FALSE(QFile::permissions(probe).testFlag(QFileDevice::ReadOther));
    EXPECT_FALSE(QFileInfo(text).isExecutable());
    EXPECT_EQ(readAll(text), "read me");
}

// Members written on Windows carry DOS attributes and no Unix bits: they get the permissions
// any new file gets, never a mode made up from a read-only flag.
TEST_F(ZipTest, MembersWithoutUnixBitsKeepDefaultPermissions) {
    const QString zip = dir.filePath("windows.zip");
    ASSERT_EQ(archivemaker::write(zip, "zip",
                                  {{"bin/ffmpeg.exe", "FFMPEG", 0644},
                                   {"bin/ffprobe.exe", "PROBE", 0644},
                                   {"bin/tool", "TOOL", 0750}}),
              "");
    ASSERT_EQ(archivemaker::markMadeOnWindows(zip, "bin/ffmpeg.exe", 0x01), ""); // read-only
    ASSERT_EQ(archivemaker::markMadeOnWindows(zip, "bin/ffprobe.exe", 0x20), "");
    // The default permissions are measured on an ordinary new file because they depend on the
    // process's umask: with 022 a new file gets 0644, with 077 only 0600.
    const QString fresh = dir.filePath("win/fresh");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("win")));
    QFile created(fresh);
    ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    created.close();
    const QFileDevice::Permissions defaults = QFile::permissions(fresh);

    const ZipFileWithPermissions reader(zip);
    ASSERT_TRUE(reader.isValid()) << reader.errorString().toStdString();
    // The last row is 0750 in Qt's flags. The User flags stand beside the Owner ones because
    // QFile::permissions() also reports what the current user may do, and here that user owns the
    // file.
    const struct {
        const char* member;
        const char* target;
        QFileDevice::Permissions expected;
    } cases[] = {
        {"bin/ffmpeg.exe", "win/ffmpeg.exe", defaults},
        {"bin/ffprobe.exe", "win/ffprobe.exe", defaults},
        // Unix bits beside them still count.
        {"bin/tool", "win/tool",
         QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::WriteOwner |
             QFileDevice::WriteUser | QFileDevice::ExeOwner | QFileDevice::ExeUser |
             QFileDevice::ReadGroup | QFileDevice::ExeGroup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const QString target = dir.filePath(c.target);
        ASSERT_TRUE(reader.extract(c.member, target));
        EXPECT_EQ(QFile::permissions(target), c.expected);
    }
    // This member carries the DOS read-only attribute 0x01, which must not make the extracted file
    // read-only.
    EXPECT_TRUE(QFileInfo(dir.filePath("win/ffmpeg.exe")).isWritable());
}

// The old file has 27 bytes and the new one 9, so a target that was not truncated would keep a
// tail. The old mode is 0644, so the execute bit can only come from the member.
TEST_F(ZipTest, ExtractReplacesAnEarlierFile) {
    const QString target = dir.filePath("ffprobe");
    ASSERT_TRUE(archivemaker::writeFile(target, "an older and longer ffprobe", 0644));
    ASSERT_TRUE(ZipFileWithPermissions(zipPath).extract("ffprobe", target));
    EXPECT_EQ(readAll(target), "mac probe");
    EXPECT_TRUE(QFileInfo(target).isExecutable());
}

TEST_F(ZipTest, FailuresAreReported) {
    const ZipFileWithPermissions zip(zipPath);
    QString error;
    // Members are found by their full name; "ffmpeg" is only a piece of the names in this archive.
    EXPECT_FALSE(zip.extract("ffmpeg", dir.filePath("ffmpeg"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("ffmpeg")));
    // A folder that does not exist (as /Applications/ on a system without one).
    EXPECT_FALSE(zip.extract("ffprobe", dir.filePath("Applications/ffprobe"), &error));

    ASSERT_TRUE(archivemaker::writeFile(dir.filePath("page.zip"), "<html>not a zip</html>"));
    const ZipFileWithPermissions page(dir.filePath("page.zip"));
    EXPECT_FALSE(page.isValid());
    // Asking an invalid archive for its names is allowed and gives an empty list.
    EXPECT_TRUE(page.namelist().isEmpty());
    EXPECT_FALSE(ZipFileWithPermissions(dir.filePath("absent.zip")).isValid());
}

// The last match wins: two names end with ffmpeg.exe and the later, b/ffmpeg.exe, is returned. No
// match and an empty list both give an empty string.
TEST(ArchiveNames, LastNameEndingWith) {
    const QStringList names{"a/bin/ffmpeg.exe", "a/bin/ffprobe.exe", "b/ffmpeg.exe", "b/"};
    EXPECT_EQ(lastNameEndingWith(names, "ffmpeg.exe"), "b/ffmpeg.exe");
    EXPECT_EQ(lastNameEndingWith(names, "ffprobe.exe"), "a/bin/ffprobe.exe");
    EXPECT_EQ(lastNameEndingWith(names, "ffplay.exe"), "");
    EXPECT_EQ(lastNameEndingWith({}, "ffmpeg.exe"), "");
}

// The pattern must cover the whole name, in either case of letters. A star may stand for nothing,
// a question mark needs exactly one character: in ff*.e?e against ffplay.exe the star takes "play"
// and the question mark "x".
TEST(ArchiveNames, WildcardMatch) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.exe", "ffmpeg.exe", true},
        {"*.exe", "FFPROBE.EXE", true},
        {"*.exe", "ffmpeg.exe.txt", false},
        {"*.exe", ".exe", true},
        {"*.exe", "exe", false},
        {"ff*.e?e", "ffplay.exe", true},
        {"*", "anything", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"?", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

} // namespace
