#pragma once

#include "render/renderqueue.h"

#include <QObject>
#include <QPointer>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class SummaryDialog;

// What the window keeps while and after it renders: the queue (with the settings read at
// the start, the progress and the summary), the clip being written, and the status bar
// controls.
class RenderState : public QObject {
public:
    explicit RenderState(QObject* parent) : QObject(parent), queue(new RenderQueue(this)) {}

    RenderQueue* queue;
    RenderSettings settings;
    QString clipName; // the clip being converted
    bool running = false;
    bool closing = false;

    QProgressBar* bar = nullptr;
    QLabel* count = nullptr;
    QLabel* timeLeft = nullptr;
    QPushButton* stop = nullptr;
    QAction* verify = nullptr;
    QAction* record = nullptr;
    QPointer<SummaryDialog> dialog;
};
