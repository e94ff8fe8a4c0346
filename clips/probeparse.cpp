#include "clips/probeparse.h"

#include "timecode/timecode.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QStringList wordsOf(const QString& line) {
    static const QRegularExpression space("\\s+");
    return line.split(space, Qt::SkipEmptyParts);
}

// "Input #3, mov,mp4,…, from '…':" opens the dump of input 3.
bool isInputHeader(const QString& line, int index) {
    return line.startsWith(QStringLiteral("Input #%1,").arg(index));
}

bool isIndented(const QString& line) {
    return !line.isEmpty() && (line.front() == ' ' || line.front() == '\t');
}

} // namespace

std::optional<double> probeDuration(const QString& text) {
    try {
        const double read = Timecode("25", text).secs();
        // Passed through seconds once more so durations fall on whole frames at 25.
        return Timecode::fromSeconds("25", read).secs();
    } catch (const TimecodeError&) {
        return std::nullopt;
    }
}

std::optional<SourceStream> parseStreamLine(const QString& line) {
    // "Stream #0:3[0x4](eng): Data: bin_data (gpmd / 0x646D7067), 43 kb/s (default)"; the
    // stream id and language between the index and the kind are optional.
    static const QRegularExpression head("^Stream #\\d+:(\\d+)[^:]*: "
                                         "(Video|Audio|Data|Subtitle|Attachment|Unknown): *"
                                         "([^\\s,]*)(.*)$");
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
    stream.attachedPic = rest.contains(QLatin1String("(attached pic)")) ||
                         rest.contains(QLatin1String("(timed thumbnails)"));
    return stream;
}

ProbeFacts parseProbe(const QString& text) {
    ProbeFacts facts;
    const QStringList lines = text.split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const QStringList words = wordsOf(line);
        if (words.isEmpty())
            continue;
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
            if (words.size() > 1)
                facts.dur = probeDuration(words[1].section(',', 0, 0));
            else
                facts.dur.reset();
        } else if (line.startsWith(QLatin1String("Stream #")) && line.contains("Video") &&
                   line.contains("fps") && line.contains("tbn")) {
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
        } else if (words.front() == QLatin1String("timecode") && words.size() >= 3) {
            facts.tc = words[2];
        }
    }
    return facts;
}

ProbeSplit splitProbeRun(const QString& text, const QStringList& paths) {
    // Longest first, so a path that holds another path is blanked whole.
    QStringList byLength = paths;
    std::sort(byLength.begin(), byLength.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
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
    const QStringList lines = clean.split('\n');
    for (const QString& line : lines) {
        const int next = static_cast<int>(split.sections.size()) + (inDump ? 1 : 0);
        if (next < paths.size() && isInputHeader(line, next)) {
            if (inDump)
                split.sections.push_back(current.join('\n'));
            current = pending;
            pending.clear();
            current << line;
            inDump = true;
        } else if (inDump && isIndented(line)) {
            current << line;
        } else {
            if (inDump) {
                split.sections.push_back(current.join('\n'));
                current.clear();
                inDump = false;
            }
            pending << line;
        }
    }
    if (inDump)
        split.sections.push_back(current.join('\n'));
    if (static_cast<int>(split.sections.size()) < paths.size()) {
        split.stopped = true;
        split.failedText = pending.join('\n').trimmed();
    }
    return split;
}
