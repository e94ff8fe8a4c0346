#include "render/renderreport.h"

#include "render/newfile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
QString outputText(const QString& output, const QDir& folder) {
    const QString relative = QDir::cleanPath(folder.relativeFilePath(output));
    const bool inside =
        !relative.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(relative);
    return QDir::toNativeSeparators(inside ? relative : output);
}
} // namespace

QString reportResultText(ReportRow::Result result) {
    switch (result) {
    case ReportRow::Result::Verified:
        return "verified";
    case ReportRow::Result::WrittenWithFindings:
        return "written with findings";
    case ReportRow::Result::Written:
        return "written (not checked)";
    case ReportRow::Result::Skipped:
        return "skipped (already this render's output)";
    case ReportRow::Result::Failed:
        break;
    }
    return "failed";
}

QString csvField(const QString& field) {
    static const QString formula = QStringLiteral("=+-@\t\r");
    const QString text =
        !field.isEmpty() && formula.contains(field.front()) ? QLatin1Char('\'') + field : field;
    static const QString special = QStringLiteral(",\"\r\n");
    const bool quote =
        std::any_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); });
    if (!quote)
        return text;
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QByteArray renderReportCsv(const std::vector<ReportRow>& rows, const QString& outputFolder) {
    const QDir folder(outputFolder);
    QStringList lines;
    lines << "source,output,reel,start,end,rate,duration,audio,result,reason";
    for (const ReportRow& row : rows) {
        QStringList sources;
        for (const QString& source : row.sources)
            sources << QDir::toNativeSeparators(source);
        const QStringList fields = {sources.join("; "),
                                    outputText(row.output, folder),
                                    row.reel,
                                    row.start,
                                    row.end,
                                    row.rate,
                                    row.duration,
                                    row.audio,
                                    reportResultText(row.result),
                                    row.reasons.join("; ")};
        QStringList quoted;
        for (const QString& field : fields)
            quoted << csvField(field);
        lines << quoted.join(',');
    }
    return QByteArray("\xEF\xBB\xBF") + (lines.join("\r\n") + "\r\n").toUtf8();
}

QString renderReportName(const QDateTime& when, int attempt) {
    const QString suffix = attempt > 0 ? QString("-%1").arg(attempt + 1) : QString();
    return QString("reelvane-report_%1%2.csv")
        .arg(when.toLocalTime().toString("yyyy-MM-dd_HHmmss"), suffix);
}

QString writeRenderReport(const QString& outputFolder, const std::vector<ReportRow>& rows,
                          const QDateTime& when, QString* error) {
    return writeNewFile(
        outputFolder, [&](int attempt) { return renderReportName(when, attempt); },
        renderReportCsv(rows, outputFolder), error);
}
