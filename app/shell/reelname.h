#pragma once

#include <QString>
#include <QStringList>

// Reel names taken from card folders are cut to this length: the long-name edit-list
// formats and the editing systems that read them keep 32 characters, while the classic
// 8-character field would turn "A001_C001" and "A001_C002" into the same reel.
inline constexpr int kReelNameLength = 32;

// The reel name a card folder gives (its last path part): accents dropped ("Ü" → "U"), every
// run of other characters but ASCII letters, digits, "_" and "-" made one "_" (the name also
// goes into output file names), "_" trimmed at the ends, and cut to kReelNameLength. "" when
// nothing is left.
QString reelFromFolder(const QString& folderPath);

// The reels of cards loaded together, one per folder of `folders` (absolute), by
// reelFromFolder. `error` says which folder leaves no reel name, or which two would share
// one, naming them as `shown` does (the names the user gave); the reels are then empty.
struct FolderReels {
    QStringList reels;
    QString error;
};
FolderReels reelsFromFolders(const QStringList& folders, const QStringList& shown);
