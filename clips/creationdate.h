#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// When the file came to be: its birth (on Windows, creation) time where the file system
// records one, else its last modification time; none when the file cannot be read.
std::optional<QDateTime> creation_date(const QString& path);
