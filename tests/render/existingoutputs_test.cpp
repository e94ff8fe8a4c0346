// Outputs already in the folder against its checksum history, and what a killed run left.
#include "clips/tempfolder.h"
#include "render/collisions.h"
#include "render/leftovers.h"
#include "render/mhlhistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using State = ExistingOutput::State;

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A lock file as QLockFile writes it, naming a process that no longer runs.
void writeDeadLock(const QString& path) {
    QByteArray contents;
    {
        QLockFile own(path);
        ASSERT_TRUE(own.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
        own.unlock();
    }
    QProcess gone;
    gone.start("true", QStringList());
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(contents.startsWith(ownPid + "\n"));
    writeFile(path, QByteArray::number(pid) + contents.mid(ownPid.size()));
}

// A folder rendered once (every output recorded), then touched: one output rewritten with
// other bytes of the same size, one cut short, one added without a record.
struct Folder {
    QTemporaryDir dir;
    QString root = dir.filePath("Day 1");
    QString path(const QString& name) const { return QDir(root).filePath(name); }

    Folder() {
        for (const char* name : {"same.mov", "sub/changed.mov", "shorter.mov"})
            writeFile(path(name), QByteArray(2000, 'a'));
        EXPECT_TRUE(
            addMhlGeneration(root, {path("same.mov"), path("sub/changed.mov"), path("shorter.mov")},
                             {"Reelvane", "7", "host"}, QDateTime::currentDateTime())
                .error.isEmpty());
        writeFile(path("sub/changed.mov"), QByteArray(2000, 'b'));
        writeFile(path("shorter.mov"), QByteArray(1999, 'a'));
        writeFile(path("unrecorded.mov"), QByteArray(10, 'c'));
    }
    QStringList all() const {
        return {path("same.mov"), path("sub/changed.mov"), path("shorter.mov"),
                path("unrecorded.mov")};
    }
};

std::map<QString, State> states(const std::vector<ExistingOutput>& outputs, const Folder& f) {
    std::map<QString, State> found;
    for (const ExistingOutput& o : outputs)
        found[QDir(f.root).relativeFilePath(o.path)] = o.state;
    return found;
}

TEST(ExistingOutputs, AreComparedWithWhatTheHistoryFirstRecorded) {
    Folder f;
    const auto compared = checkExistingOutputs(f.all(), f.root, true);
    EXPECT_EQ(states(compared, f),
              (std::map<QString, State>{{"same.mov", State::Matches},
                                        {"sub/changed.mov", State::Differs},
                                        {"shorter.mov", State::Differs},
                                        {"unrecorded.mov", State::NotRecorded}}));
    for (const ExistingOutput& o : compared)
        EXPECT_EQ(o.why.isEmpty(), o.state == State::Matches) << o.path.toStdString();

    // Without comparing, nothing is read but the history.
    EXPECT_EQ(states(checkExistingOutputs(f.all(), f.root, false), f),
              (std::map<QString, State>{{"same.mov", State::Recorded},
                                        {"sub/changed.mov", State::Recorded},
                                        {"shorter.mov", State::Recorded},
                                        {"unrecorded.mov", State::NotRecorded}}));

    // A history that cannot be read vouches for nothing.
    writeFile(QDir(f.root).filePath("ascmhl/ascmhl_chain.xml"), "<broken");
    for (const ExistingOutput& o : checkExistingOutputs(f.all(), f.root, true))
        EXPECT_EQ(o.state, State::Unreadable) << o.path.toStdString();
}

TEST(ExistingOutputs, SkipLeavesOnlyMatchesAndReplaceOnlyUnrecorded) {
    Folder f;
    struct Case {
        bool replace, skip;
        QStringList skipped, replaced, blocked;
    };
    const std::vector<Case> cases = {
        {false, true, {"same.mov"}, {}, {"sub/changed.mov", "shorter.mov", "unrecorded.mov"}},
        {true, false, {}, {"unrecorded.mov"}, {"same.mov", "sub/changed.mov", "shorter.mov"}},
        {true, true, {"same.mov"}, {"unrecorded.mov"}, {"sub/changed.mov", "shorter.mov"}},
    };
    auto relative = [&](const QStringList& paths) {
        QStringList out;
        for (const QString& p : paths)
            out << QDir(f.root).relativeFilePath(p);
        return out;
    };
    for (const Case& c : cases) {
        const ExistingDecision d =
            decideExisting(checkExistingOutputs(f.all(), f.root, c.skip), c.replace, c.skip);
        QStringList blocked;
        for (const ExistingOutput& o : d.blocked)
            blocked << QDir(f.root).relativeFilePath(o.path);
        EXPECT_EQ(relative(d.skip), c.skipped) << c.replace << c.skip;
        EXPECT_EQ(relative(d.replace), c.replaced) << c.replace << c.skip;
        EXPECT_EQ(blocked, c.blocked) << c.replace << c.skip;
        const QString message = blockedExistingMessage(d.blocked);
        for (const ExistingOutput& o : d.blocked) {
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(o.path) + ": " + o.why))
                << message.toStdString();
        }
    }
}

TEST(Leftovers, NamesWhatAKilledRunLeftAndSparesWhatALiveOneHolds) {
    QTemporaryDir out, temp;
    const QString old = out.filePath("sub/A001.k3Jq9a.partial.mov");
    const QString aside = out.filePath("ascmhl/.reelvane-Ab12Cd.part");
    const QString fresh = out.filePath("B001.x9Y8z7.partial.mov");
    const QString finished = out.filePath("A001.mov");
    for (const QString& file : {old, aside, fresh, finished})
        writeFile(file, "x");
    // "Now" lies well after the files and folders were made; the fresh file was written just
    // then.
    const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(2 * kUnmarkedFolderQuietMs);
    {
        QFile file(fresh);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-10), QFileDevice::FileModificationTime));
    }

    const QString live = temp.filePath("reelvane-AAAAAA");
    const QString dead = temp.filePath("reelvane-BBBBBB");
    const QString unmarked = temp.filePath("reelvane-names-CCCCCC");
    const QString other = temp.filePath("reelvane-notours");
    for (const QString& folder : {live, dead, unmarked, other})
        ASSERT_TRUE(QDir().mkpath(folder));
    const auto liveMark = markTempFolderInUse(live);
    ASSERT_TRUE(liveMark);
    writeDeadLock(QDir(dead).filePath(kTempFolderMark));

    const Leftovers found = findLeftovers(out.path(), temp.path(), now);
    EXPECT_EQ(found.files, QStringList({aside, old}));
    EXPECT_EQ(found.recent, QStringList{fresh});
    EXPECT_EQ(found.folders, QStringList({dead, unmarked}));
    const QString text = leftoversText(found);
    for (const QString& path : {old, aside, dead, unmarked})
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
    EXPECT_EQ(recentWorkText(found), "    " + QDir::toNativeSeparators(fresh));

    // Made a minute ago, an unmarked folder may be an earlier version's, still at work.
    const Leftovers soon =
        findLeftovers(QString(), temp.path(), QDateTime::currentDateTimeUtc().addSecs(60));
    EXPECT_EQ(soon.folders, QStringList{dead});

    EXPECT_TRUE(removeLeftovers(found).isEmpty());
    for (const QString& gone : {old, aside, dead, unmarked})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    for (const QString& kept : {fresh, finished, live, other})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(live).filePath(kTempFolderMark)));
}

} // namespace
