#pragma once

#include "clips/clipclass.h"
#include "settings/settings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The source paths of the rows `list` shows, in order.
QStringList shownPaths(const Cliplist& list, const Settings& settings);

// The digits of each row's clip number: three, or as many as the largest number of its list
// needs, so output names sort in clip order. Under `retainSub` numbering restarts with each
// run of one folder, and each run takes its own width.
std::vector<int> numberWidths(const QStringList& shownPaths, bool retainSub);

// Where the clip's creation time comes from, as the row's tooltip says it.
QString timeSourceText(const Clipclass& clip);

// The tooltip's list of a joined run: "Joined from 3 parts:", then each part's name and
// duration (a timecode at `rate`), in playing order.
QString partsText(const Cliplist& list, std::size_t index, const QString& rate);

// The output file name: prefix, clip number with leading zeros to `width` digits, reel name
// and source base name, each only when set, joined by "_"; the base name alone when nothing
// is set; then ".mov".
QString outputName(const QString& sourcePath, int number, const Settings& settings,
                   int width = 3);
