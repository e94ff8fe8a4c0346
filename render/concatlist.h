#pragma once

#include "render/verify.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The text of an FFmpeg concat list: one "file '<path>'" line per clip, in playing order.
// Inside single quotes everything is literal except the quote itself, which is written
// as '\'' (close, escaped quote, reopen). Empty when a path holds a line break, which
// the list's one-line-per-file form cannot carry.
std::optional<QString> concatListText(const QStringList& paths);

// One file of the list, with where the concat input is to place it.
struct ConcatPart {
    QString path;
    std::optional<double> duration; // seconds from this part's start to the next part's
    std::optional<double> outpoint; // in the part's own time: packets from here on are left out
};

// The list with a "duration" and "outpoint" line after each file that has them.
std::optional<QString> placedListText(const std::vector<ConcatPart>& parts);

// Places each part by its picture: the next part's first frame follows this part's last
// frame after one frame's time, and audio past the picture's end is left out, so the
// joined picture keeps its rate and the sound does not drift at the seams. A part whose
// picture is not known keeps the concat input's own placement. `facts` are the parts'
// probes, in the order of `paths`.
std::vector<ConcatPart> placeByPicture(const QStringList& paths,
                                       const std::vector<MediaFacts>& facts);

// The list of the parts of a run whose sound is decoded as one stream, the `group`th of the
// run's joined list `listFile`, beside it.
QString soundListFile(const QString& listFile, std::size_t group);

// Writes the list as UTF-8, replacing any earlier file. "" on success, else the reason.
QString writeConcatList(const QString& listFile, const QString& text);
