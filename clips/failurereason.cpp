#include "clips/failurereason.h"

#include <QFileInfo>

QString failureReason(const QString& log, const QStringList& inputs) {
    for (const QString& input : inputs) {
        const QFileInfo file(input);
        if (!file.exists())
            return "the source disappeared";
        if (file.isFile() && file.size() == 0)
            return "empty file";
    }
    // FFmpeg prints the system's own texts (strerror) for these.
    static const std::pair<const char*, const char*> lines[] = {
        {"No space left on device", "no space left on the output disk"},
        {"Disk quota exceeded", "no space left on the output disk"},
        {"File name too long", "name too long for the file system"},
        {"Permission denied", "permission denied"},
        {"Operation not permitted", "permission denied"},
        {"No such file or directory", "the source disappeared"},
        {"Invalid data found when processing input", "not a video FFmpeg can read"},
        {"moov atom not found", "not a video FFmpeg can read"},
    };
    for (const auto& [line, reason] : lines)
        if (log.contains(QLatin1String(line)))
            return reason;
    return QString();
}

QString writeErrorText(const QString& error) {
    for (const char* full : {"No space left on device", "Disk quota exceeded", "File too large"})
        if (error.contains(QLatin1String(full), Qt::CaseInsensitive))
            return "no space left on the output disk (" + error + ")";
    return error;
}
