#include "support/ascmhlcheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace ascmhl {

QString tool() {
    const QString path = QStringLiteral(REELVANE_SHARED_TOOLS) + "/ascmhl";
    return QFileInfo(path).isExecutable() ? QFileInfo(path).absoluteFilePath() : QString();
}

Result createOnCopy(const QString& folder) {
    Result result;
    QTemporaryDir copyRoot;
    const QString copy = copyRoot.filePath(QFileInfo(folder).fileName());
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = QDir(copy).filePath(QDir(folder).relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to)) {
            result.output = "cannot copy " + from;
            return result;
        }
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool(), {"create", "-h", "xxh64", copy});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.output = "the tool did not finish";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace ascmhl
