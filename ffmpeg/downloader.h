#pragma once

#include "ffmpeg/downloadresult.h"
#include "ffmpeg/installplan.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

// The hash in a published "<archive>.sha256" file ("<hex>" or "<hex>  <name>"), lower
// case; empty when the text holds no SHA-256.
QByteArray parsePublishedSha256(const QByteArray& text);

// Streams one file to disk in 8192-byte chunks, reporting progress per chunk. Before the
// body, the checksum the server publishes beside the file ("<url>.sha256") is fetched; the
// file only appears under its name once it is complete and matches that checksum.
// Runs a local event loop; every wait is bounded by the transfer timeout.
class Downloader {
public:
    explicit Downloader(DownloadPolicy policy);

    // Called once the server has accepted the request, before the first chunk.
    std::function<void(const QString& absolutePath)> started;
    // Called before each chunk is written, with the progress text.
    std::function<void(const QString& text)> progress;
    // Longest silence allowed from the server.
    int transferTimeoutMs = 30000;

    DownloadResult download(const QUrl& url, const QString& filePath);

private:
    struct Published {
        enum class State { Found, NotPublished, Failed } state = State::NotPublished;
        QByteArray sha256;
        DownloadResult failure;
    };
    Published fetchPublishedChecksum(const QUrl& url);

    DownloadPolicy m_policy;
};
