#pragma once

#include <QByteArray>
#include <QString>

// The C4 ID of some data: its SHA-512 read as one big-endian number, written in base 58
// with the C4 alphabet, padded to 88 digits and prefixed "c4". Hash-list chains name each
// manifest by it.
QString c4Id(const QByteArray& data);

// The same for a 64-byte SHA-512 digest already computed.
QString c4IdOfDigest(const QByteArray& sha512);
