#pragma once

#include "render/outputtask.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// What one render did, for the summary shown at its end.
struct RenderSummary {
    struct Item {
        QString clip;   // the clip's file name
        QString output; // the output path
        QStringList reasons;
    };

    int planned = 0;          // outputs the render set out to write
    int written = 0;          // outputs that now carry their final name
    int verified = 0;         // of those, checked against their sources and as asked
    QVector<Item> failed;     // no output
    QVector<Item> findings;   // written, and the check found a difference
    QVector<Item> unverified; // written, but the check could not be made
    double mediaSeconds = 0;  // media duration of the outputs written
    qint64 elapsedMs = 0;
    QString outputFolder;
    bool stopped = false;
    int left = 0;         // outputs still to render after a stop
    QString reportPath;   // the CSV report, when one was written
    QString manifestPath; // the checksum manifest, when one was written
    QString recordError;  // why the report or the checksums are missing
    // Outputs that were there already and match their recorded checksums: left as they were.
    QStringList skipped;
    // Clips the load had to leave out (names FFmpeg cannot be given), readable paths.
    QStringList skippedAtLoad;

    // Counts one finished output (not a stopped one).
    void record(const RenderPlan& plan, const OutputResult& result);
};

// The summary in words: what was written, then each output with findings and each failed
// one, by name with its reason. FFmpeg's own lines are in the render log.
QString summaryText(const RenderSummary& summary);

// The status line at the end of a render: "all done" when every output was written as
// asked, otherwise what happened.
QString doneText(const RenderSummary& summary);

// The window's status line once a render has ended: what happened and where the files are,
// so it reads right however long it stays. `failuresLeft`: failed clips stay in the list;
// `openKeys`: the keys that open the output folder ("" for none).
QString renderStatusLine(const RenderSummary& summary, bool failuresLeft, const QString& openKeys);

// "1 min 23 s", "2.5 s", "1 h 2 min".
QString durationText(double seconds);
