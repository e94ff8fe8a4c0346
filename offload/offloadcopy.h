#pragma once

#include "offload/offloadplan.h"
#include "render/mhlhistory.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// Copies a card to every destination of its plan from one read: each file is read once in
// large blocks and hashed (xxh64) as it is read, and the same blocks go to one writer per
// destination. A copy counts as verified only once it has been written to the drive, dropped
// from the system's cache and read back with the card's checksum.

// What became of one file at one destination.
struct CopyOutcome {
    enum class Result {
        NotCopied,    // the destination failed first, the card's file was unreadable, or a stop
        Verified,     // written and read back from the drive equal to the card
        AlreadyThere, // verified by an earlier run: recorded with the card's size and date
        Failed,       // not equal when read back (the copy was removed), or in the way
    };
    Result result = Result::NotCopied;
    QString reason; // why not verified
};

struct OffloadFileResult {
    QString relative;
    qint64 size = 0;
    std::optional<quint64> xxh64;    // the card's checksum, read now or as recorded
    QString sourceError;             // the card's file could not be read, or is not as recorded
    std::vector<CopyOutcome> copies; // one per destination
};

struct OffloadDestinationResult {
    QString folder;   // "<destination>/<card folder name>"
    QString error;    // the destination failed (full, unwritable, removed): it stopped here
    int verified = 0; // copied and verified in this run
    int alreadyThere = 0;
    QStringList lacking;  // files of the card it holds no verified copy of
    QString manifestPath; // the generation this run added to its history
    QString recordError;  // why the history holds no generation of this run
    qint64 bytesWritten = 0;

    bool ok() const { return error.isEmpty() && lacking.isEmpty() && recordError.isEmpty(); }
};

struct OffloadResult {
    std::vector<OffloadFileResult> files; // as the plan lists them
    std::vector<OffloadDestinationResult> destinations;
    QStringList sourceErrors; // in words, each naming its file
    int historyChecked = 0;   // card files checked against the card's own history
    bool stopped = false;
    qint64 bytesRead = 0;
    qint64 elapsedMs = 0;

    bool ok() const;
    // The first destination holding a verified copy of every file, "" when none does.
    QString completeCopy() const;
};

// How far each destination is, for progress lines; read from any thread while the copy runs.
class OffloadMeter {
public:
    explicit OffloadMeter(int destinations = 0);
    struct Destination {
        qint64 total = 0; // bytes to copy there in this run
        qint64 written = 0;
        qint64 verified = 0; // read back and equal
        bool failed = false;
    };
    std::vector<Destination> snapshot() const;

    // Used by the copy.
    void setTotal(int destination, qint64 bytes);
    void addWritten(int destination, qint64 bytes);
    void addVerified(int destination, qint64 bytes);
    void setFailed(int destination);

private:
    std::vector<std::atomic<qint64>> m_total, m_written, m_verified;
    std::vector<std::atomic<bool>> m_failed;
};

// Seams for tests; every one may be left empty.
struct OffloadHooks {
    // Called after a copy is written and synced, before it is read back.
    std::function<void(int destination, const QString& copyPath)> beforeReadBack;
    // A reason to fail this write as a drive would (full, removed); "" lets it through.
    std::function<QString(int destination, const QString& relative)> writeFault;
    // Called before each file (offset 0) and after each block read; true stops the run there.
    std::function<bool(const QString& relative, qint64 offset)> stopAt;
    // False: a stop ends the run as a killed process would, writing no history and leaving
    // the partial copies.
    bool recordOnStop = true;
};

struct OffloadOptions {
    qint64 blockSize = 8 * 1024 * 1024;
    int blocks = 4; // the buffers the card's reads and the writers share: memory is bounded
    MhlCreator creator;
    OffloadMeter* meter = nullptr;
    const std::atomic<bool>* stop = nullptr; // set from another thread to stop between blocks
    // Told, from the copy's threads, of each file's copy at each destination once as soon as
    // it is settled: verified (now or by an earlier run, and at its final name), or not to be
    // (with the reason); and of each destination that fails, before its files not yet
    // settled are. Every file of every destination is settled before runOffload returns, so
    // a rewrap can read each copy as soon as it is verified and wait on nothing for ever.
    std::function<void(int destination, std::size_t file, const CopyOutcome& outcome)> settled;
    std::function<void(int destination, const QString& error)> destinationFailed;
    // The destination whose copies stay in the system's cache once read back, for a rewrap
    // that reads them next; -1 for none. The read-back itself still reads the drive: the
    // copy is dropped from the cache before it.
    int keepReadBack = -1;
    OffloadHooks hooks;
};

// Runs the offload of `plan` (which must be ok()). Blocks until every destination is done;
// the writers run on threads of their own. Afterwards each destination's card folder holds an
// ASC MHL generation of the files verified there, and a run started again with the same
// plan skips what is verified, replaces what was left partial and copies the rest.
OffloadResult runOffload(const OffloadPlan& plan, const OffloadOptions& options = {});

// Where a destination keeps the files verified by a run that has not yet recorded them in
// the history (beside the card folder, so the copy itself stays equal to the card).
QString offloadJournalPath(const QString& destinationCardFolder);

// The suffix of a copy being written.
inline constexpr const char* kPartialSuffix = ".reelvane-part";
