/*
 * Classifies, converts, prints and compares variants by switching on the kind, which is the index
 * of the stored alternative. Every value is read under the case of its own kind, since the typed
 * getters throw on any other. Currency and dates go through helpers of their own for text.
 */
#include "base/Variant.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstdlib>

namespace kv5 {

ObjectBase::~ObjectBase() = default;

bool Variant::isWholeNumber() const noexcept
{
    switch (kind()) {
    case VarKind::Byte:
    case VarKind::Integer:
    case VarKind::Long: return true;
    default: return false;
    }
}

bool Variant::isNumber() const noexcept
{
    switch (kind()) {
    case VarKind::Single:
    case VarKind::Double:
    case VarKind::Currency: return true;
    default: return isWholeNumber();
    }
}

// A Boolean gives 0 even when True, not -1, and text is not parsed.
double Variant::toDouble() const noexcept
{
    switch (kind()) {
    case VarKind::Byte: return byteValue();
    case VarKind::Integer: return integerValue();
    case VarKind::Long: return longValue();
    case VarKind::Single: return singleValue();
    case VarKind::Double: return doubleValue();
    case VarKind::Currency: return static_cast<double>(currencyValue()) / 10000.0;
    case VarKind::Date: return dateValue();
    default: return 0.0;
    }
}

namespace {

QString currencyText(std::int64_t tenThousandths)
{
    // Whole part and four decimals from the integer itself, so that no
    // amount loses digits to a double.
    const bool negative = tenThousandths < 0;
    // Negating as unsigned keeps the lowest 64-bit value defined, whose magnitude doesn't fit a
    // signed integer.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(tenThousandths) : static_cast<std::uint64_t>(tenThousandths);
    QString text = QString::number(magnitude / 10000);
    if (const std::uint64_t fraction = magnitude % 10000) {
        // Padding to four digits keeps the place value: 10500 splits into 1 and 500, becomes
        // "0500", and prints as 1.05. The fraction is not zero here, so the trimming stops at a
        // digit.
        QString digits = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

QString dateText(double days)
{
    // NaN, infinities and day counts beyond three million either way print as plain numbers, which
    // keeps the integer conversions below in range.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QString::number(days, 'g', 15);
    // The whole part counts days from 30 December 1899; the fraction, taken
    // without its sign, is the time of day (so -1.25 is 29 December, 06:00).
    const double whole = std::trunc(days);
    const int seconds = static_cast<int>(std::lround(std::fabs(days - whole) * 86400.0)) % 86400;
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    const QTime time = QTime(0, 0).addSecs(seconds);
    // Day 0 prints as a time alone, and this test comes before the midnight one, so 0.0 gives
    // "00:00:00" rather than a date. Both 0.25 and -0.25 give "06:00:00".
    if (whole == 0.0)
        return time.toString(QStringLiteral("hh:mm:ss"));
    if (seconds == 0)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

QString Variant::toString() const
{
    // No default case, so a compiler can warn when a new kind is not handled.
    switch (kind()) {
    case VarKind::Empty: return {};
    case VarKind::Null: return QStringLiteral("Null");
    case VarKind::Byte: return QString::number(byteValue());
    case VarKind::Integer: return QString::number(integerValue());
    case VarKind::Long: return QString::number(longValue());
    case VarKind::Single: return QString::number(singleValue(), 'g', 7);
    case VarKind::Double: return QString::number(doubleValue(), 'g', 15);
    case VarKind::Currency: return currencyText(currencyValue());
    case VarKind::Date: return dateText(dateValue());
    case VarKind::Boolean: return IsTrue(booleanValue()) ? QStringLiteral("True") : QStringLiteral("False");
    case VarKind::Text: return text();
    case VarKind::Object: return object() ? QStringLiteral("Object") : QStringLiteral("Nothing");
    }
    return {};
}

bool operator==(const Variant& a, const Variant& b)
{
    // Kinds are never converted to match: an Integer 1 and a Long 1 differ. The check also makes
    // the getters below valid for `b`.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case VarKind::Empty:
    case VarKind::Null: return true;
    case VarKind::Byte: return a.byteValue() == b.byteValue();
    case VarKind::Integer: return a.integerValue() == b.integerValue();
    case VarKind::Long: return a.longValue() == b.longValue();
    case VarKind::Single: return a.singleValue() == b.singleValue();
    case VarKind::Double: return a.doubleValue() == b.doubleValue();
    case VarKind::Currency: return a.currencyValue() == b.currencyValue();
    case VarKind::Date: return a.dateValue() == b.dateValue();
    // The raw 16-bit values can be compared because fromBoolean() stores only -1 or 0.
    case VarKind::Boolean: return a.booleanValue() == b.booleanValue();
    case VarKind::Text: return a.text() == b.text();
    case VarKind::Object: return a.object() == b.object();
    }
    return false;
}

} // namespace kv5
