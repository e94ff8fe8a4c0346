/*
 * Tests, picks and installs the two executables, whose paths are kept in the settings under
 * keys::FFmpeg and keys::FFprobe. The start-up check runs both tests side by side and, if either
 * fails, offers a pick or a download, depending on the platform. A download goes through the fetch
 * library, is unpacked in a way chosen by platform, and ends with a test of the stored paths. The
 * fetcher has to be loaded before fetch() or an install step uses it.
 */
#include "app/findffmpeg.h"

#include "app/dialogs.h"
#include "app/mywindow.h"
#include "app/downloadinfo.h"
#include "app/shell/fetchlibrary.h"
#include "app/shell/resourcelookup.h"
#include "ffmpeg/platformname.h"
#include "ffmpeg/toolcheck.h"
#include "ffmpeg/toolfetcher.h"
#include "settings/keys.h"
#include "settings/prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <iostream>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const char* const manualInstall = "Something went wrong, please install FFmpeg / FFprobe manually!";
const char* const downloadPage = "https://ffmpeg.org/download.html";

// Extracting the full archive takes seconds; ten minutes means the extractor is stuck.
constexpr int extractorTimeoutMs = 10 * 60 * 1000;

// One arg() call fills both %1 places, the link's target and its visible text.
QString notFoundMessage() {
    return QStringLiteral("FFmpeg / FFprobe could not be found!<br>Download it from here:<br><br>"
                          "<a href=\"%1\">%1</a><br><br>See the manual about installing it.")
        .arg(downloadPage);
}

QString extractorName() {
#ifdef Q_OS_WIN
    return QStringLiteral("7za.exe");
#else
    return QStringLiteral("7za");
#endif
}

} // namespace

// The window serves both as parent of the dialogs and as owner of this object, so the locator is
// destroyed along with it.
FindFFmpeg::FindFFmpeg(Mywindow* parent, bool runCheck)
    : FindFFmpeg(parent->preferences(), parent->dialogs(), parent, parent) {
    if (runCheck)
        startupCheck();
}

// The settings and dialogs are held by reference and must outlive this object.
FindFFmpeg::FindFFmpeg(Prefs& prefs, Dialogs& dialogs, QWidget* dialogParent, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_dialogs(dialogs), m_dialogParent(dialogParent),
      m_platform(platformName()), m_tempFolder(QDir::tempPath()) {}

void FindFFmpeg::startupCheck() {
    // Both tools are tested at once and without holding up the window, and both even when
    // the first fails, as the question covers both.
    const QString ffmpegPath = m_prefs.str(keys::FFmpeg);
    const QString ffprobePath = m_prefs.str(keys::FFprobe);
    // Done before either test starts, as macOS can refuse to launch a quarantined file, and a
    // working tool would then look broken.
    if (isMacPlatform(m_platform)) {
        clearQuarantine(ffmpegPath);
        clearQuarantine(ffprobePath);
    }
    auto* ffmpeg = new ToolCheckRun(ffmpegPath, 15000, this);
    auto* ffprobe = new ToolCheckRun(ffprobePath, 15000, this);
    // Runs once for each tool that finishes. The first call finds the other still busy and
    // returns; the second has both results and goes on. The pointers and paths are captured by
    // value because startupCheck() has long returned by then.
    const auto bothKnown = [this, ffmpeg, ffprobe, ffmpegPath, ffprobePath] {
        if (!ffmpeg->done() || !ffprobe->done())
            return;
        // Both results are taken before they are combined, so that a failure of each tool is
        // logged even when the first has already failed.
        const bool ffmpegWorks = toolWorks(ffmpegPath, ffmpeg->result());
        const bool ffprobeWorks = toolWorks(ffprobePath, ffprobe->result());
        // One of these objects is sending the signal being handled, so they are deleted later and
        // not on the spot.
        ffmpeg->deleteLater();
        ffprobe->deleteLater();
        m_toolsWork = ffmpegWorks && ffprobeWorks;
        // False comes back only for Quit. A user who declines the download still gets
        // startupCheckDone, so that signal means the check is over, not that the tools work;
        // toolsWork() tells that.
        if (!m_toolsWork && !offerDownload()) {
            emit quitAsked();
            return;
        }
        emit startupCheckDone();
    };
    // Connected before either run starts, so that an early finish is not missed.
    connect(ffmpeg, &ToolCheckRun::finished, this, bothKnown);
    connect(ffprobe, &ToolCheckRun::finished, this, bothKnown);
    ffmpeg->start();
    ffprobe->start();
}

bool FindFFmpeg::offerDownload() {
    if (!offersDownload(m_platform)) {
        // Nothing to download here: where the tools come from, and the two ways on.
        const int choice = m_dialogs.choose(m_dialogParent, "FFmpeg not found",
                                            packageManagerText(), {"Pick FFmpeg", "Quit"}, 0);
        // Index 0 is Pick FFmpeg and 1 is Quit. With any other answer the program goes on without
        // tools.
        if (choice == 1)
            return false;
        if (choice == 0)
            pickFFmpeg();
        return true;
    }
    const QString question = QStringLiteral("FFmpeg and/or FFprobe could not be found\n"
                                            "Shall I download and install it?\n"
                                            "(Nothing will work without it!)\n"
                                            "It might take a while,\n"
                                            "but I'll warn you when it's done.)");
    if (!askuser(question))
        return true;
    // Lets waiting events run, such as the repaint after the question box closes, before the
    // download takes over the thread.
    QCoreApplication::processEvents();
    downloadFFmpeg();
    return true;
}

bool FindFFmpeg::toolWorks(const QString& path, const ToolCheck& check) {
    if (!check.works())
        std::cout << "tool check " << path.toStdString() << ": " << check.detail.toStdString()
                  << std::endl;
    return check.works();
}

// Unlike startupCheck(), this waits for the result before it returns.
bool FindFFmpeg::tryFFmpeg(const QString& path) {
    if (isMacPlatform(m_platform))
        clearQuarantine(path);
    return toolWorks(path, checkTool(path));
}

// The user chooses only the ffmpeg file; the path of ffprobe is derived from it. Each of the two
// is tested and stored by itself, so a good ffmpeg is kept in the settings even when no working
// ffprobe is found with it, though the user is then told that the pick failed.
void FindFFmpeg::pickFFmpeg() {
    const QString startDir = folderPart(m_prefs.str(keys::FFmpeg));
    const QString chosen =
        m_dialogs.pickFile(m_dialogParent, "Pick FFmpeg:", startDir, pickFilter(m_platform));
    if (chosen.isEmpty())
        return;
    const QString companion = companionProbePath(chosen);
    bool ffmpegFound = false;
    bool ffprobeFound = false;
    if (tryFFmpeg(chosen)) {
        m_prefs.set(keys::FFmpeg, chosen);
        ffmpegFound = true;
    }
    if (tryFFmpeg(companion)) {
        m_prefs.set(keys::FFprobe, companion);
        ffprobeFound = true;
    }
    if (ffmpegFound && ffprobeFound) {
        m_toolsWork = true;
        warnuser("Ok, seems to work!", "happy happy joy joy");
        emit toolsPicked();
    } else {
        warnuser(offersDownload(m_platform) ? notFoundMessage()
                                            : "FFmpeg / FFprobe could not be found beside the "
                                              "chosen file.\n\n" +
                                                  packageManagerText());
    }
}

void FindFFmpeg::warnuser(const QString& text, const QString& kind) {
    m_dialogs.inform(m_dialogParent, kind, text);
}

// Only the exact string "Yes" makes Yes the default button; any other value makes it No.
bool FindFFmpeg::askuser(const QString& text, const QString& kind, const QString& defaultBut) {
    return m_dialogs.ask(m_dialogParent, kind, text, defaultBut == QLatin1String("Yes"));
}

// The loaded fetcher is kept for later calls. After a failure m_fetcher stays null, so the next
// call tries again and, if need be, warns again.
bool FindFFmpeg::loadFetcher() {
    if (m_fetcher)
        return true;
    QString error;
    m_fetcher = loadToolFetcher(m_libraryFolders.value_or(libraryFolders()), &error);
    if (!m_fetcher) {
        std::cout << "cannot download: " << error.toStdString() << std::endl;
        warnuser(manualInstall);
    }
    return m_fetcher != nullptr;
}

void FindFFmpeg::downloadFFmpeg() {
    bool attempted = true;
    // Loaded up front because installWindows() goes straight to fetch(), which uses m_fetcher
    // without a test of its own.
    if (offersDownload(m_platform) && !loadFetcher())
        return;
    if (isMacPlatform(m_platform)) {
        // The steps are chained with ||, so when ffprobe cannot be installed, ffmpeg is not
        // fetched at all.
        if (!installMacTool(endpoints::macFFprobe, "ffprobe", keys::FFprobe) ||
            !installMacTool(endpoints::macFFmpeg, "ffmpeg", keys::FFmpeg))
            return;
    } else if (isWindowsPlatform(m_platform)) {
        if (!installWindows())
            return;
    } else {
        attempted = false; // no builds to fetch here: the system's packages provide them
    }
    // The stored paths are tested even when nothing was fetched, as the tools they name may work
    // already.
    if (tryFFmpeg(m_prefs.str(keys::FFmpeg)) && tryFFmpeg(m_prefs.str(keys::FFprobe))) {
        m_toolsWork = true;
        warnuser("Ok, FFmpeg / FFprobe are installed!");
    } else if (!attempted) {
        warnuser("FFmpeg / FFprobe could not be found!<br>Install them with your system's "
                 "package manager (the package is usually called ffmpeg),<br>or choose them "
                 "with Setup &gt; Pick FFmpeg.");
    }
}

// The order matters: fetch() uses m_fetcher, so it may run only after loadFetcher() has succeeded.
bool FindFFmpeg::download(const QString& url, const QString& file_path) {
    return loadFetcher() && fetch(url, file_path).ok();
}

// Blocks until the download ends and tells the user of a failure itself, so callers need not warn
// again. The callbacks capture local variables by reference and are valid only during this call.
DownloadResult FindFFmpeg::fetch(const QString& url, const QString& filePath) {
    std::unique_ptr<DownloadInfo> dialog;
    DownloadWatch watch;
    // The progress window is made only when the download reports its start, so a request that
    // fails earlier shows none. That is why the uses of dialog below test it first.
    watch.started = [&](const QString& absolutePath) {
        dialog = std::make_unique<DownloadInfo>(m_dialogParent);
        dialog->showpercentage(QString());
        dialog->show();
        std::cout << "saving to " << absolutePath.toStdString() << std::endl;
    };
    watch.progress = [&](const QString& text) {
        if (dialog)
            dialog->showpercentage(text);
    };
    const DownloadResult result = m_fetcher->download(m_policy, QUrl(url), filePath, watch);
    if (dialog)
        dialog->close();
    // The progress window is gone before a warning can open.
    dialog.reset();
    if (!result.ok()) {
        std::cout << "download of " << url.toStdString()
                  << " failed: " << result.detail.toStdString() << std::endl;
        // An interrupted download is no news to the user, so it is only logged.
        if (result.outcome != DownloadResult::Outcome::Interrupted)
            warnuser(downloadFailureMessage(result));
    }
    return result;
}

// Fetches one archive and unpacks one tool from it, first into the applications folder, then into
// the install folder if that fails. For the member "ffprobe" the first target is
// /Applications/ffprobe by default.
bool FindFFmpeg::installMacTool(const Endpoint& endpoint, const QString& member, const char* key) {
    const QString archivePath = tempFile(endpoint.localName);
    if (!download(endpointUrl(m_policy.macHost, endpoint, m_policy).toString(), archivePath))
        return false;
    const std::unique_ptr<ToolArchive> zip = m_fetcher->openZip(archivePath);
    QString target = QDir(m_applicationsFolder).filePath(member);
    QString error;
    if (!zip->extract(member, target, &error)) {
        // No rights to /Applications: the tools go to the per-user install folder.
        std::cout << "cannot install into " << target.toStdString() << ": " << error.toStdString()
                  << std::endl;
        QDir().mkpath(installFolder());
        target = QDir(installFolder()).filePath(member);
        if (!zip->extract(member, target, &error)) {
            std::cout << "cannot install " << target.toStdString() << ": " << error.toStdString()
                      << std::endl;
            warnuser(manualInstall);
            return false;
        }
    }
    // Stored only after a successful extraction, and with the target that worked, so a failed
    // install leaves the earlier setting as it was.
    m_prefs.set(key, target);
    return true;
}

// Tries the zip first and turns to the 7z archive only when the zip could not be fetched for a
// reason other than a bad checksum or an interruption. A zip that arrives but cannot be unpacked
// does not lead to the 7z either: the result of installFromZip() is final.
bool FindFFmpeg::installWindows() {
    const QString zipPath = tempFile(endpoints::winZip.localName);
    const DownloadResult zipResult =
        fetch(endpointUrl(m_policy.winHost, endpoints::winZip, m_policy).toString(), zipPath);
    if (zipResult.ok())
        return installFromZip(zipPath);
    // A file that fails its checksum is refused outright, not replaced by another archive.
    if (zipResult.outcome == DownloadResult::Outcome::ChecksumMismatch)
        return false;
    // Cut short because the program is quitting: nothing more is fetched.
    if (zipResult.outcome == DownloadResult::Outcome::Interrupted)
        return false;
    QCoreApplication::processEvents();
    const QString archivePath = tempFile(endpoints::win7z.localName);
    if (!QFileInfo::exists(archivePath) &&
        !download(endpointUrl(m_policy.winHost, endpoints::win7z, m_policy).toString(),
                  archivePath))
        return false;
    return installFrom7z(archivePath);
}

bool FindFFmpeg::installFromZip(const QString& zipPath) {
    const std::unique_ptr<ToolArchive> zip = m_fetcher->openZip(zipPath);
    const QStringList names = zip->namelist();
    const QString ffmpegMember = lastNameEndingWith(names, "ffmpeg.exe");
    const QString ffprobeMember = lastNameEndingWith(names, "ffprobe.exe");
    // A damaged archive and one that lacks a tool give the same message to the user; the log tells
    // them apart.
    if (!zip->isValid() || ffmpegMember.isEmpty() || ffprobeMember.isEmpty()) {
        std::cout << "archive " << zipPath.toStdString() << ": "
                  << (zip->isValid() ? QString("no ffmpeg.exe and ffprobe.exe")
                                     : zip->errorString())
                         .toStdString()
                  << std::endl;
        warnuser(manualInstall);
        return false;
    }
    const QDir folder(installFolder());
    QDir().mkpath(folder.path());
    QString error;
    // The target names are fixed, so a member such as bin/ffmpeg.exe lands directly in the install
    // folder, without its own folders.
    if (!zip->extract(ffmpegMember, folder.filePath("ffmpeg.exe"), &error) ||
        !zip->extract(ffprobeMember, folder.filePath("ffprobe.exe"), &error)) {
        std::cout << "cannot install: " << error.toStdString() << std::endl;
        warnuser(manualInstall);
        return false;
    }
    return true;
}

// Unpacks with an external program, waiting in a local event loop. The archive is deleted once the
// extractor has been tried, whatever came of it.
bool FindFFmpeg::installFrom7z(const QString& archivePath) {
    const QString folder = installFolder();
    QDir().mkpath(folder);
    const QString extractor = resourcePath(extractorName());
    if (extractor.isEmpty()) {
        // Without the extractor the archive is kept for a later attempt.
        std::cout << "the archive extractor " << extractorName().toStdString()
                  << " is missing from the resource folder" << std::endl;
        warnuser(manualInstall);
        return false;
    }
    QProcess process;
    // The extractor's normal output goes straight to the program's own, while its error output is
    // held back to be read below.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
#ifdef Q_OS_WIN
    // Keeps a console window from opening for the extractor.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    // Three things end the wait: a finish, an error or the timeout. The error signal is needed
    // because a process that fails to start never sends finished.
    QEventLoop loop;
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(extractorTimeoutMs, &loop, &QEventLoop::quit);
    // "e" unpacks without the archive's folders, "-o" takes the target with no space between, and
    // "-r" looks for *.exe in subfolders too. A failed start may be reported before the loop runs,
    // when quit() has no effect; without the state test that follows, the wait would then last the
    // full ten minutes.
    process.start(extractor, {"e", archivePath, "-o" + folder, "*.exe", "-r"});
    // The window stays drawn while the extractor works.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // Still running here normally means the timeout struck. The short wait lets the killed process
    // end before its archive is removed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        std::cout << errors.toStdString() << std::endl;
    // UnknownError is what error() gives when none has occurred. It has to be tested as well,
    // because a process that never started still has the defaults NormalExit and exit code 0.
    const bool extracted = process.exitStatus() == QProcess::NormalExit &&
                           process.exitCode() == 0 && process.error() == QProcess::UnknownError;
    // Removed after failure too: installWindows() skips the download when this file exists, so a
    // damaged archive left behind would be used again.
    QFile::remove(archivePath);
    if (!extracted) {
        warnuser(manualInstall);
        return false;
    }
    return true;
}

// Only composes the path, so callers create the folder themselves. With prefpath set to /data it
// gives /data/FFmpeg; with an empty one it falls back to the data folder.
QString FindFFmpeg::installFolder() const {
    QString base = m_prefs.str(keys::prefpath);
    if (base.isEmpty())
        base = Prefs::dataFolder();
    return QDir(base).filePath("FFmpeg");
}

QString FindFFmpeg::tempFile(const QString& name) const {
    return QDir(m_tempFolder).filePath(name);
}
