#include "render/writebehind.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#ifndef Q_OS_WIN
namespace {

constexpr qint64 kStep = 256 * 1024;
const WriteBehindSync::Pace kQuick{std::chrono::milliseconds(5), kStep};

// Waits up to 5 s for `done`, as a writer at its own pace would see the syncs arrive.
bool within5s(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QThread::msleep(5);
    return done();
}

void append(QFile& file, qint64 bytes) {
    ASSERT_EQ(file.write(QByteArray(static_cast<int>(bytes), 'x')), bytes);
    ASSERT_TRUE(file.flush());
}

} // namespace

// A file growing as FFmpeg writes it is synced step by step, from before it exists (the
// writer creates it later) to a last sync of its rest once the writer has ended; nothing
// after that.
TEST(WriteBehindSync, SyncsAGrowingFileAndItsRestOnceStopped) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("out, \"take 1\" ä.partial.mov");
    WriteBehindSync sync(path, kQuick);
    QThread::msleep(30); // ticks with no file yet
    EXPECT_EQ(sync.syncs(), 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    append(file, kStep / 2);
    QThread::msleep(30);
    EXPECT_EQ(sync.syncs(), 0) << "less than a step written";
    append(file, kStep);
    EXPECT_TRUE(within5s([&] { return sync.syncs() >= 1; }));
    const int whileWriting = sync.syncs();
    append(file, kStep);
    EXPECT_TRUE(within5s([&] { return sync.syncs() > whileWriting; }));

    append(file, 100); // the header at the end: less than a step
    QThread::msleep(30);
    const int beforeStop = sync.syncs();
    sync.stopAndWait();
    EXPECT_EQ(sync.syncs(), beforeStop + 1) << "the rest goes once the writer has ended";
    append(file, 3 * kStep);
    QThread::msleep(30);
    EXPECT_EQ(sync.syncs(), beforeStop + 1) << "nothing after stopping";
    EXPECT_EQ(file.size(), kStep / 2 + 2 * kStep + 100 + 3 * kStep) << "the file is only read";
}

// A small output is never synced here, not even at the end: its one sync comes with the
// record.
TEST(WriteBehindSync, ASmallFileIsLeftAlone) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("small.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    WriteBehindSync sync(path, kQuick);
    append(file, kStep - 1);
    QThread::msleep(40);
    sync.stopAndWait();
    EXPECT_EQ(sync.syncs(), 0);
}

// A retry writes a new file under the same name: that one is followed, from its own start.
TEST(WriteBehindSync, FollowsAFileReplacedUnderTheSameName) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("retry.mov");
    WriteBehindSync sync(path, kQuick);
    {
        QFile first(path);
        ASSERT_TRUE(first.open(QIODevice::WriteOnly));
        append(first, 2 * kStep);
        EXPECT_TRUE(within5s([&] { return sync.syncs() >= 1; }));
    }
    ASSERT_TRUE(QFile::remove(path));
    const int beforeReplacing = sync.syncs();
    QFile second(path);
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    append(second, kStep); // smaller than the first file: counted from its own start
    EXPECT_TRUE(within5s([&] { return sync.syncs() > beforeReplacing; }));
}
// Several outputs are written at once and share one watcher: files added and stopped while
// others are being synced each get their own syncs, and every stop returns.
TEST(WriteBehindSync, ManyFilesWrittenAtOnceAreEachFollowed) {
    QTemporaryDir dir;
    constexpr int kFiles = 32;
    constexpr qint64 kSmallStep = 64 * 1024;
    std::vector<std::unique_ptr<QFile>> files;
    std::vector<std::unique_ptr<WriteBehindSync>> syncs;
    const WriteBehindSync::Pace busy{std::chrono::milliseconds(0), kSmallStep};
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QDir(dir.path()).filePath(QString("C%1.mov").arg(i));
        files.push_back(std::make_unique<QFile>(path));
        ASSERT_TRUE(files.back()->open(QIODevice::WriteOnly));
        syncs.push_back(std::make_unique<WriteBehindSync>(path, busy));
        for (auto& file : files) // the files added before keep growing meanwhile
            append(*file, kSmallStep);
        if (i % 3 == 2)
            syncs[i - 2]->stop();
    }
    for (int i = 0; i < kFiles; ++i) {
        syncs[i]->stopAndWait();
        EXPECT_GE(syncs[i]->syncs(), 1) << "file " << i;
    }
}
#endif
