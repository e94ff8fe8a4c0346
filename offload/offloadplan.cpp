/*
 * Turns a card folder and a list of destinations into an OffloadPlan, without copying anything.
 * Paths are resolved first, so the overlap checks can compare them as plain strings; only when
 * every destination passes is the card walked, recursively, to fill the plan's folders, files,
 * skipped entries, litter and byte total. A problem with the card or a destination ends planning
 * early with an error, no destinations and no files.
 */
#include "offloadplan.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

// True when `inner` is `outer` or lies below it.
bool within(const QString& inner, const QString& outer) {
    if (inner == outer)
        return true;
    // The closing slash makes the match stop at a whole folder name: "/media/A10" is not within
    // "/media/A1".
    const QString prefix = outer.endsWith('/') ? outer : outer + '/';
    return inner.startsWith(prefix);
}

void listFolder(const QDir& root, const QString& folder, OffloadPlan& plan) {
    const QDir dir(root.filePath(folder));
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString relative =
            folder.isEmpty() ? entry.fileName() : folder + '/' + entry.fileName();
        // The name is tested before the type, so a litter folder is noted once and never entered.
        if (isSystemLitter(entry.fileName())) {
            plan.litter << relative;
        } else if (entry.isSymLink() || (!entry.isDir() && !entry.isFile())) {
            plan.skipped << relative;
        } else if (entry.isDir()) {
            // Listed before its contents, so a parent precedes its children and an empty folder is
            // still in the plan.
            plan.folders << relative;
            listFolder(root, relative, plan);
        } else {
            OffloadFile file;
            file.relative = relative;
            file.size = entry.size();
            file.modified = entry.lastModified();
            // Only the folder at the card's top counts; "clips/ascmhl/x" is an ordinary file.
            file.history = relative.startsWith(QLatin1String("ascmhl/"));
            plan.totalBytes += file.size;
            plan.files.push_back(file);
        }
    }
}

} // namespace

bool isSystemLitter(const QString& name) {
    static const QStringList names = {".Trashes", ".Spotlight-V100", ".fseventsd", ".DS_Store",
                                      "System Volume Information"};
    return names.contains(name) || name.startsWith(QLatin1String("._"));
}

QString resolvedPath(const QString& path) {
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString rest;
    // A destination that does not exist yet is resolved through the part of it that does.
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf('/');
        if (slash <= 0)
            return QDir::cleanPath(QDir::current().absoluteFilePath(path));
        // With only "/mnt/a" existing, "/mnt/a/new/day" leaves "/new/day" here, which is put back
        // after the links in "/mnt/a" are resolved.
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

OffloadPlan planOffload(const QString& card, const QStringList& destinations) {
    OffloadPlan plan;
    plan.card = resolvedPath(card);
    plan.cardName = QFileInfo(plan.card).fileName();
    if (!QFileInfo(plan.card).isDir()) {
        plan.error = QString("the card %1 is not a folder").arg(QDir::toNativeSeparators(card));
        return plan;
    }
    if (plan.cardName.isEmpty()) {
        plan.error = "the card is the root of the file system; give the card's own folder";
        return plan;
    }
    for (const QString& destination : destinations) {
        const QString folder = resolvedPath(destination);
        // The checks use the copy's folder, not the destination: card "/media/A001" with
        // destination "/media" gives "/media/A001", the card itself, and is refused.
        const QString copy = folder + '/' + plan.cardName;
        const QString shown = QDir::toNativeSeparators(destination);
        if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
            plan.error = QString("the destination %1 is not a folder").arg(shown);
        else if (within(copy, plan.card))
            plan.error = QString("the destination %1 lies inside the card %2")
                             .arg(shown, QDir::toNativeSeparators(plan.card));
        else if (within(plan.card, copy))
            plan.error = QString("the card %1 lies inside the destination %2")
                             .arg(QDir::toNativeSeparators(plan.card), shown);
        else if (plan.destinations.contains(copy))
            plan.error = QString("the destination %1 is given twice").arg(shown);
        // Destinations "/x" and "/x/A001" differ, yet for card A001 the second copy would land
        // inside the first. An error already found is kept.
        for (const QString& other : plan.destinations)
            if (plan.error.isEmpty() && (within(copy, other) || within(other, copy)))
                plan.error = QString("the destination %1 and the copy %2 lie inside one another")
                                 .arg(shown, QDir::toNativeSeparators(other));
        if (!plan.error.isEmpty()) {
            plan.destinations.clear();
            return plan;
        }
        plan.destinations << copy;
    }
    listFolder(QDir(plan.card), QString(), plan);
    // The card's own history goes last, so its chain follows the manifests it names and a
    // copy stopped midway never holds a chain without its manifests.
    std::stable_partition(plan.files.begin(), plan.files.end(),
                          [](const OffloadFile& file) { return !file.history; });
    return plan;
}
