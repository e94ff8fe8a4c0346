#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Sources still being made while a render runs (the copies of a card, verified file after
// file): before it starts each output, the render queue asks whether, and where, it may read
// the files that output reads.
struct SourceAnswer {
    enum class Kind {
        Read, // every file is there: read them at `paths`
        Wait, // not yet; ask again when the sources change
        Fail, // never: `reason` says why, naming the file
    };
    Kind kind = Kind::Read;
    QStringList paths; // with Read: where to read each file asked about, in the same order
    QString reason;
};

class SourceGate {
public:
    virtual ~SourceGate() = default;
    // The files one output reads, in playing order.
    virtual SourceAnswer check(const QStringList& sources) const = 0;
    // The size `source` has, or will have once it is there; -1 when it is not known.
    virtual qint64 expectedSize(const QString& source) const = 0;
};
