// The GUID stand-ins: new random identifiers, their text form, the test source.
#include "winapi/core/Guid.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace kv5 {
namespace {

// Every group starts with a zero digit or contains one, so a form that drops leading zeros would
// show: 0x00ef must print as 00EF.
TEST(Guid, TextFormHasBracesHyphensAndUpperCaseDigits)
{
    Guid guid;
    guid.Data1 = 0x0123abcd;
    guid.Data2 = 0x00ef;
    guid.Data3 = 0xa1b2;
    // The first two bytes print as the fourth group, C304, and the other six as the fifth.
    guid.Data4 = {0xc3, 0x04, 0xd5, 0xe6, 0xf7, 0x08, 0x19, 0x2a};
    EXPECT_EQ(StringFromGUID2(guid), QStringLiteral("{0123ABCD-00EF-A1B2-C304-D5E6F708192A}"));
    EXPECT_EQ(StringFromGUID2(Guid{}), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
}

TEST(Guid, EachNewIdentifierIsDifferentAndRandom)
{
    const QRegularExpression form(QStringLiteral(
        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    std::set<QString> seen;
    int bitsSet = 0;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        Guid guid;
        ASSERT_EQ(CoCreateGuid(guid), GuidOk);
        const QString text = StringFromGUID2(guid);
        // 32 digits, 4 hyphens and 2 braces make 38.
        EXPECT_EQ(text.size(), 38);
        EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
        seen.insert(text);
        bitsSet += __builtin_popcount(guid.Data1);
    }
    // The set drops repeats, so one duplicate would leave 199.
    EXPECT_EQ(seen.size(), std::size_t(n));
    // Data1 is all random bits: about half of 200 × 32 are set (the bound is
    // more than ten standard deviations wide).
    EXPECT_GT(bitsSet, n * 16 - 800);
    // 200 × 16 = 3200 is the mean, so the total must lie strictly between 2400 and 4000.
    EXPECT_LT(bitsSet, n * 16 + 800);
}

TEST(Guid, ScopedSourcesFailOrCountAndNest)
{
    Guid guid;
    // A marker value: a failed call must leave the caller's identifier as it was.
    guid.Data2 = 77;
    {
        ScopedGuidSource failing(ScopedGuidSource::failing());
        EXPECT_EQ(CoCreateGuid(guid), GuidFailed);
        EXPECT_EQ(guid.Data2, 77); // unchanged
        {
            ScopedGuidSource counting(ScopedGuidSource::counting());
            ASSERT_EQ(CoCreateGuid(guid), GuidOk);
            EXPECT_EQ(StringFromGUID2(guid), QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
            ASSERT_EQ(CoCreateGuid(guid), GuidOk);
            EXPECT_EQ(StringFromGUID2(guid), QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
        }
        // The inner source has gone out of scope, so the failing one is in force again.
        EXPECT_EQ(CoCreateGuid(guid), GuidFailed);
    }
    // With both scopes closed, identifiers can be created again.
    EXPECT_EQ(CoCreateGuid(guid), GuidOk);
}

} // namespace
} // namespace kv5
