#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a run that was killed leaves behind: files FFmpeg was writing ("X.k3Jq9a.partial.mov"),
// files written aside before they took their name (".reelvane-k3Jq9a.part"), both in the
// output folder or below it, and the program's temporary folders whose run is gone.
struct Leftovers {
    QStringList files;   // old enough that no run still writes them
    QStringList recent;  // changed lately: perhaps another run's, still being written
    QStringList folders; // temporary folders no running copy of the program holds

    bool empty() const { return files.isEmpty() && recent.isEmpty() && folders.isEmpty(); }
};

// A work file changed within this long may belong to a run that is writing it now.
inline constexpr qint64 kLeftoverQuietMs = 5 * 60 * 1000;
// A temporary folder without the mark of a running copy (one made by an earlier version) is
// taken for left behind only after this long: such a copy may still be rendering.
inline constexpr qint64 kUnmarkedFolderQuietMs = 24 * 60 * 60 * 1000;

// Looks in `outputFolder` (and below, following no links) and in `tempFolder` (the system's
// temporary folder).
Leftovers findLeftovers(const QString& outputFolder, const QString& tempFolder,
                        const QDateTime& now = QDateTime::currentDateTimeUtc());

// Removes `files` and `folders` (never `recent`); returns what could not be removed, with why.
QStringList removeLeftovers(const Leftovers& leftovers);

// The files and folders in words, one path a line, for a message.
QString leftoversText(const Leftovers& leftovers);

// The recent work files in words, one path a line.
QString recentWorkText(const Leftovers& leftovers);
