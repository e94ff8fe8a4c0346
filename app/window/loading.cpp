// Loading a card: Mywindow::picksource and getfiles. The card is probed by a CardLoader;
// table rows are added in sorted order as its records arrive.
#include "app/mywindow.h"

#include "clips/cardloader.h"
#include "clips/collect.h"
#include "clips/leftout.h"
#include "clips/ratecheck.h"
#include "render/keptcheck.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QDir>
#include <QPushButton>

#include <iostream>

struct ClipLoad {
    CardLoader* loader = nullptr;
    QStringList skipped; // clips left out, said when the load ends
    Cliplist before;     // the list a failed load gives back
    QStringList cardsBefore; // and the cards it came from
    // What the load disabled, and whether it was enabled before.
    std::vector<std::pair<QWidget*, bool>> widgets;
    std::vector<std::pair<QAction*, bool>> actions;
};

void Mywindow::picksource() {
    if (isLoading())
        return;
    const QString folder =
        m_dialogs.pickFolder(this, "Select a folder.", prefs.str(keys::lastinputloc));
    if (folder.isEmpty())
        return;
    getfiles({folder}, clipExtensions());
}

void Mywindow::pickClips() {
    if (isLoading())
        return;
    QStringList patterns;
    for (const QString& suffix : clipExtensions())
        patterns << "*" + suffix << "*" + suffix.toUpper();
    const QStringList files =
        m_dialogs.pickFiles(this, "Select clips.", prefs.str(keys::lastinputloc),
                            "Clips (" + patterns.join(' ') + ");;All files (*)");
    if (files.isEmpty())
        return;
    getfiles(files, clipExtensions());
}

void Mywindow::getfiles(const QStringList& namelist, const QStringList& extlist) {
    // A drop while a load runs would change the list under it.
    if (isLoading())
        return;
    const bool subfolders = prefs.on(keys::sourceSub);
    const std::optional<CardFiles> found = collectCard(namelist, extlist, subfolders, m_standIns);
    if (!found)
        return;
    prefs.set(keys::lastinputloc, found->folder);
    const QStringList& paths = found->paths;
    if (paths.isEmpty()) {
        // The list and table stay as they were; the status line says why nothing changed.
        if (!found->skipped.isEmpty())
            info("No clip could be loaded: " + skippedNote(found->skipped));
        else
            info("No .mp4, .mov, .mts or .m2ts clips found in " +
                 QDir::toNativeSeparators(found->folder) +
                 (subfolders ? QString() : QString(" (Include subfolders is off)")));
        return;
    }
    if (!found->skipped.isEmpty())
        std::cout << skippedNote(found->skipped).toStdString() << std::endl;

    info("Please wait while files are scanned");
    forgetLastRender();
    auto load = std::make_shared<ClipLoad>();
    load->skipped = found->skipped;
    load->before = std::move(todolist);
    load->cardsBefore = m_cardFolders;
    setCardFolders(namelist);
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->picksource), static_cast<QWidget*>(ui->render)}) {
        load->widgets.emplace_back(widget, widget->isEnabled());
        widget->setEnabled(false);
    }
    load->actions.emplace_back(ui->action_pick_source, ui->action_pick_source->isEnabled());
    ui->action_pick_source->setEnabled(false);
    m_load = load;

    todolist.clear();
    ui->tableWidget->setRowCount(0);
    m_planner.reset();

    load->loader = new CardLoader(prefs.str(keys::FFmpeg), prefs.str(keys::colorsystem), this);
    load->loader->setFFprobe(prefs.str(keys::FFprobe));
    connect(load->loader, &CardLoader::clipLoaded, this,
            [this](std::size_t index) { clipProbed(index); });
    connect(load->loader, &CardLoader::finished, this, [this] { loadDone(); });
    connect(load->loader, &CardLoader::failed, this,
            [this](const QString& reason) { loadFailed(reason); });
    load->loader->start(paths);
}

void Mywindow::clipProbed(std::size_t index) {
    if (!m_load)
        return;
    todolist.push_back(m_load->loader->clips().at(index));
    // A file FFmpeg cannot read is listed, left out, with the reason in its row.
    if (unreadableAtLoad(todolist.back()))
        todolist.back().included = false;
    appendClipRow(todolist.size() - 1);
}

QStringList Mywindow::pathsStillToLoad() const {
    return m_load ? m_load->loader->pathsStillToLoad() : QStringList();
}

void Mywindow::loadDone() {
    todolist = m_load->loader->takeClips(); // with its joined runs marked
    const int unreadable = leaveOutUnreadable(todolist, prefs.on(keys::spanGoPro));
    ui->tableWidget->setRowCount(0);
    displayClips();
    m_loadSkipped = m_load->skipped;
    const QString note = skippedNote(m_load->skipped);
    // Counted as the question before a render counts them, so the two never disagree.
    const QString hint =
        rateHint(writtenRateMismatches(todolist, plan()), prefs.str(keys::colorsystem));
    QString done = "Files are loaded";
    if (!note.isEmpty())
        done += "; " + note;
    if (unreadable > 0)
        done += QString("; FFmpeg cannot read %1 of them, left out").arg(unreadable);
    if (!hint.isEmpty())
        done += ". " + hint;
    const QString reels = reelProblem();
    if (!reels.isEmpty())
        done += ". Reel from folder name: " + reels;
    info(done);
    endLoad();
}

void Mywindow::loadFailed(const QString& reason) {
    // Nothing could be probed: keep what was listed before.
    todolist = std::move(m_load->before);
    m_cardFolders = m_load->cardsBefore;
    showCardColumn();
    ui->tableWidget->setRowCount(0);
    displayClips();
    const QString ffmpeg = prefs.str(keys::FFmpeg);
    info("Files are not loaded: FFmpeg did not work");
    endLoad();
    warnuser("FFmpeg did not work, so no clips were loaded.\n\nFFmpeg: \"" + ffmpeg + "\"\n" +
             reason + "\n\nChoose a working FFmpeg with Setup > Pick FFmpeg.",
             "FFmpeg did not work");
}

void Mywindow::endLoad() {
    const std::shared_ptr<ClipLoad> load = std::move(m_load);
    m_load.reset();
    load->loader->deleteLater();
    for (const auto& [widget, enabled] : load->widgets)
        widget->setEnabled(enabled);
    for (const auto& [action, enabled] : load->actions)
        action->setEnabled(enabled);
    updateJoinLock();
    emit loadFinished();
}
