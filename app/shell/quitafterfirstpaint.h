#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

// For the start-up bench: installed on a window when REELVANE_QUIT_AFTER_FIRST_PAINT is set, it
// ends the program as soon as the window has painted once, without the usual teardown, so a
// start can be timed from the outside to its first paint. Header only: the bench's bare Qt
// window uses it too and links nothing of this program.
class QuitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Once this paint has reached the screen.
            QTimer::singleShot(0, [] {
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};
