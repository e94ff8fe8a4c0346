#include "ffmpeg/toolcheck.h"

#include "archivemaker.h"
#include "support/faketool.h"
#include "support/media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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
    faketool::Behaviour banner;
    banner.err = "ffmpeg build of a kind, Copyright (c) the makers\n";
    faketool::Behaviour waits;
    waits.sleepMs = 20000;
    waits.err = "version\n";
    const QString noVersion = faketool::install(dir.filePath("ffmpeg banner"), banner);
    const QString hangs = faketool::install(dir.filePath("ffmpeg waits"), waits);
    const QString works = faketool::install(dir.filePath("ffmpeg 'quoted'"));
    for (const QString& tool : {noVersion, hangs, works})
        ASSERT_FALSE(tool.isEmpty());
    // A file without the permission to run it (POSIX systems keep that apart from the name).
    const QString notExecutable = dir.filePath("ffmpeg plain");
    ASSERT_TRUE(archivemaker::writeFile(notExecutable, faketool::bytes(), 0644));

    const struct {
        QString path;
        ToolStatus status;
    } cases[] = {
        {works, ToolStatus::Works},
        {noVersion, ToolStatus::NotWorking},
        {dir.filePath("missing/ffmpeg"), ToolStatus::NotFound},
        {"no-such-tool-on-any-path", ToolStatus::NotFound},
        {"", ToolStatus::NotFound},
#ifndef Q_OS_WIN
        {notExecutable, ToolStatus::CannotRun},
#endif
        {dir.path(), ToolStatus::CannotRun},
        {hangs, ToolStatus::NotWorking},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkTool(c.path, 1500).status, c.status) << c.path.toStdString();

    // The run that does not wait gives the same answers, all of them at once.
    std::vector<std::unique_ptr<ToolCheckRun>> runs;
    for (const auto& c : cases)
        runs.push_back(std::make_unique<ToolCheckRun>(c.path, 1500));
    for (auto& run : runs) {
        run->start();
        EXPECT_FALSE(run->done()) << "answered before the event loop ran";
    }
    QElapsedTimer clock;
    clock.start();
    const auto allDone = [&] {
        return std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->done(); });
    };
    while (!allDone() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LT(clock.elapsed(), 10000) << "the hanging tool is given up after its time";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i]->done()) << cases[i].path.toStdString();
        EXPECT_EQ(runs[i]->result().status, cases[i].status) << cases[i].path.toStdString();
    }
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
