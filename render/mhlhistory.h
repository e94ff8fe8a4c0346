#pragma once

#include "render/filehash.h"
#include "render/mhl.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// A folder's ASC MHL history: the "ascmhl" folder in it, one numbered manifest per generation
// ("0001_<folder>_<UTC date>Z.mhl") and the chain "ascmhl_chain.xml". Generations are only
// ever added; earlier ones are never rewritten.
inline constexpr const char* kMhlFolder = "ascmhl";
inline constexpr const char* kMhlChainFile = "ascmhl_chain.xml";

struct MhlCreator {
    QString tool;
    QString version;
    QString hostname;
};

struct MhlGeneration {
    QString manifestPath; // "" when nothing was written
    int sequence = 0;
    std::vector<MhlHash> hashes;
    QString error; // why nothing was written; with manifestPath set, why the chain was not
};

// Hashes `files` (paths inside `root`) and adds a generation listing them to `root`'s history.
// A file whose checksum matches the one the history last recorded for its path is marked
// "verified", any other "original"; a file named twice is listed once. Nothing is written
// when there is no file, a file cannot be read or lies outside `root`, or the chain cannot
// be read (the history is then left for a person to look at).
// `progress` gets the bytes hashed so far over all files. A file `known` holds a checksum
// for, taken since it last changed, is not read again.
MhlGeneration addMhlGeneration(const QString& root, const QStringList& files,
                               const MhlCreator& creator, const QDateTime& when,
                               const HashProgress& progress = {}, const KnownChecksums& known = {});

// The manifest's file name for generation `sequence`.
QString mhlManifestName(int sequence, const QString& root, const QDateTime& when);

// One way the folder differs from its history.
struct MhlFinding {
    enum class Kind { Missing, SizeDiffers, HashDiffers, Unreadable, HistoryDamaged };
    Kind kind;
    QString path; // the file, or the manifest for a damaged history
    QString text; // in words
};

struct MhlCheck {
    int generations = 0;
    int filesChecked = 0;
    std::vector<MhlFinding> findings;
    QString error; // the history could not be read at all
    bool ok() const { return error.isEmpty() && findings.empty(); }
};

// Checks every file the history names against the checksum its newest generation recorded,
// and every manifest against the C4 ID the chain holds for it.
MhlCheck verifyMhlHistory(const QString& root, const HashProgress& progress = {});
