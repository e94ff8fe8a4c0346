/*
 * Gives a finished conversion its final name without taking over a file that belongs to another
 * run. nameOutput goes straight to place when the folder keeps no record; otherwise it checks the
 * record, claims the name, calls place and appends the output's record, in that order, within one
 * hold of the record's lock. place either replaces the file seen at the start or makes a move that
 * refuses to overwrite, and keepAside finds another name when that move fails. The Named result is
 * passed through all of them, and of the two helpers only keepAside changes its workPath.
 */
#include "render/outputnaming.h"

#include "render/filesync.h"
#include "render/mhlhistory.h"
#include "render/outputtask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>

namespace {
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Moves a conversion that is kept without its name to "<name>.conflict-N.<suffix>", a name
// no cleanup of unfinished files takes for one: it is the user's to look at.
void keepAside(const Naming& naming, Named& named) {
    const QFileInfo output(naming.outputPath);
    // Set before any move is tried: OutputTask deletes the work file of a failed output unless
    // this is set, so the conversion survives even when none of the 99 names can be taken.
    named.keptAside = true;
    for (int n = 1; n < 100; ++n) {
        const QString aside = output.dir().filePath(QString("%1.conflict-%2.%3")
                                                        .arg(output.completeBaseName())
                                                        .arg(n)
                                                        .arg(output.suffix()));
        // Only skips names known to be taken. A file that turns up after this look makes the move
        // below fail, and the next number is tried: with "a.conflict-1.mov" present, the
        // conversion becomes "a.conflict-2.mov".
        if (QFileInfo::exists(aside))
            continue;
        if (moveWithoutReplacing(named.workPath, aside).isEmpty()) {
            named.workPath = aside;
            return;
        }
    }
}

void place(const Naming& naming, Named& named) {
    const FileState now = FileState::of(naming.outputPath);
    // Replacing needs a file that was there at the start and still has the same size and time. If
    // it had 500 bytes then and 700 now, or was absent then, the move below is used, which fails
    // on an existing file.
    if (naming.finalBefore.exists && now == naming.finalBefore) {
        named.error = replaceFile(naming.workPath, naming.outputPath);
        return;
    }
    bool appeared = false;
    const QString error = moveWithoutReplacing(naming.workPath, naming.outputPath, &appeared);
    if (error.isEmpty())
        return;
    // Comes before the messages, because both quote the path that this call may change.
    keepAside(naming, named);
    if (appeared)
        named.error = QString("%1 appeared in the output folder while this clip was converted "
                              "and was left alone; this conversion is kept as %2")
                          .arg(QFileInfo(naming.outputPath).fileName(), native(named.workPath));
    else
        named.error = QString("the output could not be moved to its name (%1); it is kept as %2")
                          .arg(error, native(named.workPath));
}
} // namespace

FileState FileState::of(const QString& path) {
    const QFileInfo info(path);
    // Two missing files compare as equal, which is why place also asks whether the earlier one
    // existed.
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified()};
}

Named nameOutput(const Naming& naming, std::optional<OutputRecord> record) {
    Named named;
    named.workPath = naming.workPath;
    if (naming.recordRoot.isEmpty()) {
        place(naming, named);
        return named;
    }
    const QString root = naming.recordRoot;
    // The key under which records, claims and checksum history are searched: with the root "/out",
    // the output "/out/day1/a.mov" becomes "day1/a.mov".
    const QString relative = QDir::cleanPath(
        QDir(root).relativeFilePath(QFileInfo(naming.outputPath).absoluteFilePath()));
    QElapsedTimer waited;
    waited.start();
    MhlHooks hooks;
    hooks.keepWaiting = [&] { return waited.elapsed() < 10000; };
    const QString lockError = underMhlLock(root, [&] {
        const OutputRecords records = readOutputRecords(root);
        const auto recorded = records.outputs.find(relative);
        const auto claim = records.claims.find(relative);
        // Lines of this run, or from before its start, do not count. A file left by an earlier run
        // is judged by place against the state seen at the start.
        const bool recordedSince = recorded != records.outputs.end() &&
                                   recorded->second.run != naming.runId &&
                                   recorded->second.at >= naming.runStarted;
        // A claim must also be live: a run that died after claiming the name no longer holds it.
        const bool claimedSince = claim != records.claims.end() &&
                                  claim->second.run != naming.runId &&
                                  claim->second.at >= naming.runStarted &&
                                  claimIsLive(claim->second);
        const bool there = QFileInfo::exists(naming.outputPath);
        // The history is read only when a file is at the name. Unlike the two tests above, this
        // one looks at neither run nor time.
        const bool inHistory = there && mhlRecordedFilesUnderLock(root).count(relative) > 0;
        // Without a file at the name, another run's record or claim does not matter and the name
        // is free to take.
        if (there && (recordedSince || claimedSince || inHistory)) {
            keepAside(naming, named);
            named.error = QString("%1 was %2 by another render since this one started and was "
                                  "left alone; this conversion is kept as %3")
                              .arg(QFileInfo(naming.outputPath).fileName(),
                                   claimedSince && !recordedSince && !inHistory ? "put in place"
                                                                                 : "recorded",
                                   native(named.workPath));
            return;
        }
        appendOutputClaim(root, {relative, naming.runId, QCoreApplication::applicationPid(),
                                 QSysInfo::machineHostName(), QDateTime::currentDateTimeUtc()});
        place(naming, named);
        // Without a record to write, the claim is the only line this run leaves for the output.
        if (!named.error.isEmpty() || !record)
            return;
        // The name is on the disk before the record says the file is there.
        syncFolderToDisk(QFileInfo(naming.outputPath).absolutePath());
        record->path = relative;
        record->at = QDateTime::currentDateTimeUtc();
        const QString error = appendOutputRecord(root, *record);
        // Kept apart from error, since the file has its name by now and must not be treated as a
        // failed output.
        if (!error.isEmpty())
            named.recordError = "it could not be recorded in the output folder: " + error;
    }, hooks);
    // Starts again from a fresh result. No record is consulted and no claim made here, so place's
    // comparison and its refusing move are what protect a file already there.
    if (!lockError.isEmpty()) {
        named = Named{};
        named.workPath = naming.workPath;
        place(naming, named);
        if (named.error.isEmpty())
            syncFolderToDisk(QFileInfo(naming.outputPath).absolutePath());
        if (named.error.isEmpty() && record)
            named.recordError = "it could not be recorded in the output folder: " + lockError;
    }
    return named;
}
