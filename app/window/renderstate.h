#pragma once

#include "offload/copiedsources.h"
#include "render/renderqueue.h"
#include "render/runchecks.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;
class SummaryDialog;

// The copies of the cards that a render makes while it reads them: each output converts
// once its files are verified on a copy (see CardCopier); the render ends with the copies.
struct CopyRun {
    std::unique_ptr<CardCopier> copier;
    QString output;             // where the CSVs of the copies go besides the copies
    QStringList lines;          // how each copy ended, for the summary
    bool failed = false;        // a destination failed, or a card's file could not be read
    bool noCopy = false;        // a card ended with no copy at all
    bool renderStopped = false; // the queue ended first, stopped
};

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

    std::unique_ptr<CopyRun> copy; // while the cards are copied before the render
    QStringList copyLines;         // how the copies before the last render ended
    bool copyFailed = false;
    QTimer* copyTick = nullptr;
};
