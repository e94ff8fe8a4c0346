#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where ready-built tools come from and how their download is shown.

// The two download servers. The built-in hosts are settings of the build; the production
// program never changes them, nor allowLoopbackHttp, which only tests set so that a server
// on the loopback address can stand in for the real ones.
struct DownloadPolicy {
    QString macHost;
    QString winHost;
    bool allowLoopbackHttp = false;

    static DownloadPolicy builtIn();
};

// One archive on a server and the name it gets in the temporary folder.
struct Endpoint {
    QString path;
    QString localName;
};

namespace endpoints {
inline const Endpoint macFFprobe{"/ffmpeg/getrelease/ffprobe/zip", "ffprobe.zip"};
inline const Endpoint macFFmpeg{"/ffmpeg/getrelease/ffmpeg/zip", "ffmpeg.zip"};
inline const Endpoint winZip{"/ffmpeg/builds/ffmpeg-release-essentials.zip", "essentials.zip"};
inline const Endpoint win7z{"/ffmpeg/builds/ffmpeg-release-full.7z", "full.7z"};
} // namespace endpoints

// The address of `endpoint` on `host`: HTTPS, or plain HTTP for 127.0.0.1 when the policy
// allows it.
QUrl endpointUrl(const QString& host, const Endpoint& endpoint, const DownloadPolicy& policy);

// Whether the program may fetch from (or be redirected to) `url` under `policy`.
bool isAllowedUrl(const QUrl& url, const DownloadPolicy& policy);

// The progress prefix chosen by the local file name.
QString progressPrefix(const QString& filePath);

// The progress text shown before chunk number `chunkIndex` (from 0) is written: the
// percentage of `contentLength` in 8192-byte steps, or, when the server sent no length,
// the megabytes received so far.
QString progressText(const QString& prefix, qint64 chunkIndex, qint64 contentLength,
                     qint64 bytesSoFar);

inline constexpr qint64 downloadChunkSize = 8192;

// Whether the program can download ready-built tools on this system (macOS and Windows).
bool offersDownload(const QString& platform);

// What to tell a user on a system whose packages provide FFmpeg (no download exists there):
// where it comes from, with the commands of the common distributions.
QString packageManagerText();

// The last of an archive's member `names` that ends with `suffix`; "" when none does.
QString lastNameEndingWith(const QStringList& names, const QString& suffix);
