#include "ffmpeg/toolcheck.h"

#include "archivemaker.h"
#include "support/media.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ToolCheck, RealFFmpegWorks) {
    const QString ffmpeg = media::ffmpeg();
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg on the PATH";
    EXPECT_TRUE(checkTool(ffmpeg).works());
    EXPECT_TRUE(checkTool("ffmpeg").works()) << "a bare name is looked up on the PATH";
}

TEST(ToolCheck, TellsWhatIsWrong) {
    QTemporaryDir dir(QDir::tempPath() + "/tool check é XXXXXX");
    const QString noVersion = dir.filePath("ffmpeg banner");
    const QString notExecutable = dir.filePath("ffmpeg plain");
    const QString hangs = dir.filePath("ffmpeg waits");
    const QString works = dir.filePath("ffmpeg 'quoted'");
    ASSERT_TRUE(archivemaker::writeFile(noVersion, archivemaker::bannerWithoutVersion()));
    ASSERT_TRUE(archivemaker::writeFile(notExecutable, archivemaker::fakeTool("ffmpeg"), 0644));
    ASSERT_TRUE(archivemaker::writeFile(hangs, "#!/bin/sh\nsleep 20\necho version >&2\n"));
    ASSERT_TRUE(archivemaker::writeFile(works, archivemaker::fakeTool("ffprobe")));

    const struct {
        QString path;
        ToolStatus status;
    } cases[] = {
        {works, ToolStatus::Works},
        {noVersion, ToolStatus::NotWorking},
        {dir.filePath("missing/ffmpeg"), ToolStatus::NotFound},
        {"no-such-tool-on-any-path", ToolStatus::NotFound},
        {"", ToolStatus::NotFound},
        {notExecutable, ToolStatus::CannotRun},
        {dir.path(), ToolStatus::CannotRun},
        {hangs, ToolStatus::NotWorking},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkTool(c.path, 1500).status, c.status) << c.path.toStdString();
}

TEST(ToolCheck, CompanionIsFFprobeBesideUnlessOnlyLowerCaseExists) {
    const struct {
        QSet<QString> files;
        QString expected;
    } cases[] = {
        {{"/t/FFprobe"}, "/t/FFprobe"},
        {{"/t/ffprobe"}, "/t/ffprobe"},
        {{"/t/FFprobe", "/t/ffprobe"}, "/t/FFprobe"},
        // Windows: only ffprobe.exe, which the system finds under the name "FFprobe".
        {{"/t/ffprobe.exe"}, "/t/FFprobe"},
        {{}, "/t/FFprobe"},
    };
    for (const auto& c : cases) {
        const auto exists = [&](const QString& p) { return c.files.contains(p); };
        EXPECT_EQ(companionProbePath("/t/ffmpeg", exists), c.expected);
    }
}

TEST(ToolCheck, PickDialogStartFolderAndFilter) {
    EXPECT_EQ(folderPart(""), "");
    EXPECT_EQ(folderPart("ffmpeg"), "") << "a tool found on the PATH has no folder to start in";
    EXPECT_EQ(folderPart("/opt/my tools/ffmpeg"), "/opt/my tools");
    EXPECT_EQ(pickFilter("Windows"), "FFmpeg (FFmpeg.*)");
    EXPECT_EQ(pickFilter("Darwin"), "FFmpeg (ffmpeg)");
    EXPECT_EQ(pickFilter("Linux"), "FFmpeg (ffmpeg)");
}

} // namespace
