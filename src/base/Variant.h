#pragma once
// The variant value: a tagged value that holds the keys and items of the
// keyed collection and the optional parameters of some members.
//
// Kinds: the empty value (nothing assigned yet), the null value, whole numbers
// (8-bit unsigned, 16-bit signed, 32-bit signed), floating-point numbers (32-
// and 64-bit), currency (a 64-bit integer counting ten-thousandths), date (a
// double: days since 30 December 1899, the fraction is the time of day),
// Boolean (16 bits, True = -1), text, and an object reference, which may be
// the null object reference ("Nothing").
//
// Copying a variant copies a plain value and shares an object reference: the
// object lives while any reference to it does.
//
// A parameter that the caller leaves out is std::nullopt in an
// OptionalVariant, which is distinct from a given empty value (Variant()).
//
//     hive.Add(Variant::fromText(cmd));
//     QString first = hive.Item(Variant::fromInteger(1)).toString();

#include "base/Bool16.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace kv5 {

// Base of every object that a variant can refer to.
class ObjectBase {
public:
    virtual ~ObjectBase();
};
using ObjectRef = std::shared_ptr<ObjectBase>;

// In the order of the alternatives inside Variant.
enum class VarKind : std::uint8_t {
    Empty,
    Null,
    Byte,
    Integer,
    Long,
    Single,
    Double,
    Currency,
    Date,
    Boolean,
    Text,
    Object,
};

class Variant {
public:
    // The empty value.
    Variant() = default;

    static Variant null() { return Variant(NullValue{}); }
    static Variant fromByte(std::uint8_t v) { return Variant(v); }
    static Variant fromInteger(std::int16_t v) { return Variant(v); }
    static Variant fromLong(std::int32_t v) { return Variant(v); }
    static Variant fromSingle(float v) { return Variant(v); }
    static Variant fromDouble(double v) { return Variant(v); }
    // `tenThousandths` is the amount times 10000: Currency(12345) is 1.2345.
    static Variant fromCurrency(std::int64_t tenThousandths) { return Variant(tenThousandths); }
    static Variant fromDate(double days) { return Variant(DateValue{days}); }
    static Variant fromBoolean(bool v) { return Variant(BooleanValue{ToBool16(v)}); }
    static Variant fromText(QString v) { return Variant(std::move(v)); }
    static Variant fromObject(ObjectRef v) { return Variant(std::move(v)); }
    // The null object reference: of the object kind, referring to no object.
    static Variant nothing() { return Variant(ObjectRef{}); }

    VarKind kind() const noexcept { return static_cast<VarKind>(m_value.index()); }
    bool isEmpty() const noexcept { return kind() == VarKind::Empty; }
    bool isNull() const noexcept { return kind() == VarKind::Null; }
    bool isText() const noexcept { return kind() == VarKind::Text; }
    bool isBoolean() const noexcept { return kind() == VarKind::Boolean; }
    bool isObject() const noexcept { return kind() == VarKind::Object; }
    // The null object reference (an empty value is not one).
    bool isNothing() const noexcept { return isObject() && !object(); }
    // 8-bit unsigned, 16-bit signed or 32-bit signed.
    bool isWholeNumber() const noexcept;
    // A whole number, a floating-point number or currency.
    bool isNumber() const noexcept;

    // The stored values; each requires the matching kind.
    std::uint8_t byteValue() const { return std::get<std::uint8_t>(m_value); }
    std::int16_t integerValue() const { return std::get<std::int16_t>(m_value); }
    std::int32_t longValue() const { return std::get<std::int32_t>(m_value); }
    float singleValue() const { return std::get<float>(m_value); }
    double doubleValue() const { return std::get<double>(m_value); }
    std::int64_t currencyValue() const { return std::get<std::int64_t>(m_value); }
    double dateValue() const { return std::get<DateValue>(m_value).days; }
    Bool16 booleanValue() const { return std::get<BooleanValue>(m_value).value; }
    const QString& text() const { return std::get<QString>(m_value); }
    const ObjectRef& object() const { return std::get<ObjectRef>(m_value); }

    // The value of a whole number, floating-point number, currency or date
    // as a double (currency as the amount, a date as its day count); 0 for
    // the other kinds.
    double toDouble() const noexcept;

    // A readable text form: text as it is; numbers in the C locale (a double
    // with up to 15 significant digits, a single with up to 7, currency with
    // up to 4 decimals); a date as "yyyy-MM-dd", "hh:mm:ss" or both; Booleans
    // as "True" or "False"; the empty value as the empty text; "Null";
    // "Nothing" for the null object reference and "Object" for any other.
    QString toString() const;

    // Same kind and same value; object references are equal when they refer
    // to the same object. Floating-point values compare as numbers (so a NaN
    // equals nothing, not even itself).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct NullValue {};
    struct DateValue {
        double days;
    };
    struct BooleanValue {
        Bool16 value;
    };
    // The alternatives in the order of VarKind.
    using Storage = std::variant<std::monostate, NullValue, std::uint8_t, std::int16_t, std::int32_t, float, double,
                                 std::int64_t, DateValue, BooleanValue, QString, ObjectRef>;

    template <typename T>
    explicit Variant(T v) : m_value(std::move(v))
    {}

    Storage m_value;
};

// A parameter that may be left out: std::nullopt means "not given".
using OptionalVariant = std::optional<Variant>;

} // namespace kv5
