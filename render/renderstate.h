#pragma once

#include "render/outputtask.h"
#include "render/progress.h"
#include "render/renderlog.h"
#include "render/rendersettings.h"
#include "render/summary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class SummaryDialog;

// What the window keeps while and after it renders: the settings read at the start, the
// output being written, the progress and the summary, and the status bar controls.
class RenderState : public QObject {
public:
    explicit RenderState(QObject* parent) : QObject(parent) {}

    RenderSettings settings;
    OutputTask::Tools tools;
    OutputTask* task = nullptr;
    std::size_t clipIndex = 0;
    bool running = false;
    bool stopRequested = false;
    bool closing = false;
    RenderProgress progress;
    RenderSummary summary;
    RenderLog log;
    QElapsedTimer clock;
    // This window's own folder for the list of joined clips, so two running copies of the
    // program never write each other's "catlist.txt". Removed with the window.
    QTemporaryDir listFolder{QDir::temp().filePath("reelvane-XXXXXX")};

    QProgressBar* bar = nullptr;
    QLabel* count = nullptr;
    QLabel* timeLeft = nullptr;
    QPushButton* stop = nullptr;
    QAction* verify = nullptr;
    QPointer<SummaryDialog> dialog;
};
