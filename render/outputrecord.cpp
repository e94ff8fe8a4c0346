/*
 * Keeps an output folder's record as lines of JSON and tells whether a recorded output is still
 * the one planned. Outputs and claims are both added through appendLine, and readOutputRecords
 * replays the lines from the top, so the last line for a path wins. plannedFacts describes what a
 * plan would make, and factsDiffer compares that with the facts read back. Nothing here takes a
 * lock: a caller that reads and then appends must hold it across both, as nameOutput does.
 */
#include "render/outputrecord.h"

#include "render/filesync.h"
#include "render/mhlhistory.h"
#include "settings/jsonfile.h"
#include "timecode/timecode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

using json = nlohmann::ordered_json;

namespace {
// The format has no milliseconds: 10:00:05.730 is written as 10:00:05. An invalid time becomes "",
// which timeOf reads back as invalid.
QString timeText(const QDateTime& when) {
    return when.isValid() ? when.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime timeOf(const json& value) {
    if (!value.is_string())
        return {};
    QDateTime when =
        QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate);
    return when.isValid() ? when.toUTC() : QDateTime();
}

// A missing key and a value of another type both give "". Asking the JSON library for a string
// where there is none would throw, and one odd line would then stop the whole read.
QString textOf(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

// The fallback of -1 is the same "unknown" that the size fields start with. A fraction or a number
// in quotes takes it too.
qint64 numberOf(const json& object, const char* key, qint64 fallback = -1) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// The frame count of `start` at `rate`; none when either cannot be read as one.
std::optional<qint64> framesOf(const QString& rate, const QString& start) {
    if (rate.isEmpty() || start.isEmpty())
        return std::nullopt;
    // Text of another shape never reaches Timecode: "01:02:03:04" and "1:02:03;04" pass,
    // "01:02:03" does not. Up to three digits are taken for the frames.
    static const QRegularExpression shape(R"(^\d{1,2}[:;.]\d{2}[:;.]\d{2}[:;.]\d{1,3}$)");
    if (!shape.match(start).hasMatch())
        return std::nullopt;
    return Timecode(rate, start).frames;
}

json sourceJson(const OutputFacts::Source& source) {
    return json{{"path", utf8(source.path)},
                {"size", source.size},
                {"modified", utf8(timeText(source.modified))}};
}

json factsJson(const OutputFacts& facts) {
    json sources = json::array();
    for (const OutputFacts::Source& source : facts.sources)
        sources.push_back(sourceJson(source));
    return json{{"sources", sources},
                {"start", utf8(facts.start)},
                {"rate", utf8(facts.rate)},
                {"reel", utf8(facts.reel)},
                {"audio", utf8(facts.audio)}};
}

OutputFacts factsOf(const json& object) {
    OutputFacts facts;
    // A missing or malformed list leaves the sources empty, and entries that are not objects are
    // passed over; factsDiffer then reports different sources instead of the read failing.
    const auto sources = object.find("sources");
    if (sources != object.end() && sources->is_array())
        for (const json& source : *sources)
            if (source.is_object())
                facts.sources.push_back({textOf(source, "path"), numberOf(source, "size"),
                                         timeOf(source.value("modified", json()))});
    facts.start = textOf(object, "start");
    facts.rate = textOf(object, "rate");
    facts.reel = textOf(object, "reel");
    facts.audio = textOf(object, "audio");
    return facts;
}

json recordJson(const OutputRecord& record) {
    json line{{"event", "output"},
              {"path", utf8(record.path)},
              {"size", record.size},
              {"xxh64", utf8(record.xxh64)},
              {"modified", utf8(timeText(record.modified))},
              {"run", utf8(record.run)},
              {"at", utf8(timeText(record.at))}};
    line["facts"] = factsJson(record.facts);
    return line;
}

// Appends `line` and a line break; a line left without its break by an earlier stop is ended
// first, so the new one reads whole. A durable line is on the disk when this returns; any
// other only where it made the file, so the file's name is always on the disk.
QString appendLine(const QString& outputFolder, const json& line, bool durable) {
    const QDir folder(outputFolder);
    if (!folder.mkpath(kMhlFolder))
        return QString("cannot make %1")
            .arg(QDir::toNativeSeparators(folder.filePath(kMhlFolder)));
    const QString path = outputRecordPath(outputFolder);
    // Asked before the file is opened, because opening creates it and the answer would always be
    // no.
    const bool made = !QFileInfo::exists(path);
    QFile file(path);
    // Readable as well, for the look at the last byte below. Unbuffered, so a failed write shows
    // in the result of write and not only at close.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return QString("%1 cannot be written (%2)")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    // Written without indentation and with line breaks inside strings escaped, so one event stays
    // on one line. Text outside ASCII is escaped as well.
    QByteArray bytes = QByteArray::fromStdString(line.dump(-1, ' ', true)) + '\n';
    // If the file ends in the fragment {"event":"ou, the new bytes start with a line break. The
    // fragment becomes a line of its own, which readOutputRecords skips, and the new event stays
    // readable. An empty file has no last byte to look at.
    if (file.size() > 0) {
        char last = 0;
        if (file.seek(file.size() - 1) && file.getChar(&last) && last != '\n')
            bytes.prepend('\n');
    }
    // Appending moves to the end whatever was read.
    if (file.write(bytes) != bytes.size())
        return QString("%1 cannot be written (%2)")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    file.close();
    if (made)
        return syncFileToDisk(path); // with its folder, which holds the new name
    return durable ? syncFileContentsToDisk(path) : QString();
}
} // namespace

OutputFacts plannedFacts(const Cliplist& clips, const OutputPlan& output) {
    OutputFacts facts;
    for (const std::size_t part : output.parts) {
        const QString path = clips.at(part).fullpath;
        const QFileInfo info(path);
        OutputFacts::Source source{path};
        // A source that is gone keeps size -1 and an invalid time, so it differs from a record
        // made while it was there.
        if (info.exists()) {
            source.size = info.size();
            const QDateTime modified = info.lastModified().toUTC();
            // Cut to the whole second, as the record stores it: 12:00:01.730 loses 730 ms.
            // Otherwise an untouched source would differ from its own record on nearly every
            // comparison.
            source.modified = modified.addMSecs(-modified.time().msec());
        }
        facts.sources.push_back(source);
    }
    facts.start = output.start.text;
    facts.rate = output.rate;
    facts.reel = output.reel;
    facts.audio = output.audioCodec;
    return facts;
}

QStringList factsDiffer(const OutputFacts& recorded, const OutputFacts& planned) {
    QStringList differ;
    QStringList recordedNames, plannedNames;
    for (const OutputFacts::Source& source : recorded.sources)
        recordedNames << fileName(source.path);
    for (const OutputFacts::Source& source : planned.sources)
        plannedNames << fileName(source.path);
    // Compares the order too: "A + B" is not "B + A". Sizes and times are looked at only when the
    // names agree, since the positions would not correspond otherwise.
    if (recordedNames != plannedNames) {
        differ << QString("it was made from %1, the plan's is made from %2")
                      .arg(recordedNames.join(" + "), plannedNames.join(" + "));
    } else {
        // The equal name lists above guarantee equal lengths, so the same index is valid in both.
        for (std::size_t i = 0; i < planned.sources.size(); ++i) {
            const OutputFacts::Source& was = recorded.sources[i];
            const OutputFacts::Source& is = planned.sources[i];
            if (was.size != is.size || was.modified != is.modified)
                differ << QString("it was made from another %1 (%2 bytes of %3, this one %4 "
                                  "bytes of %5)")
                              .arg(fileName(is.path))
                              .arg(was.size)
                              .arg(timeText(was.modified))
                              .arg(is.size)
                              .arg(timeText(is.modified));
        }
    }
    const std::optional<qint64> wasStart = framesOf(recorded.rate, recorded.start);
    const std::optional<qint64> isStart = framesOf(planned.rate, planned.start);
    // Rates come first because frame counts mean nothing across rates: 01:00:00:00 is 90000 frames
    // at 25 fps and 86400 at 24. At equal rates, a start that cannot be read on either side counts
    // as a difference, even when both are empty, so an unknown start is never taken for a match.
    if (recorded.rate != planned.rate)
        differ << QString("its timecode counts at %1 fps, the plan's at %2 fps")
                      .arg(recorded.rate, planned.rate);
    else if (!wasStart || !isStart || *wasStart != *isStart)
        differ << QString("it starts at %1, the plan's output at %2")
                      .arg(recorded.start.isEmpty() ? QString("an unrecorded timecode")
                                                    : recorded.start,
                           planned.start);
    if (recorded.reel != planned.reel)
        differ << QString("its reel is \"%1\", the plan's \"%2\"").arg(recorded.reel, planned.reel);
    if (recorded.audio != planned.audio) {
        const auto said = [](const QString& audio) {
            return audio == "copy" ? QString("copied sound") : QString("24-bit PCM sound");
        };
        differ << QString("it has %1, the plan's %2").arg(said(recorded.audio), said(planned.audio));
    }
    return differ;
}

QString outputRecordPath(const QString& outputFolder) {
    return QDir(QDir(outputFolder).filePath(kMhlFolder)).filePath(kOutputRecordFile);
}

OutputRecords readOutputRecords(const QString& outputFolder) {
    OutputRecords records;
    const QString path = outputRecordPath(outputFolder);
    QFile file(path);
    // Having no file is normal for a folder without outputs yet, so error stays empty; it is set
    // only for a file that exists and cannot be opened.
    if (!file.exists())
        return records;
    if (!file.open(QIODevice::ReadOnly)) {
        records.error = QString("%1 cannot be read (%2)")
                            .arg(QDir::toNativeSeparators(path), file.errorString());
        return records;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // The last argument turns exceptions off: broken text gives a discarded value, which is
        // not an object and is skipped below.
        const json object = json::parse(line.constData(), line.constData() + line.size(),
                                        nullptr, false);
        if (!object.is_object())
            continue; // cut short by a stop, or not ours
        const QString event = textOf(object, "event");
        const QString relative = textOf(object, "path");
        // The path is the key of both maps, so a line without one cannot be filed.
        if (relative.isEmpty())
            continue;
        if (event == "output") {
            OutputRecord record;
            record.path = relative;
            record.size = numberOf(object, "size");
            record.xxh64 = textOf(object, "xxh64");
            record.modified = timeOf(object.value("modified", json()));
            record.run = textOf(object, "run");
            record.at = timeOf(object.value("at", json()));
            const auto facts = object.find("facts");
            if (facts != object.end() && facts->is_object())
                record.facts = factsOf(*facts);
            // Overwrites any earlier entry: of two output lines for "a.mov", the second stays.
            // Claims go to a map of their own, so a later claim does not hide the last finished
            // output.
            records.outputs[relative] = record;
        } else if (event == "claim") {
            // A missing process number becomes 0, which claimIsLive does not look up.
            records.claims[relative] = OutputClaim{relative, textOf(object, "run"),
                                                   numberOf(object, "pid", 0),
                                                   textOf(object, "host"),
                                                   timeOf(object.value("at", json()))};
        }
    }
    return records;
}

QString appendOutputRecord(const QString& outputFolder, const OutputRecord& record) {
    return appendLine(outputFolder, recordJson(record), true);
}

QString appendOutputClaim(const QString& outputFolder, const OutputClaim& claim) {
    // These keys must match the ones readOutputRecords asks for; a renamed key would silently read
    // back as empty.
    return appendLine(outputFolder, json{{"event", "claim"},
                                         {"path", utf8(claim.path)},
                                         {"run", utf8(claim.run)},
                                         {"pid", claim.pid},
                                         {"host", utf8(claim.host)},
                                         {"at", utf8(timeText(claim.at))}},
                      false);
}

// Replaces the whole file with output lines, so claims that stood in it are gone afterwards.
// Unlike appendLine it does not make the folder, which must exist.
QString writeOutputRecords(const QString& outputFolder, const std::vector<OutputRecord>& records) {
    QByteArray text;
    for (const OutputRecord& record : records)
        text += QByteArray::fromStdString(recordJson(record).dump(-1, ' ', true)) + '\n';
    const QString path = outputRecordPath(outputFolder);
    // The old record stays in place until commit. Each early return before that drops the
    // temporary file and leaves the earlier lines as they were.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(text) != text.size() || !file.flush())
        return QString("%1 cannot be written (%2)")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    if (!file.commit())
        return QString("%1 cannot be written (%2)")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    // Synced after the commit, since only then does the new content stand under the record's name.
    return syncFileToDisk(path);
}

bool claimIsLive(const OutputClaim& claim, const QDateTime& now) {
    // The age limit comes first and holds for every machine. It ends claims whose process cannot
    // be asked about and those whose process number has since gone to another program. Exactly
    // 86400 seconds still counts as live, and a claim without a valid time skips this test.
    if (claim.at.isValid() && claim.at.secsTo(now) > 24 * 60 * 60)
        return false;
    // Process numbers mean something only on the machine that gave them out, so the lookup is
    // limited to claims made here.
    if (claim.host == QSysInfo::machineHostName()) {
        // This process renders one list at a time, and asks before it starts: a claim of its
        // own is an earlier render's, one that was stopped.
        if (claim.pid == QCoreApplication::applicationPid())
            return false;
#ifdef Q_OS_UNIX
        // Signal 0 delivers nothing and only asks whether the process exists. Just ESRCH means it
        // is gone; a refusal for lack of permission means it runs under another user, so the claim
        // is live. Numbers of 0 and below would address process groups, so they are not asked
        // about.
        if (claim.pid > 0)
            return !(::kill(static_cast<pid_t>(claim.pid), 0) != 0 && errno == ESRCH);
#endif
    }
    // When the process cannot be looked up, as for another machine, the claim counts as live. The
    // cost of a wrong guess is a conversion kept under a conflict name, not a file overwritten.
    return true;
}

QString newRunId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
