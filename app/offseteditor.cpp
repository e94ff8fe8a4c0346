#include "app/offseteditor.h"

#include "timecode/timecode.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
constexpr int kLastPos = 11; // after the last digit of HH:MM:SS:FF

// Separators sit at 2, 5 and 8, so the cursor positions 3, 6 and 9 fall just after one.
bool afterSeparator(int pos) {
    return pos % 3 == 0 && pos > 1 && pos < kLastPos;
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

std::optional<OffsetEdit> editOffset(const QString& text, const QString& rate, int cursor,
                                     const QString& keyName) {
    if (keyName != "Left" && keyName != "Right" && keyName != "Up" && keyName != "Down")
        return std::nullopt;

    const Timecode tc(rate, text);
    int pos = cursor;
    if (keyName == "Left") {
        if (pos > 1)
            --pos;
        if (afterSeparator(pos))
            --pos;
    } else if (keyName == "Right") {
        if (pos < kLastPos)
            ++pos;
        if (afterSeparator(pos))
            ++pos;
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
