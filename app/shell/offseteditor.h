#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>

#include <optional>

// The offset field works as a time-code field of an editing system: the arrow keys walk its
// digit groups and step the group left of the cursor, and typed digits replace the digit
// right of the cursor (overwrite), the cursor moving on over the separators. Kept free of
// widgets so each key can be checked directly.
struct OffsetEdit {
    QString text;
    int cursor = 0;
};

// The step an Up or Down key applies with the cursor at `cursor` (the digit left of it).
QString offsetStepText(int cursor);

// True for the keys the field acts on: "Left", "Right", "Up", "Down", "Home", "End",
// "Backspace" (moves back like "Left", so a wrong digit can be typed over) and the digits.
bool isOffsetKey(const QString& keyName);

// The field after `keyName` (a key-sequence text) was pressed with the cursor at `cursor`;
// nothing for keys isOffsetKey refuses. Throws TimecodeError when `text` or `rate` cannot
// be read, or when a typed digit would make a time that does not exist (minute 61, frame 25
// at 25 fps).
std::optional<OffsetEdit> editOffset(const QString& text, const QString& rate, int cursor,
                                     const QString& keyName);

// True for a whole offset text HH:MM:SS:FF (";" allowed before the frames), the only form
// the field accepts when text arrives other than by the arrow keys.
bool isOffsetText(const QString& text);

// The local paths of a drop, in the order of the drag ("" for a URL that is not a local
// file); nothing when the drop carries no URLs.
std::optional<QStringList> droppedPaths(const QMimeData& mime);
