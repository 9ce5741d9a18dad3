// The variant value: kinds, copies and shared objects, text forms, equality.
#include "base/Variant.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace kv5 {
namespace {

TEST(Variant, EachFactoryMakesItsKind)
{
    struct Case {
        Variant value;
        VarKind kind;
        bool wholeNumber;
        bool number;
    };
    const Case cases[] = {
        {Variant(), VarKind::Empty, false, false},
        {Variant::Null(), VarKind::Null, false, false},
        {Variant::Byte(200), VarKind::Byte, true, true},
        {Variant::Integer(-5), VarKind::Integer, true, true},
        {Variant::Long(70000), VarKind::Long, true, true},
        {Variant::Single(1.5f), VarKind::Single, false, true},
        {Variant::Double(1.0), VarKind::Double, false, true},
        {Variant::Currency(12345), VarKind::Currency, false, true},
        {Variant::Date(1.5), VarKind::Date, false, false},
        {Variant::Boolean(true), VarKind::Boolean, false, false},
        {Variant::Text(QStringLiteral("5")), VarKind::Text, false, false},
        {Variant::Nothing(), VarKind::Object, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.isWholeNumber(), c.wholeNumber);
        EXPECT_EQ(c.value.isNumber(), c.number);
    }
    EXPECT_TRUE(Variant::Nothing().isNothing());
    EXPECT_FALSE(Variant().isNothing()); // the empty value is no object reference
    EXPECT_EQ(Variant::Boolean(true).booleanValue(), True16);
    EXPECT_EQ(Variant::Boolean(false).booleanValue(), False16);
}

TEST(Variant, CopiesCopyPlainValuesAndShareObjects)
{
    auto object = std::make_shared<ObjectBase>();
    std::weak_ptr<ObjectBase> watch = object;
    Variant a = Variant::Object(object);
    object.reset();
    Variant b = a;
    EXPECT_EQ(b.object(), a.object());
    a = Variant::Text(QStringLiteral("x"));
    EXPECT_FALSE(watch.expired()); // b still refers to it
    Variant c = a;
    a = Variant::Text(QStringLiteral("y"));
    EXPECT_EQ(c.text(), QStringLiteral("x"));
    b = Variant();
    EXPECT_TRUE(watch.expired());
}

TEST(Variant, TextForms)
{
    struct Case {
        Variant value;
        const char* text;
    };
    const Case cases[] = {
        {Variant(), ""},
        {Variant::Null(), "Null"},
        {Variant::Byte(255), "255"},
        {Variant::Integer(-32768), "-32768"},
        {Variant::Long(-2147483647 - 1), "-2147483648"},
        {Variant::Single(0.1f), "0.1"},
        {Variant::Double(1.5), "1.5"},
        {Variant::Double(0.1), "0.1"},
        {Variant::Double(1e20), "1e+20"},
        {Variant::Currency(12345), "1.2345"},
        {Variant::Currency(-15000), "-1.5"},
        {Variant::Currency(std::numeric_limits<std::int64_t>::min()), "-922337203685477.5808"},
        {Variant::Date(0.25), "06:00:00"},
        {Variant::Date(45000.0), "2023-03-15"},
        {Variant::Date(2.5), "1900-01-01 12:00:00"},
        {Variant::Date(-1.25), "1899-12-29 06:00:00"},
        {Variant::Boolean(true), "True"},
        {Variant::Boolean(false), "False"},
        {Variant::Text(QStringLiteral("Žádná")), "Žádná"},
        {Variant::Nothing(), "Nothing"},
        {Variant::Object(std::make_shared<ObjectBase>()), "Object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toString(), QString::fromUtf8(c.text)) << c.text;
}

TEST(Variant, EqualityIsSameKindAndValue)
{
    auto object = std::make_shared<ObjectBase>();
    EXPECT_EQ(Variant::Integer(1), Variant::Integer(1));
    EXPECT_NE(Variant::Integer(1), Variant::Long(1));
    EXPECT_NE(Variant::Double(2.0), Variant::Date(2.0));
    EXPECT_EQ(Variant::Text(QStringLiteral("a")), Variant::Text(QStringLiteral("a")));
    EXPECT_NE(Variant::Text(QStringLiteral("a")), Variant::Text(QStringLiteral("A")));
    EXPECT_EQ(Variant::Object(object), Variant::Object(object));
    EXPECT_NE(Variant::Object(object), Variant::Object(std::make_shared<ObjectBase>()));
    EXPECT_EQ(Variant(), Variant());
    EXPECT_NE(Variant(), Variant::Null());
    EXPECT_NE(Variant::Double(std::nan("")), Variant::Double(std::nan("")));
}

TEST(Variant, NotGivenIsDistinctFromEmpty)
{
    const OptionalVariant notGiven;
    const OptionalVariant empty = Variant();
    EXPECT_FALSE(notGiven.has_value());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(Variant, ToDoubleOfNumbersAndDates)
{
    EXPECT_EQ(Variant::Currency(-25000).toDouble(), -2.5);
    EXPECT_EQ(Variant::Byte(7).toDouble(), 7.0);
    EXPECT_EQ(Variant::Date(3.25).toDouble(), 3.25);
    EXPECT_EQ(Variant::Text(QStringLiteral("3")).toDouble(), 0.0);
}

} // namespace
} // namespace kv5
