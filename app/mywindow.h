#pragma once

#include "app/dialogs.h"
#include "clips/clipclass.h"
#include "settings/prefs.h"
#include "settings/worksettings.h"

#include <QMainWindow>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class Ui_MainWindow;
class FindFFmpeg;
class QKeyEvent;
class QAction;

// The one window: owns the settings, the clip list, the tool locator and the conversions.
// Its handlers are defined by subsystem: app/ (shell, frame rate and offset), clips/
// (loading, table), render/ (queue), ffmpeg/ (locator).
class Mywindow : public QMainWindow {
    Q_OBJECT

public:
    explicit Mywindow(QWidget* parent = nullptr);
    ~Mywindow() override;

    // The stored settings the controls are bound to.
    Prefs& preferences() { return prefs; }
    const Prefs& preferences() const { return prefs; }
    // The settings kept beside the preferences: reels from folders, copies, outputs at once.
    WorkSettings& workSettings() { return m_work; }
    // The loaded clips, in list order.
    const Cliplist& clips() const { return todolist; }
    // Lists `clips` as a finished load would (their joins as given) and shows them.
    void setClips(Cliplist clips);
    // The questions, pickers and notes the window puts to the user; tests answer them.
    Dialogs& dialogs() { return m_dialogs; }
    // The FFmpeg locator of the start-up test; null until it ran.
    FindFFmpeg* toolLocator() const { return findff; }

    // ---- shell (app/mywindow.cpp)
    void info(const QString& text);
    // A note titled with what it is about.
    void warnuser(const QString& text, const QString& kind);
    void setval(const QString& key, const QString& text);
    void togglepref(const QString& key);
    void init_ff_test();
    void pickFFmpeg();
    void connectLocator(); // the locator's signals, whichever made it
    void open_the_manual();
    void open_file(const QString& path);
    void show_about();
    // Sizes the window for a screen area of `room`: the usual size, larger when the text
    // needs it, never larger than `room` unless the form cannot be smaller.
    void fitInto(const QSize& room);

    // ---- frame rate and offset (app/framerate.cpp)
    void set_23976();
    void set_24();
    void set_25();
    void set_2997df();
    void set_2997ndf();
    void set_30();
    void set_47952();
    void set_48();
    void set_50();
    void set_5994df();
    void set_5994ndf();
    void set_60();
    void set_autoswitch();
    void cleanFPSmenu();
    void setcolorsys();
    void setOffset();
    void offsetAdd();
    void offsetSubtract();
    void offsetNochange();
    void TCoffsetArrow(QKeyEvent* event);

    // ---- loading (clips/loading.cpp)
    void picksource();
    void pickClips(); // File > Pick source clips: clip files, not a folder
    void getfiles(const QStringList& namelist, const QStringList& extlist);
    // Folders and clips the program was started with (app/window/startpaths.cpp): loaded as
    // a drop would load them, once the start-up test of FFmpeg has ended.
    void loadAtStart(const QStringList& paths);

    // ---- table (clips/table.cpp)
    void displayClips(bool forceUpdate = false);
    void clipTicked(class QTableWidgetItem* item); // the tick that leaves a clip out
    // Marks a row whose output failed in the last render: an icon and a word, and why.
    void markFailedRow(int row, const QString& why);
    bool toggleCurrentRow(); // Space in the table; false when no row is current

    // ---- cards and their copies (app/window/cards.cpp)
    // The folders the loaded clips came from, one a card, in the order they were given.
    const QStringList& loadedCards() const { return m_cardFolders; }
    // Why the reels cannot come from the folder names of the loaded cards; "" when they can
    // or the setting is off.
    QString reelProblem() const;
    bool isCopying() const;

    // ---- render queue (render/queue.cpp)
    void render_the_stuff();
    void fireFF();
    void readStdOutput(const QString& output); // one line FFmpeg printed
    void renderdone(int exitCode, QProcess::ExitStatus exitStatus);
    void stopRender();
    bool isRendering() const;
    const struct RenderSummary& lastRenderSummary() const;
    QString joinListFile() const; // where the list of a joined run is written
    // What every output of the loaded clips will be, as the table shows it.
    const struct CardPlan& plan() const;
    // The session asked the program to end: stop without asking, clean up, save, quit.
    void quitOnSignal();
    // A render at least this long is announced by the desktop when it ends while the window
    // is not the active one.
    qint64 notifyAfterMs = 20000;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    Prefs prefs;
    WorkSettings m_work;
    QStringList m_cardFolders;
    std::unique_ptr<Ui_MainWindow> ui;
    FindFFmpeg* findff = nullptr;
    Cliplist todolist;
    Dialogs m_dialogs = Dialogs::standard();

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindControls();
    // Gives the window the program's icon, once: right after the first paint of a shown
    // window, at once for one that is not shown, and a second after the start at the latest.
    void giveIcon();
    bool m_iconGiven = false;
    void showKeptSettings(); // what an earlier day left in the offset, reel and prefix
    void setupTable();
    bool openWithDesktop(const QString& path); // false when the desktop could not open it
    void showManual(const QString& htmlPath);  // the manual in a window of the program
    void showTextFile(const QString& path);    // a plain text file in the same kind of window
    void setFramerate(const QString& code);
    std::vector<std::pair<QAction*, QString>> framerateActions() const;
    void offsetEdited(const QString& text);
    // ---- cards and their copies (app/window/cards.cpp)
    void setupWorkControls();
    void setCardFolders(const QStringList& namelist);
    std::shared_ptr<class Planner> newPlanner() const; // with the cards and their reels
    QStringList cardReels() const; // each card's reel from its folder name, when that is on
    void showCardColumn();
    void addCopyDestination();
    void removeCopyDestination();
    void startCopies(std::vector<struct RenderCard> cards, const struct RunCheck& check);
    void copiesEnded();
    // With `gate`, each output waits for its sources (copies still being made).
    void startQueue(std::vector<struct RenderCard> cards, const struct RunCheck& check,
                    std::shared_ptr<const class SourceGate> gate = nullptr);

    // ---- loading state (clips/loading.cpp)
public:
    bool isLoading() const { return m_load != nullptr; }
signals:
    // A load has ended: all clips listed, or stopped with a message.
    void loadFinished();
    // The start-up test of FFmpeg and FFprobe has ended (after any question it asked).
    void toolsChecked();
    // A render has ended: everything done, or stopped; its summary is shown.
    void renderFinished();

private:
    void clipProbed(std::size_t index); // a record of the running load is built
    void loadDone();
    void loadFailed(const QString& reason);
    void endLoad();
    void appendClipRow(std::size_t index);
    QStringList pathsStillToLoad() const;     // the clips a running load has yet to list
    std::shared_ptr<struct ClipLoad> m_load;  // the load in progress, if any
    QStringList m_loadSkipped;                // clips the last load had to leave out
    QStringList m_startPaths;                 // given at start, waiting for an FFmpeg that works
    std::shared_ptr<class Planner> m_planner; // the plan the table shows, numbering carried along
    int rowOfOutput(std::size_t output) const; // the table row of a planned output, or -1

    // Links for clips whose names Qt cannot hold, kept while any record may name them.
    std::shared_ptr<class StandIns> m_standIns;

    // ---- render state (render/queue.cpp, render/controls.cpp)
    void setupRenderControls();
    void connectRenderQueue();
    void setRenderRunning(bool running);
    void updateRenderProgress();
    void finishRender(bool stopped);
    void outputEnded(std::size_t output, bool written);
    void outputFailed(std::size_t output, const QStringList& reasons);
    // The checks before writing, their questions put to the user and the output folder asked
    // for; none when the render does not start. `cards` is what it then renders.
    std::optional<struct RunCheck> askBeforeRender(std::vector<struct RenderCard>& cards);
    // Asks the check's question and sets the answer; true when the user chose to render into
    // the check's new folder instead.
    bool answerQuestion(const struct RunCheck& question, struct RunAnswers& answers);
    void updateJoinLock(); // joining cannot change while a partly rendered list remains
    void showRenderSummary();
    void forgetLastRender(); // a new load: the last render's progress and summary go
    void announceRenderEnd();
    void openRenderLog();
    void openOutputFolder();
    bool confirmCloseWhileRendering();
    void endRenderForExit(); // stops a running conversion and removes its partial output
    class RenderState* m_render = nullptr; // a child of the window
};
