#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

// Writes `data` into `folder` under the first free name of `nameFor(0)`, `nameFor(1)`, …
// (up to `attempts` names). Never replaces a file: the data is written aside and then
// renamed, so nobody sees half a file and an earlier report or manifest stays as it was.
// Returns the new file's path, or "" with `error` set.
QString writeNewFile(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                     const QByteArray& data, QString* error = nullptr, int attempts = 100);

// The permissions an ordinary new file gets here (read and write for all, less the process's
// umask). Files made through a temporary name start private (owner only); outputs and the
// paperwork beside them are handed to editors and other machines, so they get these.
QFileDevice::Permissions newFilePermissions();

// Gives `path` newFilePermissions(); false when that fails.
bool openUpNewFile(const QString& path);
