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

// Writes `data` to `path` with the given permission bits; false on failure.
bool writeFile(const QString& path, const QByteArray& data, int mode = 0755);

} // namespace archivemaker
