#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds small archives for tests with libarchive.
namespace archivemaker {

struct Member {
    QString name;
    QByteArray data;
    int mode = 0644;
};

// `format` is "zip" or "7z". Returns "" on success, else libarchive's error.
QString write(const QString& path, const QString& format, const QList<Member>& members);

// Marks `member` of the ZIP at `path` as written on Windows: "made by" MS-DOS, and external
// attributes holding only the DOS attribute byte `dosAttributes` (0x01 read-only, 0x20
// archive), no Unix bits. Returns "" on success.
QString markMadeOnWindows(const QString& path, const QString& member, quint8 dosAttributes);

// Writes `data` to `path` with the given permission bits; false on failure.
bool writeFile(const QString& path, const QByteArray& data, int mode = 0755);

} // namespace archivemaker
