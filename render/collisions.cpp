#include "render/collisions.h"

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
                ? "\nReplace it? Choose No to keep it; nothing is rendered then."
                : "\nReplace them? Choose No to keep them; nothing is rendered then.";
    return text;
}
