/*
 * Searches folders through the system's own directory calls for clip files whose path bytes do not
 * survive Qt's conversion to text and back. collectRawNamed() checks the starting folders and
 * hands each to Walk, which gathers matches into one shared list that is then sorted and freed of
 * duplicates. Outside Unix the search is left out and the list stays empty.
 */
#include "clips/rawnames.h"

#include "clips/clippath.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

// A lone Latin-1 byte E9 is not valid UTF-8: decoding puts a replacement character in its place,
// which encodes to other bytes, so the comparison fails.
bool qtCanName(const QByteArray& path) {
    return QFile::encodeName(QFile::decodeName(path)) == path;
}

// Working piece by piece keeps a correctly named folder readable when only the file name below it
// is not. The empty piece before a leading slash is kept, so an absolute path stays absolute. The
// result is for display and may not lead back to the file.
QString readablePath(const QByteArray& path) {
    QStringList pieces;
    for (const QByteArray& piece : path.split('/'))
        pieces << (qtCanName(piece) ? QFile::decodeName(piece) : QString::fromLatin1(piece));
    return pieces.join('/');
}

namespace {

#ifdef Q_OS_UNIX
// Holds references to the caller's extension list and result vector, so it must not outlive
// either.
struct Walk {
    const QStringList& extlist;
    bool subfolders;
    std::vector<RawNamedFile>& found;

    bool wanted(const QString& name) const {
        if (name.startsWith(QLatin1String("._")))
            return false;
        // Only the file's suffix is lowered here, so the entries of extlist must already be in
        // lower case.
        const QString suffix = clippath::suffixOf(name).toLower();
        return extlist.contains(suffix);
    }

    void folder(const QByteArray& dir) const {
        DIR* d = opendir(dir.constData());
        // A folder that cannot be opened is passed over, and the search goes on with the others.
        if (!d)
            return;
        // Subfolders are collected first and entered after closedir(), so only one directory is
        // open at a time however deep the tree is.
        std::vector<QByteArray> below;
        while (const dirent* entry = readdir(d)) {
            const QByteArray name(entry->d_name);
            // Hidden entries, "." and ".." among them, are not searched, as in Qt's listing.
            if (name.startsWith('.'))
                continue;
            const QByteArray path = dir.endsWith('/') ? dir + name : dir + '/' + name;
            struct stat target {};
            if (stat(path.constData(), &target) != 0)
                continue;
            if (S_ISDIR(target.st_mode)) {
                struct stat link {};
                // stat() follows links, so lstat() is needed to recognise a linked folder.
                // Entering those could loop forever; links to regular files are accepted.
                if (subfolders && lstat(path.constData(), &link) == 0 && !S_ISLNK(link.st_mode))
                    below.push_back(path);
            } else if (S_ISREG(target.st_mode) && !qtCanName(path)) {
                const QString readable = readablePath(path);
                if (wanted(clippath::nameOf(readable)))
                    found.push_back({path, readable});
            }
        }
        closedir(d);
        for (const QByteArray& sub : below)
            folder(sub);
    }
};
#endif

} // namespace

std::vector<RawNamedFile> collectRawNamed(const QStringList& namelist, const QStringList& extlist,
                                          bool subfolders) {
    std::vector<RawNamedFile> found;
#ifdef Q_OS_UNIX
    const Walk walk{extlist, subfolders, found};
    for (const QString& name : namelist) {
        const QByteArray root = QFile::encodeName(name);
        struct stat info {};
        if (name.isEmpty() || stat(root.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        walk.folder(root);
    }
#else
    Q_UNUSED(namelist)
    Q_UNUSED(extlist)
    Q_UNUSED(subfolders)
#endif
    std::sort(found.begin(), found.end(), [](const RawNamedFile& a, const RawNamedFile& b) {
        return a.readable < b.readable || (a.readable == b.readable && a.path < b.path);
    });
    // Overlapping starting folders, such as one inside another, can find a file twice. Equal paths
    // have equal readable forms, so the sort puts them side by side as std::unique needs.
    // Different files that merely read alike are both kept.
    found.erase(
        std::unique(found.begin(), found.end(),
                    [](const RawNamedFile& a, const RawNamedFile& b) { return a.path == b.path; }),
        found.end());
    return found;
}
