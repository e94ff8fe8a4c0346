#include "render/mhlhistory.h"

#include "render/c4id.h"
#include "render/newfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <map>

namespace {

struct Recorded {
    QString xxh64;
    qint64 size = 0;
};

struct History {
    QDir folder;
    bool hasChain = false;
    std::vector<MhlChainEntry> chain;
    std::map<int, QString> manifests; // by generation number, as the folder holds them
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
            history.manifests[match.captured(1).toInt()] = name;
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

// The newest checksum each path was recorded with. A "failed" entry records what was
// found, not what the file should hold, so the entry before it stays the reference.
std::map<QString, Recorded> recordedHashes(const History& history,
                                           std::vector<MhlFinding>* damaged = nullptr) {
    std::map<QString, Recorded> recorded;
    for (const auto& [number, name] : history.manifests) {
        const std::optional<QByteArray> bytes = readAll(history.folder.filePath(name));
        QString why = "cannot be read";
        std::optional<MhlManifest> manifest;
        if (bytes)
            manifest = parseMhlManifest(*bytes, &why);
        if (!manifest) {
            if (damaged)
                damaged->push_back({MhlFinding::Kind::HistoryDamaged, name,
                                    QString("manifest %1 %2").arg(name, why)});
            continue;
        }
        for (const MhlHash& hash : manifest->hashes) {
            if (hash.action != QLatin1String("failed"))
                recorded[hash.path] = {hash.xxh64, hash.size};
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
                               const HashProgress& progress, const KnownChecksums& known) {
    MhlGeneration result;
    History history = readHistory(root);
    if (!history.error.isEmpty()) {
        result.error = "the checksum history is damaged, " + history.error;
        return result;
    }
    const QDir rootDir(root);
    const std::map<QString, Recorded> recorded = recordedHashes(history);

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
        if (listed)
            continue;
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
        const auto earlier = recorded.find(relative);
        entry.action = earlier != recorded.end() && earlier->second.xxh64 == entry.xxh64
                           ? QStringLiteral("verified")
                           : QStringLiteral("original");
        manifest.hashes.push_back(entry);
    }

    if (manifest.hashes.empty()) {
        result.error = "there are no files to record";
        return result;
    }
    if (!rootDir.mkpath(kMhlFolder)) {
        result.error =
            QString("cannot make %1").arg(QDir::toNativeSeparators(history.folder.absolutePath()));
        return result;
    }
    const QByteArray xml = mhlManifestXml(manifest);
    const int first = history.nextSequence();
    int sequence = first;
    QString why;
    const QString written = writeNewFile(
        history.folder.absolutePath(),
        [&](int attempt) {
            sequence = first + attempt;
            return mhlManifestName(sequence, root, when);
        },
        xml, &why);
    if (written.isEmpty()) {
        result.error = why;
        return result;
    }
    result.manifestPath = written;
    result.sequence = sequence;
    result.hashes = manifest.hashes;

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
    if (!chainFile.open(QIODevice::WriteOnly) || chainFile.write(chainXml) != chainXml.size() ||
        !chainFile.commit())
        result.error =
            QString("the manifest was written but the chain %1 could not be: %2")
                .arg(QDir::toNativeSeparators(chainFile.fileName()), chainFile.errorString());
    return result;
}

MhlCheck verifyMhlHistory(const QString& root, const HashProgress& progress) {
    MhlCheck check;
    const History history = readHistory(root);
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

    if (!history.hasChain)
        damaged(kMhlChainFile, QString("the chain %1 is missing").arg(kMhlChainFile));
    for (const MhlChainEntry& entry : history.chain) {
        const std::optional<QByteArray> bytes = readAll(history.folder.filePath(entry.path));
        if (!bytes)
            damaged(entry.path,
                    QString("manifest %1 named in the chain is missing").arg(entry.path));
        else if (c4Id(*bytes) != entry.c4)
            damaged(entry.path,
                    QString("manifest %1 was changed after it was written").arg(entry.path));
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

    const std::map<QString, Recorded> recorded = recordedHashes(history, &check.findings);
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
