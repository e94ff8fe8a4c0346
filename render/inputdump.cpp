/*
 * Turns the text FFmpeg logs about its first input into a MediaFacts, without starting another
 * process. firstInputFacts takes the first section that splitProbeRun yields and walks it line by
 * line: the duration line fills the file's times, and each stream line goes through
 * parseStreamLine. Video lines are then matched again by readPicture for size, rate and field
 * order. No state is kept between calls except the compiled patterns.
 */
#include "render/inputdump.h"

#include "clips/probeparse.h"

#include <QRegularExpression>

namespace {

// These words are compared as text further on: "video" decides whether readPicture runs and
// whether firstInputFacts has a result at all.
QString typeName(SourceStream::Kind kind) {
    switch (kind) {
    case SourceStream::Kind::Video:
        return "video";
    case SourceStream::Kind::Audio:
        return "audio";
    case SourceStream::Kind::Data:
        return "data";
    case SourceStream::Kind::Subtitle:
        return "subtitle";
    case SourceStream::Kind::Attachment:
        return "attachment";
    case SourceStream::Kind::Unknown:
        break;
    }
    return "unknown";
}

// "640x360" after a comma: the displayed size. A codec tag ("avc1 / 0x31637661") follows a
// slash, not a comma, and is never taken for one.
void readPicture(const QString& line, StreamFacts& s) {
    static const QRegularExpression size(", (\\d{1,5})x(\\d{1,5})(?=[ ,]|$)");
    static const QRegularExpression rate(", (\\d+(?:\\.\\d+)?)(k?) fps(?=,|$)");
    if (const QRegularExpressionMatch m = size.match(line); m.hasMatch()) {
        s.width = m.captured(1).toInt();
        s.height = m.captured(2).toInt();
    }
    // A "k" multiplies by a thousand, so ", 1.2k fps" gives 1200. Without a match the rate keeps
    // its default.
    if (const QRegularExpressionMatch m = rate.match(line); m.hasMatch())
        s.frameRate = m.captured(1).toDouble() * (m.captured(2).isEmpty() ? 1 : 1000);
    // The field order closes the pixel format's parentheses: "yuv420p(tv, bt709, top first)".
    static const QRegularExpression order("[(,] ?(progressive|top first|bottom first|top coded "
                                          "first|bottom coded first)(?: \\(swapped\\))?[),]");
    if (const QRegularExpressionMatch m = order.match(line); m.hasMatch()) {
        const QString text = m.captured(1);
        // The pattern admits just five wordings, so the last branch can only be "bottom coded
        // first". A trailing "(swapped)" is matched but not captured.
        s.fieldOrder = text == "progressive"       ? "progressive"
                       : text == "top first"       ? "tt"
                       : text == "bottom first"    ? "bb"
                       : text == "top coded first" ? "tb"
                                                   : "bt";
    }
}

} // namespace

std::optional<MediaFacts> firstInputFacts(const QString& log, const QString& inputPath) {
    if (inputPath.isEmpty())
        return std::nullopt;
    const ProbeSplit split = splitProbeRun(log, {inputPath});
    if (split.sections.empty())
        return std::nullopt;
    // Only the lines FFmpeg indents by two: metadata sits deeper, and a value running over
    // several lines is continued deeper still.
    static const QRegularExpression duration(
        "^  Duration: (\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)(?:, start: (-?\\d+(?:\\.\\d+)?))?");
    MediaFacts facts;
    for (const QString& line : split.sections.front().split('\n')) {
        // "Duration: N/A" does not match, which leaves formatDuration unset and the final result
        // empty.
        if (const QRegularExpressionMatch m = duration.match(line); m.hasMatch()) {
            // "00:01:02.50" becomes (0 * 60 + 1) * 60 + 2.5 = 62.5 seconds.
            facts.formatDuration = (m.captured(1).toDouble() * 60 + m.captured(2).toDouble()) * 60 +
                                   m.captured(3).toDouble();
            // A start that was not printed stays unset, which callers can tell from a start of 0.
            if (!m.captured(4).isEmpty())
                facts.formatStart = m.captured(4).toDouble();
            continue;
        }
        if (!line.startsWith("  Stream #0:"))
            continue;
        const std::optional<SourceStream> stream = parseStreamLine(line);
        // An unreadable stream line is passed over; the others keep their own index, since it
        // comes from the line and not from a count.
        if (!stream)
            continue;
        StreamFacts s;
        s.index = stream->index;
        s.type = typeName(stream->kind);
        s.codec = stream->codec;
        s.tag = stream->tag;
        s.attachedPicture = stream->attachedPic;
        if (s.type == "video")
            readPicture(line, s);
        facts.streams.push_back(s);
    }
    if (!facts.formatDuration || !facts.first("video"))
        return std::nullopt;
    return facts;
}
