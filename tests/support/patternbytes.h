#pragma once

#include <QByteArray>
#include <QtGlobal>

// Bytes that differ at every position (xorshift from `seed`), so a copy or a checksum of the
// wrong range cannot pass.
inline QByteArray patternBytes(int size, int seed) {
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u + static_cast<quint32>(seed);
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}
