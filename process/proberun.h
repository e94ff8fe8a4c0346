#pragma once

#include "process/childprocess.h"
#include <QObject>

#include <QProcess>
#include <QString>
#include <QStringList>

// One FFprobe run that describes a file as JSON, without waiting for it.
class ProbeRun : public QObject {
    Q_OBJECT

public:
    ProbeRun(const QString& ffprobe, const QString& path, QObject* parent = nullptr);
    // FFprobe with `arguments` (what to show) before the path, in place of the streams and
    // the format.
    ProbeRun(const QString& ffprobe, const QString& path, const QStringList& arguments,
             QObject* parent = nullptr);
    ~ProbeRun() override;

    void start();
    void kill();

    bool started() const { return m_started; } // false when FFprobe could not be run
    QByteArray json() const { return m_json; }
    QString errorText() const { return m_error; } // "" when FFprobe ended well

signals:
    void finished();

private:
    ChildProcess m_process;
    QString m_program;
    QString m_path;
    QStringList m_arguments;
    QByteArray m_json;
    QString m_error;
    bool m_started = true;
    bool m_done = false;
};
