/*
 * Runs FFprobe on one path without blocking and keeps its JSON or an error text. The end of the
 * process and a failed start are handled apart, and m_done lets only the first of them report.
 * Nothing resets m_done, so an object serves a single run.
 */
#include "process/proberun.h"

#include <QDir>
#include <QTimer>

ProbeRun::ProbeRun(const QString& ffprobe, const QString& path, QObject* parent)
    : ProbeRun(ffprobe, path, {"-show_streams", "-show_format"}, parent) {}

ProbeRun::ProbeRun(const QString& ffprobe, const QString& path, const QStringList& arguments,
                   QObject* parent)
    : QObject(parent), m_program(ffprobe), m_path(path), m_arguments(arguments) {
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                if (m_done)
                    return;
                m_done = true;
                m_json = m_process.readAllStandardOutput();
                // Standard error is read only after a failure, so messages from a good run do not
                // turn into an error.
                if (status != QProcess::NormalExit || code != 0)
                    m_error = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
                // A failure that printed nothing still needs a text, because an empty one means
                // success.
                if (m_error.isEmpty() && (status != QProcess::NormalExit || code != 0))
                    m_error = QString("FFprobe ended with exit code %1").arg(code);
                emit finished();
            });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by the process's finished signal and handled
        // there.
        if (error != QProcess::FailedToStart || m_done)
            return;
        m_done = true;
        m_started = false;
        m_error = QString("FFprobe could not be started (%1): %2")
                      .arg(QDir::toNativeSeparators(m_program), m_process.errorString());
        QTimer::singleShot(0, this, [this] { emit finished(); });
    });
}

ProbeRun::~ProbeRun() {
    kill();
}

void ProbeRun::start() {
    m_process.start(m_program, QStringList{"-v", "error", "-print_format", "json"} + m_arguments +
                                   QStringList{"-i", m_path});
}

void ProbeRun::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_done = true;
    // Disconnected first, so the end that the wait below brings about is not reported to
    // listeners.
    m_process.disconnect(this);
    m_process.kill();
    m_process.waitForFinished(3000);
}
