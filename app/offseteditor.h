#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>

#include <optional>

// The offset field is never typed into: the arrow keys walk its digit groups and step the
// group left of the cursor. Kept free of widgets so each key can be checked directly.
struct OffsetEdit {
    QString text;
    int cursor = 0;
};

// The step an Up or Down key applies with the cursor at `cursor` (the digit left of it).
QString offsetStepText(int cursor);

// The field after `keyName` (a key-sequence text) was pressed with the cursor at `cursor`;
// nothing for keys other than "Left", "Right", "Up" and "Down". Throws TimecodeError when
// `text` or `rate` cannot be read.
std::optional<OffsetEdit> editOffset(const QString& text, const QString& rate, int cursor,
                                     const QString& keyName);

// True for a whole offset text HH:MM:SS:FF (";" allowed before the frames), the only form
// the field accepts when text arrives other than by the arrow keys.
bool isOffsetText(const QString& text);

// The local paths of a drop, in the order of the drag ("" for a URL that is not a local
// file); nothing when the drop carries no URLs.
std::optional<QStringList> droppedPaths(const QMimeData& mime);
