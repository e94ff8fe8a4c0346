#pragma once

#include "render/renderqueue.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class SummaryDialog;

// What the window keeps while and after it renders: the queue (with the settings read at
// the start, the progress and the summary), the clip being written, and the status bar
// controls.
class RenderState : public QObject {
public:
    explicit RenderState(QObject* parent) : QObject(parent), queue(new RenderQueue(this)) {}

    RenderQueue* queue;
    CardPlan plan;     // what this render writes, as the table showed it at its start
    bool running = false;
    bool closing = false;
    // Outputs that failed keep their rows, marked, and Render tries them again.
    int failed = 0;

    QProgressBar* bar = nullptr;
    QLabel* count = nullptr;
    QLabel* timeLeft = nullptr;
    QPushButton* stop = nullptr;
    QAction* verify = nullptr;
    QAction* record = nullptr;
    QShortcut* openFolder = nullptr; // the last render's output folder
    QShortcut* escape = nullptr;     // stops a running render
    QPointer<SummaryDialog> dialog;
};
