#include "app/toolversion.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

QString versionFromBanner(const QString& firstLine) {
    static const QRegularExpression version(QStringLiteral("\\bversion\\s+(\\S+)"));
    const QRegularExpressionMatch match = version.match(firstLine);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString describeTool(const QString& program, int timeoutMs) {
    if (program.isEmpty())
        return "none chosen";
    QString path = program;
    if (!program.contains('/') && !program.contains('\\')) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return program + ", not found";
        path = found;
    }
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, {"-version"});
    if (!process.waitForStarted(timeoutMs))
        return shown + ", cannot be started";
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return shown + ", does not answer";
    }
    const QString first = QString::fromUtf8(process.readAllStandardOutput()).section('\n', 0, 0);
    const QString version = versionFromBanner(first);
    return version.isEmpty() ? shown + ", version unknown" : shown + ", version " + version;
}
