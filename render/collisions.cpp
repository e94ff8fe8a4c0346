#include "render/collisions.h"

#include <QDir>
#include <QFileInfo>

#include <map>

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

QString collisionMessage(const std::vector<Collision>& collisions) {
    QString text = "Some clips would be written to the same output file, so nothing was "
                   "rendered:\n";
    for (const Collision& c : collisions) {
        text += "\n" + QDir::toNativeSeparators(c.outputPath) + " would be written by:\n";
        for (const QString& source : c.sources)
            text += "    " + QDir::toNativeSeparators(source) + "\n";
    }
    text += "\nChange the naming (for example turn on \"+ num\" or \"+ original name\") and "
            "render again.";
    return text;
}
