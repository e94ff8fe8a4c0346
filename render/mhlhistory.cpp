#include "render/mhlhistory.h"

#include "render/c4id.h"
#include "render/filesync.h"
#include "render/newfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSet>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// A run that adds a generation holds this while it reads the history and writes to it. A
// lock left by a run that died is taken over at once when its process is known to be gone;
// one from another machine after this long.
constexpr const char* kLockFile = ".reelvane-history.lock";
constexpr int kStaleLockMs = 10 * 60 * 1000;
constexpr int kLockPollMs = 200;
constexpr qint64 kNamelessLockMs = 5000;

struct History {
    QDir folder;
    bool hasChain = false;
    std::vector<MhlChainEntry> chain;
    std::multimap<int, QString> manifests; // by generation number, as the folder holds them
    QString error;

    int nextSequence() const {
        int last = manifests.empty() ? 0 : manifests.rbegin()->first;
        for (const MhlChainEntry& entry : chain)
            last = std::max(last, entry.sequence);
        return last + 1;
    }
};

std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

History readHistory(const QString& root) {
    History history;
    history.folder = QDir(QDir(root).filePath(kMhlFolder));
    if (!history.folder.exists())
        return history;
    static const QRegularExpression numbered(QStringLiteral("^([0-9]{4,})_.*\\.mhl$"));
    const QStringList names = history.folder.entryList({"*.mhl"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = numbered.match(name);
        if (match.hasMatch())
            history.manifests.emplace(match.captured(1).toInt(), name);
    }
    const QString chainPath = history.folder.filePath(kMhlChainFile);
    if (QFileInfo::exists(chainPath)) {
        history.hasChain = true;
        const std::optional<QByteArray> bytes = readAll(chainPath);
        QString why;
        std::optional<std::vector<MhlChainEntry>> chain;
        if (bytes)
            chain = parseMhlChain(*bytes, &why);
        else
            why = "cannot be read";
        if (!chain)
            history.error = QString("%1: %2").arg(QDir::toNativeSeparators(chainPath), why);
        else
            history.chain = *chain;
    }
    return history;
}

// The first checksum each path was recorded with: readers of the history compare every
// later copy with it. A "failed" entry records what was found, not what the file should
// hold, so it is never the reference. A manifest is trusted only as the chain has it: one
// whose content is not what the chain sealed (or that the chain does not name) is damage.
std::map<QString, MhlRecord> recordedHashes(const History& history,
                                            std::vector<MhlFinding>* damaged = nullptr,
                                            bool sealedOnly = true) {
    std::map<QString, MhlRecord> recorded;
    for (const auto& [number, name] : history.manifests) {
        const std::optional<QByteArray> bytes = readAll(history.folder.filePath(name));
        QString why = "cannot be read";
        std::optional<MhlManifest> manifest;
        if (bytes)
            manifest = parseMhlManifest(*bytes, &why);
        if (manifest && history.hasChain && sealedOnly) {
            const auto sealed = std::find_if(history.chain.begin(), history.chain.end(),
                                             [&, n = number](const MhlChainEntry& e) {
                                                 return e.sequence == n && e.path == name;
                                             });
            if (sealed == history.chain.end()) {
                manifest.reset();
                why = "is not in the chain";
            } else if (sealed->c4 != c4Id(*bytes)) {
                manifest.reset();
                why = "is not what the chain recorded for it";
            }
        }
        if (!manifest) {
            if (damaged)
                damaged->push_back({MhlFinding::Kind::HistoryDamaged, name,
                                    QString("manifest %1 %2").arg(name, why)});
            continue;
        }
        for (const MhlHash& hash : manifest->hashes) {
            if (hash.action != QLatin1String("failed"))
                recorded.emplace(hash.path, MhlRecord{hash.xxh64, hash.size});
        }
    }
    return recorded;
}

// `path` relative to `root` with "/" between parts; "" when it lies outside.
QString relativeInside(const QDir& root, const QString& path) {
    const QString relative =
        QDir::cleanPath(root.relativeFilePath(QFileInfo(path).absoluteFilePath()));
    if (relative.isEmpty() || relative == QLatin1String(".") ||
        relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") ||
        QDir::isAbsolutePath(relative))
        return {};
    return relative;
}

// Waits for the history's lock; false (with `error` set) when it cannot be made or the
// caller stopped waiting.
bool lockHistory(QLockFile& lock, const QString& path, const MhlHooks& hooks, QString* error) {
    lock.setStaleLockTime(kStaleLockMs);
    bool told = false;
    while (!lock.tryLock(kLockPollMs)) {
        // A lock that names no holder was left by a run killed the moment it made the file
        // (the holder is written straight after): older than a few seconds, it is nobody's.
        qint64 holderPid = 0;
        QString holderHost, holderApp;
        if (lock.error() == QLockFile::LockFailedError &&
            !lock.getLockInfo(&holderPid, &holderHost, &holderApp) &&
            QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime()) > kNamelessLockMs) {
            lock.removeStaleLockFile();
            continue;
        }
        if (lock.error() != QLockFile::LockFailedError) {
            *error = QString("the checksum history cannot be locked (%1)")
                         .arg(QDir::toNativeSeparators(path));
            return false;
        }
        if (!told && hooks.waiting) {
            qint64 pid = 0;
            QString host, app;
            QString holder = "another run";
            if (lock.getLockInfo(&pid, &host, &app))
                holder = QString("%1 (process %2 on %3)").arg(app).arg(pid).arg(host);
            hooks.waiting(holder);
        }
        told = true;
        if (hooks.keepWaiting && !hooks.keepWaiting()) {
            *error = "stopped while waiting for another run to finish writing the checksum "
                     "history";
            return false;
        }
    }
    return true;
}

// Removes a file this run has just written; what the history names stays as it was.
void takeBack(const QString& path) {
    QFile::remove(path);
}

} // namespace

QString mhlManifestName(int sequence, const QString& root, const QDateTime& when) {
    QString folderName = QDir(QDir::cleanPath(root)).dirName();
    if (folderName.isEmpty())
        folderName = "root";
    return QString("%1_%2_%3Z.mhl")
        .arg(sequence, 4, 10, QLatin1Char('0'))
        .arg(folderName, when.toUTC().toString("yyyy-MM-dd_HHmmss"));
}

MhlGeneration addMhlGeneration(const QString& root, const QStringList& files,
                               const MhlCreator& creator, const QDateTime& when,
                               const HashProgress& progress, const MhlHooks& hooks,
                               const KnownChecksums& known) {
    MhlGeneration result;
    const QDir rootDir(root);

    // Hashing comes first and outside the lock: it takes long, and another run writing its
    // own generation meanwhile changes nothing about this run's files.
    MhlManifest manifest;
    manifest.created = when;
    manifest.hostname = creator.hostname;
    manifest.tool = creator.tool;
    manifest.toolVersion = creator.version;
    qint64 before = 0;
    for (const QString& file : files) {
        const QString relative = relativeInside(rootDir, file);
        if (relative.isEmpty()) {
            result.error = QString("%1 is not inside %2")
                               .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(root));
            return result;
        }
        const bool listed = std::any_of(manifest.hashes.begin(), manifest.hashes.end(),
                                        [&](const MhlHash& hash) { return hash.path == relative; });
        if (listed || result.unrecordable.contains(file))
            continue;
        if (!mhlCanHold(relative)) {
            result.unrecordable << file;
            continue;
        }
        const QFileInfo info(file);
        QString why = "stopped";
        std::optional<quint64> hash = knownChecksum(known, file);
        if (hash && progress && !progress(before + info.size()))
            hash.reset();
        else if (!hash)
            hash = xxh64OfFile(file, &why,
                               [&](qint64 done) { return !progress || progress(before + done); });
        if (!hash) {
            result.error = why;
            return result;
        }
        before += info.size();
        MhlHash entry;
        entry.path = relative;
        entry.size = info.size();
        entry.modified = info.lastModified();
        entry.xxh64 = xxh64Text(*hash);
        entry.hashDate = QDateTime::currentDateTime();
        manifest.hashes.push_back(entry);
    }
    auto unrecordableText = [&] {
        QStringList names;
        for (const QString& file : result.unrecordable)
            names << mhlShownName(QDir::toNativeSeparators(rootDir.relativeFilePath(file)));
        return QString("not in the checksum history, as their names hold control characters "
                       "an ASC MHL manifest cannot hold: %1")
            .arg(names.join(", "));
    };
    if (manifest.hashes.empty()) {
        result.error = result.unrecordable.isEmpty() ? QString("there are no files to record")
                                                     : unrecordableText();
        return result;
    }

    const bool hadFolder = rootDir.exists(kMhlFolder);
    const QString folderPath = rootDir.filePath(kMhlFolder);
    if (!rootDir.mkpath(kMhlFolder)) {
        result.error = QString("cannot make %1").arg(QDir::toNativeSeparators(folderPath));
        return result;
    }
    const QString lockPath = QDir(folderPath).filePath(kLockFile);
    QLockFile lock(lockPath);
    QString why;
    auto giveUp = [&](const QString& reason) {
        lock.unlock();
        if (!hadFolder)
            rootDir.rmdir(kMhlFolder); // only when empty: nothing of anyone else's goes
        result.error = reason;
        return result;
    };
    if (!lockHistory(lock, lockPath, hooks, &why))
        return giveUp(why);

    // Read again under the lock: another run may have added a generation since.
    const History history = readHistory(root);
    if (!history.error.isEmpty())
        return giveUp("the checksum history is damaged, " + history.error);
    std::vector<MhlFinding> damaged;
    const std::map<QString, MhlRecord> recorded = recordedHashes(history, &damaged);
    if (!damaged.empty())
        return giveUp("the checksum history is damaged, " + damaged.front().text);
    for (MhlHash& entry : manifest.hashes) {
        const auto earlier = recorded.find(entry.path);
        if (earlier == recorded.end()) {
            entry.action = QStringLiteral("original");
        } else if (earlier->second.xxh64 == entry.xxh64) {
            entry.action = QStringLiteral("verified");
        } else {
            entry.action = QStringLiteral("failed");
            result.changed << rootDir.filePath(entry.path);
        }
    }
    if (hooks.beforeWrite)
        hooks.beforeWrite();

    const QByteArray xml = mhlManifestXml(manifest);
    const int first = history.nextSequence();
    int sequence = first;
    const QString written = writeNewFile(
        history.folder.absolutePath(),
        [&](int attempt) {
            sequence = first + attempt;
            return mhlManifestName(sequence, root, when);
        },
        xml, &why);
    if (written.isEmpty())
        return giveUp(why);
    // The chain names the manifest only once the manifest itself is on the disk: after a crash
    // the chain must not name a manifest whose content was still in the cache.
    const QString unsynced = syncFileToDisk(written);
    if (!unsynced.isEmpty()) {
        takeBack(written);
        return giveUp(unsynced);
    }

    // A history without a chain gets one naming the manifests as they are now.
    std::vector<MhlChainEntry> chain = history.chain;
    if (!history.hasChain) {
        for (const auto& [number, name] : history.manifests) {
            if (const auto bytes = readAll(history.folder.filePath(name)))
                chain.push_back({number, name, c4Id(*bytes)});
        }
    }
    chain.push_back({sequence, QFileInfo(written).fileName(), c4Id(xml)});
    QSaveFile chainFile(history.folder.filePath(kMhlChainFile));
    const QByteArray chainXml = mhlChainXml(chain);
    // Unbuffered, so a full disk fails the write itself: a buffered write can fail only in
    // the last flush, which then still puts an empty chain in place of the history's.
    bool chained = chainFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                   chainFile.write(chainXml) == chainXml.size();
    why = chainFile.errorString();
    if (chained) {
        chained = chainFile.commit();
        why = chainFile.errorString();
    } else {
        chainFile.cancelWriting();
    }
    if (!chained) {
        // A manifest the chain does not name would read as slipped in: it goes again.
        takeBack(written);
        return giveUp(QString("the chain %1 could not be written: %2")
                          .arg(QDir::toNativeSeparators(chainFile.fileName()), why));
    }
    // The chain's content is on the disk (its commit syncs it); its new name is too once the
    // folder is.
    syncFolderToDisk(history.folder.absolutePath());
    lock.unlock();

    result.manifestPath = written;
    result.sequence = sequence;
    result.hashes = manifest.hashes;
    QStringList problems;
    if (!result.changed.isEmpty()) {
        QStringList names;
        for (const QString& file : result.changed)
            names << QDir::toNativeSeparators(rootDir.relativeFilePath(file));
        problems << QString("recorded as failed, as they differ from the checksum the history "
                            "first recorded for them: %1")
                        .arg(names.join(", "));
    }
    if (!result.unrecordable.isEmpty())
        problems << unrecordableText();
    result.error = problems.join("; ");
    return result;
}

namespace {
// The history's lock for reading it whole, not half written by a run adding a generation or
// putting a new history in place. A history nobody can write to (a card, a read-only share)
// is read as it is: `lock` stays empty. False (with `error` set) when it can be written to
// and its lock could not be had.
bool lockForReading(const QString& root, std::unique_ptr<QLockFile>& lock, const MhlHooks& hooks,
                    QString* error) {
    const QString folder = QDir(root).filePath(kMhlFolder);
    if (!QFileInfo(folder).isWritable())
        return true;
    const QString lockPath = QDir(folder).filePath(kLockFile);
    lock = std::make_unique<QLockFile>(lockPath);
    return lockHistory(*lock, lockPath, hooks, error);
}
} // namespace

std::map<QString, MhlRecord> mhlRecordedFiles(const QString& root, QString* error) {
    // A lock held longer than ten seconds (a run that died on another machine) is not waited
    // for: the history is then read as it is.
    QElapsedTimer waited;
    waited.start();
    MhlHooks hooks;
    hooks.keepWaiting = [&] { return waited.elapsed() < 10000; };
    std::unique_ptr<QLockFile> lock;
    QString why; // without the lock, the history is read as it is
    lockForReading(root, lock, hooks, &why);
    return mhlRecordedFilesUnderLock(root, error);
}

std::map<QString, MhlRecord> mhlRecordedFilesUnderLock(const QString& root, QString* error) {
    const History history = readHistory(root);
    if (!history.error.isEmpty() && error)
        *error = "the checksum history is damaged, " + history.error;
    std::vector<MhlFinding> damaged;
    std::map<QString, MhlRecord> recorded = recordedHashes(history, &damaged);
    if (history.error.isEmpty() && !damaged.empty() && error)
        *error = "the checksum history is damaged, " + damaged.front().text;
    return recorded;
}

MhlCheck verifyMhlHistory(const QString& root, const HashProgress& progress,
                          const MhlHooks& hooks) {
    MhlCheck check;
    History history;
    {
        std::unique_ptr<QLockFile> lock;
        if (!lockForReading(root, lock, hooks, &check.error))
            return check;
        history = readHistory(root);
    }
    if (!history.error.isEmpty()) {
        check.error = "the checksum history is damaged, " + history.error;
        return check;
    }
    if (history.manifests.empty() && history.chain.empty()) {
        check.error = QString("%1 holds no checksum history")
                          .arg(QDir::toNativeSeparators(QDir(root).absolutePath()));
        return check;
    }
    check.generations = static_cast<int>(history.manifests.size());
    auto damaged = [&](const QString& name, const QString& text) {
        check.findings.push_back({MhlFinding::Kind::HistoryDamaged, name, text});
    };
    auto numberText = [](int sequence) { return QString("%1").arg(sequence, 4, 10, QChar('0')); };

    if (!history.hasChain)
        damaged(kMhlChainFile, QString("the chain %1 is missing").arg(kMhlChainFile));
    std::map<int, int> chainNumbers;
    for (const MhlChainEntry& entry : history.chain) {
        if (++chainNumbers[entry.sequence] == 2)
            damaged(kMhlChainFile, QString("the chain names generation %1 more than once")
                                       .arg(numberText(entry.sequence)));
        const std::optional<QByteArray> bytes = readAll(history.folder.filePath(entry.path));
        if (!bytes)
            damaged(entry.path,
                    QString("manifest %1 named in the chain is missing").arg(entry.path));
        else if (c4Id(*bytes) != entry.c4)
            damaged(entry.path,
                    QString("manifest %1 was changed after it was written").arg(entry.path));
        else if (!entry.path.startsWith(numberText(entry.sequence) + "_"))
            damaged(entry.path, QString("manifest %1 is generation %2 in the chain")
                                    .arg(entry.path, numberText(entry.sequence)));
    }
    if (history.hasChain) {
        for (const auto& [number, name] : history.manifests) {
            const bool listed =
                std::any_of(history.chain.begin(), history.chain.end(),
                            [&](const MhlChainEntry& entry) { return entry.path == name; });
            if (!listed)
                damaged(name, QString("manifest %1 is not in the chain").arg(name));
        }
    }
    // Generations are numbered 1, 2, 3, … with one manifest each.
    int last = history.manifests.empty() ? 0 : history.manifests.rbegin()->first;
    for (const auto& entry : chainNumbers)
        last = std::max(last, entry.first);
    for (int number = 1; number <= last; ++number) {
        const auto [from, to] = history.manifests.equal_range(number);
        const auto count = std::distance(from, to);
        if (count == 0 && !chainNumbers.count(number)) {
            damaged(numberText(number),
                    QString("generation %1 is missing").arg(numberText(number)));
        } else if (count > 1) {
            QStringList names;
            for (auto it = from; it != to; ++it)
                names << it->second;
            damaged(names.first(), QString("generation %1 has %2 manifests: %3")
                                       .arg(numberText(number))
                                       .arg(count)
                                       .arg(names.join(", ")));
        }
    }

    // The chain's own checks above name a manifest that is not as sealed.
    const std::map<QString, MhlRecord> recorded = recordedHashes(history, &check.findings, false);
    const QDir rootDir(root);
    qint64 before = 0;
    bool stopped = false;
    const HashProgress counted = [&](qint64 done) {
        stopped = progress && !progress(before + done);
        return !stopped;
    };
    for (const auto& [path, expected] : recorded) {
        const QString file = rootDir.filePath(path);
        const QString shown = QDir::toNativeSeparators(path);
        const QFileInfo info(file);
        ++check.filesChecked;
        if (!info.isFile()) {
            check.findings.push_back({MhlFinding::Kind::Missing, path, shown + " is missing"});
            continue;
        }
        if (expected.size >= 0 && info.size() != expected.size) {
            check.findings.push_back({MhlFinding::Kind::SizeDiffers, path,
                                      QString("%1 holds %2 bytes, %3 were recorded")
                                          .arg(shown)
                                          .arg(info.size())
                                          .arg(expected.size)});
            continue;
        }
        QString why;
        const std::optional<quint64> hash = xxh64OfFile(file, &why, counted);
        before += info.size();
        if (stopped) {
            check.error = "stopped";
            return check;
        }
        if (!hash) {
            check.findings.push_back({MhlFinding::Kind::Unreadable, path, why});
            continue;
        }
        if (xxh64Text(*hash) != expected.xxh64)
            check.findings.push_back({MhlFinding::Kind::HashDiffers, path,
                                      QString("%1 has checksum %2, %3 was recorded")
                                          .arg(shown, xxh64Text(*hash), expected.xxh64)});
    }
    return check;
}

QString underMhlLock(const QString& root, const std::function<void()>& work,
                     const MhlHooks& hooks) {
    const QDir rootDir(root);
    if (!rootDir.mkpath(kMhlFolder))
        return QString("cannot make %1")
            .arg(QDir::toNativeSeparators(rootDir.filePath(kMhlFolder)));
    const QString lockPath = QDir(rootDir.filePath(kMhlFolder)).filePath(kLockFile);
    QLockFile lock(lockPath);
    QString why;
    if (!lockHistory(lock, lockPath, hooks, &why))
        return why;
    work();
    return {};
}

MhlSuperseded supersedeMhlHistory(const QString& root, const QStringList& leaving,
                                  const MhlCreator& creator, const QDateTime& when,
                                  const HashProgress& progress, const MhlHooks& hooks,
                                  const std::function<QString(const QString&)>& underLock) {
    MhlSuperseded result;
    const QDir rootDir(root);
    QSet<QString> leavingPaths;
    for (const QString& file : leaving)
        leavingPaths.insert(relativeInside(rootDir, file));
    const QString lockError = underMhlLock(
        root,
        [&] {
            const History history = readHistory(root);
            if (!history.error.isEmpty()) {
                result.error = "the checksum history is damaged, " + history.error;
                return;
            }
            std::vector<MhlFinding> damaged;
            const std::map<QString, MhlRecord> recorded = recordedHashes(history, &damaged);
            if (!damaged.empty()) {
                result.error = "the checksum history is damaged, " + damaged.front().text;
                return;
            }
            // What stays must still be what the old history says, or the new one would vouch
            // for damage.
            MhlManifest manifest;
            manifest.created = when;
            manifest.hostname = creator.hostname;
            manifest.tool = creator.tool;
            manifest.toolVersion = creator.version;
            QStringList differ;
            qint64 before = 0;
            for (const auto& [relative, record] : recorded) {
                if (leavingPaths.contains(relative))
                    continue;
                const QString file = rootDir.filePath(relative);
                const QFileInfo info(file);
                if (!info.exists()) {
                    result.gone << file;
                    continue;
                }
                QString why = "stopped";
                const std::optional<quint64> hash = xxh64OfFile(file, &why, [&](qint64 done) {
                    return !progress || progress(before + done);
                });
                before += info.size();
                if (!hash) {
                    result.error = QString("%1 cannot be read: %2")
                                       .arg(QDir::toNativeSeparators(file), why);
                    return;
                }
                if (xxh64Text(*hash) != record.xxh64) {
                    differ << QDir::toNativeSeparators(relative);
                    continue;
                }
                MhlHash entry;
                entry.path = relative;
                entry.size = info.size();
                entry.modified = info.lastModified();
                entry.xxh64 = record.xxh64;
                entry.hashDate = QDateTime::currentDateTime();
                manifest.hashes.push_back(entry);
                result.carried << file;
            }
            if (!differ.isEmpty()) {
                result.error = QString("these files no longer match the checksum history, so it "
                                       "was kept as it is: %1")
                                   .arg(differ.join(", "));
                return;
            }

            // The old history whole, beside the folder's files, before anything of it goes.
            const QString stamp = when.toUTC().toString("yyyy-MM-dd_HHmmss");
            QString aside;
            for (int n = 1; n < 100 && aside.isEmpty(); ++n) {
                const QString name = n == 1 ? QString("ascmhl-superseded-%1Z").arg(stamp)
                                            : QString("ascmhl-superseded-%1Z-%2").arg(stamp).arg(n);
                if (!rootDir.exists(name) && rootDir.mkdir(name))
                    aside = rootDir.filePath(name);
            }
            if (aside.isEmpty()) {
                result.error = "no folder for the old checksum history could be made";
                return;
            }
            const QStringList names =
                history.folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QString& name : names) {
                if (name == QLatin1String(kLockFile))
                    continue;
                const QString copy = QDir(aside).filePath(name);
                QString unsynced;
                if (!QFile::copy(history.folder.filePath(name), copy) ||
                    !(unsynced = syncFileToDisk(copy)).isEmpty()) {
                    QDir(aside).removeRecursively();
                    result.error = QString("the old checksum history could not be kept as %1%2")
                                       .arg(QDir::toNativeSeparators(aside),
                                            unsynced.isEmpty() ? QString() : ": " + unsynced);
                    return;
                }
            }
            syncFolderToDisk(aside);

            // The new history: its first generation (when anything stays), and its chain.
            std::vector<MhlChainEntry> chain;
            QString written;
            if (!manifest.hashes.empty()) {
                const QByteArray xml = mhlManifestXml(manifest);
                QString why;
                written = writeNewFile(
                    history.folder.absolutePath(),
                    [&](int attempt) {
                        return mhlManifestName(1, root, when.addSecs(attempt));
                    },
                    xml, &why);
                if (written.isEmpty() || !(why = syncFileToDisk(written)).isEmpty()) {
                    if (!written.isEmpty())
                        takeBack(written);
                    QDir(aside).removeRecursively();
                    result.error = "the new checksum history could not be written: " + why;
                    return;
                }
                chain.push_back({1, QFileInfo(written).fileName(), c4Id(xml)});
            }
            const QByteArray chainXml = mhlChainXml(chain);
            QSaveFile chainFile(history.folder.filePath(kMhlChainFile));
            bool chained = chainFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                           chainFile.write(chainXml) == chainXml.size();
            QString why = chainFile.errorString();
            if (!chained) {
                chainFile.cancelWriting();
            } else {
                // The old manifests go just before the new chain takes the old one's place:
                // their copies are on the disk already.
                for (const auto& [number, name] : history.manifests)
                    QFile::remove(history.folder.filePath(name));
                chained = chainFile.commit();
                why = chainFile.errorString();
            }
            if (!chained) {
                for (const auto& [number, name] : history.manifests)
                    if (!QFileInfo::exists(history.folder.filePath(name)))
                        QFile::copy(QDir(aside).filePath(name), history.folder.filePath(name));
                if (!written.isEmpty())
                    takeBack(written);
                result.error = QString("the new checksum history could not be written (%1); "
                                       "the old one is as it was")
                                   .arg(why);
                return;
            }
            syncFolderToDisk(history.folder.absolutePath());
            result.supersededFolder = aside;
            result.manifestPath = written;
            if (underLock)
                result.error = underLock(aside);
        },
        hooks);
    if (!lockError.isEmpty())
        result.error = lockError;
    return result;
}
