/*
 * Writes a SHA-512 digest as base-58 text by repeated long division; data without a digest is
 * hashed first.
 */
#include "render/c4id.h"

#include <QCryptographicHash>

namespace {
constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr int kDigits = 88; // 58^88 > 2^512 > 58^87
} // namespace

QString c4IdOfDigest(const QByteArray& sha512) {
    QByteArray number = sha512;
    QByteArray digits(kDigits, kAlphabet[0]);
    // Long division by 58, least significant digit first.
    for (int slot = kDigits - 1; slot >= 0; --slot) {
        unsigned remainder = 0;
        for (char& byte : number) {
            // The remainder is at most 57, so current is at most 57 * 256 + 255 = 14847 and its
            // quotient 255, which still fits the byte.
            const unsigned current = (remainder << 8) | static_cast<unsigned char>(byte);
            byte = static_cast<char>(current / 58);
            remainder = current % 58;
        }
        digits[slot] = kAlphabet[remainder];
    }
    return QStringLiteral("c4") + QString::fromLatin1(digits);
}

QString c4Id(const QByteArray& data) {
    return c4IdOfDigest(QCryptographicHash::hash(data, QCryptographicHash::Sha512));
}
