#include "clips/collect.h"

#include "clips/clippath.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

bool wanted(const QString& path, const QString& ext) {
    return clippath::suffixOf(path).toLower() == ext &&
           !clippath::nameOf(path).startsWith(QLatin1String("._"));
}

} // namespace

std::optional<QString> sourceFolder(const QStringList& namelist) {
    if (namelist.isEmpty() || namelist.front().isEmpty())
        return std::nullopt;
    const QFileInfo first(namelist.front());
    if (first.isDir())
        return namelist.front();
    if (first.isFile())
        return first.path();
    return std::nullopt;
}

QStringList collectClips(const QStringList& namelist, const QStringList& extlist, bool subfolders) {
    QStringList found;
    for (const QString& ext : extlist) {
        for (const QString& name : namelist) {
            if (name.isEmpty())
                continue;
            if (QFileInfo(name).isDir()) {
                QDirIterator it(name, {QStringLiteral("*.*")}, QDir::Files,
                                subfolders ? QDirIterator::Subdirectories
                                           : QDirIterator::NoIteratorFlags);
                while (it.hasNext()) {
                    const QString path = it.next();
                    if (wanted(path, ext))
                        found << path;
                }
            } else if (wanted(name, ext)) {
                found << name;
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

QStringList clipExtensions() {
    return {".mp4", ".mts", ".mov", ".m2ts"};
}
