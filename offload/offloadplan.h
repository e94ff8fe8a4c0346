#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// What an offload copies: a card folder, whole, into "<destination>/<card folder name>/" on
// each destination. Worked out from the card and the destinations alone; nothing is written.

struct OffloadFile {
    QString relative; // inside the card, "/" between parts
    qint64 size = 0;
    QDateTime modified;
    // A file of the card's own ASC MHL history ("ascmhl/…"): carried over as it is, not
    // recorded in the destinations' histories as a file of the card.
    bool history = false;
};

struct OffloadPlan {
    QString card;             // absolute, clean
    QString cardName;         // the card folder's name
    QStringList destinations; // "<destination>/<card folder name>", absolute, in the order given
    std::vector<OffloadFile> files; // by path, the history's own files last
    QStringList folders;            // every folder of the tree (empty ones too), relative
    QStringList litter;  // what the operating system left on the card, not copied (relative)
    QStringList skipped; // links and special files, not copied (relative)
    qint64 totalBytes = 0;
    QString error; // the offload is refused, and why; nothing is to be copied then

    bool ok() const { return error.isEmpty(); }
};

// Whether a file or folder of this name is operating-system litter (".Trashes",
// ".Spotlight-V100", ".fseventsd", "._*", ".DS_Store", "System Volume Information"), which a
// camera never writes and a copy leaves out.
bool isSystemLitter(const QString& name);

// Lists the card and checks the destinations: refused when the card is not a folder, when a
// destination's copy would lie inside the card or the card inside it, when two destinations
// name one folder, or when a destination is a file.
OffloadPlan planOffload(const QString& card, const QStringList& destinations);

// `path` made absolute and clean, with every existing part resolved through links, so two
// spellings of one folder compare equal.
QString resolvedPath(const QString& path);
