#include "ffmpeg/downloadresult.h"

namespace {
// The longest part of a server's error page the message shows.
constexpr int maxShownBody = 2000;
using Outcome = DownloadResult::Outcome;
} // namespace

QString downloadFailureMessage(const DownloadResult& result) {
    const QString general = QStringLiteral("Something went wrong downloading...");
    switch (result.outcome) {
    case Outcome::Saved:
        return QString();
    case Outcome::NetworkError:
        return general;
    case Outcome::HttpError: {
        QString body = result.body;
        if (body.size() > maxShownBody)
            body = body.left(maxShownBody) + QStringLiteral("…");
        return QStringLiteral("Download failed: status code ") + QString::number(result.status) +
               "\n" + body;
    }
    case Outcome::Refused:
        return general +
               "\nRefused an address that is not secure (HTTPS is required): " + result.detail;
    case Outcome::Incomplete:
        return general + "\nThe connection ended before the whole file arrived; the partial "
                         "file was not kept.";
    case Outcome::WriteError:
        return general + "\nThe file could not be saved: " + result.detail;
    case Outcome::Interrupted:
        return general + "\nThe download was cut short; the partial file was not kept.";
    case Outcome::ChecksumMismatch:
        return QStringLiteral("The downloaded file does not match its published checksum; "
                              "nothing was installed.");
    }
    return general;
}
