#pragma once

#include "clips/clipclass.h"
#include "plan/cardplan.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// What an output was made from and with: the clips, the start timecode, the reel and the
// sound. An output already on disk is kept in place of a new one only when these are the
// plan's.
struct OutputFacts {
    struct Source {
        QString path;
        qint64 size = -1;
        QDateTime modified; // UTC, to the second
    };
    std::vector<Source> sources; // in playing order
    QString start;               // timecode as written, counted in `rate`
    QString rate;
    QString reel;
    QString audio; // "pcm_s24le" or "copy"
};

// The facts of `output` as planned from `clips`, the sources as they are on the disk now.
OutputFacts plannedFacts(const Cliplist& clips, const OutputPlan& output);

// How `recorded` differs from `planned`, one phrase each ("its start is 11:12:47:19, the plan's
// 12:12:47:19"); empty when it is the plan's output. Timecodes compare as frame counts; a
// source is the same when its name, size and time are (a card read at another mount point,
// or a copy that kept its times, is the same card).
QStringList factsDiffer(const OutputFacts& recorded, const OutputFacts& planned);

// The output folder's record of outputs, kept beside its checksum history in the "ascmhl"
// folder (whose readers take only the manifests in it): one line of JSON per event, appended
// and synced as it happens, so a run stopped in any way leaves what it finished recorded.
inline constexpr const char* kOutputRecordFile = "reelvane_outputs.jsonl";

struct OutputRecord {
    QString path; // relative to the output folder, "/" between parts
    qint64 size = -1;
    QString xxh64;
    QDateTime modified;
    OutputFacts facts;
    QString run;     // which run wrote it
    QDateTime at;    // when it was recorded
};

// A run about to put a file in place under a name: recorded before the file takes the name,
// so a run beside it sees that the file is another live run's.
struct OutputClaim {
    QString path;
    QString run;
    qint64 pid = 0;
    QString host;
    QDateTime at;
};

struct OutputRecords {
    std::map<QString, OutputRecord> outputs; // the latest record for each path
    std::map<QString, OutputClaim> claims;   // the latest claim for each path
    QString error;                           // the file exists and cannot be read
};

QString outputRecordPath(const QString& outputFolder);

// Reads the record; a line cut short by a stop is skipped. No file reads as empty.
OutputRecords readOutputRecords(const QString& outputFolder);

// Appends one event; the reason when it could not be (the earlier lines stay as they were).
// An output's record is synced to the disk before this returns. A claim is not: it tells runs
// at work now, which read the same cache, and one lost with the power leaves the file it
// claimed unrecorded, which no run takes for its own.
QString appendOutputRecord(const QString& outputFolder, const OutputRecord& record);
QString appendOutputClaim(const QString& outputFolder, const OutputClaim& claim);

// Writes `records` as the whole record of a folder (through a temporary file renamed in);
// the reason when it could not be.
QString writeOutputRecords(const QString& outputFolder, const std::vector<OutputRecord>& records);

// Whether the run that made `claim` still runs: false when it ran on this machine and its
// process is gone or is this one (an earlier render of this process), or when it is older
// than a day.
bool claimIsLive(const OutputClaim& claim, const QDateTime& now = QDateTime::currentDateTimeUtc());

// A new run's name: unique enough that two runs at once never share it.
QString newRunId();
