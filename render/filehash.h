#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <optional>

// Called after each chunk with the bytes read so far; returning false stops the hashing.
using HashProgress = std::function<bool(qint64 bytesDone)>;

// The xxHash64 (seed 0) of a file's content, read in chunks so outputs of many gigabytes
// never sit in memory. Empty with `error` set when the file cannot be read or `progress`
// stopped it.
std::optional<quint64> xxh64OfFile(const QString& path, QString* error = nullptr,
                                   const HashProgress& progress = {});

// The checksum as hash lists write it: 16 lower-case hex digits, most significant first.
QString xxh64Text(quint64 hash);

// A checksum taken earlier. It still holds while the file has this size and modification
// time: a file changed since is hashed again.
struct KnownChecksum {
    qint64 size = 0;
    QDateTime modified;
    quint64 xxh64 = 0;
};

// By absolute path.
using KnownChecksums = std::map<QString, KnownChecksum>;

// The checksum `known` holds for `path` if the file has not changed since it was taken.
std::optional<quint64> knownChecksum(const KnownChecksums& known, const QString& path);
