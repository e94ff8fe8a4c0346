// The archive extractor shipped in the resource folder, run as the Windows install runs it.
#include "archivemaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ExtractorRun {
    int exitCode = -1;
    QString err;
};

ExtractorRun extractor(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(REELVANE_EXTRACTOR), args);
    ExtractorRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ExtractorTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive = dir.filePath("full.7z");
        ASSERT_EQ(archivemaker::write(archive, "7z",
                                      {{"ffmpeg-7.0-full_build/bin/ffmpeg.exe", "FFMPEG", 0755},
                                       {"ffmpeg-7.0-full_build/bin/ffprobe.exe", "PROBE", 0755},
                                       {"ffmpeg-7.0-full_build/bin/ffplay.EXE", "PLAY", 0755},
                                       {"ffmpeg-7.0-full_build/doc/notes.txt", "notes", 0644},
                                       {"top.exe", "TOP", 0755}}),
                  "");
        out = dir.filePath("Ré FFmpeg 'out'");
    }
    QStringList entries() const {
        return QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir{QDir::tempPath() + "/extract é XXXXXX"};
    QString archive;
    QString out;
};

TEST_F(ExtractorTest, ExtractsEveryExeFlatAsTheInstallCallsIt) {
    const ExtractorRun r = extractor({"e", archive, "-o" + out, "*.exe", "-r"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(entries(), (QStringList{"ffmpeg.exe", "ffplay.EXE", "ffprobe.exe", "top.exe"}));
    EXPECT_EQ(readAll(out + "/ffmpeg.exe"), "FFMPEG");
    EXPECT_EQ(readAll(out + "/ffprobe.exe"), "PROBE");
    EXPECT_TRUE(QFileInfo(out + "/ffmpeg.exe").isExecutable());
}

TEST_F(ExtractorTest, WithoutRecursionOnlyTheTopLevelMatches) {
    ASSERT_EQ(extractor({"e", archive, "-o" + out, "*.exe"}).exitCode, 0);
    EXPECT_EQ(entries(), QStringList{"top.exe"});
}

TEST_F(ExtractorTest, ReplacesEarlierFiles) {
    ASSERT_TRUE(archivemaker::writeFile(out + "/ffmpeg.exe", "an old ffmpeg, longer"));
    ASSERT_EQ(extractor({"e", archive, "-o" + out, "*.exe", "-r"}).exitCode, 0);
    EXPECT_EQ(readAll(out + "/ffmpeg.exe"), "FFMPEG");
}

TEST_F(ExtractorTest, FailuresUseSevenZipExitCodes) {
    ASSERT_TRUE(archivemaker::writeFile(dir.filePath("broken.7z"), "<html>502</html>"));
    const ExtractorRun broken =
        extractor({"e", dir.filePath("broken.7z"), "-o" + out, "*.exe", "-r"});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_FALSE(broken.err.isEmpty());
    EXPECT_TRUE(entries().isEmpty());

    EXPECT_EQ(extractor({"e", dir.filePath("absent.7z"), "-o" + out, "*.exe", "-r"}).exitCode, 2);
    EXPECT_EQ(extractor({"x", archive, "-o" + out}).exitCode, 7);
    EXPECT_EQ(extractor({"e", archive, "-o" + out, "-p"}).exitCode, 7);
    EXPECT_EQ(extractor({}).exitCode, 7);
}

} // namespace
