// Loading a card: Mywindow::picksource and getfiles. Probes run asynchronously (see
// ProbeRunner); records and table rows are added in sorted order as the texts arrive.
#include "app/mywindow.h"

#include "clips/clipbuild.h"
#include "clips/collect.h"
#include "clips/creationdate.h"
#include "clips/probeparse.h"
#include "clips/proberunner.h"
#include "clips/spanned.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QDir>
#include <QPushButton>

struct ClipLoad {
    ProbeRunner* runner = nullptr;
    QStringList paths;
    Cliplist before; // the list a failed load gives back
    // What the load disabled, and whether it was enabled before.
    std::vector<std::pair<QWidget*, bool>> widgets;
    std::vector<std::pair<QAction*, bool>> actions;
};

void Mywindow::picksource() {
    if (isLoading())
        return;
    const QString folder =
        dialogs.pickFolder(this, "Select a folder.", prefs.str(keys::lastinputloc));
    if (folder.isEmpty())
        return;
    getfiles({folder}, {".mp4", ".mts"});
}

void Mywindow::getfiles(const QStringList& namelist, const QStringList& extlist) {
    // A drop while a load runs would change the list under it.
    if (isLoading())
        return;
    const std::optional<QString> folder = sourceFolder(namelist);
    if (!folder)
        return;
    prefs.set(keys::lastinputloc, *folder);
    const QStringList paths = collectClips(namelist, extlist, prefs.on(keys::sourceSub));
    if (paths.isEmpty()) {
        // The list and table stay as they were; the status line says why nothing changed.
        info("No .mp4 or .mts clips found in " + QDir::toNativeSeparators(*folder) +
             (prefs.on(keys::sourceSub) ? QString() : QString(" (Include subfolders is off)")));
        return;
    }

    info("Please wait while files are scanned");
    forgetLastRender();
    auto load = std::make_shared<ClipLoad>();
    load->paths = paths;
    load->before = std::move(todolist);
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
    m_rows.reset();

    load->runner = new ProbeRunner(prefs.str(keys::FFmpeg), paths, this);
    connect(load->runner, &ProbeRunner::probed, this,
            [this](int index, const QString& text) { clipProbed(index, text); });
    connect(load->runner, &ProbeRunner::finished, this, [this] { loadDone(); });
    connect(load->runner, &ProbeRunner::failed, this,
            [this](const QString& reason) { loadFailed(reason); });
    load->runner->start();
}

void Mywindow::clipProbed(int index, const QString& text) {
    if (!m_load)
        return;
    const QString& path = m_load->paths.at(index);
    todolist.push_back(
        buildClip(path, parseProbe(text), creation_date(path), prefs.str(keys::colorsystem)));
    appendClipRow(todolist.size() - 1);
}

void Mywindow::loadDone() {
    checkspanned(todolist);
    ui->tableWidget->setRowCount(0);
    displayClips();
    info("Files are loaded");
    endLoad();
}

void Mywindow::loadFailed(const QString& reason) {
    // Nothing could be probed: keep what was listed before.
    todolist = std::move(m_load->before);
    ui->tableWidget->setRowCount(0);
    displayClips();
    const QString ffmpeg = prefs.str(keys::FFmpeg);
    info("Files are not loaded: FFmpeg did not work");
    endLoad();
    warnuser("FFmpeg did not work, so no clips were loaded.\n\nFFmpeg: \"" + ffmpeg + "\"\n" +
             reason + "\n\nChoose a working FFmpeg with Setup > Pick FFmpeg.");
}

void Mywindow::endLoad() {
    const std::shared_ptr<ClipLoad> load = std::move(m_load);
    m_load.reset();
    load->runner->deleteLater();
    for (const auto& [widget, enabled] : load->widgets)
        widget->setEnabled(enabled);
    for (const auto& [action, enabled] : load->actions)
        action->setEnabled(enabled);
    emit loadFinished();
}
