/*
 * Checks the CSV report of a render at four levels: the escaping of one field, the bytes of a
 * whole report, the file written to disk, and the row built from a plan and its result. Rows come
 * either from a helper that fills in fixed values or from reportRow, and no conversion runs. The
 * bytes are read back by a small parser that shares nothing with the writer, so a quoting mistake
 * cannot cancel itself out. The tests share no state and can run in any order; those that write
 * files do so in a temporary folder of their own.
 */
#include "render/renderqueue.h"
#include "render/renderreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Reads CSV as RFC 4180 defines it, apart from the writer, to see the fields come back.
std::vector<QStringList> parseCsv(const QString& text) {
    // One pass with a single state, inside or outside quotes. For example, the text a,"b ""c"""
    // followed by CRLF gives one record with the fields a and b "c".
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote, so both characters are consumed.
            // This must be tested before the closing quote, or the field would end at the first of
            // the pair.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record << field;
            // Only CRLF outside quotes ends a record. A lone carriage return or line feed is kept
            // as text, and inside quotes a line break never gets here.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Each CRLF clears both, so anything left over is a line that was not ended.
    EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "the last line lacks its CRLF";
    return records;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A file that cannot be opened fails the test and yields no bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A verified row whose values agree with each other: ten seconds at 25 fps from 01:00:00:00 end at
// 01:00:10:00. Tests overwrite just the fields they are about.
ReportRow row(const QStringList& sources, const QString& output) {
    ReportRow r;
    r.sources = sources;
    r.output = output;
    r.reel = "A001";
    r.start = "01:00:00:00";
    r.end = "01:00:10:00";
    r.rate = "25";
    r.duration = "00:00:10:00";
    r.audio = "24-bit PCM";
    r.result = ReportRow::Result::Verified;
    return r;
}

TEST(RenderReport, CsvFieldQuotesOnlyWhatNeedsIt) {
    // Two separate rules meet here. A comma, quote or line break puts the field in quotes, and a
    // risky first character gets an apostrophe in front. Where both apply the apostrophe goes
    // inside the quotes, as in =1,2. Only the first character counts for the second rule, so a=b-c
    // stays as it is.
    const std::vector<std::pair<QString, QString>> cases{
        {"A001_C001.mov", "A001_C001.mov"},
        {"", ""},
        {"Über Clip ä.mov", "Über Clip ä.mov"},
        {"Day 1, Card A", "\"Day 1, Card A\""},
        {"the \"best\" take", "\"the \"\"best\"\" take\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        // What a spreadsheet would run as a formula stays text.
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"+41 clip", "'+41 clip"},
        {"-2 dB", "'-2 dB"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\ttab first", "'\ttab first"},
        {"\rreturn first", "\"'\rreturn first\""},
        {"=1,2", "\"'=1,2\""},
        {"a=b-c", "a=b-c"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(csvField(text), expected) << text.toStdString();
}

TEST(RenderReport, AwkwardPathsComeBackFieldForField) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Out, \"final\"");
    const QString joinedA = "/cards/Day 1, Card \"A\"/GX010042.MP4";
    const QString joinedB = "/cards/Day 1, Card \"A\"/GX020042.MP4";
    ReportRow joined = row({joinedA, joinedB}, folder + "/A001/Müller_001.mov");
    // The line break in the name must not split the record, which the count of four records below
    // confirms: the header and three rows.
    ReportRow failed = row({"/cards/Zoë\nnew line.MTS"}, "/elsewhere/out.mov");
    failed.result = ReportRow::Result::Failed;
    failed.reasons =
        QStringList{"FFmpeg ended with code 1", "the output, \"out.mov\", was removed"};
    ReportRow findings = row({"/cards/c.mp4"}, folder + "/c.mov");
    findings.reel = "=HYPERLINK(\"http://x\")";
    findings.result = ReportRow::Result::WrittenWithFindings;
    findings.reasons = QStringList{"the check could not be made"};

    const QByteArray bytes = renderReportCsv({joined, failed, findings}, folder);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Parsing starts after the three bytes of the UTF-8 byte order mark.
    const auto records = parseCsv(QString::fromUtf8(bytes.mid(3)));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], QStringList({"source", "output", "reel", "start", "end", "rate",
                                       "duration", "audio", "result", "reason"}));
    // The report writes paths with the platform's separators, so the expected values are converted
    // too.
    const auto native = [](const QString& path) { return QDir::toNativeSeparators(path); };
    // Both sources of a joined clip share one field, separated by "; ", and an output below the
    // report's folder is given relative to it.
    EXPECT_EQ(records[1],
              QStringList({native(joinedA) + "; " + native(joinedB), native("A001/Müller_001.mov"),
                           "A001", "01:00:00:00", "01:00:10:00", "25", "00:00:10:00", "24-bit PCM",
                           "verified", ""}));
    // An output outside the folder keeps its full path.
    EXPECT_EQ(records[2][0], native("/cards/Zoë\nnew line.MTS"));
    EXPECT_EQ(records[2][1], native("/elsewhere/out.mov"));
    EXPECT_EQ(records[2][8], "failed");
    EXPECT_EQ(records[2][9], "FFmpeg ended with code 1; the output, \"out.mov\", was removed");
    // Parsing removes the quoting but not the apostrophe, which is part of the field's text.
    EXPECT_EQ(records[3][2], "'=HYPERLINK(\"http://x\")");
    EXPECT_EQ(records[3][8], "written with findings");
    EXPECT_EQ(records[3][9], "the check could not be made");
}

TEST(RenderReport, NeverReplacesAnEarlierReport) {
    QTemporaryDir dir;
    // The file name carries the time to the second, so using one fixed time for both reports
    // forces the name clash.
    const QDateTime when(QDate(2026, 3, 14), QTime(15, 30, 5));
    QString error;
    const QString first = writeRenderReport(dir.path(), {row({"/a.mp4"}, "a.mov")}, when, &error);
    ASSERT_FALSE(first.isEmpty()) << error.toStdString();
    EXPECT_EQ(first, dir.filePath("reelvane-report_2026-03-14_153005.csv"));
    const QByteArray firstBytes = readFile(first);

    const QString second = writeRenderReport(dir.path(), {row({"/b.mp4"}, "b.mov")}, when);
    EXPECT_EQ(second, dir.filePath("reelvane-report_2026-03-14_153005-2.csv"));
    EXPECT_EQ(readFile(first), firstBytes);
    EXPECT_TRUE(readFile(second).contains("b.mov"));
    // Readable by others as any file made here is, not private as a temporary file starts.
    QFile plain(dir.filePath("plain"));
    // A new file's permissions depend on the environment, so they are taken from a file made here
    // instead of being fixed in the test.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(QFileInfo(second).permissions(), QFileInfo(plain.fileName()).permissions());
    // Removed so that the count below sees only the two reports.
    ASSERT_TRUE(plain.remove());
    // Nothing half-written is left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A missing folder is an error and is not created: the returned path is empty and the reason
    // goes into the error text.
    EXPECT_TRUE(writeRenderReport(dir.filePath("missing"), {}, when, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace

TEST(RenderReport, RowsWithoutAFileToReadComeFromThePlanAndSaySo) {
    RenderPlan plan;
    // These paths are not created by the test, so the row has to rely on the plan.
    plan.inputs = QStringList{"/card/A001.MP4", "/card/A002.MP4"};
    plan.outputPath = "/out/A001.mov";
    plan.reel = "reel_name=A001";
    plan.audioCodec = "pcm_s24le";
    using S = OutputResult::Status;
    using R = ReportRow::Result;
    // The fields up to the reasons go in; end, length and the last result are what the row must
    // show.
    struct Case {
        const char* name;
        QString rate, start;
        std::optional<double> duration;
        S status;
        QStringList reasons;
        QString end, length;
        R result;
    };
    // End timecodes wrap at midnight while lengths do not: 23:59:59:00 plus two seconds ends at
    // 00:00:01:00 with a length of 00:00:02:00. A written output that carries a reason counts as
    // written with findings, and an unknown duration leaves end and length empty.
    const std::vector<Case> cases = {
        {"verified",
         "25",
         "01:00:00:00",
         10.0,
         S::Verified,
         {},
         "01:00:10:00",
         "00:00:10:00",
         R::Verified},
        // One minute at 29.97 drop frame skips the labels ;00 and ;01.
        {"drop frame",
         "29.97d",
         "00:00:00;00",
         1800 / 29.97,
         S::Verified,
         {},
         "00:01:00;02",
         "00:01:00;02",
         R::Verified},
        {"past midnight",
         "25",
         "23:59:59:00",
         2.0,
         S::WrittenWithFindings,
         {"1 frame short"},
         "00:00:01:00",
         "00:00:02:00",
         R::WrittenWithFindings},
        {"not checked",
         "25",
         "00:00:00:00",
         1.0,
         S::Written,
         {},
         "00:00:01:00",
         "00:00:01:00",
         R::Written},
        {"check not made",
         "25",
         "00:00:00:00",
         1.0,
         S::Written,
         {"FFprobe failed"},
         "00:00:01:00",
         "00:00:01:00",
         R::WrittenWithFindings},
        {"unknown duration",
         "25",
         "00:00:00:00",
         std::nullopt,
         S::Failed,
         {"no input"},
         "",
         "",
         R::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan.rate = c.rate;
        plan.timecode = c.start;
        plan.duration = c.duration;
        OutputResult result;
        result.status = c.status;
        result.reasons = c.reasons;
        const ReportRow row = reportRow(plan, result);
        EXPECT_EQ(row.sources, plan.inputs);
        EXPECT_EQ(row.output, plan.outputPath);
        // The plan holds the reel as reel_name=A001; the row keeps only the value.
        EXPECT_EQ(row.reel, "A001");
        EXPECT_EQ(row.rate, c.rate);
        EXPECT_EQ(row.start, c.start);
        EXPECT_EQ(row.end, c.end);
        EXPECT_EQ(row.duration, c.length);
        EXPECT_EQ(row.audio, "24-bit PCM");
        // The note about planned values does not change the result: a verified output stays
        // verified although its row then has a reason.
        EXPECT_EQ(row.result, c.result);
        // No file to read back: the row says its values are the plan's.
        QStringList reasons = c.reasons;
        if (result.written())
            reasons << "the report's timecode, rate, reel and sound are as planned: the written "
                       "file's header could not be read";
        // The result's own reasons come first and the note last. The count is asserted because the
        // loop indexes both lists.
        ASSERT_EQ(row.reasons.size(), reasons.size());
        // Only the beginning is compared, so a reason in the row may go on with further detail.
        for (int i = 0; i < reasons.size(); ++i)
            EXPECT_TRUE(row.reasons[i].startsWith(reasons[i])) << row.reasons[i].toStdString();
    }
    plan.audioCodec = "copy";
    EXPECT_EQ(reportRow(plan, OutputResult{}).audio, "copied");
    plan.silent = true; // nothing to copy or convert
    EXPECT_EQ(reportRow(plan, OutputResult{}).audio, "none");
    // Silence outranks the codec, whether the sound would have been copied or converted.
    plan.audioCodec = "pcm_s24le";
    EXPECT_EQ(reportRow(plan, OutputResult{}).audio, "none");
}
