// The variant value: kinds, copies and shared objects, text forms, equality.
#include "base/Variant.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kv5 {
namespace {

TEST(Variant, EachFactoryMakesItsKind)
{
    struct Case {
        Variant value;
        VarKind kind;
        // Decided by the kind, not the value: the Double 1.0 is not a whole number here, and
        // neither is a Currency.
        bool wholeNumber;
        // Date and Boolean do not count as numbers, nor does a Text that holds digits.
        bool number;
    };
    const Case cases[] = {
        {Variant(), VarKind::Empty, false, false},
        {Variant::null(), VarKind::Null, false, false},
        {Variant::fromByte(200), VarKind::Byte, true, true},
        {Variant::fromInteger(-5), VarKind::Integer, true, true},
        {Variant::fromLong(70000), VarKind::Long, true, true},
        {Variant::fromSingle(1.5f), VarKind::Single, false, true},
        {Variant::fromDouble(1.0), VarKind::Double, false, true},
        {Variant::fromCurrency(12345), VarKind::Currency, false, true},
        {Variant::fromDate(1.5), VarKind::Date, false, false},
        {Variant::fromBoolean(true), VarKind::Boolean, false, false},
        {Variant::fromText(QStringLiteral("5")), VarKind::Text, false, false},
        {Variant::nothing(), VarKind::Object, false, false},
    };
    for (const Case& c : cases) {
        // Names the kind in a failure message, since all the rows share the same three checks.
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.isWholeNumber(), c.wholeNumber);
        EXPECT_EQ(c.value.isNumber(), c.number);
    }
    EXPECT_TRUE(Variant::nothing().isNothing());
    EXPECT_FALSE(Variant().isNothing()); // the empty value is no object reference
    EXPECT_EQ(Variant::fromBoolean(true).booleanValue(), True16);
    EXPECT_EQ(Variant::fromBoolean(false).booleanValue(), False16);
}

TEST(Variant, CopiesCopyPlainValuesAndShareObjects)
{
    auto object = std::make_shared<ObjectBase>();
    // The weak pointer watches the object's lifetime without keeping it alive.
    std::weak_ptr<ObjectBase> watch = object;
    Variant a = Variant::fromObject(object);
    // Drops the test's own reference, so from here on only variants own the object.
    object.reset();
    Variant b = a;
    EXPECT_EQ(b.object(), a.object());
    a = Variant::fromText(QStringLiteral("x"));
    EXPECT_FALSE(watch.expired()); // b still refers to it
    Variant c = a;
    a = Variant::fromText(QStringLiteral("y"));
    EXPECT_EQ(c.text(), QStringLiteral("x"));
    // b held the last reference; overwriting it must destroy the object, which shows that no
    // variant leaks one.
    b = Variant();
    EXPECT_TRUE(watch.expired());
}

TEST(Variant, TextForms)
{
    struct Case {
        Variant value;
        const char* text;
    };
    // Currency counts ten-thousandths, so 12345 reads 1.2345; its lowest value is there because it
    // has no positive counterpart in 64 bits. Dates count days from 1899-12-30: 0.25 has day 0 and
    // shows only the time, 45000.0 has no fraction and shows only the date. For a negative date
    // the fraction still counts forward within the day: -1.25 is day -1, 1899-12-29, at 06:00.
    const Case cases[] = {
        {Variant(), ""},
        {Variant::null(), "Null"},
        {Variant::fromByte(255), "255"},
        {Variant::fromInteger(-32768), "-32768"},
        {Variant::fromLong(-2147483647 - 1), "-2147483648"},
        {Variant::fromSingle(0.1f), "0.1"},
        {Variant::fromDouble(1.5), "1.5"},
        {Variant::fromDouble(0.1), "0.1"},
        {Variant::fromDouble(1e20), "1e+20"},
        {Variant::fromCurrency(12345), "1.2345"},
        {Variant::fromCurrency(-15000), "-1.5"},
        {Variant::fromCurrency(std::numeric_limits<std::int64_t>::min()), "-922337203685477.5808"},
        {Variant::fromDate(0.25), "06:00:00"},
        {Variant::fromDate(45000.0), "2023-03-15"},
        {Variant::fromDate(2.5), "1900-01-01 12:00:00"},
        {Variant::fromDate(-1.25), "1899-12-29 06:00:00"},
        {Variant::fromBoolean(true), "True"},
        {Variant::fromBoolean(false), "False"},
        {Variant::fromText(QStringLiteral("Žádná")), "Žádná"},
        {Variant::nothing(), "Nothing"},
        {Variant::fromObject(std::make_shared<ObjectBase>()), "Object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toString(), QString::fromUtf8(c.text)) << c.text;
}

TEST(Variant, EqualityIsSameKindAndValue)
{
    auto object = std::make_shared<ObjectBase>();
    EXPECT_EQ(Variant::fromInteger(1), Variant::fromInteger(1));
    // No conversion between kinds takes place: the same 1 differs as Integer and as Long.
    EXPECT_NE(Variant::fromInteger(1), Variant::fromLong(1));
    EXPECT_NE(Variant::fromDouble(2.0), Variant::fromDate(2.0));
    EXPECT_EQ(Variant::fromText(QStringLiteral("a")), Variant::fromText(QStringLiteral("a")));
    EXPECT_NE(Variant::fromText(QStringLiteral("a")), Variant::fromText(QStringLiteral("A")));
    // Objects compare by identity: two variants on one object are equal, while a second, newly
    // made ObjectBase is not.
    EXPECT_EQ(Variant::fromObject(object), Variant::fromObject(object));
    EXPECT_NE(Variant::fromObject(object), Variant::fromObject(std::make_shared<ObjectBase>()));
    EXPECT_EQ(Variant(), Variant());
    EXPECT_NE(Variant(), Variant::null());
    // NaN follows the floating-point rule and is unequal even to itself, so a variant holding it
    // does not equal its own copy.
    EXPECT_NE(Variant::fromDouble(std::nan("")), Variant::fromDouble(std::nan("")));
}

TEST(Variant, NotGivenIsDistinctFromEmpty)
{
    const OptionalVariant notGiven;
    // The optional is filled with an empty variant, so has_value tells an argument left out from
    // one given as Empty.
    const OptionalVariant empty = Variant();
    EXPECT_FALSE(notGiven.has_value());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(Variant, ToDoubleOfNumbersAndDates)
{
    // The stored count is divided by 10000: -25000 becomes -2.5.
    EXPECT_EQ(Variant::fromCurrency(-25000).toDouble(), -2.5);
    EXPECT_EQ(Variant::fromByte(7).toDouble(), 7.0);
    EXPECT_EQ(Variant::fromDate(3.25).toDouble(), 3.25);
    // Text is not parsed, even when it holds digits: the result is 0.0 and nothing is thrown.
    EXPECT_EQ(Variant::fromText(QStringLiteral("3")).toDouble(), 0.0);
}

} // namespace
} // namespace kv5
