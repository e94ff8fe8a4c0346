/*
 * Turns an offload into words: a CSV with a row per file, closing summary lines, and progress text
 * while it runs. The report and the summary read the plan beside the result: the plan gives
 * headings and totals, the result what became of the copies. Progress comes from the running
 * meters instead. Nothing is kept between calls, and only writing the report touches the disk.
 * Copies and meters are matched to destinations by position, so all must keep one order.
 */
#include "offload/offloadreport.h"

#include "render/progress.h"
#include "render/renderreport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A list of files in a line: the first few, then how many more.
QString someOf(const QStringList& files) {
    constexpr int kShown = 5;
    QStringList shown;
    for (int i = 0; i < files.size() && i < kShown; ++i)
        shown << native(files[i]);
    QString text = shown.join(", ");
    if (files.size() > kShown)
        text += QString(" and %1 more").arg(files.size() - kShown);
    return text;
}

} // namespace

QString copyOutcomeText(const CopyOutcome& outcome) {
    switch (outcome.result) {
    case CopyOutcome::Result::Verified:
        return "verified";
    case CopyOutcome::Result::AlreadyThere:
        return "verified earlier";
    case CopyOutcome::Result::Failed:
        return "failed: " + outcome.reason;
    case CopyOutcome::Result::NotCopied:
        break;
    }
    return "not copied: " + outcome.reason;
}

QByteArray offloadReportCsv(const OffloadPlan& plan, const OffloadResult& result) {
    QStringList header = {"Original", "Size", "xxh64"};
    for (const QString& destination : plan.destinations)
        header << csvField(native(destination));
    QByteArray csv = "\xEF\xBB\xBF";
    csv += header.join(',').toUtf8() + "\r\n";
    for (const OffloadFileResult& file : result.files) {
        // A file without a checksum gets an empty field, which keeps the outcomes after it in
        // their columns.
        QStringList row = {csvField(native(file.relative)), QString::number(file.size),
                           file.xxh64 ? xxh64Text(*file.xxh64) : QString()};
        // The nth copy falls under the nth destination heading; a missing entry would shift the
        // later ones. A failure's reason is free text, hence csvField.
        for (const CopyOutcome& copy : file.copies)
            row << csvField(copyOutcomeText(copy));
        csv += row.join(',').toUtf8() + "\r\n";
    }
    return csv;
}

QString offloadReportName(const QString& cardName, const QDateTime& when) {
    return QString("reelvane-offload_%1_%2.csv").arg(cardName, when.toString("yyyy-MM-dd_HHmmss"));
}

QString writeOffloadReport(const QString& folder, const OffloadPlan& plan,
                           const OffloadResult& result, const QDateTime& when, QString* error) {
    const QString path = QDir(folder).filePath(offloadReportName(plan.cardName, when));
    // The content goes to a temporary file that replaces the report only on commit, so a failed
    // write leaves an earlier report of that name whole. The folder must exist already.
    QSaveFile file(path);
    const QByteArray csv = offloadReportCsv(plan, result);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        if (error)
            *error = QString("the offload report %1 cannot be written: %2")
                         .arg(native(path), file.errorString());
        return {};
    }
    return path;
}

QStringList offloadSummaryLines(const OffloadPlan& plan, const OffloadResult& result) {
    QStringList lines;
    for (const OffloadDestinationResult& dest : result.destinations) {
        QString line = native(dest.folder) + ": ";
        if (dest.ok()) {
            line += QString("all %1 files verified").arg(plan.files.size());
            if (dest.alreadyThere > 0)
                line += QString(" (%1 in an earlier run)").arg(dest.alreadyThere);
        } else {
            line += dest.error.isEmpty() ? QString("incomplete") : "FAILED, " + dest.error;
            // The file names are filled in last, after both counts, so a "%2" inside a name is not
            // taken for a placeholder.
            if (!dest.lacking.isEmpty())
                line += QString("; lacks %1 of %2 files: %3")
                            .arg(dest.lacking.size())
                            .arg(plan.files.size())
                            .arg(someOf(dest.lacking));
            if (!dest.recordError.isEmpty())
                line += "; checksum history: " + dest.recordError;
        }
        lines << line;
    }
    for (const QString& error : result.sourceErrors)
        lines << "card: " + error;
    if (result.historyChecked > 0)
        lines << QString("card: %1 files checked against the card's own checksum history")
                     .arg(result.historyChecked);
    if (!plan.litter.isEmpty())
        lines << "left out (operating-system files): " + someOf(plan.litter);
    if (!plan.skipped.isEmpty())
        lines << "left out (links and special files): " + someOf(plan.skipped);
    if (result.stopped)
        lines << "stopped: started again with the same destinations, the offload copies only "
                 "what is not verified yet";
    return lines;
}

QString byteCountText(qint64 bytes) {
    // Returning here means the loop below runs at least once, so unit is never still -1 as an
    // index.
    if (bytes < 1000)
        return QString("%1 bytes").arg(bytes);
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // 12,345,678 bytes is divided twice, to 12.3 MB; three digits are kept below 1000. It stops at
    // TB, so larger values just grow: 5000 TB.
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return QString("%1 %2")
        .arg(value, 0, 'f',
             value < 10    ? 2
             : value < 100 ? 1
                           : 0)
        .arg(units[unit]);
}

QString offloadDestinationText(const QString& destination, const OffloadMeter::Destination& m,
                               qint64 elapsedMs) {
    const QString name = native(QFileInfo(destination).path());
    if (m.failed)
        return name + ": failed";
    // A copy is done when it is written and read back: both count half.
    const double done = (m.written + m.verified) / 2.0;
    // Shows the bytes written, not halved, so it can read as complete while the time left still
    // counts the reading back.
    QString part =
        QString("%1: %2 of %3").arg(name, byteCountText(m.written), byteCountText(m.total));
    // The first half second gives no steady speed, and with nothing done the time left would
    // divide by zero.
    if (elapsedMs > 500 && done > 0) {
        // With 3 GB of 4 GB written and 1 GB verified, done is 2 GB; after 10 s that is 200 MB/s,
        // and 10 s are left.
        const double perSecond = done * 1000.0 / elapsedMs;
        part += QString(", %1/s").arg(byteCountText(static_cast<qint64>(perSecond)));
        const double left = m.total - done;
        if (left > 0)
            part += ", " + timeLeftText(static_cast<qint64>(left / perSecond * 1000.0));
    }
    return part;
}

QString offloadProgressText(const QStringList& destinations,
                            const std::vector<OffloadMeter::Destination>& meters,
                            qint64 elapsedMs) {
    QStringList parts;
    for (std::size_t d = 0; d < meters.size(); ++d)
        parts << offloadDestinationText(destinations.value(static_cast<int>(d)), meters[d],
                                        elapsedMs);
    return parts.join(" | ");
}
