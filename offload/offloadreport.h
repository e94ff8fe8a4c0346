#pragma once

#include "offload/offloadcopy.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The words and files an offload ends with, the same for every shell.

// "verified", "verified earlier", "failed: <why>", "not copied: <why>".
QString copyOutcomeText(const CopyOutcome& outcome);

// The offload's CSV: a row for every original of the card (path inside the card, size, the
// card's xxh64, then one column per destination with what became of its copy), UTF-8 with a
// byte-order mark and CRLF line ends, as the render report is written.
QByteArray offloadReportCsv(const OffloadPlan& plan, const OffloadResult& result);

// "reelvane-offload_<card>_2026-03-14_153005.csv".
QString offloadReportName(const QString& cardName, const QDateTime& when);

// Writes the CSV into `folder` (replacing one of the same name); its path, or "" with `error`.
QString writeOffloadReport(const QString& folder, const OffloadPlan& plan,
                           const OffloadResult& result, const QDateTime& when,
                           QString* error = nullptr);

// One line per destination: what it holds now, or why it failed and what it lacks; then the
// card's unreadable files and the left-out litter.
QStringList offloadSummaryLines(const OffloadPlan& plan, const OffloadResult& result);

// Progress of one destination: "<folder>: 1.2 GB of 4 GB, 180 MB/s, about 20 s left", or
// "<folder>: failed".
QString offloadDestinationText(const QString& destination, const OffloadMeter::Destination& meter,
                               qint64 elapsedMs);

// Progress of every destination on one line: bytes copied of the total, speed and time left.
QString offloadProgressText(const QStringList& destinations,
                            const std::vector<OffloadMeter::Destination>& meters, qint64 elapsedMs);

// "1.5 GB", "320 MB", "12 kB", "5 bytes" (decimal units, as drives are sold).
QString byteCountText(qint64 bytes);
