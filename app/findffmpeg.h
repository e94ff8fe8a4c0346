#pragma once

#include "ffmpeg/downloadresult.h"
#include "ffmpeg/installplan.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class Mywindow;
class Prefs;
class QWidget;
class DownloadInfo;
class ToolFetcher;
struct ToolCheck;
struct Dialogs;

// Makes sure the program has working FFmpeg and FFprobe executables: the start-up check,
// the manual choice and the download.
class FindFFmpeg : public QObject {
    Q_OBJECT

public:
    // With runCheck, starts testing the stored tools and offers a download when one is
    // missing.
    explicit FindFFmpeg(Mywindow* parent, bool runCheck = true);
    // The same locator on its own settings and dialogs; `dialogParent` may be null.
    FindFFmpeg(Prefs& prefs, Dialogs& dialogs, QWidget* dialogParent, QObject* parent = nullptr);

    // Tests the stored tools without waiting for them; `startupCheckDone` follows, after
    // the offer of a download when one is missing.
    void startupCheck();
    bool tryFFmpeg(const QString& path);
    void pickFFmpeg();
    void warnuser(const QString& text, const QString& kind = "FFmpeg");
    bool askuser(const QString& text, const QString& kind = "FFmpeg",
                 const QString& defaultBut = "Yes");
    void downloadFFmpeg();
    bool download(const QString& url, const QString& file_path);

    // Where the procedures act; the defaults are the running system's. Tests point them
    // at temporary folders, a loopback server and the procedures of other systems.
    void setPlatform(const QString& name) { m_platform = name; }
    void setDownloadPolicy(const DownloadPolicy& policy) { m_policy = policy; }
    void setTempFolder(const QString& folder) { m_tempFolder = folder; }
    void setApplicationsFolder(const QString& folder) { m_applicationsFolder = folder; }
    // Where the fetch library is looked for; by default beside the program.
    void setLibraryFolders(const QStringList& folders) { m_libraryFolders = folders; }

    // Whether the last test (at start, after a download or a pick) found both tools working.
    bool toolsWork() const { return m_toolsWork; }

signals:
    void startupCheckDone();
    // A pick found both tools working.
    void toolsPicked();
    // The user chose Quit at the start-up question.
    void quitAsked();

private:
    // False when the user chose to quit.
    bool offerDownload();
    static bool toolWorks(const QString& path, const ToolCheck& check);
    // Loads the fetch library, which downloads and unpacks, on first use; false, after
    // telling the user, when it cannot be loaded.
    bool loadFetcher();
    DownloadResult fetch(const QString& url, const QString& filePath);
    bool installMacTool(const Endpoint& endpoint, const QString& member, const char* key);
    bool installWindows();
    bool installFromZip(const QString& zipPath);
    bool installFrom7z(const QString& archivePath);
    QString installFolder() const;
    QString tempFile(const QString& name) const;

    Prefs& m_prefs;
    Dialogs& m_dialogs;
    QPointer<QWidget> m_dialogParent;
    QString m_platform;
    DownloadPolicy m_policy = DownloadPolicy::builtIn();
    QString m_tempFolder;
    QString m_applicationsFolder = QStringLiteral("/Applications/");
    std::optional<QStringList> m_libraryFolders;
    ToolFetcher* m_fetcher = nullptr;
    bool m_toolsWork = false;
};
