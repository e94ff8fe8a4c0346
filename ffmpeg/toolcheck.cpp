#include "ffmpeg/toolcheck.h"

#include "ffmpeg/platformname.h"

#include <QFileInfo>
#include <QProcess>

namespace {

ToolCheck notStarted(const QString& program, const QProcess& process) {
    const bool bareName = !program.contains('/') && !program.contains('\\');
    const bool missing = process.error() == QProcess::FailedToStart &&
                         (bareName ? true : !QFileInfo::exists(program));
    return {missing ? ToolStatus::NotFound : ToolStatus::CannotRun, process.errorString()};
}

ToolCheck verdictOnBanner(const QByteArray& standardError) {
    if (QString::fromUtf8(standardError).toLower().contains("version"))
        return {ToolStatus::Works, QString()};
    return {ToolStatus::NotWorking, "no version on standard error"};
}

const char* const tooSlow = "did not finish in time";

} // namespace

ToolCheck checkTool(const QString& program, int timeoutMs) {
    if (program.trimmed().isEmpty())
        return {ToolStatus::NotFound, "no path"};
    QProcess process;
    process.start(program, QStringList());
    if (!process.waitForStarted(timeoutMs))
        return notStarted(program, process);
    // A tool that waits for input must not hang the check.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {ToolStatus::NotWorking, tooSlow};
    }
    return verdictOnBanner(process.readAllStandardError());
}

ToolCheckRun::ToolCheckRun(const QString& program, int timeoutMs, QObject* parent)
    : QObject(parent), m_program(program), m_timeoutMs(timeoutMs) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_process.kill();
        conclude({ToolStatus::NotWorking, tooSlow});
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            conclude(notStarted(m_program, m_process));
    });
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this] { conclude(verdictOnBanner(m_process.readAllStandardError())); });
}

ToolCheckRun::~ToolCheckRun() {
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void ToolCheckRun::start() {
    if (m_program.trimmed().isEmpty()) {
        QTimer::singleShot(0, this, [this] { conclude({ToolStatus::NotFound, "no path"}); });
        return;
    }
    m_timeout.start(m_timeoutMs);
    m_process.start(m_program, QStringList());
    // A tool that waits for input must not hang the check.
    m_process.closeWriteChannel();
}

void ToolCheckRun::conclude(const ToolCheck& result) {
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    m_result = result;
    emit finished();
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
