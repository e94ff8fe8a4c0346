#include "render/concatlist.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QString quotedFileLine(const QString& path) {
    QString quoted = path;
    quoted.replace("'", "'\\''");
    return "file '" + quoted + "'\n";
}

// Microseconds, the concat input's own precision.
QString seconds(double value) {
    return QString::number(value, 'f', 6);
}
} // namespace

std::optional<QString> placedListText(const std::vector<ConcatPart>& parts) {
    QString text;
    for (const ConcatPart& part : parts) {
        if (part.path.contains('\n') || part.path.contains('\r'))
            return std::nullopt;
        text += quotedFileLine(part.path);
        if (part.duration)
            text += "duration " + seconds(*part.duration) + "\n";
        if (part.outpoint)
            text += "outpoint " + seconds(*part.outpoint) + "\n";
    }
    return text;
}

std::vector<ConcatPart> placeByPicture(const QStringList& paths,
                                       const std::vector<MediaFacts>& facts) {
    std::vector<ConcatPart> parts;
    for (const QString& path : paths)
        parts.push_back({path, std::nullopt, std::nullopt});
    // The concat input shifts each part by its file's start time; the picture may start
    // a little after it (audio first), and that lead must not open a gap at the seam.
    const auto lead = [&](std::size_t i) -> std::optional<double> {
        const StreamFacts* video = facts[i].first("video");
        if (!video)
            return std::nullopt;
        const double start = video->startTime.value_or(0);
        return start - facts[i].formatStart.value_or(start);
    };
    // The last part keeps all it has: nothing follows it.
    for (std::size_t i = 0; i + 1 < parts.size() && i + 1 < facts.size(); ++i) {
        const StreamFacts* video = facts[i].first("video");
        const std::optional<double> picture = facts[i].duration();
        const std::optional<double> here = lead(i);
        const std::optional<double> next = lead(i + 1);
        if (!video || !picture || *picture <= 0 || !here || !next)
            continue;
        const double step = *picture + *here - *next;
        if (step <= 0)
            continue;
        parts[i].duration = step;
        parts[i].outpoint = video->startTime.value_or(0) + *picture;
    }
    return parts;
}

std::optional<QString> concatListText(const QStringList& paths) {
    std::vector<ConcatPart> parts;
    for (const QString& path : paths)
        parts.push_back({path, std::nullopt, std::nullopt});
    return placedListText(parts);
}

QString soundListFile(const QString& listFile, std::size_t group) {
    const QFileInfo list(listFile);
    return list.dir().filePath(
        QString("%1-sound%2.%3").arg(list.completeBaseName()).arg(group).arg(list.suffix()));
}

QString writeConcatList(const QString& listFile, const QString& text) {
    // Written aside and renamed, so a stale or planted file of that name is replaced, not
    // followed or half-overwritten.
    QSaveFile file(listFile);
    // Unbuffered: a write the disk refuses fails there, not silently in the last flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
