#include "ffmpeg/downloader.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>

#include <iostream>

namespace {

constexpr qint64 maxErrorBody = 64 * 1024;
constexpr qint64 maxChecksumBody = 4096;

using Outcome = DownloadResult::Outcome;

// One GET with the checks every request of the program shares: HTTPS (or the loopback
// test server) only, also for every redirect, and no endless waiting.
class Request {
public:
    Request(const QUrl& url, const DownloadPolicy& policy, int timeoutMs) {
        if (url.host() == QLatin1String("127.0.0.1"))
            m_nam.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setTransferTimeout(timeoutMs);
        m_reply = m_nam.get(request);
        QObject::connect(m_reply, &QNetworkReply::redirected, m_reply,
                         [this, policy](const QUrl& target) {
                             const QUrl next = m_reply->url().resolved(target);
                             if (isAllowedUrl(next, policy)) {
                                 emit m_reply->redirectAllowed();
                             } else {
                                 m_refused = next;
                                 m_reply->abort();
                             }
                         });
        QObject::connect(m_reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
    }
    ~Request() {
        m_reply->disconnect();
        m_reply->abort();
    }

    QNetworkReply* reply() const { return m_reply; }
    // False when the wait ended before the reply did: the program quitting leaves every
    // event loop, this one included.
    bool wait() {
        if (!m_reply->isFinished())
            m_loop.exec();
        return m_reply->isFinished();
    }
    int status() const {
        return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    const QUrl& refused() const { return m_refused; }

private:
    QNetworkAccessManager m_nam;
    QNetworkReply* m_reply = nullptr;
    QEventLoop m_loop;
    QUrl m_refused;
};

DownloadResult failed(Outcome outcome, const QString& detail, int status = 0) {
    DownloadResult r;
    r.outcome = outcome;
    r.detail = detail;
    r.status = status;
    return r;
}

} // namespace

QByteArray parsePublishedSha256(const QByteArray& text) {
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.isEmpty())
        return QByteArray();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString first = QString::fromLatin1(words.first());
    if (!hex.match(first).hasMatch())
        return QByteArray();
    return first.toLower().toLatin1();
}

Downloader::Downloader(DownloadPolicy policy) : m_policy(std::move(policy)) {}

Downloader::Published Downloader::fetchPublishedChecksum(const QUrl& url) {
    Published published;
    QUrl sumUrl = url;
    sumUrl.setPath(url.path() + QStringLiteral(".sha256"));
    Request request(sumUrl, m_policy, transferTimeoutMs);
    QByteArray body;
    bool tooLong = false;
    QObject::connect(request.reply(), &QNetworkReply::readyRead, request.reply(), [&] {
        body += request.reply()->read(maxChecksumBody + 1 - body.size());
        if (body.size() > maxChecksumBody) {
            tooLong = true;
            request.reply()->abort();
        }
    });
    if (!request.wait()) {
        published.state = Published::State::Failed;
        published.failure = failed(Outcome::Interrupted, "cut short while asking for the checksum");
        return published;
    }
    const int status = request.status();
    if (!request.refused().isEmpty()) {
        published.state = Published::State::Failed;
        published.failure = failed(Outcome::Refused, request.refused().toString());
        return published;
    }
    // Servers that publish no checksum answer "not found" (or "forbidden"); the download
    // then goes on unchecked, as HTTPS still guards it in transit.
    if (status >= 400 && status < 500) {
        std::cout << "no checksum published at " << sumUrl.toString().toStdString() << std::endl;
        return published;
    }
    // A server error on the checksum says nothing about the archive: fetch it unchecked, and
    // let its own answer decide.
    if (status >= 500) {
        std::cout << "checksum request answered status " << status << " at "
                  << sumUrl.toString().toStdString() << "; downloading without a checksum"
                  << std::endl;
        return published;
    }
    if (request.reply()->error() != QNetworkReply::NoError && !tooLong) {
        published.state = Published::State::Failed;
        published.failure =
            failed(Outcome::NetworkError, "checksum: " + request.reply()->errorString(), status);
        return published;
    }
    body += request.reply()->read(maxChecksumBody - body.size());
    published.sha256 = tooLong ? QByteArray() : parsePublishedSha256(body);
    if (published.sha256.isEmpty()) {
        std::cout << "no checksum in " << sumUrl.toString().toStdString() << std::endl;
        return published;
    }
    published.state = Published::State::Found;
    return published;
}

DownloadResult Downloader::download(const QUrl& url, const QString& filePath) {
    if (!isAllowedUrl(url, m_policy))
        return failed(Outcome::Refused, url.toString());

    const Published published = fetchPublishedChecksum(url);
    if (published.state == Published::State::Failed)
        return published.failure;

    const QString prefix = progressPrefix(filePath);
    QSaveFile file(filePath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray errorBody;
    int status = 0;
    qint64 length = 0;
    qint64 received = 0;
    qint64 chunks = 0;
    bool headersSeen = false;
    bool begun = false;
    bool reading = false;
    bool writeFailed = false;

    Request request(url, m_policy, transferTimeoutMs);
    QNetworkReply* reply = request.reply();

    auto begin = [&] {
        begun = true;
        length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (!file.open(QIODevice::WriteOnly)) {
            writeFailed = true;
            reply->abort();
            return;
        }
        if (started)
            started(QFileInfo(filePath).absoluteFilePath());
    };
    auto writeChunk = [&](const QByteArray& chunk) {
        if (progress)
            progress(progressText(prefix, chunks, length, received));
        ++chunks;
        hash.addData(chunk);
        if (file.write(chunk) != chunk.size() || !file.flush()) {
            writeFailed = true;
            reply->abort();
        }
        received += chunk.size();
    };
    // Chunks are exactly 8192 bytes except the last, whatever sizes the network delivers.
    auto consume = [&](bool atEnd) {
        if (reading)
            return; // re-entered through the events the progress display processes
        reading = true;
        if (!headersSeen) {
            headersSeen = true;
            status = request.status();
            if (status < 400)
                begin();
        }
        if (status >= 400) {
            errorBody += reply->read(maxErrorBody - errorBody.size());
            reply->readAll(); // the rest of a long error page is not kept
        } else {
            while (begun && !writeFailed &&
                   (reply->bytesAvailable() >= downloadChunkSize ||
                    (atEnd && reply->bytesAvailable() > 0)))
                writeChunk(reply->read(downloadChunkSize));
        }
        reading = false;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { consume(false); });
    // What arrived so far is not the file: the uncommitted save is discarded.
    if (!request.wait())
        return failed(Outcome::Interrupted, "cut short before the end of the file", status);

    if (!request.refused().isEmpty())
        return failed(Outcome::Refused, request.refused().toString());
    if (writeFailed)
        return failed(Outcome::WriteError, filePath + ": " + file.errorString());
    if (!headersSeen)
        status = request.status();
    if (status >= 400) {
        errorBody += reply->read(maxErrorBody - errorBody.size());
        DownloadResult r = failed(Outcome::HttpError, reply->errorString(), status);
        r.body = QString::fromUtf8(errorBody);
        return r;
    }
    if (reply->error() != QNetworkReply::NoError)
        return failed(begun ? Outcome::Incomplete : Outcome::NetworkError, reply->errorString(),
                      status);
    consume(true);
    if (!begun)
        begin(); // an empty body still makes an (empty) file
    if (writeFailed)
        return failed(Outcome::WriteError, filePath + ": " + file.errorString());
    if (length > 0 && received != length)
        return failed(Outcome::Incomplete,
                      QString("%1 of %2 bytes received").arg(received).arg(length), status);

    DownloadResult result;
    result.status = status;
    if (published.state == Published::State::Found) {
        if (hash.result().toHex() != published.sha256) {
            file.cancelWriting();
            return failed(Outcome::ChecksumMismatch,
                          "expected " + QString::fromLatin1(published.sha256) + ", got " +
                              QString::fromLatin1(hash.result().toHex()),
                          status);
        }
        result.checksumVerified = true;
    }
    if (!file.commit())
        return failed(Outcome::WriteError, filePath + ": " + file.errorString());
    result.outcome = Outcome::Saved;
    return result;
}
