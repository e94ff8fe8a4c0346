#include "render/summary.h"

#include "clips/standins.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

void RenderSummary::record(const RenderPlan& plan, const OutputResult& result) {
    const Item item{plan.clipName, plan.outputPath, result.reasons};
    if (result.written()) {
        ++written;
        mediaSeconds += plan.duration.value_or(0);
    }
    switch (result.status) {
    case OutputResult::Status::Verified:
        ++verified;
        break;
    case OutputResult::Status::Written:
        if (!result.reasons.isEmpty())
            unverified << item;
        break;
    case OutputResult::Status::WrittenWithFindings:
        findings << item;
        break;
    case OutputResult::Status::Failed:
        failed << item;
        break;
    default:
        break;
    }
}

QString durationText(double seconds) {
    if (seconds < 60)
        return QString::number(std::round(seconds * 10) / 10, 'g', 4) + " s";
    const qint64 whole = std::llround(seconds);
    if (whole < 3600)
        return QString("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QString("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60);
}

namespace {
QString itemLine(const RenderSummary::Item& item) {
    return "  " + item.clip + ": " + item.reasons.join("; ");
}
} // namespace

QString summaryText(const RenderSummary& s) {
    QStringList out;
    QString head = QString("%1 of %2 outputs written, %3 verified")
                       .arg(s.written)
                       .arg(s.planned)
                       .arg(s.verified);
    if (!s.findings.isEmpty())
        head += QString(", %1 with findings").arg(s.findings.size());
    if (!s.failed.isEmpty())
        head += QString(", %1 failed").arg(s.failed.size());
    if (!s.skipped.isEmpty())
        head += QString("; %1 existing %2 left as %3 (%4 the checksum history)")
                    .arg(s.skipped.size())
                    .arg(s.skipped.size() == 1 ? "output" : "outputs")
                    .arg(s.skipped.size() == 1 ? "it was" : "they were")
                    .arg(s.skipped.size() == 1 ? "it matches" : "they match");
    out << head + ".";
    if (s.stopped)
        out << QString("Render stopped: %1 %2 left to render. %3 in the list; press Render "
                       "to write %4.")
                   .arg(s.left)
                   .arg(s.left == 1 ? "clip" : "clips")
                   .arg(s.left == 1 ? "It stays" : "They stay")
                   .arg(s.left == 1 ? "it" : "them");
    if (!s.findings.isEmpty()) {
        out << ""
            << "Written, but the check found a difference (the files are kept):";
        for (const RenderSummary::Item& item : s.findings)
            out << itemLine(item);
    }
    if (!s.failed.isEmpty()) {
        out << ""
            << "Failed, no output was kept:";
        for (const RenderSummary::Item& item : s.failed)
            out << itemLine(item);
    }
    if (!s.unverified.isEmpty()) {
        out << ""
            << "Written but not verified:";
        for (const RenderSummary::Item& item : s.unverified)
            out << itemLine(item);
    }
    out << ""
        << QString("%1 of media in %2.")
               .arg(durationText(s.mediaSeconds), durationText(s.elapsedMs / 1000.0));
    if (!s.outputFolder.isEmpty())
        out << "Output folder: " + QDir::toNativeSeparators(s.outputFolder);
    if (!s.reportPath.isEmpty())
        out << "Report and checksums: " + QFileInfo(s.reportPath).fileName() + ", ascmhl";
    if (!s.skippedAtLoad.isEmpty())
        out << ""
            << "Not loaded, so not rendered: " + skippedNote(s.skippedAtLoad);
    if (!s.recordError.isEmpty())
        out << s.recordError;
    if (!s.failed.isEmpty() || !s.findings.isEmpty())
        out << "FFmpeg's own messages for each clip are in the render log (Help > Open the "
               "render log).";
    return out.join("\n");
}

QString doneText(const RenderSummary& s) {
    if (s.failed.isEmpty() && s.findings.isEmpty() && s.skippedAtLoad.isEmpty())
        return "all done";
    QString written = QString("%1 written").arg(s.written);
    if (!s.findings.isEmpty())
        written += s.failed.isEmpty() ? QString(", %1 with findings").arg(s.findings.size())
                                      : QString(" (%1 with findings)").arg(s.findings.size());
    if (!s.failed.isEmpty())
        written += QString(", %1 failed").arg(s.failed.size());
    if (!s.skippedAtLoad.isEmpty())
        written += QString(", %1 not loaded").arg(s.skippedAtLoad.size());
    return QString("all done: %1 %2 see the summary").arg(written, QChar(0x2013)); // en dash
}

QString renderStatusLine(const RenderSummary& s, bool failuresLeft, const QString& openKeys) {
    const bool nothingWritten = s.written == 0 && s.failed.isEmpty() && !s.stopped;
    QString text = s.stopped        ? QString("Render stopped: %1 left to render").arg(s.left)
                   : nothingWritten ? QString("Nothing written")
                   : s.failed.isEmpty() && s.findings.isEmpty() ? QString("all done")
                                                                : QString("Render finished");
    const QString folder = QDir::toNativeSeparators(s.outputFolder);
    QStringList parts;
    if (s.written > 0)
        parts << QString("%1 written to %2").arg(s.written).arg(folder);
    if (!s.skipped.isEmpty())
        parts << QString("%1 already in %2 %3 their checksums, left as %4")
                     .arg(s.skipped.size())
                     .arg(s.written > 0 ? QString("the folder") : folder)
                     .arg(s.skipped.size() == 1 ? "matches" : "match")
                     .arg(s.skipped.size() == 1 ? "it was" : "they were");
    if (!s.findings.isEmpty())
        parts << QString("%1 with findings").arg(s.findings.size());
    if (!s.failed.isEmpty())
        parts << QString("%1 failed").arg(s.failed.size()) +
                     (failuresLeft ? QString(" (still in the list: Render tries again)")
                                   : QString());
    if (!s.skippedAtLoad.isEmpty())
        parts << QString("%1 not loaded").arg(s.skippedAtLoad.size());
    if (!parts.isEmpty())
        text += (s.stopped ? "; " : ": ") + parts.join(", ");
    if ((s.written > 0 || !s.skipped.isEmpty()) && !s.outputFolder.isEmpty() && !openKeys.isEmpty())
        text += "; " + openKeys + " opens it";
    return text;
}
