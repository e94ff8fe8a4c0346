// The core's folders include one way only: a folder may include its own files and those of
// the folders below it, never one above it, and no core folder includes app/.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {

// Lower layers first. Folders of one layer do not include each other.
const std::map<QString, int>& layers() {
    static const std::map<QString, int> rank = {
        {"timecode", 0}, {"settings", 1}, {"process", 1}, {"ffmpeg", 1},
        {"clips", 2},    {"plan", 3},     {"render", 4},  {"app", 5},
    };
    return rank;
}

} // namespace

TEST(SourceLayers, NoCoreFolderIncludesOneAboveIt) {
    const QDir root(REELVANE_SOURCE_DIR);
    static const QRegularExpression include(R"(^\s*#\s*include\s+"([a-z]+)/)",
                                            QRegularExpression::MultilineOption);
    int files = 0;
    for (const auto& [folder, rank] : layers()) {
        if (folder == "app")
            continue;
        QDirIterator it(root.filePath(folder), {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const QString target = m.next().captured(1);
                const auto found = layers().find(target);
                if (found == layers().end())
                    continue; // generated headers and the like
                EXPECT_TRUE(target == folder || found->second < rank)
                    << root.relativeFilePath(path).toStdString() << " includes "
                    << target.toStdString() << "/";
            }
        }
    }
    EXPECT_GT(files, 100) << "the source folders were not found";
}
