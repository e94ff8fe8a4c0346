// Loading a card: Mywindow::picksource and getfiles. Probes run asynchronously (see
// ProbeRunner); records and table rows are added in sorted order as the texts arrive.
#include "app/mywindow.h"

#include "clips/clipbuild.h"
#include "clips/collect.h"
#include "clips/creationdate.h"
#include "clips/mdpm.h"
#include "clips/probeparse.h"
#include "clips/proberunner.h"
#include "clips/ratecheck.h"
#include "clips/spanned.h"
#include "clips/standins.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QDir>
#include <QPushButton>

#include <iostream>

struct ClipLoad {
    ProbeRunner* runner = nullptr;
    QStringList paths;
    QStringList skipped; // clips left out, said when the load ends
    Cliplist before;     // the list a failed load gives back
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
    getfiles({folder}, clipExtensions());
}

void Mywindow::getfiles(const QStringList& namelist, const QStringList& extlist) {
    // A drop while a load runs would change the list under it.
    if (isLoading())
        return;
    const std::optional<QString> folder = sourceFolder(namelist);
    if (!folder)
        return;
    prefs.set(keys::lastinputloc, *folder);
    const bool subfolders = prefs.on(keys::sourceSub);
    const std::vector<RawNamedFile> raw = collectRawNamed(namelist, extlist, subfolders);
    if (!raw.empty() && !m_standIns)
        m_standIns = std::make_shared<StandIns>();
    const LoadPaths found =
        withStandIns(collectClips(namelist, extlist, subfolders), raw, m_standIns.get());
    const QStringList& paths = found.paths;
    if (paths.isEmpty()) {
        // The list and table stay as they were; the status line says why nothing changed.
        if (!found.skipped.isEmpty())
            info("No clip could be loaded: " + skippedNote(found.skipped));
        else
            info("No .mp4, .mov, .mts or .m2ts clips found in " +
                 QDir::toNativeSeparators(*folder) +
                 (subfolders ? QString() : QString(" (Include subfolders is off)")));
        return;
    }
    if (!found.skipped.isEmpty())
        std::cout << skippedNote(found.skipped).toStdString() << std::endl;

    info("Please wait while files are scanned");
    forgetLastRender();
    auto load = std::make_shared<ClipLoad>();
    load->paths = paths;
    load->skipped = found.skipped;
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
    ClipSources sources;
    sources.probe = parseProbe(text);
    // FFmpeg shows no timecode for AVCHD: the camera keeps it in the video stream. The probe
    // has just read the file's start, so this reads from the cache.
    if (!sources.probe.tc.contains(':') && mdpm::isTransportStreamName(path))
        sources.camera = mdpm::readFile(path);
    sources.quicktimeDate = quicktimeCreationDate(text);
    sources.files = fileTimes(path);
    todolist.push_back(describeClip(path, sources, prefs.str(keys::colorsystem)));
    appendClipRow(todolist.size() - 1);
}

QStringList Mywindow::pathsStillToLoad() const {
    if (!m_load)
        return {};
    return m_load->paths.mid(static_cast<int>(todolist.size()));
}

void Mywindow::loadDone() {
    checkspanned(todolist);
    ui->tableWidget->setRowCount(0);
    displayClips();
    const QString note = skippedNote(m_load->skipped);
    const QString hint = rateHint(rateMismatches(todolist, prefs.str(keys::colorsystem)),
                                  prefs.str(keys::colorsystem));
    QString done = "Files are loaded";
    if (!note.isEmpty())
        done += "; " + note;
    if (!hint.isEmpty())
        done += ". " + hint;
    info(done);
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
    updateJoinLock();
    emit loadFinished();
}
