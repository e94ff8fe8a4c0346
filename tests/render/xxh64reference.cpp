/*
 * Computes a 64-bit hash over a whole byte array. From 32 bytes on, four accumulators each take 8
 * bytes of every 32-byte stripe and are merged into one; the bytes left over are folded in by
 * eights, by a four and singly, and a last mix spreads the bits. The arithmetic relies on unsigned
 * wraparound.
 */
#include "xxh64reference.h"

#include <cstring>

namespace {
constexpr quint64 P1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 P3 = 0x165667B19E3779F9ULL;
constexpr quint64 P4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 P5 = 0x27D4EB2F165667C5ULL;

// r must lie between 1 and 63, as a shift by 64 is undefined; the calls here use 1 to 31.
quint64 rotl(quint64 x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Little-endian reads, whatever the machine.
quint64 read64(const unsigned char* p) {
    // Goes from the last byte down, so p[0] ends up lowest.
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Each byte is widened before its shift, so p[3] << 24 cannot run into the sign bit of an int.
quint64 read32(const unsigned char* p) {
    return quint64(p[0]) | quint64(p[1]) << 8 | quint64(p[2]) << 16 | quint64(p[3]) << 24;
}

quint64 round(quint64 acc, quint64 lane) {
    acc += lane * P2;
    acc = rotl(acc, 31);
    return acc * P1;
}

quint64 merge(quint64 acc, quint64 v) {
    acc ^= round(0, v);
    return acc * P1 + P4;
}
} // namespace

quint64 referenceXxh64(const QByteArray& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* end = p + data.size();
    const quint64 length = static_cast<quint64>(data.size());
    quint64 h;
    if (length >= 32) {
        quint64 v1 = P1 + P2, v2 = P2, v3 = 0, v4 = 0 - P1;
        // Compares the distance left, so no pointer past the end is formed. 70 bytes make two
        // stripes and leave 6.
        while (end - p >= 32) {
            v1 = round(v1, read64(p));
            v2 = round(v2, read64(p + 8));
            v3 = round(v3, read64(p + 16));
            v4 = round(v4, read64(p + 24));
            p += 32;
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge(h, v1);
        h = merge(h, v2);
        h = merge(h, v3);
        h = merge(h, v4);
    } else {
        h = P5;
    }
    // The full length, not just the rest.
    h += length;
    while (end - p >= 8) {
        h ^= round(0, read64(p));
        h = rotl(h, 27) * P1 + P4;
        p += 8;
    }
    // At most 7 bytes are left here, so one step of 4 is enough.
    if (end - p >= 4) {
        h ^= read32(p) * P1;
        h = rotl(h, 23) * P2 + P3;
        p += 4;
    }
    while (p < end) {
        h ^= quint64(*p) * P5;
        h = rotl(h, 11) * P1;
        ++p;
    }
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}
