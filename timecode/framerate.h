#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Frame rates by value. A rate code is the text a Timecode is built from ("29.97",
// "29.97d", "240"); these helpers read and write such codes, so rates are compared as
// numbers and never as texts.

// The rates a project can be set to, as codes, slowest first.
const QStringList& standardRates();

// A rate as an exact fraction: 30000/1001 for "29.97".
struct ExactRate {
    qint64 num = 0;
    qint64 den = 1;
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
    bool operator==(const ExactRate& o) const { return num == o.num && den == o.den; }
};

// The number a code or an FFmpeg rate text stands for ("29.97d" -> 29.97, "1k" -> 1000);
// empty when it is not a positive number.
std::optional<double> rateValue(const QString& text);

// Whether `value` is one of the 1000/1001 rates television uses (23.976, 29.97, 119.88 …),
// written to two or three decimals; `nominal` gets its whole rate (24, 30, 120 …).
bool isThousandOneRate(double value, int* nominal = nullptr);

// The exact fraction of a code: whole numbers as they are, 1000/1001 rates as N*1000/1001,
// other decimals as written. Empty for a code that is not a positive number.
std::optional<ExactRate> exactRate(const QString& code);

// The code for a rate: "240", "119.88", "14.985", "12.5".
QString rateCode(double value);

// The standard rate nearest `value` when it lies within `tolerance` (a fraction: 0.005 is
// 0.5 %) of it; empty otherwise.
std::optional<QString> nearestStandardRate(double value, double tolerance);

// The standard rate nearest `value`, however far it is.
QString nearestStandardRate(double value);

// Whether a code (drop-frame mark ignored) is a standard rate.
bool isStandardRate(const QString& code);
