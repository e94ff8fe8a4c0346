/*
 * Turns frame rate texts into numbers, exact fractions and tidy codes, and matches them against a
 * fixed list of standard rates. Texts go through rateValue first, so later steps compare numbers.
 * isThousandOneRate then recognises rates of the form N/1.001, which lets exactRate and rateCode
 * recover the exact value behind rounded decimals.
 */
#include "timecode/framerate.h"

#include <cmath>
#include <limits>
#include <numeric>

const QStringList& standardRates() {
    static const QStringList rates{"23.976", "24", "25", "29.97", "30",
                                   "47.952", "48", "50", "59.94", "60"};
    return rates;
}

std::optional<double> rateValue(const QString& text) {
    QString t = text.trimmed();
    if (t.endsWith('d', Qt::CaseInsensitive))
        t.chop(1);
    double scale = 1;
    // FFmpeg prints whole thousands as "1k".
    if (t.endsWith('k')) {
        t.chop(1);
        scale = 1000;
    }
    bool ok = false;
    const double value = t.toDouble(&ok) * scale;
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

bool isThousandOneRate(double value, int* nominal) {
    const double whole = std::round(value * 1.001);
    // Whole numbers must be refused here, since some lie close to N/1.001: 5 is within 0.005 of
    // 5/1.001, and 1000 equals 1001/1.001.
    if (whole < 1 || std::abs(value - std::round(value)) < 1e-9)
        return false;
    // Codes and FFmpeg's texts give these rates to two or three decimals.
    if (std::abs(value - whole / 1.001) >= 0.006)
        return false;
    if (nominal)
        *nominal = static_cast<int>(whole);
    return true;
}

std::optional<ExactRate> exactRate(const QString& code) {
    const std::optional<double> value = rateValue(code);
    if (!value || *value > 1e6)
        return std::nullopt;
    int nominal = 0;
    if (isThousandOneRate(*value, &nominal))
        return ExactRate{nominal * 1000LL, 1001};
    // Other rates as written, to the thousandth.
    qint64 num = std::llround(*value * 1000);
    qint64 den = 1000;
    // 12.5 becomes 12500/1000 and reduces to 25/2. A value below 0.0005 has rounded to 0 by now
    // and is refused afterwards.
    const qint64 common = std::gcd(num, den);
    num /= common;
    den /= common;
    if (num <= 0)
        return std::nullopt;
    return ExactRate{num, den};
}

QString rateCode(double value) {
    int nominal = 0;
    const double exact = isThousandOneRate(value, &nominal) ? nominal / 1.001 : value;
    QString text = QString::number(exact, 'f', 3);
    // 240 is first written "240.000"; the loop stops at the point, so the zero of 240 itself
    // survives.
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

std::optional<QString> nearestStandardRate(double value, double tolerance) {
    const QString nearest = nearestStandardRate(value);
    const double rate = rateValue(nearest).value_or(0);
    if (rate <= 0 || std::abs(value - rate) > rate * tolerance)
        return std::nullopt;
    return nearest;
}

QString nearestStandardRate(double value) {
    QString best;
    double distance = std::numeric_limits<double>::infinity();
    for (const QString& code : standardRates()) {
        const double d = std::abs(rateValue(code).value_or(0) - value);
        // The strict comparison keeps the earlier, slower rate on a tie: 24.5 gives "24".
        if (d < distance) {
            distance = d;
            best = code;
        }
    }
    return best;
}

bool isStandardRate(const QString& code) {
    const std::optional<double> value = rateValue(code);
    if (!value)
        return false;
    const std::optional<QString> nearest = nearestStandardRate(*value, 1e-6);
    return nearest.has_value();
}
