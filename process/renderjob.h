#pragma once

#include "process/childprocess.h"
#include <QObject>

#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

// FFmpeg's report that the output is written to its end: what it does after it (freeing and
// closing) takes no part of the file.
bool isLastReportLine(const QString& line);

// One FFmpeg run: started without waiting, standard output and error merged, output
// handed on line by line (FFmpeg ends progress lines with a carriage return), and its
// end mapped to a status. Stopping asks FFmpeg to quit, then terminates, then kills.
class RenderJob : public QObject {
    Q_OBJECT

public:
    enum class Status { NotStarted, Running, Succeeded, Failed, FailedToStart, Aborted };

    RenderJob(const QString& program, const QStringList& arguments, QObject* parent = nullptr);
    ~RenderJob() override; // kills a run that is still going

    void start();
    // Graceful, then firm: "q" at once, terminate after graceMs, kill after twice that.
    void abort(int graceMs = 3000);
    // The same, waiting here; for when the program is about to end.
    void abortAndWait(int graceMs = 3000);

    bool isRunning() const { return m_status == Status::Running; }
    Status status() const { return m_status; }
    int exitCode() const { return m_exitCode; }
    QProcess::ExitStatus exitStatus() const { return m_exitStatus; }
    qint64 processId() const { return m_pid; }
    // Why it failed, in words; "" when it succeeded.
    QString errorText() const { return m_error; }
    QString fullOutput() const { return m_output; }
    // FFmpeg said it has written the whole output; the process may not have ended yet.
    bool hasWrittenAll() const { return m_wroteAll; }
    // The last lines FFmpeg printed, progress lines left out.
    QStringList tail(int lines = 6) const;

signals:
    void lines(const QStringList& lines);
    void wroteAll(); // once per run, after the lines that say so
    void finished();

private:
    void readOutput(bool flush);
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);

    ChildProcess m_process;
    QString m_program;
    QStringList m_arguments;
    QByteArray m_pending;
    QString m_output;
    QStringList m_lines;
    Status m_status = Status::NotStarted;
    bool m_aborting = false;
    bool m_wroteAll = false;
    int m_exitCode = -1;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    qint64 m_pid = 0;
    QString m_error;
    QTimer* m_terminateTimer = nullptr;
    QTimer* m_killTimer = nullptr;
};
