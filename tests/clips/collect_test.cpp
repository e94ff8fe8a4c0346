/*
 * Checks how a list of folders and files becomes a list of clips, and which folder counts as their
 * source. Each test builds a temporary tree of empty files, so selection here rests on names and
 * paths, never on media content. Results are compared as whole lists, which makes their order part
 * of what is tested.
 */
#include "clips/collect.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qstringprint.h"

#include <gtest/gtest.h>

namespace {

// A failed ASSERT_TRUE returns from this helper only; the calling test is marked failed but runs
// on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

const QStringList kExts{".mp4", ".mts"};

} // namespace

TEST(Collect, FolderWithAndWithoutSubfolders) {
    QTemporaryDir tmp;
    // The space, umlaut and quotes check that such folder names survive into the returned paths.
    const QString root = tmp.path() + "/Card ä 'x'";
    for (const char* name :
         {"A001.MP4", "._A001.MP4", "notes.txt", "b.mts", "sub/C.MTS", "sub/deeper/a.mp4",
          "sub/._z.mp4", "A001.MP4.bak", "zz/x.Mp4", ".Trashes/501/gone.mp4"})
        touch(root + "/" + name);
    QDir().mkpath(root + "/folder.mp4"); // a folder is not a clip

    EXPECT_EQ(collectClips({root}, kExts, false),
              (QStringList{root + "/A001.MP4", root + "/b.mts"}));
    // Even with subfolders on, the "._" files and the clip under the hidden .Trashes stay out.
    EXPECT_EQ(collectClips({root}, kExts, true),
              (QStringList{root + "/A001.MP4", root + "/b.mts", root + "/sub/C.MTS",
                           root + "/sub/deeper/a.mp4", root + "/zz/x.Mp4"}));
    EXPECT_TRUE(collectClips({root}, {".mov"}, true).isEmpty());
}

TEST(Collect, DroppedFilesAndSourceFolder) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + "/d/b.MTS");
    touch(root + "/d/._b.MTS");
    touch(root + "/e/a.mp4");
    // The folder is replaced, in its place, by its clip; readme.txt goes because of its extension.
    const QStringList dropped{root + "/d/b.MTS", root + "/d/._b.MTS", root + "/e",
                              root + "/gone.mp4", root + "/readme.txt"};
    // A missing file is still listed: it gets a record that says FFmpeg cannot read it.
    EXPECT_EQ(collectClips(dropped, kExts, false),
              (QStringList{root + "/d/b.MTS", root + "/e/a.mp4", root + "/gone.mp4"}));

    EXPECT_EQ(sourceFolder({root + "/d/b.MTS"}).value_or("none"), root + "/d");
    // The first entry decides: a folder stands for itself, a file for its parent.
    EXPECT_EQ(sourceFolder({root + "/e", root + "/d/b.MTS"}).value_or("none"), root + "/e");
    EXPECT_FALSE(sourceFolder({""}).has_value());
    EXPECT_FALSE(sourceFolder({}).has_value());
    // A missing first entry gives no folder, although the second exists.
    EXPECT_FALSE(sourceFolder({root + "/gone.mp4", root + "/e"}).has_value());
}

TEST(Collect, PhoneAndCamcorderSourcesInAnyCase) {
    QTemporaryDir dir;
    const QString root = dir.path();
    // 00003.m2t must be left out: .m2ts does not match by its beginning.
    for (const char* name : {"IMG_0001.MOV", "IMG_0002.mov", "00001.M2TS", "00002.m2ts",
                             "00003.m2t", "IMG_0003.MOV.bak", "._IMG_0004.MOV", "C0001.MP4"})
        touch(root + "/" + name);
    EXPECT_EQ(collectClips({root}, clipExtensions(), false),
              (QStringList{root + "/00001.M2TS", root + "/00002.m2ts", root + "/C0001.MP4",
                           root + "/IMG_0001.MOV", root + "/IMG_0002.mov"}));
}
