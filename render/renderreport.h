#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// One output of a render, as the report lists it. Filled by the render queue from its plan
// and the output's result; the texts are the ones the window shows.
struct ReportRow {
    // Written: not checked. Skipped: the output was there already and matches the checksum
    // the folder's history recorded for it; left as it was.
    enum class Result { Verified, WrittenWithFindings, Failed, Written, Skipped };

    QStringList sources; // in playing order; several for joined clips
    QString output;      // the output path
    QString reel;
    QString start;    // timecode of the first frame
    QString end;      // timecode just after the last frame, as edit lists count an out point
    QString rate;     // the frame-rate code the timecode counts in
    QString duration; // HH:MM:SS:FF
    QString audio;    // "24-bit PCM", "copied", "none"
    Result result = Result::Failed;
    QStringList reasons; // why it failed, or what the check found
};

// "verified", "written with findings", "failed", "written (not checked)",
// "skipped (already this render's output)".
QString reportResultText(ReportRow::Result result);

// One CSV field (RFC 4180): quoted, with quotes doubled, when it holds a comma, a quote or a
// line break; as it is otherwise. A field a spreadsheet would take for a formula (one that
// begins with "=", "+", "-", "@", a tab or a carriage return) gets a leading apostrophe, so
// names and reels stay text.
QString csvField(const QString& text);

// The report as a file holds it: UTF-8 with a byte-order mark (so spreadsheet programs read
// accented paths right), a header line, one line per row, CRLF line ends. Joined sources
// share one field, separated by "; ", so each output stays on one line; outputs inside
// `outputFolder` are given relative to it, so the report stays true when the folder is
// copied elsewhere.
QByteArray renderReportCsv(const std::vector<ReportRow>& rows, const QString& outputFolder);

// "reelvane-report_2026-03-14_153005.csv" for the render started at `when` (local time);
// later attempts add "-2", "-3", … for a second render in the same second.
QString renderReportName(const QDateTime& when, int attempt = 0);

// Writes the report into `outputFolder` under a name no earlier report has. Returns its
// path, or "" with `error` set.
QString writeRenderReport(const QString& outputFolder, const std::vector<ReportRow>& rows,
                          const QDateTime& when, QString* error = nullptr);
