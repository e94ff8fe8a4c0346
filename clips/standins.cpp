#include "clips/standins.h"

#include "clips/clippath.h"
#include "clips/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

StandIns::StandIns(const QString& base) {
    if (base.isEmpty()) {
        m_temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/reelvane-names-XXXXXX");
        if (m_temp->isValid()) {
            m_base = m_temp->path();
            m_inUse = markTempFolderInUse(m_base);
        }
    } else {
        m_base = base;
    }
}

StandIns::~StandIns() {
    m_inUse.reset(); // the mark goes before the folder
}

std::optional<QString> StandIns::standIn(const RawNamedFile& file) {
    if (const auto known = m_links.find(file.path); known != m_links.end())
        return known->second;
    if (m_base.isEmpty())
        return std::nullopt;

    const int cut = file.path.lastIndexOf('/');
    const QByteArray realFolder = file.path.left(cut < 0 ? 0 : cut);
    auto folder = m_folders.find(realFolder);
    if (folder == m_folders.end()) {
        const QString made = m_base + "/" + QString::number(m_folders.size() + 1);
        if (!QDir().mkpath(made))
            return std::nullopt;
        folder = m_folders.emplace(realFolder, made).first;
    }
    // The readable name is the link's name, so the table and the output name show it.
    // Latin-1 reading is one character per byte, so two names of one folder never meet.
    const QString link = folder->second + "/" + clippath::nameOf(file.readable);
#ifdef Q_OS_UNIX
    // QFile::link takes the target as text, which cannot hold its bytes.
    if (::symlink(file.path.constData(), QFile::encodeName(link).constData()) != 0)
        return std::nullopt;
    m_links.emplace(file.path, link);
    return link;
#else
    return std::nullopt;
#endif
}

LoadPaths withStandIns(const QStringList& listed, const std::vector<RawNamedFile>& raw,
                       StandIns* standIns) {
    std::vector<std::pair<QString, QString>> order; // readable path, path to open
    for (const QString& path : listed)
        order.emplace_back(path, path);
    LoadPaths result;
    for (const RawNamedFile& file : raw) {
        const std::optional<QString> link =
            standIns ? standIns->standIn(file) : std::optional<QString>();
        if (link)
            order.emplace_back(file.readable, *link);
        else
            result.skipped << file.readable;
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : order)
        result.paths << entry.second;
    return result;
}

QString shownPath(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray link = QFile::encodeName(path);
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    if (length <= 0 || length >= target.size())
        return path; // not a link
    target.truncate(static_cast<int>(length));
    // Only a link whose target Qt cannot name stands in for a clip; the user's own links
    // keep their place.
    if (!target.startsWith('/') || qtCanName(target))
        return path;
    return readablePath(target);
#else
    return path;
#endif
}

QString skippedNote(const QStringList& skipped) {
    if (skipped.isEmpty())
        return QString();
    QStringList folders;
    for (const QString& path : skipped) {
        const QString folder = QDir::toNativeSeparators(clippath::folderOf(path));
        if (!folders.contains(folder))
            folders << folder;
    }
    const int shown = 3;
    QString where = folders.mid(0, shown).join(", ");
    if (folders.size() > shown)
        where += QString(" and %1 more folders").arg(folders.size() - shown);
    return QString("%1 %2 skipped in %3: %4 could not be passed to FFmpeg")
        .arg(skipped.size())
        .arg(skipped.size() == 1 ? "file" : "files")
        .arg(where)
        .arg(skipped.size() == 1 ? "its name" : "their names");
}
