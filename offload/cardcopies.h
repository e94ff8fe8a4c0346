#pragma once

#include "clips/clipclass.h"
#include "offload/offloadcopy.h"
#include "offload/offloadplan.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// The copies of the cards a run makes before it rewraps them, and where the rewrap then
// reads: the same for the window and the command line.

struct CardCopies {
    std::vector<OffloadPlan> plans; // one per card, in the order given
    QString error;                  // refused, and why: nothing is copied then
};

// Plans the copy of each card folder of `cards` (absolute) to every destination. Refused
// when a card is a file, when a card's plan is refused, or when two cards have one name (their
// copies would share a folder). `shown` names the cards in the messages as the user gave them.
CardCopies planCardCopies(const QStringList& cards, const QStringList& destinations,
                          const QStringList& shown);

// The folder the rewrap of a copied card reads: a copy read back whole; failing that, the
// first copy its destination did not give up on, which lacks only what the card could not
// give. "" when no destination holds a copy.
QString copyToRewrap(const OffloadResult& result);

// Writes the CSV of a card's originals beside each destination's copy and, when `output` is
// given, into that folder too. The paths written; `errors` gets why any could not be.
QStringList writeCopyReports(const OffloadPlan& plan, const OffloadResult& result,
                             const QString& output, const QDateTime& when, QStringList* errors);

// The clips of `list` read from the copy instead of the card: every path below `card` is
// moved below `copy`. A verified copy equals the card file for file, so what the load found
// in each clip holds for its copy too.
Cliplist clipsOnCopy(Cliplist list, const QString& card, const QString& copy);
