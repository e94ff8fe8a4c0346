#pragma once

#include "offload/offloadcopy.h"
#include "render/renderqueue.h"
#include "render/runchecks.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;
class SummaryDialog;

// The copies of the cards that a render makes first, card after card, each on a thread of
// its own; the render itself waits for them.
struct CopyRun {
    std::vector<OffloadPlan> plans;
    std::vector<RenderCard> cards; // what the render writes once the copies are there
    RunCheck check;
    std::size_t current = 0; // the card being copied
    QStringList copies;      // per card copied: the copy its rewrap reads, "" for none
    QStringList lines;       // how each copy ended, for the summary
    bool failed = false;     // a destination failed, or a card's file could not be read
    std::unique_ptr<OffloadMeter> meter;
    std::atomic<bool> stop{false};
    OffloadResult result; // of the current card, once its thread has ended
    std::thread worker;
    QElapsedTimer clock;

    ~CopyRun() {
        stop = true;
        if (worker.joinable())
            worker.join();
    }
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
