#pragma once

#include <QByteArray>
#include <QtGlobal>

// XXH64 with seed 0, written from the published algorithm description and kept apart from
// the library the program links, so the program's checksums are checked by a second,
// independent computation.
quint64 referenceXxh64(const QByteArray& data);
