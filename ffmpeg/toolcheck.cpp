#include "ffmpeg/toolcheck.h"

#include "ffmpeg/platformname.h"

#include <QFileInfo>
#include <QProcess>

ToolCheck checkTool(const QString& program, int timeoutMs) {
    if (program.trimmed().isEmpty())
        return {ToolStatus::NotFound, "no path"};
    QProcess process;
    process.start(program, QStringList());
    if (!process.waitForStarted(timeoutMs)) {
        const bool bareName = !program.contains('/') && !program.contains('\\');
        const bool missing = process.error() == QProcess::FailedToStart &&
                             (bareName ? true : !QFileInfo::exists(program));
        return {missing ? ToolStatus::NotFound : ToolStatus::CannotRun, process.errorString()};
    }
    // A tool that waits for input must not hang the check.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {ToolStatus::NotWorking, "did not finish in time"};
    }
    const QString err = QString::fromUtf8(process.readAllStandardError()).toLower();
    if (err.contains("version"))
        return {ToolStatus::Works, QString()};
    return {ToolStatus::NotWorking, "no version on standard error"};
}

void clearQuarantine(const QString& path) {
    QProcess xattr;
    xattr.start("xattr", {"-dr", "com.apple.quarantine", path});
    if (xattr.waitForStarted(5000)) {
        xattr.closeWriteChannel();
        if (!xattr.waitForFinished(15000))
            xattr.kill();
        xattr.waitForFinished(1000);
    }
}

QString folderPart(const QString& path) {
    if (!path.contains('/') && !path.contains('\\'))
        return QString();
    return QFileInfo(path).path();
}

QString companionProbePath(const QString& ffmpegPath,
                           const std::function<bool(const QString&)>& fileExists) {
    const QString folder = QFileInfo(ffmpegPath).path();
    const QString exact = folder + "/FFprobe";
    const QString lower = folder + "/ffprobe";
    if (!fileExists(exact) && fileExists(lower))
        return lower;
    return exact;
}

QString companionProbePath(const QString& ffmpegPath) {
    return companionProbePath(ffmpegPath, [](const QString& p) { return QFileInfo(p).isFile(); });
}

QString pickFilter(const QString& platform) {
    return isWindowsPlatform(platform) ? QStringLiteral("FFmpeg (FFmpeg.*)")
                                       : QStringLiteral("FFmpeg (ffmpeg)");
}
