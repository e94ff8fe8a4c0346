#pragma once

#include "render/outputrecord.h"

#include <QDateTime>
#include <QString>

#include <optional>

// How a finished conversion takes its output's name: moved from the run's work file, never
// over a file that appeared since the run started, and, where the folder keeps a record of
// outputs, claimed and recorded under that record's lock in one hold of it.

// A file as it was seen: only the file that was at the final name when the run started (and
// that the user agreed to replace) may be replaced.
struct FileState {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    bool operator==(const FileState& o) const {
        return exists == o.exists && size == o.size && modified == o.modified;
    }
    static FileState of(const QString& path);
};

struct Naming {
    QString workPath;   // the finished conversion
    QString outputPath; // its name
    FileState finalBefore;
    QString recordRoot; // the folder whose record of outputs this run writes to; "" for none
    QString runId;
    QDateTime runStarted; // UTC
};

struct Named {
    QString error;    // "" when the output has its name
    QString workPath; // where the conversion is when it has not: kept aside, or still there
    bool keptAside = false;
    QString recordError; // named, but not recorded, and why
};

// Moves the conversion to its name, and (with a record root) under the record's lock: a file
// another run recorded or claimed since this one started, or that the checksum history
// names, is that run's, and the conversion is kept as "<name>.conflict-N.<suffix>";
// otherwise this run claims the name, the file takes it, the folder is synced and `record`
// (when given; its path is filled in) is appended. A lock held longer than ten seconds (a
// run on another machine that died) is not waited for: the file is then named without it
// and not recorded.
Named nameOutput(const Naming& naming, std::optional<OutputRecord> record = std::nullopt);
