#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the termination signals a desktop session sends (SIGTERM at logout or shutdown,
// SIGHUP, SIGINT from a terminal) into a call on the event loop, so the program can stop a
// running conversion and clean up instead of leaving FFmpeg running with a partial file.
// Does nothing on systems without such signals.
class TerminationWatcher : public QObject {
    Q_OBJECT

public:
    explicit TerminationWatcher(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TerminationWatcher() override;

private:
    std::function<void()> m_onTerminate;
    QSocketNotifier* m_notifier = nullptr;
};
