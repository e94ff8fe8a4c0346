/*
 * Drives one FFmpeg process from its start to a final status. Output arrives in readOutput(),
 * which cuts it into lines, stores and emits them, and watches for the report that the file is
 * written. onFinished() takes what output is left, turns the way the process ended into a status
 * and tells listeners; a run that could not start ends in onError() instead. abort() only makes
 * requests and arms timers, so the status stays Running until the process has ended.
 */
#include "process/renderjob.h"

#include <algorithm>

#include <QDir>
#include <QTimer>

namespace {
bool isProgressLine(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith("frame=") || t.startsWith("size=");
}
} // namespace

bool isLastReportLine(const QString& line) {
    // The sizes of what was written, printed once the file's end is written (with or without
    // the output's "[out#0/mov @ …]" in front), and the last progress line ("Lsize=").
    return line.contains(QLatin1String("muxing overhead")) ||
           (isProgressLine(line) && line.contains(QLatin1String("Lsize=")));
}

RenderJob::RenderJob(const QString& program, const QStringList& arguments, QObject* parent)
    : QObject(parent), m_program(program), m_arguments(arguments) {
    // FFmpeg reports on standard error, so merging lets the one read signal below carry
    // everything.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { readOutput(false); });
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &RenderJob::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &RenderJob::onError);
    m_terminateTimer = new QTimer(this);
    m_terminateTimer->setSingleShot(true);
    connect(m_terminateTimer, &QTimer::timeout, this, [this] { m_process.terminate(); });
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, [this] { m_process.kill(); });
}

RenderJob::~RenderJob() {
    if (m_process.state() != QProcess::NotRunning) {
        // The object is going away, so none of its handlers may run during the wait below.
        m_process.disconnect(this);
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void RenderJob::start() {
    m_status = Status::Running;
    m_wroteAll = false;
    m_process.setProgram(m_program);
    m_process.setArguments(m_arguments);
    m_process.start();
    m_pid = m_process.processId();
}

void RenderJob::abort(int graceMs) {
    if (m_status != Status::Running)
        return;
    // Remembered so that onFinished() reports a stop however the process ends.
    m_aborting = true;
    if (m_process.state() == QProcess::NotRunning)
        return;
    // FFmpeg takes "q" on its standard input as the request to quit and closes the output
    // properly. With the default of 3000 ms, terminate follows at 3 s and kill at 6 s unless
    // onFinished() stops the timers first.
    m_process.write("q");
    m_terminateTimer->start(graceMs);
    m_killTimer->start(graceMs * 2);
}

// Blocks for up to three times graceMs, 9 s by default. The waits deliver the process's finished
// signal, so onFinished() and its listeners run inside this call.
void RenderJob::abortAndWait(int graceMs) {
    if (m_status != Status::Running)
        return;
    m_aborting = true;
    if (m_process.state() == QProcess::Running) {
        m_process.write("q");
        if (!m_process.waitForFinished(graceMs)) {
            m_process.terminate();
            if (!m_process.waitForFinished(graceMs)) {
                m_process.kill();
                m_process.waitForFinished(graceMs);
            }
        }
    }
}

// Splits at either line end, so "a\r\nb" gives the line "a", an empty one that is dropped, and "b"
// kept in m_pending until its own end arrives. With flush set, that rest counts as a line too,
// since nothing more will come.
void RenderJob::readOutput(bool flush) {
    m_pending += m_process.readAllStandardOutput();
    QStringList complete;
    int from = 0;
    for (int i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c != '\n' && c != '\r')
            continue;
        // Decoded per line, so a character split across two reads stays whole.
        const QString line = QString::fromUtf8(m_pending.mid(from, i - from));
        if (!line.isEmpty())
            complete << line;
        from = i + 1;
    }
    m_pending.remove(0, from);
    if (flush && !m_pending.isEmpty()) {
        complete << QString::fromUtf8(m_pending);
        m_pending.clear();
    }
    if (complete.isEmpty())
        return;
    for (const QString& line : complete)
        m_output += line + "\n";
    m_lines << complete;
    // Trimmed from over 200 down to 100 lines, so the erase does not run for each new line. tail()
    // sees only what is kept here, while m_output holds the whole text.
    if (m_lines.size() > 200)
        m_lines.erase(m_lines.begin(), m_lines.end() - 100);
    emit lines(complete);
    if (!m_wroteAll && std::any_of(complete.begin(), complete.end(), isLastReportLine)) {
        m_wroteAll = true;
        emit wroteAll();
    }
}

QStringList RenderJob::tail(int count) const {
    QStringList out;
    // Walks backwards to find the newest lines and prepends them, so they come out in printed
    // order.
    for (int i = m_lines.size() - 1; i >= 0 && out.size() < count; --i)
        if (!isProgressLine(m_lines[i]))
            out.prepend(m_lines[i]);
    return out;
}

void RenderJob::onFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    // Done before anything else, so the last lines and a late wroteAll reach listeners ahead of
    // finished.
    readOutput(true);
    m_terminateTimer->stop();
    m_killTimer->stop();
    m_exitCode = exitCode;
    m_exitStatus = exitStatus;
    // Tested first, because a stopped run can end with code 0 after "q" or as a crash after a
    // kill, and both count as stopped.
    if (m_aborting) {
        m_status = Status::Aborted;
        m_error = "stopped";
    } else if (exitStatus != QProcess::NormalExit) {
        m_status = Status::Failed;
        m_error = "FFmpeg crashed";
    } else if (exitCode != 0) {
        m_status = Status::Failed;
        m_error = QString("FFmpeg ended with exit code %1").arg(exitCode);
    } else {
        m_status = Status::Succeeded;
    }
    emit finished();
}

void RenderJob::onError(QProcess::ProcessError error) {
    // Only a failed start comes without a finished signal.
    if (error != QProcess::FailedToStart || m_status != Status::Running)
        return;
    m_status = Status::FailedToStart;
    m_exitCode = -1;
    m_exitStatus = QProcess::CrashExit;
    m_error = QString("FFmpeg could not be started (%1): %2")
                  .arg(QDir::toNativeSeparators(m_program), m_process.errorString());
    // Delivered later, so a caller never sees the end before start() has returned.
    QTimer::singleShot(0, this, [this] { emit finished(); });
}
