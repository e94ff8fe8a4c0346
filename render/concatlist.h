#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The text of an FFmpeg concat list: one "file '<path>'" line per clip, in playing order.
// Inside single quotes everything is literal except the quote itself, which is written
// as '\'' (close, escaped quote, reopen). Empty when a path holds a line break, which
// the list's one-line-per-file form cannot carry.
std::optional<QString> concatListText(const QStringList& paths);

// Writes the list as UTF-8, replacing any earlier file. "" on success, else the reason.
QString writeConcatList(const QString& listFile, const QString& text);
