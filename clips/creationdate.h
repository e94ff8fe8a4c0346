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

// The recording date a container's header holds ("creation_time").
struct ContainerDate {
    // In UTC; with `cameraClock`, the camera's wall-clock time marked as UTC.
    QDateTime when;
    bool cameraClock = false;
    QString convention; // whose convention puts the local time there, in words
};

// The container's recording date from FFmpeg's text about the file, with the maker's
// convention where it is known: GoPro cameras write their local clock as if it were UTC.
// Empty when there is none, or it is a camera's unset clock (before 1990).
std::optional<ContainerDate> containerCreationDate(const QString& probeText);

// A clip's creation instant and where it came from.
struct CreationInstant {
    // Invalid for TimeSource::None; for TimeSource::CameraClock, wall-clock time marked UTC.
    QDateTime instant;
    TimeSource source = TimeSource::None;
    QString convention; // with TimeSource::CameraClock
};

// The creation instant, by the first source that has one: a recording date with a known zone
// written by the camera; a copy's modification time less the clip's duration (a copy is
// born when it is copied, after the modification time that `cp -p` or `rsync -t` keeps);
// the container's recording date when the file's times are a plain copy's (written in one
// go, born and changed within the clip's length, and later than that date by more than
// the clip lasts and a minute); the birth time; the modification time.
CreationInstant creationInstant(const QDateTime& recorded, const FileTimes& times,
                                std::optional<double> duration,
                                const std::optional<ContainerDate>& container = std::nullopt);

// The recording date with its zone that phones write into QuickTime files
// ("com.apple.quicktime.creationdate"), from FFmpeg's text about the file; none when it is
// absent or says no zone.
std::optional<QDateTime> quicktimeCreationDate(const QString& probeText);

// The container's own creation date ("creation_time : 2019-05-06T11:13:28.000000Z" in the
// input's metadata, before its streams), which cameras set when they record; none when it is
// absent or a zero date (a camera without a set clock writes 1904 or 1970).
std::optional<QDateTime> containerCreationTime(const QString& probeText);
