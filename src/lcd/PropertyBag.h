#pragma once
// PropertyBag: the stored settings of one control, a set of named values.
//
// Keys compare without regard to case and keep the case they were first
// written with. Writing gives each value with a default, and a value equal to
// its default is not stored (one stored earlier under the key is dropped).
// Reading gives each key with a default, which is the result when the key is
// not stored.
//
// A value is either plain (a Variant) or a picture (a PictureRef; nothing
// stands for no picture). Equality with the default is that of the language
// the settings come from: numbers and Booleans compare by numeric value (a
// Boolean is -1 or 0), texts by their characters, pictures by identity. So
// the Boolean True does not equal the integer 1, and a Scrollable of True is
// stored although its default is written as 1; reading it back gives True.
//
// The typed reads convert a stored value to a field's type. A value that
// cannot be converted gives the default instead, and the problem is reported
// once per key on stderr, naming the settings' origin (the layout and the
// control), the key and the value.

#include "base/Bool16.h"
#include "base/Variant.h"
#include "imaging/Picture.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace kv5 {

using PropertyValue = std::variant<Variant, PictureRef>;

// The value as a layout file writes it: "integer 50", "text \"x\"",
// "picture", "picture nothing".
QString DescribePropertyValue(const PropertyValue& value);

class PropertyBag {
public:
    explicit PropertyBag(QString origin = {}) : m_origin(std::move(origin)) {}

    // Where the settings come from, for reports (e.g. a layout and a control).
    const QString& origin() const { return m_origin; }

    void writeProperty(const QString& key, const PropertyValue& value, const PropertyValue& defaultValue);
    PropertyValue readProperty(const QString& key, const PropertyValue& defaultValue) const;

    // Typed reads: the stored value converted, or the default (see above).
    Bool16 readBoolean(const QString& key, Bool16 defaultValue) const;
    std::int16_t readInteger(const QString& key, std::int16_t defaultValue) const;
    std::int32_t readLong(const QString& key, std::int32_t defaultValue) const;
    PictureRef readPicture(const QString& key, const PictureRef& defaultValue) const;

    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The stored keys, in the order they were first stored.
    QStringList keys() const;
    // The reports made so far, one line each.
    const QStringList& problems() const { return m_problems; }

private:
    struct Entry {
        QString key;
        PropertyValue value;
    };
    const Entry* find(const QString& key) const;
    template <typename T, typename Convert>
    T readConverted(const QString& key, T defaultValue, const char* typeName, const QString& defaultText,
                    Convert convert) const;
    void reportUnconvertible(const Entry& entry, const char* typeName, const QString& used) const;

    QString m_origin;
    std::vector<Entry> m_entries;
    mutable QStringList m_problems;
    mutable std::set<QString> m_reported; // folded keys already reported
};

// Conversions of the typed reads; nothing when the value does not convert.
// Numbers: whole numbers, floating-point numbers (rounded to the nearest
// whole number, a half to the even one), currency, Booleans (-1, 0) and
// texts that read as a number, each within the target's range. Booleans:
// the same numbers (non-zero is True) and the texts "True" and "False".
std::optional<Bool16> ToBoolean(const Variant& value);
std::optional<std::int16_t> ToInteger(const Variant& value);
std::optional<std::int32_t> ToLong(const Variant& value);

} // namespace kv5
