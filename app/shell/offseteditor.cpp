#include "app/shell/offseteditor.h"

#include "timecode/timecode.h"

#include <QRegularExpression>
#include <QStringList>

#include <QUrl>
#include <algorithm>

namespace {
constexpr int kLastPos = 11; // after the last digit of HH:MM:SS:FF

// Separators sit at 2, 5 and 8, so the cursor positions 3, 6 and 9 fall just after one.
bool afterSeparator(int pos) {
    return pos % 3 == 0 && pos > 1 && pos < kLastPos;
}

bool isDigitKey(const QString& keyName) {
    return keyName.size() == 1 && keyName.at(0) >= QLatin1Char('0') &&
           keyName.at(0) <= QLatin1Char('9');
}

// Overwrites the digit right of the cursor; a separator there is stepped over first. The
// result must be a time of day at the rate, so an impossible digit changes nothing.
OffsetEdit typeDigit(const Timecode& tc, const QString& text, int pos, QChar digit) {
    if (pos % 3 == 2 && pos < kLastPos)
        ++pos;
    if (pos >= kLastPos)
        return {text, kLastPos};
    QString typed = isOffsetText(text) ? text : tc.toString();
    typed[pos] = digit;
    const Timecode::Fields f = Timecode::parse_timecode(typed);
    if (f.hours > 23 || f.minutes > 59 || f.seconds > 59 || f.frames >= tc._int_framerate)
        throw TimecodeError(QString("%1 is not a time of day at %2 fps").arg(typed, tc._framerate));
    // Drop frame has no frames 0 and 1 (0 to 3 at 59.94) at the start of a minute that is
    // not a tenth one: the label moves on to the first frame that exists, as a deck does.
    const int dropped = tc._int_framerate / 15;
    if (tc.drop_frame && f.seconds == 0 && f.minutes % 10 != 0 && f.frames < dropped)
        typed.replace(9, 2, QStringLiteral("%1").arg(dropped, 2, 10, QLatin1Char('0')));
    // Written back through Timecode so the frame separator suits the rate.
    return {Timecode(tc.exactFramerate, typed).toString(), pos + 1};
}
} // namespace

QString offsetStepText(int cursor) {
    switch (cursor) {
    case 11:
        return "00:00:00:01";
    case 10:
        return "00:00:00:10";
    case 8:
        return "00:00:01:00";
    case 7:
        return "00:00:10:00";
    case 5:
        return "00:01:00:00";
    case 4:
        return "00:10:00:00";
    case 2:
        return "01:00:00:00";
    case 1:
    case 0:
        return "10:00:00:00";
    default:
        return "00:00:00:00";
    }
}

bool isOffsetKey(const QString& keyName) {
    static const QStringList keys{"Left", "Right", "Up", "Down", "Home", "End", "Backspace"};
    return keys.contains(keyName) || isDigitKey(keyName);
}

std::optional<OffsetEdit> editOffset(const QString& text, const QString& rate, int cursor,
                                     const QString& keyName) {
    if (!isOffsetKey(keyName))
        return std::nullopt;

    const Timecode tc(rate, text);
    int pos = std::clamp(cursor, 0, kLastPos);
    if (isDigitKey(keyName))
        return typeDigit(tc, text, pos, keyName.at(0));
    if (keyName == "Left" || keyName == "Backspace") {
        if (pos > 1)
            --pos;
        if (afterSeparator(pos))
            --pos;
    } else if (keyName == "Right") {
        if (pos < kLastPos)
            ++pos;
        if (afterSeparator(pos))
            ++pos;
    } else if (keyName == "Home") {
        pos = 0;
    } else if (keyName == "End") {
        pos = kLastPos;
    }

    OffsetEdit edit{text, pos};
    const Timecode step(rate, offsetStepText(pos));
    if (keyName == "Up")
        edit.text = (tc + step).toString();
    else if (keyName == "Down")
        edit.text = (tc - step).toString();
    return edit;
}

bool isOffsetText(const QString& text) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]{2}:[0-9]{2}:[0-9]{2}[:;][0-9]{2}")));
    return pattern.match(text).hasMatch();
}

std::optional<QStringList> droppedPaths(const QMimeData& mime) {
    if (!mime.hasUrls())
        return std::nullopt;
    QStringList paths;
    for (const QUrl& url : mime.urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : QString());
    return paths;
}
