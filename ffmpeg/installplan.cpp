#include "ffmpeg/installplan.h"

#include "ffmpeg/platformname.h"

#ifndef REELVANE_MAC_DOWNLOAD_HOST
#define REELVANE_MAC_DOWNLOAD_HOST "evermeet.cx"
#endif
#ifndef REELVANE_WIN_DOWNLOAD_HOST
#define REELVANE_WIN_DOWNLOAD_HOST "www.gyan.dev"
#endif

namespace {
bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("127.0.0.1");
}
} // namespace

DownloadPolicy DownloadPolicy::builtIn() {
    return {QStringLiteral(REELVANE_MAC_DOWNLOAD_HOST), QStringLiteral(REELVANE_WIN_DOWNLOAD_HOST),
            false};
}

QUrl endpointUrl(const QString& host, const Endpoint& endpoint, const DownloadPolicy& policy) {
    QUrl url(QStringLiteral("https://") + host + endpoint.path);
    if (policy.allowLoopbackHttp && isLoopbackHost(url.host()))
        url.setScheme(QStringLiteral("http"));
    return url;
}

bool isAllowedUrl(const QUrl& url, const DownloadPolicy& policy) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return policy.allowLoopbackHttp && scheme == QLatin1String("http") &&
           isLoopbackHost(url.host());
}

QString progressPrefix(const QString& filePath) {
    if (filePath.endsWith(QLatin1String("ffmpeg.zip")))
        return QStringLiteral("downloading FFmpeg: ");
    if (filePath.endsWith(QLatin1String("ffprobe.zip")))
        return QStringLiteral("downloading FFprobe: ");
    return QStringLiteral("downloading FFmpeg / FFprobe: ");
}

QString progressText(const QString& prefix, qint64 chunkIndex, qint64 contentLength,
                     qint64 bytesSoFar) {
    if (contentLength <= 0)
        return prefix + QString::number(double(bytesSoFar) / 1e6, 'f', 1) + QStringLiteral(" MB");
    const double steps = double(contentLength) / double(downloadChunkSize);
    return prefix + QString::number(qint64(double(chunkIndex) * 100.0 / steps)) +
           QStringLiteral("%");
}

bool offersDownload(const QString& platform) {
    return isMacPlatform(platform) || isWindowsPlatform(platform);
}

QString packageManagerText() {
    return QStringLiteral(
        "FFmpeg and FFprobe were not found. Nothing can be loaded or rendered without them.\n\n"
        "On this system they come from the package manager (the package \"ffmpeg\" holds "
        "both):\n\n"
        "    Debian, Ubuntu:  sudo apt install ffmpeg\n"
        "    Fedora:  sudo dnf install ffmpeg\n\n"
        "Install it, then choose Pick FFmpeg and select the installed ffmpeg (usually "
        "/usr/bin/ffmpeg), or pick an FFmpeg you already have.");
}

QString lastNameEndingWith(const QStringList& names, const QString& suffix) {
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        if (it->endsWith(suffix))
            return *it;
    }
    return QString();
}
