#pragma once

#include "render/filehash.h"
#include "render/mhl.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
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
    QString error; // why nothing was written, or what the generation records as failed
    // Files left out because an XML document cannot hold their names (see mhlCanHold).
    QStringList unrecordable;
    // Files whose content is not what the history first recorded for their path: listed
    // as "failed", as the history's readers compare every file with its first record.
    QStringList changed;
};

// What a writer of the history may be told, and where a test may hold it.
struct MhlHooks {
    // Another process is adding to the history: called once, with who holds it, before
    // waiting for it.
    std::function<void(const QString& holder)> waiting;
    // While waiting: false gives up (nothing is written then).
    std::function<bool()> keepWaiting;
    // The history was read under the lock and nothing is written yet.
    std::function<void()> beforeWrite;
};

// Hashes `files` (paths inside `root`) and adds a generation listing them to `root`'s history.
// The generation is numbered and written under an exclusive lock on the history (one that a
// run that died cannot leave held), after the history is read again under it, so two runs
// into one folder get generations of their own. The manifest and the chain are written
// whole, both or neither. A file whose checksum matches the one the history first recorded
// for its path is "verified", a file not yet recorded "original", any other "failed" (and
// named in `changed`); a file named twice is listed once. Nothing is written when there is
// no file to record, a file cannot be read or lies outside `root`, or the history cannot be
// read (it is then left for a person to look at).
// `progress` gets the bytes hashed so far over all files. A file `known` holds a checksum
// for, taken since it last changed, is not read again.
MhlGeneration addMhlGeneration(const QString& root, const QStringList& files,
                               const MhlCreator& creator, const QDateTime& when,
                               const HashProgress& progress = {}, const MhlHooks& hooks = {},
                               const KnownChecksums& known = {});

// Runs `work` while this process holds the history's lock (the folder is made when missing),
// so what it looks at and changes is not changed beside it by another run adding a
// generation. The reason when the lock could not be had; `work` did not run then.
QString underMhlLock(const QString& root, const std::function<void()>& work,
                     const MhlHooks& hooks = {});

// Retires the history of `root` and starts a new one, for when recorded files are to be
// replaced: the history's readers compare a file with the checksum first recorded for its
// name for ever, so a new file under that name needs a history of its own. Under the lock,
// every file the old history records, other than `leaving`, is checked against it; if all
// match (or are gone), the old history is copied whole to "ascmhl-superseded-<UTC time>" beside
// it, and the new history's first generation records the files that stay, as "original". When
// any other recorded file is damaged, the history is damaged or anything cannot be written,
// nothing changes and `error` says why. `underLock` runs after the new history is in place,
// still under the lock, with the old history's copy; its reason, if any, becomes `error`.
struct MhlSuperseded {
    QString supersededFolder; // where the old history now is
    QString manifestPath;     // the new history's first generation; "" when nothing stays
    QStringList carried;      // files of the new first generation
    QStringList gone;         // recorded files no longer in the folder
    QString error;
};
MhlSuperseded supersedeMhlHistory(const QString& root, const QStringList& leaving,
                                  const MhlCreator& creator, const QDateTime& when,
                                  const HashProgress& progress = {}, const MhlHooks& hooks = {},
                                  const std::function<QString(const QString&)>& underLock = {});

// The checksum and size the history first recorded for each path (relative to `root`, "/"
// between parts), as its readers compare files with them. Empty when there is no history;
// `error` is set when it cannot be read.
struct MhlRecord {
    QString xxh64;
    qint64 size = -1;
};
std::map<QString, MhlRecord> mhlRecordedFiles(const QString& root, QString* error = nullptr);
// The same for a caller that holds the history's lock already (see underMhlLock).
std::map<QString, MhlRecord> mhlRecordedFilesUnderLock(const QString& root,
                                                       QString* error = nullptr);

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

// Checks every file the history names against the checksum it first recorded for it, and the
// history itself: every manifest against the C4 ID the chain holds for it, manifests the
// chain does not name and chain entries without a manifest, generation numbers given twice
// or skipped.
MhlCheck verifyMhlHistory(const QString& root, const HashProgress& progress = {},
                          const MhlHooks& hooks = {});
