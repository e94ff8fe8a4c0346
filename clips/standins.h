#pragma once

#include "clips/rawnames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLockFile;
class QTemporaryDir;

// Readable stand-ins for clips whose names Qt cannot hold: symbolic links with UTF-8 names
// in a private temporary folder, pointing at the real bytes. FFmpeg gets its arguments as
// text, so it opens the stand-in. The clips of one real folder share one stand-in folder,
// so joining and per-folder numbering still see them together; the links go with the object.
class StandIns {
public:
    // Links under `base`, or under a new folder in the system's temporary folder when empty.
    explicit StandIns(const QString& base = QString());
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // The stand-in path for `file`, made on first call; none when it cannot be made.
    std::optional<QString> standIn(const RawNamedFile& file);

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QLockFile> m_inUse;
    QString m_base;
    std::map<QByteArray, QString> m_folders; // real folder bytes -> its stand-in folder
    std::map<QByteArray, QString> m_links;   // real file bytes -> its stand-in
};

// The files a load probes, in the order of their readable paths: the ones Qt listed as they
// are, the others through their stand-ins; and those no stand-in could be made for.
struct LoadPaths {
    QStringList paths;
    QStringList skipped; // readable paths
};
LoadPaths withStandIns(const QStringList& listed, const std::vector<RawNamedFile>& raw,
                       StandIns* standIns);

// The path to show and mirror for a clip: for a stand-in, the readable form of the real
// file's path (so an output mirrors the real subfolder, and a report names the real clip);
// any other path as it is.
QString shownPath(const QString& path);

// The status-line words for files a load had to leave out, naming how many and where;
// "" when there are none.
QString skippedNote(const QStringList& skipped);
