/*
 * Turns FFmpeg's text dump of its inputs into facts about each clip: duration, frame rates,
 * streams, timecode and camera tags. JSON from FFprobe is first written out by probeTextFromJson
 * in the layout of that dump, so both sources go through the same readers, parseProbe and
 * cameraIdentityOf. A dump of several inputs passes first through splitProbeRun, which cuts it
 * into one section per path and judges whether its lines can be believed. The functions share no
 * changing state, but they do share a layout: two spaces before a file's lines, four before its
 * tags, six before a stream's tags.
 */
#include "clips/probeparse.h"

#include "clips/outputmark.h"
#include "timecode/timecode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Runs of white space count as one break, and a blank line gives an empty list, so callers test
// for that before taking the first word.
QStringList wordsOf(const QString& line) {
    static const QRegularExpression space("\\s+");
    return line.split(space, Qt::SkipEmptyParts);
}

// "Input #3, mov,mp4,…, from '…':" opens the dump of input 3.
bool isInputHeader(const QString& line, int index) {
    // The comma closes the number, so that input 1 does not match "Input #12,".
    return line.startsWith(QStringLiteral("Input #%1,").arg(index));
}

// An empty line counts as not indented, so it ends a dump in splitProbeRun.
bool isIndented(const QString& line) {
    return !line.isEmpty() && (line.front() == ' ' || line.front() == '\t');
}

// FFmpeg writes one header per input it opened, one duration line per input and each
// stream of an input once, under that input's number. Real lines cannot be taken away, so
// any line posing as one of these shows up as one too many.
bool accountsForEveryLine(const QStringList& lines, const std::vector<QString>& sections,
                          bool moreInputsFollow) {
    // Doubles as the number the next header must carry: the first must say 0, the second 1, so a
    // repeated, skipped or misplaced header fails at once.
    int headers = 0;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Input #"))) {
            if (!line.startsWith(QStringLiteral("Input #%1,").arg(headers)))
                return false;
            ++headers;
        }
    // Fewer headers than sections always fails. More are accepted only when the caller says the
    // run had further inputs than the paths it asked about.
    if (headers < static_cast<int>(sections.size()) ||
        (!moreInputsFollow && headers != static_cast<int>(sections.size())))
        return false;
    static const QRegularExpression stream("^Stream #(\\d+):(\\d+)");
    for (std::size_t input = 0; input < sections.size(); ++input) {
        // Both the count and the set of stream numbers start afresh for each input, since every
        // input has its own duration line and numbers its streams from its own list.
        int durations = 0;
        QSet<int> streams;
        for (const QString& raw : sections[input].split('\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1String("Duration:")) && ++durations > 1)
                return false;
            if (!line.startsWith(QLatin1String("Stream #")))
                continue;
            const QRegularExpressionMatch m = stream.match(line);
            // The number before the colon must be the section's own position: "Stream #1:0" inside
            // section 0 belongs to another input.
            if (!m.hasMatch() || m.captured(1).toULongLong() != input)
                return false;
            const int index = m.captured(2).toInt();
            if (streams.contains(index))
                return false;
            streams.insert(index);
        }
    }
    return true;
}

// FFmpeg's way of writing a frame rate ("25", "29.97", "1k").
QString fpsWord(double fps) {
    // The rate in whole hundredths decides how many decimals are shown: 23.976 gives 2398, not a
    // multiple of 100, so "23.98"; 25 gives 2500, so "25".
    const auto hundredths = static_cast<qint64>(std::llround(fps * 100));
    // Rates under 0.005 would print as "0.00", so they get four decimals.
    if (hundredths == 0)
        return QString::number(fps, 'f', 4);
    if (hundredths % 100)
        return QString::number(fps, 'f', 2);
    // Only whole thousands take the "k": 90000 becomes "90k", while 12800 stays "12800".
    if (hundredths % (100 * 1000))
        return QString::number(fps, 'f', 0);
    return QString::number(fps / 1000, 'f', 0) + 'k';
}

// A fraction such as "30000/1001" as a number, here about 29.97. Text without exactly one slash,
// or with a zero denominator ("0/0"), gives 0, which the caller takes as no rate.
double ratio(const QString& text) {
    const QStringList parts = text.split('/');
    if (parts.size() != 2 || parts[1].toDouble() == 0)
        return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

// Replaces control characters, line breaks among them, so that a key cannot start a line of its
// own in text that is later read line by line.
QString oneLineKey(QString key) {
    for (QChar& c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = '?';
    return key;
}

// Does for values what oneLineKey does for keys, but with spaces in place of question marks, and
// tabs are kept.
QString oneLineValue(QString value) {
    for (QChar& c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = (c == '\t' ? '\t' : ' ');
    return value;
}

// Tags go two spaces deeper than their "Metadata:" line. Called with two spaces for the file and
// four for a stream, it puts file tags at four and stream tags at six, which is how the readers
// tell them apart.
void writeTags(QStringList& out, const QJsonObject& tags, const QString& indent) {
    if (tags.isEmpty())
        return;
    // The heading is needed as well as the tags: cameraIdentityOf collects nothing until it has
    // seen it.
    out << indent + "Metadata:";
    for (auto it = tags.begin(); it != tags.end(); ++it)
        out << QString("%1  %2: %3")
                   .arg(indent, oneLineKey(it.key()).leftJustified(16),
                        oneLineValue(it.value().toVariant().toString()));
}

// "00:01:23.45" as seconds, to the hundredth FFmpeg prints.
std::optional<double> hundredths(const QString& text) {
    // Hours may have any number of digits, minutes and seconds exactly two; "N/A" does not match
    // and gives no value. "00:01:23.45" gives 60 + 23.45 = 83.45.
    static const QRegularExpression time(R"(^(\d+):(\d\d):(\d\d(?:\.\d+)?)$)");
    const QRegularExpressionMatch m = time.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong() * 3600.0 + m.captured(2).toInt() * 60.0 +
           m.captured(3).toDouble();
}

} // namespace

// Reads the first input's file tags only, stopping at the first line that shows the block is over.
// Fields whose tags are absent stay empty.
CameraIdentity cameraIdentityOf(const QString& probeText) {
    // The file's tags are the block of four-space lines under the two-space "Metadata:"
    // that follows the input's header; a stream's sit deeper, under its own line.
    static const std::pair<const char*, QString CameraIdentity::*> keys[] = {
        {"make", &CameraIdentity::make},
        {"com.apple.quicktime.make", &CameraIdentity::make},
        {"com.android.manufacturer", &CameraIdentity::make},
        {"model", &CameraIdentity::model},
        {"com.apple.quicktime.model", &CameraIdentity::model},
        {"com.android.model", &CameraIdentity::model},
        {"serial", &CameraIdentity::serial},
        {"serial_number", &CameraIdentity::serial},
        {"serialnumber", &CameraIdentity::serial},
        {"camera_serial_number", &CameraIdentity::serial},
        {"firmware", &CameraIdentity::firmware},
        {"com.apple.quicktime.software", &CameraIdentity::firmware},
    };
    CameraIdentity camera;
    bool inHeader = false;
    bool inTags = false;
    for (QString line : probeText.split('\n')) {
        // The "Metadata:" test below compares whole lines, so a carriage return left at the end
        // would make it fail.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(QLatin1String("Input #"))) {
            inHeader = true;
            inTags = false;
            continue;
        }
        if (!inHeader)
            continue;
        if (line.startsWith(QLatin1String("  Duration:")) ||
            line.startsWith(QLatin1String("  Stream #")))
            break; // past the file's own tags
        if (line == QLatin1String("  Metadata:")) {
            inTags = true;
            continue;
        }
        if (!inTags)
            continue;
        if (!line.startsWith(QLatin1String("    ")) || line.at(4).isSpace())
            break; // the block has ended
        // Only the first colon divides key from value, so a value may hold colons itself.
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QString key = line.mid(4, colon - 4).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        // Several names feed one field, and the first non-empty value in the order of the dump
        // wins, not the order of the table. An empty value leaves the field open for a later tag.
        for (const auto& [name, field] : keys)
            if (key == QLatin1String(name) && (camera.*field).isEmpty())
                camera.*field = value;
    }
    return camera;
}

// Gives the dump text for input 0, or nothing when the JSON has no "format" object; `error` may be
// null.
std::optional<QString> probeTextFromJson(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject() || !doc.object().value("format").isObject()) {
        // Valid JSON can still lack a "format" object, and then there is no parser message to pass
        // on.
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : "FFprobe described no file";
        return std::nullopt;
    }
    const QJsonObject format = doc.object().value("format").toObject();
    QStringList out;
    out << QString("Input #0, %1, from '':")
               .arg(oneLineKey(format.value("format_name").toString()));
    writeTags(out, format.value("tags").toObject(), "  ");
    QString duration = "N/A";
    // Going through a variant accepts the duration as a JSON string or a number. For 12.345678 the
    // sum is 12350678 microseconds, printed as "00:00:12.35".
    if (format.contains("duration")) {
        // FFmpeg's dump rounds to the hundredth after adding 5000 microseconds.
        const qint64 us =
            std::llround(format.value("duration").toVariant().toDouble() * 1e6) + 5000;
        const qint64 secs = us / 1000000;
        duration = QString("%1:%2:%3.%4")
                       .arg(secs / 3600, 2, 10, QChar('0'))
                       .arg(secs / 60 % 60, 2, 10, QChar('0'))
                       .arg(secs % 60, 2, 10, QChar('0'))
                       .arg(us % 1000000 / 10000, 2, 10, QChar('0'));
    }
    out << "  Duration: " + duration;
    for (const QJsonValue& value : doc.object().value("streams").toArray()) {
        const QJsonObject s = value.toObject();
        const QString type = s.value("codec_type").toString();
        static const std::pair<const char*, const char*> kinds[] = {{"video", "Video"},
                                                                    {"audio", "Audio"},
                                                                    {"data", "Data"},
                                                                    {"subtitle", "Subtitle"},
                                                                    {"attachment", "Attachment"}};
        // A type outside the table still gets a line under a kind that parseStreamLine accepts, so
        // the stream is not lost from the list.
        QString kind = "Unknown";
        for (const auto& [json, word] : kinds)
            if (type == QLatin1String(json))
                kind = word;
        QString line = QString("  Stream #0:%1: %2: %3")
                           .arg(s.value("index").toInt())
                           .arg(kind, oneLineKey(s.value("codec_name").toString("none")));
        // A zero codec tag means the stream has none, and the bracket is left out.
        const QString tag = s.value("codec_tag").toString();
        if (tag.startsWith(QLatin1String("0x")) && tag.mid(2).toUInt(nullptr, 16) != 0)
            line +=
                QString(" (%1 / %2)").arg(oneLineKey(s.value("codec_tag_string").toString()), tag);
        // parseProbe looks for the words "fps," and "tbr," with their commas and for "tbn", so
        // order and punctuation matter here: ", 25 fps, 25 tbr, 90k tbn".
        if (kind == "Video") {
            if (s.contains("width"))
                line +=
                    QString(", %1x%2").arg(s.value("width").toInt()).arg(s.value("height").toInt());
            const double avg = ratio(s.value("avg_frame_rate").toString());
            const double real = ratio(s.value("r_frame_rate").toString());
            const double base = ratio(s.value("time_base").toString());
            if (avg > 0)
                line += ", " + fpsWord(avg) + " fps";
            if (real > 0)
                line += ", " + fpsWord(real) + " tbr";
            // The time base is the length of a tick, and the dump shows ticks per second: 1/90000
            // is written "90k".
            if (base > 0)
                line += ", " + fpsWord(1 / base) + " tbn";
        }
        // parseStreamLine searches for these two phrases word for word.
        const QJsonObject disposition = s.value("disposition").toObject();
        if (disposition.value("attached_pic").toInt())
            line += " (attached pic)";
        if (disposition.value("timed_thumbnails").toInt())
            line += " (timed thumbnails)";
        out << line;
        writeTags(out, s.value("tags").toObject(), "    ");
    }
    return out.join('\n') + '\n';
}

// Text that Timecode rejects with a TimecodeError gives no duration rather than an exception for
// the caller.
std::optional<double> probeDuration(const QString& text) {
    try {
        const double read = Timecode("25", text).secs();
        // Passed through seconds once more so durations fall on whole frames at 25.
        return Timecode::fromSeconds("25", read).secs();
    } catch (const TimecodeError&) {
        return std::nullopt;
    }
}

// Reads one stream line, indented or not; gives nothing for any other line.
std::optional<SourceStream> parseStreamLine(const QString& line) {
    // "Stream #0:3[0x4](eng): Data: bin_data (gpmd / 0x646D7067), 43 kb/s (default)"; the
    // stream id and language between the index and the kind are optional.
    static const QRegularExpression head("^Stream #\\d+:(\\d+)[^:]*: "
                                         "(Video|Audio|Data|Subtitle|Attachment|Unknown): *"
                                         "([^\\s,]*)(.*)$");
    // The " / 0x" part tells the codec tag from other brackets: in "(High) (avc1 / 0x31637661)" it
    // skips the profile and finds "avc1".
    static const QRegularExpression tag("\\(([^()]*) / 0x[0-9A-Fa-f]+\\)");
    const QRegularExpressionMatch m = head.match(line.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    static const std::pair<const char*, SourceStream::Kind> kinds[] = {
        {"Video", SourceStream::Kind::Video},
        {"Audio", SourceStream::Kind::Audio},
        {"Data", SourceStream::Kind::Data},
        {"Subtitle", SourceStream::Kind::Subtitle},
        {"Attachment", SourceStream::Kind::Attachment},
        {"Unknown", SourceStream::Kind::Unknown},
    };
    SourceStream stream;
    stream.index = m.captured(1).toInt();
    for (const auto& [word, kind] : kinds)
        if (m.captured(2) == QLatin1String(word))
            stream.kind = kind;
    stream.codec = m.captured(3);
    const QString rest = m.captured(4);
    const QRegularExpressionMatch t = tag.match(rest);
    if (t.hasMatch())
        stream.tag = t.captured(1).trimmed();
    // Timed thumbnails are flagged together with cover pictures.
    stream.attachedPic = rest.contains(QLatin1String("(attached pic)")) ||
                         rest.contains(QLatin1String("(timed thumbnails)"));
    return stream;
}

// Reads the dump of one input. Duration, rates and timecode are plain assignments, so when several
// lines match, the last one stands.
ProbeFacts parseProbe(const QString& text) {
    ProbeFacts facts;
    const QStringList lines = text.split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const QStringList words = wordsOf(line);
        if (words.isEmpty())
            continue;
        // The search stops at the first index not below the new one, which keeps the list ordered
        // by stream index. The line is not finished with here: a video line goes on to give its
        // rates below.
        if (const std::optional<SourceStream> stream = parseStreamLine(line)) {
            // A stream listed again (under a second program) replaces its first listing.
            auto at = std::find_if(facts.streams.begin(), facts.streams.end(),
                                   [&](const SourceStream& s) { return s.index >= stream->index; });
            if (at != facts.streams.end() && at->index == stream->index)
                *at = *stream;
            else
                facts.streams.insert(at, *stream);
        }
        if (words.front() == QLatin1String("Duration:")) {
            if (words.size() > 1) {
                // The dump may follow the time with a comma ("00:00:12.35, start: …"), which is
                // cut off; text from probeTextFromJson has none. `dur` falls on whole frames at
                // 25, while `containerSeconds` keeps the printed hundredths.
                facts.dur = probeDuration(words[1].section(',', 0, 0));
                facts.containerSeconds = hundredths(words[1].section(',', 0, 0));
            } else {
                facts.dur.reset();
                facts.containerSeconds.reset();
            }
        } else if (line.startsWith(QLatin1String("Stream #")) && line.contains("Video") &&
                   line.contains("fps") && line.contains("tbn")) {
            // The number stands just before its unit: "25 fps, 50 tbr, 90k tbn" gives rate "25"
            // and base rate "50". The last word serves only when no "fps," is found.
            QString rate = words.back();
            for (int i = 0; i < words.size(); ++i) {
                if (words[i] == QLatin1String("fps,")) {
                    rate = i > 0 ? words[i - 1] : QString();
                    break;
                }
            }
            facts.rate = rate;
            const int tbr = words.indexOf(QStringLiteral("tbr,"));
            facts.baseRate = tbr > 0 ? words[tbr - 1] : QStringLiteral("unknown");
        } else if (raw.startsWith(QLatin1String("    ")) &&
                   !raw.startsWith(QLatin1String("     ")) &&
                   raw.section(QLatin1Char(':'), 0, 0).trimmed() == QLatin1String(kOutputMarkKey) &&
                   raw.section(QLatin1String(": "), 1).trimmed() == QLatin1String(kOutputMark)) {
            // The file's own tag, four spaces in; a stream's tags sit deeper.
            facts.ourOutput = true;
        } else if (words.front() == QLatin1String("timecode") && words.size() >= 3) {
            // The key is padded, so the colon is a word by itself and the value is the third.
            facts.tc = words[2];
        }
    }
    return facts;
}

// Section i belongs to path i. When there are fewer sections than paths, `stopped` is set and the
// messages left over become the failure text of the first path without a section. `trusted` is
// only ever cleared here, never set.
ProbeSplit splitProbeRun(const QString& text, const QStringList& paths, bool moreInputsFollow) {
    // Longest first, so a path that holds another path is blanked whole.
    QStringList byLength = paths;
    std::sort(byLength.begin(), byLength.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // Paths are blanked before the text is split into lines, because a file name may itself
    // contain a line break or words that look like a header.
    QString clean = text;
    clean.replace("\r\n", "\n");
    for (const QString& p : byLength)
        if (!p.isEmpty())
            clean.replace(p, QString());

    // A section is the input's header and its indented dump, plus the unindented lines that
    // came before the header (what FFmpeg said while opening that input).
    ProbeSplit split;
    QStringList pending;
    QStringList current;
    bool inDump = false;
    bool afterMargin = false; // the line before was at the margin
    const QStringList lines = clean.split('\n');
    for (const QString& line : lines) {
        // The number the next header must have. While a dump is open its section is not stored
        // yet, so it counts as one more: with one section stored and input 1 open, input 2 is
        // next. A header with another number is treated as an ordinary line.
        const int next = static_cast<int>(split.sections.size()) + (inDump ? 1 : 0);
        if (next < paths.size() && isInputHeader(line, next)) {
            if (inDump)
                split.sections.push_back(current.join('\n'));
            // The messages gathered since the last dump open this section; they are cleared so
            // that they do not also count towards the next input.
            current = pending;
            pending.clear();
            current << line;
            inDump = true;
        } else if (inDump && isIndented(line)) {
            current << line;
        } else {
            // A line at the margin ends the open dump and is itself kept for whichever input comes
            // next.
            if (inDump) {
                split.sections.push_back(current.join('\n'));
                current.clear();
                inDump = false;
            } else if (afterMargin && line.startsWith(QLatin1String("    "))) {
                // A tag's line straight after a line at the margin: the tag's key holds a
                // line break, and the text cannot be read line by line. (FFmpeg's own blocks
                // after a header, "Stream mapping:" or "Output #0", start two spaces in.)
                split.trusted = false;
            }
            // Not updated inside a dump, which does no harm: the line that closes a dump takes the
            // first branch above and then sets this before it is read again.
            afterMargin = !isIndented(line) && !line.isEmpty();
            pending << line;
        }
    }
    // The text may end inside a dump, with no line at the margin to close it.
    if (inDump)
        split.sections.push_back(current.join('\n'));
    if (static_cast<int>(split.sections.size()) < paths.size()) {
        split.stopped = true;
        split.failedText = pending.join('\n').trimmed();
        // FFmpeg names the input it could not open; a forged header of that input inside the
        // one before would shift the failure onto the next path, which is named nowhere.
        const QString failedPath = paths.at(static_cast<int>(split.sections.size()));
        // Searches the original text, since the paths have been blanked out of `clean`.
        if (!failedPath.isEmpty() && !text.contains(failedPath))
            split.trusted = false;
    }
    // Nor can an input FFmpeg says it could not open have been opened.
    const QString raw = "\n" + QString(text).replace("\r\n", "\n");
    // The line break put in front of `raw` lets a message on the very first line match too. A
    // section for a path that is also reported as failed is a contradiction.
    for (std::size_t i = 0; i < split.sections.size(); ++i) {
        const QString& path = paths.at(static_cast<int>(i));
        if (!path.isEmpty() && (raw.contains("\n" + path + ": ") ||
                                raw.contains("Error opening input file " + path + ".")))
            split.trusted = false;
    }
    // Checks the blanked lines, so that words inside a path are not counted as headers or streams.
    split.trusted = split.trusted && accountsForEveryLine(lines, split.sections, moreInputsFollow);
    return split;
}
