#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How many outputs a render converts at once when the user has not said: one per core, at
// most 4 (FFmpeg's rewrap is light; more only makes the disks seek).
int defaultJobs();

// Whether `path` lies on a spinning disk, where the system says so; nothing where it cannot
// tell (a network share, a RAM disk, a system without the answer).
std::optional<bool> onSpinningDisk(const QString& path);

struct JobChoice {
    int jobs = 1;
    QString note; // why fewer than asked, for the log; "" when as asked
};

// The outputs to convert at once: `asked`, or with 0 the default, or one where the sources
// lie on a spinning disk, which several readers at once make seek back and forth.
JobChoice chooseJobs(int asked, const QStringList& sources,
                     const std::function<std::optional<bool>(const QString&)>& spinning =
                         onSpinningDisk);
