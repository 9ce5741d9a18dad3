#include "lcd/PropertyBag.h"

#include "base/ErrorLine.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace kv5 {

namespace {

// Lookup, writing and the set of reported keys must all fold the same way; otherwise one key could
// be stored or reported twice.
QString Fold(const QString& key) { return key.toCaseFolded(); }

// The numeric value of a number or a Boolean; nothing for other kinds.
std::optional<double> NumericValue(const Variant& v)
{
    switch (v.kind()) {
    // Empty counts as zero, so it equals Integer 0 and False in ValuesEqual and reads as 0 or
    // False.
    case VarKind::Empty: return 0.0;
    case VarKind::Byte:
    case VarKind::Integer:
    case VarKind::Long:
    case VarKind::Single:
    case VarKind::Double:
    case VarKind::Currency: return v.toDouble();
    case VarKind::Boolean: return IsTrue(v.booleanValue()) ? -1.0 : 0.0;
    // Only the conversions get here with a text, since ValuesEqual settles texts before asking for
    // numbers. The C locale keeps "1.5" readable whatever the user's regional settings.
    case VarKind::Text: {
        bool ok = false;
        const double d = QLocale::c().toDouble(v.text().trimmed(), &ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

// 2.5 gives 2 and 3.5 gives 4. The range is tested after rounding, so for 16 bits 32767.4 is
// accepted as 32767 while 32767.5 becomes 32768 and is refused. The test must precede the cast,
// which is undefined for a double outside T's range.
template <typename T>
std::optional<T> ToWhole(const Variant& value)
{
    const auto d = NumericValue(value);
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    const double rounded = std::nearbyint(*d); // to nearest, a half to the even one
    if (rounded < std::numeric_limits<T>::min() || rounded > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(rounded);
}

bool ValuesEqual(const PropertyValue& a, const PropertyValue& b)
{
    // With equal indexes, the std::get calls below cannot throw.
    if (a.index() != b.index())
        return false;
    if (const auto* pa = std::get_if<PictureRef>(&a))
        return *pa == std::get<PictureRef>(b);
    const Variant& va = std::get<Variant>(a);
    const Variant& vb = std::get<Variant>(b);
    // A text equals only another text: "5" and the number 5 differ, although the typed reads would
    // convert both to 5.
    if (va.isText() || vb.isText())
        return va.isText() && vb.isText() && va.text() == vb.text();
    const auto na = NumericValue(va);
    const auto nb = NumericValue(vb);
    // Kinds may differ here: Integer 5 equals Double 5.0, and True equals Integer -1. NaN equals
    // nothing, itself included, so it is stored even when the default is NaN.
    if (na && nb)
        return *na == *nb;
    return va == vb;
}

QString QuotedText(const QString& text)
{
    QString escaped = text;
    // Backslashes go first; in the other order, those added before quotes would be doubled too.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QString DescribePropertyValue(const PropertyValue& value)
{
    if (const auto* picture = std::get_if<PictureRef>(&value)) {
        if (!*picture)
            return QStringLiteral("picture nothing");
        return (*picture)->type() == Picture::Type::None
                   ? QStringLiteral("picture empty")
                   : QStringLiteral("picture %1 x %2").arg((*picture)->widthPixels()).arg((*picture)->heightPixels());
    }
    const Variant& v = std::get<Variant>(value);
    switch (v.kind()) {
    case VarKind::Boolean: return QStringLiteral("boolean ") + v.toString();
    case VarKind::Byte: return QStringLiteral("byte ") + v.toString();
    case VarKind::Integer: return QStringLiteral("integer ") + v.toString();
    case VarKind::Long: return QStringLiteral("long ") + v.toString();
    case VarKind::Single: return QStringLiteral("single ") + v.toString();
    case VarKind::Double: return QStringLiteral("double ") + v.toString();
    case VarKind::Text: return QStringLiteral("text ") + QuotedText(v.text());
    default: return v.toString();
    }
}

std::optional<Bool16> ToBoolean(const Variant& value)
{
    if (value.isText()) {
        const QString t = value.text().trimmed();
        if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return True16;
        if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return False16;
    }
    const auto d = NumericValue(value);
    if (!d || std::isnan(*d))
        return std::nullopt;
    // No rounding here: 0.3 is True, though ToInteger makes it 0. NaN is refused above because it
    // would compare as non-zero.
    return ToBool16(*d != 0.0);
}

std::optional<std::int16_t> ToInteger(const Variant& value) { return ToWhole<std::int16_t>(value); }
std::optional<std::int32_t> ToLong(const Variant& value) { return ToWhole<std::int32_t>(value); }

// The pointer leads into m_entries, so it must not be kept across a write, which may move or erase
// entries.
const PropertyBag::Entry* PropertyBag::find(const QString& key) const
{
    const QString folded = Fold(key);
    for (const Entry& e : m_entries)
        if (Fold(e.key) == folded)
            return &e;
    return nullptr;
}

void PropertyBag::writeProperty(const QString& key, const PropertyValue& value, const PropertyValue& defaultValue)
{
    const QString folded = Fold(key);
    auto it = m_entries.begin();
    while (it != m_entries.end() && Fold(it->key) != folded)
        ++it;
    if (ValuesEqual(value, defaultValue)) {
        if (it != m_entries.end())
            m_entries.erase(it);
        return;
    }
    if (it != m_entries.end())
        it->value = value;
    else
        m_entries.push_back({key, value});
}

PropertyValue PropertyBag::readProperty(const QString& key, const PropertyValue& defaultValue) const
{
    const Entry* e = find(key);
    return e ? e->value : defaultValue;
}

QStringList PropertyBag::keys() const
{
    QStringList keys;
    for (const Entry& e : m_entries)
        keys << e.key;
    return keys;
}

void PropertyBag::reportUnconvertible(const Entry& entry, const char* typeName, const QString& used) const
{
    if (!m_reported.insert(Fold(entry.key)).second)
        return;
    const QString line = QStringLiteral("%1: the stored value \"%2\" = %3 is not a %4; the default %5 is used")
                             .arg(m_origin.isEmpty() ? QStringLiteral("stored settings") : m_origin, entry.key,
                                  DescribePropertyValue(entry.value), QString::fromLatin1(typeName), used);
    m_problems << line;
    WriteErrorLine(line);
}

template <typename T, typename Convert>
T PropertyBag::readConverted(const QString& key, T defaultValue, const char* typeName, const QString& defaultText,
                             Convert convert) const
{
    const Entry* e = find(key);
    if (!e)
        return defaultValue;
    const Variant* v = std::get_if<Variant>(&e->value);
    const std::optional<T> converted = v ? convert(*v) : std::nullopt;
    if (converted)
        return *converted;
    reportUnconvertible(*e, typeName, defaultText);
    return defaultValue;
}

Bool16 PropertyBag::readBoolean(const QString& key, Bool16 defaultValue) const
{
    return readConverted<Bool16>(key, defaultValue, "Boolean",
                                 IsTrue(defaultValue) ? QStringLiteral("True") : QStringLiteral("False"), ToBoolean);
}

std::int16_t PropertyBag::readInteger(const QString& key, std::int16_t defaultValue) const
{
    return readConverted<std::int16_t>(key, defaultValue, "16-bit integer", QString::number(defaultValue), ToInteger);
}

std::int32_t PropertyBag::readLong(const QString& key, std::int32_t defaultValue) const
{
    return readConverted<std::int32_t>(key, defaultValue, "32-bit integer", QString::number(defaultValue), ToLong);
}

PictureRef PropertyBag::readPicture(const QString& key, const PictureRef& defaultValue) const
{
    const Entry* e = find(key);
    if (!e)
        return defaultValue;
    if (const auto* picture = std::get_if<PictureRef>(&e->value))
        return *picture;
    reportUnconvertible(*e, "picture", defaultValue ? QStringLiteral("picture") : QStringLiteral("nothing"));
    return defaultValue;
}

} // namespace kv5
