/*
 * Copies one card to several destinations at once, reading each file a single time. runOffload
 * first lets decide() settle what a destination already holds, then reads the card block by block
 * and sends each block to a Writer thread per destination through its channel. A writer stores the
 * file under a partial name, reads it back, and gives it its real name only if the checksum equals
 * the card's. Verified files go into a journal at once and into the checksum history at the end of
 * the run. A destination's data is filled before its thread starts and read in full only after it
 * is joined.
 */
#include "offload/offloadcopy.h"

#include "offload/blockpipe.h"
#include "offload/rawfile.h"
#include "render/filesync.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include <xxhash.h>

namespace {

using Result = CopyOutcome::Result;
using offloadpipe::BlockPool;
using offloadpipe::Channel;
using offloadpipe::Message;

// The state comes from xxHash's own allocator, so it has to be freed by the library and not with
// delete.
struct StateDeleter {
    void operator()(XXH64_state_t* state) const { XXH64_freeState(state); }
};
using HashState = std::unique_ptr<XXH64_state_t, StateDeleter>;

// The card's data and the read-back both use seed 0; with different seeds equal files would give
// different checksums.
HashState newHash() {
    HashState state(XXH64_createState());
    XXH64_reset(state.get(), 0);
    return state;
}

// What a destination already holds verified, from its history or from the journal of a run
// that stopped before recording.
struct Recorded {
    // -1 equals no real file size, so a record without a size never counts as intact.
    qint64 size = -1;
    std::optional<quint64> hash;
    qint64 modifiedMs = -1; // -1: the history does not say
    // True for entries from the journal: verified, but still to be added to the history.
    bool journal = false;
};

// Reads hexadecimal: "ff" gives 255. Empty or malformed text gives no value instead of 0, which
// could be a real checksum.
std::optional<quint64> hashFromText(const QString& text) {
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// Expects one JSON object per line. A missing or unreadable journal gives an empty map, which just
// means more files are copied. If a path appears twice, the later line wins.
std::map<QString, Recorded> readJournal(const QString& path) {
    std::map<QString, Recorded> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        // A line cut short by a crash does not parse and is passed over.
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        const QString relative = line.value("path").toString();
        const std::optional<quint64> hash = hashFromText(line.value("xxh64").toString());
        if (relative.isEmpty() || !hash)
            continue;
        entries[relative] = {static_cast<qint64>(line.value("size").toDouble(-1)), hash,
                             static_cast<qint64>(line.value("modified").toDouble(-1)), true};
    }
    return entries;
}

// Tells OffloadOptions::settled of each file's copy at each destination once, from whichever
// thread knows first: the reader (the card's file cannot be opened), a writer (verified, not
// equal, its destination failed) or the end of the run (what a stop left).
class Announcer {
public:
    // Keeps a reference to the options, so they must outlive it. The flags are char because
    // settle() needs a reference to a single element, which vector<bool> does not offer.
    Announcer(const OffloadOptions& options, int destinations, std::size_t files)
        : m_options(options),
          m_done(static_cast<std::size_t>(destinations), std::vector<char>(files, 0)) {}

    void settle(int destination, std::size_t file, const CopyOutcome& outcome) {
        if (!m_options.settled)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            char& done = m_done[static_cast<std::size_t>(destination)][file];
            if (done)
                return;
            // The flag is set under the lock but the callback runs outside it. So each file is
            // told once, while callbacks for different files may run on several threads at the
            // same time.
            done = 1;
        }
        m_options.settled(destination, file, outcome);
    }

    // Every file of `destination` not settled yet, with `reason`.
    void settleRest(int destination, const QString& reason) {
        if (!m_options.settled)
            return;
        const std::size_t count = m_done[static_cast<std::size_t>(destination)].size();
        // Goes through settle(), so files already announced keep their earlier outcome.
        for (std::size_t file = 0; file < count; ++file)
            settle(destination, file, {Result::NotCopied, reason});
    }

private:
    const OffloadOptions& m_options;
    std::mutex m_mutex;
    std::vector<std::vector<char>> m_done; // per destination, per file
};

// One destination: its writer thread, and what it decided and did.
struct Destination {
    // decide() fills this before the thread starts. From then on the writer alone changes it, and
    // the reader looks only at `copy`, at `failed`, and at hashes of files not yet sent to this
    // writer.
    int index = 0;
    QString root;
    QString journalPath;
    std::vector<CopyOutcome> outcomes;          // per file of the plan
    std::vector<bool> copy;                     // per file: to be written in this run
    std::vector<std::optional<quint64>> hashes; // per file: verified checksum, when known
    std::vector<bool> toRecord;                 // per file: verified, not yet in the history
    Channel channel;
    // Atomic because the reader checks it while the writer runs. `error` is plain and must not be
    // read by runOffload before the join.
    std::atomic<bool> failed{false};
    QString error;
    qint64 bytesWritten = 0;
    std::thread thread;
};

// Handles the messages of one destination on that destination's thread. For each file it expects
// Begin, then any number of Data, then End or Abandon; Quit comes once, at the very end.
class Writer {
public:
    Writer(const OffloadPlan& plan, const OffloadOptions& options, Destination& destination,
           Announcer& announcer)
        : m_plan(plan), m_options(options), m_dest(destination), m_announcer(announcer),
          m_buffer(static_cast<size_t>(options.blockSize)) {}

    void run() {
        // A failure in here does not end the thread: the loop still has to empty the channel until
        // Quit.
        start();
        for (;;) {
            Message message = m_dest.channel.pop();
            if (message.kind == Message::Kind::Quit)
                break;
            if (m_dest.failed)
                continue; // drained, so the blocks it holds go back to the pool
            switch (message.kind) {
            case Message::Kind::Begin:
                begin(message.file);
                break;
            case Message::Kind::Data:
                data(*message.block);
                break;
            case Message::Kind::End:
                end(message.hash);
                break;
            case Message::Kind::Abandon:
                m_out.close(); // a stopped copy stays partial, as a killed run leaves it
                m_active = false;
                break;
            case Message::Kind::Quit:
                break;
            }
        }
        m_out.close();
    }

private:
    void start() {
        if (!QDir().mkpath(m_dest.root)) {
            failDestination(
                QString("the folder %1 cannot be made").arg(QDir::toNativeSeparators(m_dest.root)));
            return;
        }
        // Empty folders are part of the tree (a camera looks for its own).
        for (const QString& folder : m_plan.folders) {
            if (!QDir().mkpath(m_dest.root + '/' + folder)) {
                failDestination(QString("the folder %1 cannot be made")
                                    .arg(QDir::toNativeSeparators(m_dest.root + '/' + folder)));
                return;
            }
        }
        // What a stopped run was writing is replaced; it never counted as a copy.
        QDirIterator partials(m_dest.root, {QString("*") + kPartialSuffix},
                              QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Runs before the first message is taken, so no partial file of this run can be among
        // those removed.
        while (partials.hasNext())
            QFile::remove(partials.next());
    }

    // Ends the use of this destination for the rest of the run; the others carry on. While a file
    // is active its partial copy is removed and the reason noted, so callers must not clear
    // `m_active` beforehand.
    void failDestination(const QString& why) {
        m_dest.error = why;
        m_dest.failed = true;
        if (m_options.meter)
            m_options.meter->setFailed(m_dest.index);
        if (m_active) {
            m_out.close();
            QFile::remove(m_partial);
            m_dest.outcomes[m_file].reason = why;
        }
        m_active = false;
        // The failure is reported before the remaining files are settled. CopiedSources thus
        // already ranks this destination last when the lost files arrive.
        if (m_options.destinationFailed)
            m_options.destinationFailed(m_dest.index, why);
        m_announcer.settleRest(m_dest.index, why);
    }

    void begin(std::size_t file) {
        m_file = file;
        const QString relative = m_plan.files[file].relative;
        m_final = m_dest.root + '/' + relative;
        m_partial = m_final + kPartialSuffix;
        if (!QDir().mkpath(QFileInfo(m_final).absolutePath())) {
            failDestination(QString("the folder %1 cannot be made")
                                .arg(QDir::toNativeSeparators(QFileInfo(m_final).absolutePath())));
            return;
        }
        // Set before the open, so that a failed open also removes whatever was created and gives
        // this file its reason.
        m_active = true;
        if (!m_out.openWrite(m_partial))
            failDestination(m_out.error());
    }

    void data(const BlockPool::Block& block) {
        if (!m_active)
            return;
        // A non-empty text from the hook is handled just like a real write error.
        if (m_options.hooks.writeFault) {
            const QString fault =
                m_options.hooks.writeFault(m_dest.index, m_plan.files[m_file].relative);
            if (!fault.isEmpty()) {
                failDestination(fault);
                return;
            }
        }
        // Writes `size` bytes and not the whole buffer: the last block of a file is usually only
        // partly filled.
        if (!m_out.write(block.data.data(), block.size)) {
            failDestination(m_out.error());
            return;
        }
        m_dest.bytesWritten += block.size;
        if (m_options.meter)
            m_options.meter->addWritten(m_dest.index, block.size);
    }

    void end(const std::optional<quint64>& sourceHash) {
        if (!m_active)
            return;
        // `m_active` stays true during finish(), since a failure in there relies on it to remove
        // the partial file.
        finish(sourceHash);
        m_active = false;
    }

    // Takes the written file through its checks, and the order matters: sync, times, cache drop,
    // read-back, compare, rename, journal. Problems with the drive fail the destination, while a
    // missing or different checksum costs only this file.
    void finish(const std::optional<quint64>& sourceHash) {
        CopyOutcome& outcome = m_dest.outcomes[m_file];
        // No checksum means that the card's file could not be read to its end or disagreed with
        // the card's own history. The destination is not to blame and goes on with the next file.
        if (!sourceHash) {
            m_out.close();
            QFile::remove(m_partial);
            outcome = {Result::NotCopied, "the card's file could not be read as it should"};
            m_announcer.settle(m_dest.index, m_file, outcome);
            return;
        }
        const OffloadFile& file = m_plan.files[m_file];
        const QString source = m_plan.card + '/' + file.relative;
        // On the drive first, then out of the cache: the read-back must read the drive.
        if (!m_out.sync() || !m_out.copyTimesFrom(source)) {
            failDestination(m_out.error());
            return;
        }
        m_out.dropCache();
        m_out.close();
        // Called when the file is closed but not yet checked, so a change the hook makes to it is
        // seen by the comparison.
        if (m_options.hooks.beforeReadBack)
            m_options.hooks.beforeReadBack(m_dest.index, m_partial);

        const std::optional<quint64> copyHash = readBack();
        // readBack() has already reported the failure and removed the partial file.
        if (!copyHash)
            return; // the destination failed
        if (*copyHash != *sourceHash) {
            QFile::remove(m_partial);
            outcome = {Result::Failed,
                       QString("read back from the drive with checksum %1, the card's is %2")
                           .arg(xxh64Text(*copyHash), xxh64Text(*sourceHash))};
            m_announcer.settle(m_dest.index, m_file, outcome);
            return;
        }
        // An earlier, unverified file of that name (a partial copy) is replaced.
        if (QFileInfo::exists(m_final) && !QFile::remove(m_final)) {
            // QFile::rename does not overwrite an existing file, so the old one has to go first.
            // By now the new copy is verified.
            failDestination(QString("cannot replace %1").arg(QDir::toNativeSeparators(m_final)));
            return;
        }
        // The real name appears only after the checksums matched, so an interrupted run leaves at
        // most a partial name behind.
        if (!QFile::rename(m_partial, m_final)) {
            failDestination(
                QString("cannot name the copy %1").arg(QDir::toNativeSeparators(m_final)));
            return;
        }
        syncFolderToDisk(QFileInfo(m_final).absolutePath());
        outcome = {Result::Verified, {}};
        m_announcer.settle(m_dest.index, m_file, outcome);
        m_dest.hashes[m_file] = sourceHash;
        // Files of the card's history are copied and verified like the others, but are neither
        // journaled nor put into a new generation.
        if (!file.history) {
            m_dest.toRecord[m_file] = true;
            journal(file, *sourceHash);
        }
    }

    // Gives the checksum of the partial file as read from the destination, or nothing once it has
    // failed the destination. Memory use stays at one buffer of `blockSize` however large the file
    // is.
    std::optional<quint64> readBack() {
        RawFile in;
        if (!in.openRead(m_partial)) {
            failDestination(in.error());
            return std::nullopt;
        }
        in.dropCache(); // in case anything read it since
        HashState state = newHash();
        for (;;) {
            const qint64 got = in.read(m_buffer.data(), static_cast<qint64>(m_buffer.size()));
            if (got < 0) {
                failDestination(in.error());
                return std::nullopt;
            }
            // Zero is the end of the file, while a negative count, handled above, is an error.
            // Taking an error for the end would give a checksum of only part of the data.
            if (got == 0)
                break;
            XXH64_update(state.get(), m_buffer.data(), static_cast<size_t>(got));
            if (m_options.meter)
                m_options.meter->addVerified(m_dest.index, got);
        }
        // Only the destination chosen by `keepReadBack` leaves its pages in the cache, for a
        // reader that wants the file right away.
        if (m_dest.index != m_options.keepReadBack)
            in.dropCache();
        return XXH64_digest(state.get());
    }

    // Notes a verified copy where a run started again after a crash finds it.
    void journal(const OffloadFile& file, quint64 hash) {
        // Append creates the journal on first use and adds a line per file, so a crash can damage
        // no more than the line being written.
        QFile out(m_dest.journalPath);
        if (!out.open(QIODevice::Append))
            return; // then a later run copies the file again, nothing worse
        QJsonObject line;
        line["path"] = file.relative;
        line["size"] = static_cast<double>(file.size);
        // Taken from the renamed copy, which carries the card's times by now. decide() later
        // compares it with the card's file.
        line["modified"] =
            static_cast<double>(QFileInfo(m_final).lastModified().toMSecsSinceEpoch());
        line["xxh64"] = xxh64Text(hash);
        out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }

    const OffloadPlan& m_plan;
    const OffloadOptions& m_options;
    Destination& m_dest;
    Announcer& m_announcer;
    std::vector<char> m_buffer; // for reading back
    RawFile m_out;
    bool m_active = false; // a file is being written
    std::size_t m_file = 0;
    // The name the file gets once it is verified, and the name it is written under until then.
    QString m_final, m_partial;
};

// Which files a destination still needs, from what it holds verified.
void decide(const OffloadPlan& plan, Destination& dest, OffloadMeter* meter) {
    const std::size_t count = plan.files.size();
    dest.outcomes.assign(count, {});
    // Each file starts out as needed; the cases below switch it off.
    dest.copy.assign(count, true);
    dest.hashes.assign(count, std::nullopt);
    dest.toRecord.assign(count, false);
    // A file the history records is taken as it records it: it needs no new generation,
    // whatever the journal of a crashed run also says of it.
    std::map<QString, Recorded> recorded = readJournal(dest.journalPath);
    // Entries from the history overwrite those of the journal, and with `journal` false they are
    // not recorded a second time.
    for (const auto& [path, record] : mhlRecordedFiles(dest.root))
        recorded[path] = {record.size, hashFromText(record.xxh64), -1, false};
    qint64 total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const OffloadFile& file = plan.files[i];
        const QFileInfo there(dest.root + '/' + file.relative);
        if (file.history) {
            // Generations are only ever added: one the destination holds already is the
            // card's, and its chain now names this destination's own generations too.
            if (there.exists()) {
                dest.copy[i] = false;
                dest.outcomes[i] = {Result::AlreadyThere, {}};
            }
        } else if (const auto found = recorded.find(file.relative); found != recorded.end()) {
            const Recorded& record = found->second;
            // Judged by size alone; the content is not read again. A recorded copy of 500 bytes
            // that now has 300 is not intact, fits neither case below, and is copied anew.
            const bool intact = there.isFile() && there.size() == record.size;
            // With 500 bytes recorded and 500 on the card but a different modification time, this
            // is false: the copy stays and the card's file is reported as failed. The journal's
            // time is compared only if it has one.
            const bool sameAsCard =
                record.size == file.size && there.lastModified() == file.modified &&
                (record.modifiedMs < 0 || record.modifiedMs == file.modified.toMSecsSinceEpoch());
            if (intact && sameAsCard) {
                dest.copy[i] = false;
                dest.outcomes[i] = {Result::AlreadyThere, {}};
                dest.hashes[i] = record.hash;
                // A file found only in the journal still has to enter the history, so this run
                // records it without copying it again.
                dest.toRecord[i] = record.journal;
            } else if (intact) {
                // A verified copy is never replaced: another card of the same name, or a
                // card changed since, goes to a folder of its own.
                dest.copy[i] = false;
                dest.outcomes[i] = {Result::Failed,
                                    "the destination holds another verified file of this name"};
            }
        }
        // Only what will be written counts towards the total; files already there or blocked by
        // another file add nothing.
        if (dest.copy[i])
            total += file.size;
    }
    if (meter)
        meter->setTotal(dest.index, total);
}

} // namespace

OffloadMeter::OffloadMeter(int destinations)
    : m_total(destinations), m_written(destinations), m_verified(destinations),
      m_failed(destinations) {
    for (int i = 0; i < destinations; ++i) {
        m_total[i] = 0;
        m_written[i] = 0;
        m_verified[i] = 0;
        m_failed[i] = false;
    }
}

std::vector<OffloadMeter::Destination> OffloadMeter::snapshot() const {
    std::vector<Destination> all;
    // Each figure is loaded by itself while writers go on, so the figures of one snapshot may
    // belong to slightly different moments.
    for (std::size_t i = 0; i < m_total.size(); ++i)
        all.push_back(
            {m_total[i].load(), m_written[i].load(), m_verified[i].load(), m_failed[i].load()});
    return all;
}

void OffloadMeter::setTotal(int destination, qint64 bytes) {
    m_total[destination] = bytes;
}
void OffloadMeter::addWritten(int destination, qint64 bytes) {
    m_written[destination] += bytes;
}
// Read-back is counted apart from writing: a file of 100 bytes that goes through adds 100 to each
// of the two counters, both measured against the same total.
void OffloadMeter::addVerified(int destination, qint64 bytes) {
    m_verified[destination] += bytes;
}
void OffloadMeter::setFailed(int destination) {
    m_failed[destination] = true;
}

// Any error on the card's side or a stop makes the run not ok, even if each destination is fine on
// its own.
bool OffloadResult::ok() const {
    if (stopped || !sourceErrors.isEmpty())
        return false;
    return std::all_of(destinations.begin(), destinations.end(),
                       [](const OffloadDestinationResult& d) { return d.ok(); });
}

// Goes through the destinations in plan order and relies on each file's `copies` having the same
// order. Files already there count as much as those verified in this run. Gives "" if no
// destination without an error has them all.
QString OffloadResult::completeCopy() const {
    for (std::size_t d = 0; d < destinations.size(); ++d) {
        if (!destinations[d].error.isEmpty())
            continue;
        const bool whole = std::all_of(files.begin(), files.end(), [&](const OffloadFileResult& f) {
            const Result r = f.copies[d].result;
            return r == Result::Verified || r == Result::AlreadyThere;
        });
        if (whole)
            return destinations[d].folder;
    }
    return {};
}

// For /mnt/a/CARD1 this is a hidden file in /mnt/a whose name starts with .CARD1. It lies beside
// the copy, so it does not become part of it. The path must not end in a slash, as the folder name
// would then be empty.
QString offloadJournalPath(const QString& destinationCardFolder) {
    const QFileInfo folder(destinationCardFolder);
    return folder.absolutePath() + "/." + folder.fileName() + ".reelvane-offload";
}

// Runs the whole offload and returns when all writer threads have ended. The calling thread reads
// the card; callbacks come from it and from the writers. Errors on single files or destinations
// are collected in the result and do not end the run, only a stop does.
OffloadResult runOffload(const OffloadPlan& plan, const OffloadOptions& options) {
    QElapsedTimer clock;
    clock.start();
    OffloadResult result;
    const int count = static_cast<int>(plan.destinations.size());
    std::vector<std::unique_ptr<Destination>> dests;
    for (int d = 0; d < count; ++d) {
        auto dest = std::make_unique<Destination>();
        dest->index = d;
        dest->root = plan.destinations[d];
        dest->journalPath = offloadJournalPath(dest->root);
        // Done while no writer exists yet, so the destination's tables can be filled without a
        // lock.
        decide(plan, *dest, options.meter);
        dests.push_back(std::move(dest));
    }
    // What the destinations hold verified already, or hold in the way, is settled first.
    Announcer announcer(options, count, plan.files.size());
    for (const auto& dest : dests)
        for (std::size_t i = 0; i < plan.files.size(); ++i)
            if (!dest->copy[i])
                announcer.settle(dest->index, i, dest->outcomes[i]);

    // The card's own history, if it has one: each file read is checked against it.
    QString historyError;
    const std::map<QString, MhlRecord> cardHistory = mhlRecordedFiles(plan.card, &historyError);
    // A damaged history does not prevent the copy, but the error keeps the result from being ok.
    if (!historyError.isEmpty())
        result.sourceErrors << "the card's own " + historyError;
    for (const auto& [path, record] : cardHistory) {
        const bool onCard =
            std::any_of(plan.files.begin(), plan.files.end(),
                        [&, p = path](const OffloadFile& f) { return f.relative == p; });
        if (!onCard)
            result.sourceErrors << QString("%1 is in the card's own checksum history but not on "
                                           "the card")
                                       .arg(QDir::toNativeSeparators(path));
    }

    // At least two blocks, so the reader can fill one while the writers still hold the other.
    BlockPool pool(std::max(2, options.blocks), options.blockSize);
    std::vector<std::unique_ptr<Writer>> writers;
    for (auto& dest : dests) {
        writers.push_back(std::make_unique<Writer>(plan, options, *dest, announcer));
        // The thread gets the Writer's own address, which stays valid when the vector of pointers
        // grows.
        dest->thread = std::thread([w = writers.back().get()] { w->run(); });
    }

    const auto stopNow = [&](const QString& relative, qint64 offset) {
        // Asked at offset 0 before a file is opened and again after each block, so a stop takes
        // effect within one block even in a very large file.
        return (options.stop && options.stop->load()) ||
               (options.hooks.stopAt && options.hooks.stopAt(relative, offset));
    };
    // Sized up front, so there is an entry for each planned file even if the run stops early.
    result.files.resize(plan.files.size());
    for (std::size_t i = 0; i < plan.files.size() && !result.stopped; ++i) {
        const OffloadFile& file = plan.files[i];
        OffloadFileResult& fileResult = result.files[i];
        fileResult.relative = file.relative;
        fileResult.size = file.size;
        std::vector<Destination*> targets;
        for (auto& dest : dests) {
            // The list holds for the whole file. A destination that fails halfway still gets the
            // remaining messages and discards them.
            if (dest->copy[i] && !dest->failed)
                targets.push_back(dest.get());
            // A checksum known from a destination's records fills the result even when the card's
            // file is not read.
            if (!fileResult.xxh64 && dest->hashes[i])
                fileResult.xxh64 = dest->hashes[i];
        }
        if (targets.empty())
            continue; // verified everywhere already: the card's file is not read at all
        if (stopNow(file.relative, 0)) {
            result.stopped = true;
            break;
        }
        RawFile in;
        const QString path = plan.card + '/' + file.relative;
        // Nothing has been sent to the writers yet, so the file can be skipped without telling
        // them to abandon it.
        if (!in.openRead(path)) {
            fileResult.sourceError = in.error();
            result.sourceErrors << in.error();
            for (Destination* dest : targets)
                announcer.settle(dest->index, i,
                                 {Result::NotCopied, "the card's file could not be read"});
            continue;
        }
        for (Destination* dest : targets)
            dest->channel.push({Message::Kind::Begin, i, {}, {}});
        HashState state = newHash();
        qint64 offset = 0;
        for (;;) {
            // Waits while all blocks are with writers, so the slowest destination sets the pace
            // and memory stays bounded.
            BlockPool::Block* block = pool.take();
            const qint64 got = in.read(block->data.data(), options.blockSize);
            if (got <= 0) {
                // The unused block has to go back here too. Otherwise each file would cost the
                // pool one block, and with four blocks take() would wait forever after four files.
                pool.giveBack(block);
                if (got < 0) {
                    fileResult.sourceError = in.error();
                    result.sourceErrors << in.error();
                }
                break;
            }
            // A file of 20 bytes read in blocks of 8 gives sizes 8, 8 and 4, and then a read of 0
            // ends the loop.
            block->size = got;
            XXH64_update(state.get(), block->data.data(), static_cast<size_t>(got));
            offset += got;
            result.bytesRead += got;
            // The reader's own hold ends with this round of the loop; the block returns to the
            // pool when the last writer has dropped its message.
            const BlockPool::Ref shared = pool.share(block);
            for (Destination* dest : targets)
                dest->channel.push({Message::Kind::Data, i, shared, {}});
            if (stopNow(file.relative, offset)) {
                result.stopped = true;
                break;
            }
        }
        in.dropCache(); // the card is not read again: its pages would only push others out
        in.close();
        if (result.stopped) {
            // Writers that have the file open must close it without checking it, as only part of
            // the data was sent.
            for (Destination* dest : targets)
                dest->channel.push({Message::Kind::Abandon, i, {}, {}});
            break;
        }
        // Stays empty after a read error, which tells the writers to throw their partial files
        // away.
        std::optional<quint64> hash;
        if (fileResult.sourceError.isEmpty()) {
            hash = XXH64_digest(state.get());
            fileResult.xxh64 = hash;
            const auto recorded = cardHistory.find(file.relative);
            if (recorded != cardHistory.end()) {
                ++result.historyChecked;
                // Both sides are optional values, so a recorded checksum that cannot be parsed
                // also counts as different.
                if (hashFromText(recorded->second.xxh64) != hash) {
                    fileResult.sourceError =
                        QString("%1 on the card has checksum %2, its own history recorded %3")
                            .arg(QDir::toNativeSeparators(path), xxh64Text(*hash),
                                 recorded->second.xxh64);
                    result.sourceErrors << fileResult.sourceError;
                    // Withholds the checksum from the writers, so a file that disagrees with the
                    // card's history is not kept as a copy. The result still shows the checksum
                    // that was read.
                    hash.reset();
                }
            }
        }
        for (Destination* dest : targets)
            dest->channel.push({Message::Kind::End, i, {}, hash});
    }
    for (auto& dest : dests) {
        // Quit is queued behind the remaining messages, so the writer finishes its work first. The
        // join also makes sure that no block is still held when the pool is destroyed, and that
        // the destination's fields can be read below.
        dest->channel.push({Message::Kind::Quit, 0, {}, {}});
        dest->thread.join();
    }

    // After a stop the journal is normally left in place, so the next run finds the files verified
    // so far.
    const bool record = !result.stopped || options.hooks.recordOnStop;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        result.files[i].relative = plan.files[i].relative;
        result.files[i].size = plan.files[i].size;
        for (auto& dest : dests) {
            // Works on a copy, so the reason added here goes into the result and the announcement
            // but not into the destination's own table.
            CopyOutcome outcome = dest->outcomes[i];
            if (outcome.result == Result::NotCopied && outcome.reason.isEmpty())
                outcome.reason = !result.files[i].sourceError.isEmpty()
                                     ? QString("the card's file could not be read")
                                 : !dest->error.isEmpty() ? QString("the destination failed")
                                                          : QString("stopped before it");
            // Has an effect only for files not announced before, such as those a stop left over.
            announcer.settle(dest->index, i, outcome);
            result.files[i].copies.push_back(outcome);
        }
    }
    for (auto& dest : dests) {
        OffloadDestinationResult out;
        out.folder = dest->root;
        out.error = dest->error;
        out.bytesWritten = dest->bytesWritten;
        QStringList toRecord;
        KnownChecksums known;
        for (std::size_t i = 0; i < plan.files.size(); ++i) {
            const CopyOutcome& outcome = dest->outcomes[i];
            if (outcome.result == Result::Verified)
                ++out.verified;
            else if (outcome.result == Result::AlreadyThere)
                ++out.alreadyThere;
            else
                out.lacking << plan.files[i].relative;
            // Covers files verified in this run as well as those taken over from the journal.
            if (dest->toRecord[i] && dest->hashes[i]) {
                const QFileInfo copy(dest->root + '/' + plan.files[i].relative);
                toRecord << copy.absoluteFilePath();
                // Hands over size, time and checksum under the same absolute path as in
                // `toRecord`, since the checksum is already known from the read-back or the
                // journal.
                known[copy.absoluteFilePath()] = {copy.size(), copy.lastModified(),
                                                  *dest->hashes[i]};
            }
        }
        if (record) {
            if (!toRecord.isEmpty()) {
                const MhlGeneration generation =
                    addMhlGeneration(dest->root, toRecord, options.creator,
                                     QDateTime::currentDateTime(), {}, {}, known);
                out.manifestPath = generation.manifestPath;
                out.recordError = generation.error;
                // The journal goes only once a manifest was written. If recording failed, it stays
                // and a later run can still record these files.
                if (!generation.manifestPath.isEmpty())
                    QFile::remove(dest->journalPath);
            } else {
                // Nothing is left to record, so an old journal has no further use.
                QFile::remove(dest->journalPath);
            }
            // Folders keep the card's times; set last, as writing into a folder changes it.
            if (QFileInfo(dest->root).isDir()) {
                // Comes after the manifest is written and the root comes last, so no later write
                // by this run changes the times again. Folders a failed destination never got are
                // passed over.
                for (auto f = plan.folders.crbegin(); f != plan.folders.crend(); ++f)
                    if (QFileInfo(dest->root + '/' + *f).isDir())
                        copyFolderTimes(plan.card + '/' + *f, dest->root + '/' + *f);
                copyFolderTimes(plan.card, dest->root);
            }
        }
        result.destinations.push_back(out);
    }
    result.elapsedMs = clock.elapsed();
    return result;
}
