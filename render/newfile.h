#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writes `data` into `folder` under the first free name of `nameFor(0)`, `nameFor(1)`, …
// (up to `attempts` names). Never replaces a file: the data is written aside and then
// renamed, so nobody sees half a file and an earlier report or manifest stays as it was.
// Returns the new file's path, or "" with `error` set.
QString writeNewFile(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                     const QByteArray& data, QString* error = nullptr, int attempts = 100);
