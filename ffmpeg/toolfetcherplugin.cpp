// The fetch library: the download and archive code behind the ToolFetcher interface, built
// as a Qt plugin that the program loads only when it downloads FFmpeg.
#include "ffmpeg/archive.h"
#include "ffmpeg/downloader.h"
#include "ffmpeg/toolfetcher.h"

#include <QObject>

namespace {

class ZipArchive final : public ToolArchive {
public:
    explicit ZipArchive(const QString& path) : m_zip(path) {}

    bool isValid() const override { return m_zip.isValid(); }
    QString errorString() const override { return m_zip.errorString(); }
    QStringList namelist() const override { return m_zip.namelist(); }
    bool extract(const QString& member, const QString& destFile, QString* error) const override {
        return m_zip.extract(member, destFile, error);
    }

private:
    ZipFileWithPermissions m_zip;
};

} // namespace

class ToolFetcherPlugin : public QObject, public ToolFetcher {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ToolFetcher_iid)
    Q_INTERFACES(ToolFetcher)

public:
    DownloadResult download(const DownloadPolicy& policy, const QUrl& url, const QString& filePath,
                            const DownloadWatch& watch) override {
        Downloader downloader(policy);
        downloader.started = watch.started;
        downloader.progress = watch.progress;
        return downloader.download(url, filePath);
    }

    std::unique_ptr<ToolArchive> openZip(const QString& path) override {
        return std::make_unique<ZipArchive>(path);
    }
};

#include "toolfetcherplugin.moc"
