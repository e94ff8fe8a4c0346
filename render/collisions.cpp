/*
 * Finds where planned outputs clash with one another, with source clips or with files already
 * there, and settles what a render may do about it. Clashes within the plan are found by comparing
 * folded absolute paths. For existing files, checkExistingOutputs gives each a state from the
 * disk, the checksum history and the output record; decideExisting then turns those states and the
 * two answers, replace and skip, into lists to skip, replace or block. The message functions put
 * the results into words for the user.
 */
#include "render/collisions.h"

#include "render/mhlhistory.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <set>

namespace {
// Serves only as a key for comparing: "Out/x/../A.MOV" and "out/a.mov" give the same one. Messages
// show the path as it was planned.
QString comparable(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath())
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded();
}
} // namespace

// The first output on a path is only remembered; the second opens the entry with both sources, and
// later ones append to it. With outputs 0, 1 and 2 on paths A, B and A, output 2 finds first use
// 0, and the one entry lists sources 0 and 2 under output 0's spelling of the path.
std::vector<Collision> findCollisions(const std::vector<PlannedOutput>& outputs) {
    std::vector<Collision> found;
    std::map<QString, std::size_t> firstUse;  // comparable path -> first output using it
    std::map<std::size_t, std::size_t> entry; // first output -> its entry in found
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto [it, isNew] = firstUse.emplace(comparable(outputs[i].outputPath), i);
        if (isNew)
            continue;
        const std::size_t first = it->second;
        auto known = entry.find(first);
        if (known == entry.end()) {
            // The map keeps an index into found, not a pointer, because a later push_back may move
            // the entries.
            found.push_back({outputs[first].outputPath, {outputs[first].source}});
            known = entry.emplace(first, found.size() - 1).first;
        }
        found[known->second].sources << outputs[i].source;
    }
    return found;
}

// Unlike in findCollisions, a single output is enough for an entry; several outputs on the same
// source share one.
std::vector<Collision> findSourceReplacements(const std::vector<PlannedOutput>& outputs,
                                              const QStringList& sources) {
    std::set<QString> known;
    for (const QString& source : sources)
        known.insert(comparable(source));
    std::vector<Collision> found;
    std::map<QString, std::size_t> entry; // comparable output path -> its entry in found
    for (const PlannedOutput& o : outputs) {
        const QString path = comparable(o.outputPath);
        if (!known.count(path))
            continue;
        auto it = entry.find(path);
        if (it == entry.end()) {
            found.push_back({o.outputPath, {}});
            it = entry.emplace(path, found.size() - 1).first;
        }
        found[it->second].sources << o.source;
    }
    return found;
}

// At least one of the lists must hold something, as the closing advice is added in either case.
QString collisionMessage(const std::vector<Collision>& collisions,
                         const std::vector<Collision>& replacements) {
    QString text;
    if (!collisions.empty()) {
        text += "Some clips would be written to the same output file, so nothing was "
                "rendered:\n";
        for (const Collision& c : collisions) {
            text += "\n" + QDir::toNativeSeparators(c.outputPath) + " would be written by:\n";
            for (const QString& source : c.sources)
                text += "    " + QDir::toNativeSeparators(source) + "\n";
        }
    }
    if (!replacements.empty()) {
        if (!text.isEmpty())
            text += "\n";
        text += "Some outputs would replace a source clip, so nothing was rendered:\n";
        for (const Collision& c : replacements) {
            text += "\n" + QDir::toNativeSeparators(c.outputPath) +
                    " is a source clip and would be written by:\n";
            for (const QString& source : c.sources)
                text += "    " + QDir::toNativeSeparators(source) + "\n";
        }
        // With both kinds of clash this advice stands alone at the end, since it covers the naming
        // as well as the folder.
        text += "\nPick an output folder that holds no source clips, or change the naming, and "
                "render again.";
        return text;
    }
    text += "\nChange the naming (for example turn on \"+ num\" or \"+ original name\") and "
            "render again.";
    return text;
}

// Looks at the disk only. A recorded output whose file is gone is found by checkExistingOutputs,
// not here.
QStringList existingOutputs(const std::vector<PlannedOutput>& outputs) {
    QStringList found;
    for (const PlannedOutput& o : outputs)
        if (QFileInfo::exists(o.outputPath))
            found << o.outputPath;
    return found;
}

// Lists at most ten paths: 13 outputs give ten lines and "and 3 more".
QString replaceQuestion(const QStringList& existing, const QString& newFolder) {
    constexpr int shown = 10;
    QString text = existing.size() == 1
                       ? QString("This output is already in the folder, or in its record:\n\n")
                       : QString("%1 outputs are already in the folder, or in its record:\n\n")
                             .arg(existing.size());
    for (int i = 0; i < existing.size() && i < shown; ++i)
        text += "    " + QDir::toNativeSeparators(existing[i]) + "\n";
    if (existing.size() > shown)
        text += QString("    and %1 more\n").arg(existing.size() - shown);
    text += "\n";
    if (!newFolder.isEmpty())
        text += QString("Render into a new folder (%1) and leave these as they are; ")
                    .arg(QDir::toNativeSeparators(newFolder));
    text += existing.size() == 1
                ? "replace it (a new checksum history starts if the old one records it); or "
                  "skip it if it is already this render's output. Cancel keeps it; nothing is "
                  "rendered then."
                : "replace them (a new checksum history starts if the old one records any); or "
                  "skip those that are already this render's outputs. Cancel keeps them; "
                  "nothing is rendered then.";
    return text;
}

// Counts up from 2 until a name is free: "out" beside an existing "out (2)" gives "out (3)". The
// folder is not created, so the name is free only as of this check.
QString freeSiblingFolder(const QString& folder) {
    // Cleaning drops a trailing slash, with which fileName() would be empty.
    const QFileInfo info(QDir::cleanPath(folder));
    const QDir parent = info.dir();
    for (int n = 2;; ++n) {
        const QString candidate = parent.filePath(QString("%1 (%2)").arg(info.fileName()).arg(n));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// The tests go from cheap to costly: named or on disk, records readable, present, size, and last
// the hash of the whole file. The first that settles the state ends the chain, so their order
// decides which state an output with several troubles gets.
std::vector<ExistingOutput> checkExistingOutputs(const std::vector<PlannedOutput>& planned,
                                                 const QString& outputFolder, bool compare,
                                                 const HashProgress& progress) {
    std::vector<ExistingOutput> checked;
    if (planned.empty())
        return checked;
    QString historyError;
    const std::map<QString, MhlRecord> history = mhlRecordedFiles(outputFolder, &historyError);
    const OutputRecords records = readOutputRecords(outputFolder);
    // An error in either source makes each output found Unreadable, as neither can then vouch for
    // a file. The history's error is the one reported when both fail.
    if (historyError.isEmpty() && !records.error.isEmpty())
        historyError = records.error;
    const QDir folder(outputFolder);
    qint64 before = 0;
    bool stopped = false;
    for (const PlannedOutput& plan : planned) {
        ExistingOutput output{plan.outputPath};
        const QFileInfo info(plan.outputPath);
        // The history and the records are looked up by path within the folder: "/out/a/b.mov" in
        // "/out" becomes "a/b.mov".
        const QString relative = QDir::cleanPath(folder.relativeFilePath(info.absoluteFilePath()));
        const auto inHistory = history.find(relative);
        const auto recorded = records.outputs.find(relative);
        const auto claim = records.claims.find(relative);
        output.inHistory = inHistory != history.end();
        // A claim alone does not make an output named: with no file on disk it is passed over like
        // an output nobody has written.
        const bool named = output.inHistory || recorded != records.outputs.end();
        if (!info.exists() && !named)
            continue;
        if (!historyError.isEmpty()) {
            output.state = ExistingOutput::State::Unreadable;
            output.why = historyError;
        } else if (!named) {
            // A claim tells a file being put in place now from one left behind. The second kind
            // stays NotRecorded but is flagged, which lets decideExisting convert it again on
            // skip.
            const bool claimed = claim != records.claims.end();
            if (claimed && claimIsLive(claim->second)) {
                output.state = ExistingOutput::State::InUse;
                output.why = "another render that still runs is putting it in place";
            } else {
                output.state = ExistingOutput::State::NotRecorded;
                output.leftByStoppedRun = claimed;
                output.why = claimed ? QString("a render that was stopped put it there and did "
                                               "not record it")
                                     : QString("the folder's checksum history does not name it");
            }
        } else if (!info.exists()) {
            output.state = ExistingOutput::State::Missing;
            output.why = "the folder's record names it, and it is no longer there";
        } else if (!compare) {
            output.state = ExistingOutput::State::Recorded;
            output.why = "the folder's record names it";
        } else {
            // The history's first checksum is what its readers compare with for ever; the
            // record's is the latest render's. Both must hold.
            qint64 size = output.inHistory ? inHistory->second.size : -1;
            QString expected = output.inHistory ? inHistory->second.xxh64 : QString();
            if (recorded != records.outputs.end()) {
                // A negative size means none is known, and the size test is then passed over. The
                // record fills only what the history leaves open.
                if (size < 0)
                    size = recorded->second.size;
                if (expected.isEmpty())
                    expected = recorded->second.xxh64;
            }
            // If the two checksums differ, no content can satisfy both, so the file counts as
            // Differs even when its hash equals the history's.
            const bool disagree = output.inHistory && recorded != records.outputs.end() &&
                                  recorded->second.xxh64 != inHistory->second.xxh64;
            if (size >= 0 && info.size() != size) {
                output.state = ExistingOutput::State::Differs;
                output.why = QString("it holds %1 bytes, the checksum history recorded %2")
                                 .arg(info.size())
                                 .arg(size);
            } else {
                QString why;
                // After a stop no further file is hashed. Later outputs that would need it become
                // Unreadable, while those settled by an earlier test keep their own state.
                const std::optional<quint64> hash =
                    stopped ? std::nullopt
                            : xxh64OfFile(plan.outputPath, &why, [&](qint64 done) {
                                  // Progress runs on over all files: after one of 100 bytes, the
                                  // next reports 100 plus its own bytes. The flag also tells a
                                  // stop from a read error, as both give no hash.
                                  stopped = progress && !progress(before + done);
                                  return !stopped;
                              });
                before += info.size();
                if (!hash) {
                    output.state = ExistingOutput::State::Unreadable;
                    output.why = stopped ? QString("stopped") : why;
                } else if (xxh64Text(*hash) != expected || disagree) {
                    output.state = ExistingOutput::State::Differs;
                    output.why = QString("its checksum is %1, the checksum history recorded %2")
                                     .arg(xxh64Text(*hash), expected);
                } else if (recorded == records.outputs.end()) {
                    // Only the history names this one. It holds a checksum but no facts, so the
                    // output cannot count as a match and skip does not cover it.
                    output.state = ExistingOutput::State::NotThisPlan;
                    output.why = "the folder's record does not say what it was made from";
                } else {
                    const QStringList differ = factsDiffer(recorded->second.facts, plan.facts);
                    output.state = differ.isEmpty() ? ExistingOutput::State::Matches
                                                    : ExistingOutput::State::NotThisPlan;
                    // With no differences this leaves the reason empty; decideExisting fills one
                    // in if a match ends up blocked.
                    output.why = differ.join("; ");
                }
            }
        }
        checked.push_back(output);
    }
    return checked;
}

// Each output ends in exactly one list. Skip is tried before replace for a match, so with both set
// the matches are kept and the others replaced. With neither set, everything found is blocked.
ExistingDecision decideExisting(const std::vector<ExistingOutput>& existing, bool replace,
                                bool skipExisting) {
    using State = ExistingOutput::State;
    ExistingDecision decision;
    for (const ExistingOutput& output : existing) {
        ExistingOutput blocked = output;
        bool replaced = false;
        switch (output.state) {
        case State::Matches:
            if (skipExisting) {
                decision.skip << output.path;
                // Continues the loop over the outputs, past the code after the switch that would
                // replace or block it.
                continue;
            }
            replaced = replace;
            blocked.why = "it is already this render's output";
            break;
        case State::NotRecorded:
            // Unrecorded work of a run that was stopped is converted again, like the rest of
            // what that run did not finish.
            replaced = replace || (skipExisting && output.leftByStoppedRun);
            break;
        case State::Recorded:
        case State::Differs:
        case State::NotThisPlan:
        case State::Missing:
            replaced = replace;
            break;
        // Neither answer reaches these two states, so they are blocked even with replace set.
        case State::InUse:
        case State::Unreadable:
            break;
        }
        if (replaced) {
            decision.replace << output.path;
            // One replaced output in the history is enough to need a new one. A Missing output
            // counts too, since its new file would be compared with the old checksum.
            decision.newHistory = decision.newHistory || output.inHistory;
            continue;
        }
        decision.blocked.push_back(blocked);
    }
    return decision;
}

// The reasons come from checkExistingOutputs, or from decideExisting for a match that was not to
// be skipped.
QString blockedExistingMessage(const std::vector<ExistingOutput>& blocked) {
    QString text = "These outputs exist already and were neither replaced nor skipped, so "
                   "nothing was rendered:\n";
    bool recorded = false;
    for (const ExistingOutput& output : blocked) {
        text += "\n    " + QDir::toNativeSeparators(output.path) + ": " + output.why;
        recorded = recorded || output.state != ExistingOutput::State::NotRecorded;
    }
    text += "\n\nSkip keeps only what is already this render's output; Replace takes the others, "
            "starting a new checksum history where the old one records them";
    if (recorded)
        text += " (a new file under a recorded name would fail the old history's check for ever)";
    text += ". A file another render is putting in place, or a damaged history, is never "
            "replaced: wait for that render, look at the history, or render into a new folder.";
    return text;
}
