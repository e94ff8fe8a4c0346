#pragma once

#include <QProcess>

// A child process that ends with the program: on Linux it is killed when the program
// dies, even by SIGKILL or a crash, so no FFmpeg runs on writing into the output folder.
class ChildProcess : public QProcess {
    Q_OBJECT

public:
    explicit ChildProcess(QObject* parent = nullptr);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif

private:
    qint64 m_parentPid = 0; // the program, as the child is to see it
};
