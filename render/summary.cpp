#include "render/summary.h"

#include <QDir>

#include <cmath>

void RenderSummary::record(const RenderPlan& plan, const OutputResult& result) {
    Item item{plan.clipName, plan.outputPath, result.reasons, {}};
    switch (result.status) {
    case OutputResult::Status::Verified:
    case OutputResult::Status::Written:
        ++written;
        mediaSeconds += plan.duration.value_or(0);
        if (result.status == OutputResult::Status::Verified)
            ++verified;
        else if (!result.reasons.isEmpty())
            unverified << item;
        break;
    case OutputResult::Status::Failed:
        item.tail = result.tail;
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

QString summaryText(const RenderSummary& s) {
    QStringList out;
    out << QString("%1 of %2 outputs written, %3 verified.")
               .arg(s.written)
               .arg(s.planned)
               .arg(s.verified);
    if (s.stopped)
        out << QString("Stopped by you: %1 %2 still in the list; Render continues with them.")
                   .arg(s.left)
                   .arg(s.left == 1 ? "clip is" : "clips are");
    if (!s.failed.isEmpty()) {
        out << "" << QString("%1 failed, no output was kept for them:").arg(s.failed.size());
        for (const RenderSummary::Item& item : s.failed) {
            out << "  " + item.clip + ": " + item.reasons.join("; ");
            for (const QString& line : item.tail)
                out << "      " + line;
        }
    }
    if (!s.unverified.isEmpty()) {
        out << ""
            << "Written but not verified:";
        for (const RenderSummary::Item& item : s.unverified)
            out << "  " + item.clip + ": " + item.reasons.join("; ");
    }
    out << ""
        << QString("%1 of media in %2.")
               .arg(durationText(s.mediaSeconds), durationText(s.elapsedMs / 1000.0));
    if (!s.outputFolder.isEmpty())
        out << "Output folder: " + QDir::toNativeSeparators(s.outputFolder);
    return out.join("\n");
}
