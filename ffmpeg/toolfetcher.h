#pragma once

#include "ffmpeg/downloadresult.h"
#include "ffmpeg/installplan.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>

// The download and the unpacking of ready-built tools as the program reaches them. They need
// Qt Network and libarchive, which would otherwise be loaded (and relocated) at every start
// of the program although only a download uses them, so they live in a library of their own,
// the fetch library (ffmpeg/toolfetcherplugin.cpp), which is loaded when a download begins.

// A ZIP archive opened for extraction: ZipFileWithPermissions behind the library's boundary.
class ToolArchive {
public:
    virtual ~ToolArchive() = default;
    virtual bool isValid() const = 0;
    virtual QString errorString() const = 0;
    virtual QStringList namelist() const = 0;
    virtual bool extract(const QString& member, const QString& destFile,
                         QString* error) const = 0;
};

// What a running download reports, as Downloader's callbacks of the same names.
struct DownloadWatch {
    std::function<void(const QString& absolutePath)> started;
    std::function<void(const QString& text)> progress;
};

class ToolFetcher {
public:
    virtual ~ToolFetcher() = default;
    // Downloader::download under `policy`.
    virtual DownloadResult download(const DownloadPolicy& policy, const QUrl& url,
                                    const QString& filePath, const DownloadWatch& watch) = 0;
    virtual std::unique_ptr<ToolArchive> openZip(const QString& path) = 0;
};

#define ToolFetcher_iid "org.reelvane.ToolFetcher/1"
Q_DECLARE_INTERFACE(ToolFetcher, ToolFetcher_iid)
