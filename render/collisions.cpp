#include "render/collisions.h"

#include "render/mhlhistory.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <set>

namespace {
QString comparable(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath())
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded();
}
} // namespace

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
            found.push_back({outputs[first].outputPath, {outputs[first].source}});
            known = entry.emplace(first, found.size() - 1).first;
        }
        found[known->second].sources << outputs[i].source;
    }
    return found;
}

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
        text += "\nPick an output folder that holds no source clips, or change the naming, and "
                "render again.";
        return text;
    }
    text += "\nChange the naming (for example turn on \"+ num\" or \"+ original name\") and "
            "render again.";
    return text;
}

QStringList existingOutputs(const std::vector<PlannedOutput>& outputs) {
    QStringList found;
    for (const PlannedOutput& o : outputs)
        if (QFileInfo::exists(o.outputPath))
            found << o.outputPath;
    return found;
}

QString replaceQuestion(const QStringList& existing) {
    constexpr int shown = 10;
    QString text = existing.size() == 1
                       ? QString("This output file already exists and would be replaced:\n\n")
                       : QString("%1 output files already exist and would be replaced:\n\n")
                             .arg(existing.size());
    for (int i = 0; i < existing.size() && i < shown; ++i)
        text += "    " + QDir::toNativeSeparators(existing[i]) + "\n";
    if (existing.size() > shown)
        text += QString("    and %1 more\n").arg(existing.size() - shown);
    text += existing.size() == 1
                ? "\nReplace it, or skip it if it matches the checksum the folder recorded for "
                  "it? Cancel keeps it; nothing is rendered then."
                : "\nReplace them, or skip those that match the checksums the folder recorded "
                  "for them? Cancel keeps them; nothing is rendered then.";
    return text;
}

std::vector<ExistingOutput> checkExistingOutputs(const QStringList& existing,
                                                 const QString& outputFolder, bool compare,
                                                 const HashProgress& progress) {
    std::vector<ExistingOutput> checked;
    if (existing.isEmpty())
        return checked;
    QString historyError;
    const std::map<QString, MhlRecord> recorded = mhlRecordedFiles(outputFolder, &historyError);
    const QDir folder(outputFolder);
    qint64 before = 0;
    bool stopped = false;
    for (const QString& path : existing) {
        ExistingOutput output{path};
        const QFileInfo info(path);
        const auto record =
            recorded.find(QDir::cleanPath(folder.relativeFilePath(info.absoluteFilePath())));
        if (!historyError.isEmpty()) {
            output.state = ExistingOutput::State::Unreadable;
            output.why = historyError;
        } else if (record == recorded.end()) {
            output.state = ExistingOutput::State::NotRecorded;
            output.why = "the folder's checksum history does not name it";
        } else if (!compare) {
            output.state = ExistingOutput::State::Recorded;
            output.why = "the folder's checksum history records it";
        } else if (record->second.size >= 0 && info.size() != record->second.size) {
            output.state = ExistingOutput::State::Differs;
            output.why = QString("it holds %1 bytes, the checksum history recorded %2")
                             .arg(info.size())
                             .arg(record->second.size);
        } else {
            QString why;
            const std::optional<quint64> hash =
                stopped ? std::nullopt : xxh64OfFile(path, &why, [&](qint64 done) {
                    stopped = progress && !progress(before + done);
                    return !stopped;
                });
            before += info.size();
            if (!hash) {
                output.state = ExistingOutput::State::Unreadable;
                output.why = stopped ? QString("stopped") : why;
            } else if (xxh64Text(*hash) != record->second.xxh64) {
                output.state = ExistingOutput::State::Differs;
                output.why = QString("its checksum is %1, the checksum history recorded %2")
                                 .arg(xxh64Text(*hash), record->second.xxh64);
            } else {
                output.state = ExistingOutput::State::Matches;
            }
        }
        checked.push_back(output);
    }
    return checked;
}

ExistingDecision decideExisting(const std::vector<ExistingOutput>& existing, bool replace,
                                bool skipExisting) {
    ExistingDecision decision;
    for (const ExistingOutput& output : existing) {
        ExistingOutput blocked = output;
        switch (output.state) {
        case ExistingOutput::State::Matches:
            if (skipExisting) {
                decision.skip << output.path;
                continue;
            }
            blocked.why = "the folder's checksum history records it";
            break;
        case ExistingOutput::State::NotRecorded:
            if (replace) {
                decision.replace << output.path;
                continue;
            }
            break;
        case ExistingOutput::State::Recorded:
        case ExistingOutput::State::Differs:
        case ExistingOutput::State::Unreadable:
            break;
        }
        decision.blocked.push_back(blocked);
    }
    return decision;
}

QString blockedExistingMessage(const std::vector<ExistingOutput>& blocked) {
    QString text = "These outputs exist already and were neither replaced nor skipped, so "
                   "nothing was rendered:\n";
    bool recorded = false;
    for (const ExistingOutput& output : blocked) {
        text += "\n    " + QDir::toNativeSeparators(output.path) + ": " + output.why;
        recorded = recorded || output.state != ExistingOutput::State::NotRecorded;
    }
    text += "\n\nOnly an output that matches its recorded checksum is skipped, and only one the "
            "checksum history does not name is replaced";
    if (recorded)
        text += " (a new file under a recorded name would fail the history's check for ever)";
    text += ". Move the others away, or render into another folder.";
    return text;
}
