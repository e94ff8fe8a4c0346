#include "clips/collect.h"
#include "clips/rawnames.h"
#include "clips/standins.h"
#include "plan/cardplan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files and folders named by the file system's own bytes, as an old camera or card reader
// leaves them: Latin-1, which is not UTF-8.
void makeRaw(const QByteArray& path, const QByteArray& content = "clip") {
    const int cut = path.lastIndexOf('/');
    QByteArray folder;
    for (const QByteArray& piece : path.left(cut).split('/')) {
        folder += piece + '/';
        ::mkdir(folder.constData(), 0755);
    }
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())),
              content.size());
    ::close(fd);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

const QStringList kExts{".mp4", ".mts"};

} // namespace

// Qt's listing leaves out names that are not UTF-8; the byte-level walk finds exactly those,
// by the same rules, with readable names.
TEST(RawNames, FoundWhereQtsListingIsSilent) {
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/card";
    const QByteArray raw = QFile::encodeName(root);
    makeRaw(raw + "/ok.mp4");
    makeRaw(raw + "/caf\xe9.MP4", "cafe");
    makeRaw(raw + "/d\xe9j\xe0/x.mts", "deja");
    makeRaw(raw + "/d\xe9j\xe0/._y.mp4");
    makeRaw(raw + "/d\xe9j\xe0/notes\xe9.txt");
    makeRaw(raw + "/d\xe9j\xe0/deeper/z.mp4");
    makeRaw(raw + "/.hidden\xe9.mp4");
    makeRaw(raw + "/.h\xe9/w.mp4");
    ASSERT_EQ(::symlink((raw + "/d\xe9j\xe0").constData(), (raw + "/link").constData()), 0);

    const QStringList listed = collectClips({root}, kExts, true);
    EXPECT_EQ(listed, QStringList{root + "/ok.mp4"});

    const auto found = collectRawNamed({root}, kExts, true);
    QStringList readable;
    for (const RawNamedFile& f : found)
        readable << f.readable;
    EXPECT_EQ(readable, (QStringList{root + "/caf\u00e9.MP4", root + "/d\u00e9j\u00e0/deeper/z.mp4",
                                     root + "/d\u00e9j\u00e0/x.mts"}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, raw + "/caf\xe9.MP4");

    const auto top = collectRawNamed({root}, kExts, false);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].path, raw + "/caf\xe9.MP4");
    // Files and missing names in the list are not walked.
    EXPECT_EQ(collectRawNamed({root + "/ok.mp4", root + "/nothing"}, kExts, true).size(), 0u);
}

// A stand-in opens the real file and carries its readable name; clips of one real folder
// share a stand-in folder, clips of another do not.
TEST(RawNames, StandInsOpenTheRealFiles) {
    QTemporaryDir tmp;
    const QByteArray raw = QFile::encodeName(tmp.path());
    makeRaw(raw + "/a/caf\xe9.mp4", "one");
    makeRaw(raw + "/a/th\xe9.mp4", "two");
    makeRaw(raw + "/b\xe9/x.mp4", "three");
    const auto found = collectRawNamed({tmp.path()}, kExts, true);
    ASSERT_EQ(found.size(), 3u);

    StandIns standIns;
    QStringList links;
    for (const RawNamedFile& f : found) {
        const auto link = standIns.standIn(f);
        ASSERT_TRUE(link.has_value()) << f.readable.toStdString();
        EXPECT_EQ(QFileInfo(*link).fileName(), QFileInfo(f.readable).fileName());
        EXPECT_EQ(standIns.standIn(f), link) << "made once";
        links << *link;
    }
    EXPECT_EQ(readAll(links[0]), "one");
    EXPECT_EQ(readAll(links[1]), "two");
    EXPECT_EQ(readAll(links[2]), "three");
    EXPECT_EQ(QFileInfo(links[0]).path(), QFileInfo(links[1]).path());
    EXPECT_NE(QFileInfo(links[0]).path(), QFileInfo(links[2]).path());
    for (const QString& link : links)
        EXPECT_FALSE(link.startsWith(tmp.path())) << "nothing is written beside the clips";

    // The load's order is that of the readable paths, stand-ins among the listed files.
    makeRaw(raw + "/a/b.mp4");
    makeRaw(raw + "/a/d.mp4");
    const LoadPaths load = withStandIns(collectClips({tmp.path()}, kExts, true), found, &standIns);
    EXPECT_EQ(load.paths, (QStringList{tmp.path() + "/a/b.mp4", links[0], tmp.path() + "/a/d.mp4",
                                       links[1], links[2]}));
    EXPECT_TRUE(load.skipped.isEmpty());

    // Shown (and mirrored on output) as the real clip's path, in readable form; other paths,
    // and links Qt can name, as they are.
    EXPECT_EQ(shownPath(links[0]), tmp.path() + QString::fromUtf8("/a/caf\u00e9.mp4"));
    EXPECT_EQ(shownPath(links[2]), tmp.path() + QString::fromUtf8("/b\u00e9/x.mp4"));
    makeRaw(raw + "/plain.mp4");
    ASSERT_TRUE(QFile::link(tmp.path() + "/plain.mp4", tmp.path() + "/own link.mp4"));
    EXPECT_EQ(shownPath(tmp.path() + "/own link.mp4"), tmp.path() + "/own link.mp4");
    EXPECT_EQ(shownPath(tmp.path() + "/plain.mp4"), tmp.path() + "/plain.mp4");
    // Mirroring subfolders, the output of a stand-in lands in the real clip's subfolder.
    Clipclass clip;
    clip.fullpath = links[2];
    clip.fn = "x.mp4";
    Settings mirrored;
    mirrored.nameprefix.clear();
    mirrored.reelname.clear();
    mirrored.namenumber = false;
    mirrored.retainSub = true;
    mirrored.lastinputloc = tmp.path();
    mirrored.lastloc = "/out";
    EXPECT_EQ(planCard({clip}, mirrored).outputs.at(0).outputPath,
              QString::fromUtf8("/out/b\u00e9/x.mov"));
}

// Where no stand-in can be made the file is skipped, and the note says how many and where.
TEST(RawNames, SkippedFilesAreCountedAndPlaced) {
    QTemporaryDir tmp;
    const QByteArray raw = QFile::encodeName(tmp.path());
    makeRaw(raw + "/card/caf\xe9.mp4");
    makeRaw(raw + "/card/th\xe9.mp4");
    makeRaw(raw + "/card/ok.mp4");
    const auto found = collectRawNamed({tmp.path()}, kExts, true);
    QFile blocker(tmp.path() + "/not a folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StandIns cannot(blocker.fileName());

    for (StandIns* standIns : {&cannot, static_cast<StandIns*>(nullptr)}) {
        const LoadPaths load =
            withStandIns(collectClips({tmp.path()}, kExts, true), found, standIns);
        EXPECT_EQ(load.paths, QStringList{tmp.path() + "/card/ok.mp4"});
        EXPECT_EQ(load.skipped, (QStringList{tmp.path() + "/card/caf\u00e9.mp4",
                                             tmp.path() + "/card/th\u00e9.mp4"}));
        EXPECT_EQ(skippedNote(load.skipped), "2 files skipped in " +
                                                 QDir::toNativeSeparators(tmp.path() + "/card") +
                                                 ": their names could not be passed to FFmpeg");
    }
    EXPECT_EQ(skippedNote({}), "");
    EXPECT_EQ(skippedNote({"/a/1.mp4", "/b/2.mp4", "/c/3.mp4", "/d/4.mp4", "/e/5.mp4"}),
              "5 files skipped in /a, /b, /c and 2 more folders: their names could not be "
              "passed to FFmpeg");
    EXPECT_EQ(skippedNote({"/a/1.mp4"}), "1 file skipped in /a: its name could not be passed to "
                                         "FFmpeg");
}

TEST(RawNames, ReadablePaths) {
    EXPECT_EQ(readablePath("/card/caf\xe9/A.mp4"), "/card/caf\u00e9/A.mp4");
    EXPECT_EQ(readablePath("/card/caf\xc3\xa9/\xe9t\xe9.mp4"), "/card/caf\u00e9/\u00e9t\u00e9.mp4");
    EXPECT_TRUE(qtCanName("/card/caf\xc3\xa9"));
    EXPECT_FALSE(qtCanName("/card/caf\xe9"));
}
