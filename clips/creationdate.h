#pragma once

#include "clips/clipclass.h"

#include <QDateTime>
#include <QString>

#include <optional>

// When the file came to be: its birth (on Windows, creation) time where the file system
// records one, else its last modification time; none when the file cannot be read.
std::optional<QDateTime> creation_date(const QString& path);

// The times the file system keeps for a file; invalid where it keeps none.
struct FileTimes {
    QDateTime birth;
    QDateTime modified;
};

FileTimes fileTimes(const QString& path);

// A clip's creation instant and where it came from.
struct CreationInstant {
    QDateTime instant; // invalid for TimeSource::None
    TimeSource source = TimeSource::None;
};

// The creation instant, by the first source that has one: a recording date with a known zone
// written by the camera; a copy's modification time less the clip's duration (a copy is
// born when it is copied, after the modification time that `cp -p` or `rsync -t` keeps);
// the birth time; the modification time.
CreationInstant creationInstant(const QDateTime& recorded, const FileTimes& times,
                                std::optional<double> duration);

// The recording date with its zone that phones write into QuickTime files
// ("com.apple.quicktime.creationdate"), from FFmpeg's text about the file; none when it is
// absent or says no zone.
std::optional<QDateTime> quicktimeCreationDate(const QString& probeText);

// The container's own creation date ("creation_time : 2019-05-06T11:13:28.000000Z" in the
// input's metadata, before its streams), which cameras set when they record; none when it is
// absent or a zero date (a camera without a set clock writes 1904 or 1970).
std::optional<QDateTime> containerCreationTime(const QString& probeText);
