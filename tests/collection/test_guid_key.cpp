// The collection's new keys: random identifiers, their text form, the test source.
#include "collection/GuidKey.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace kv5 {
namespace {

TEST(Guid, TextFormHasBracesHyphensAndUpperCaseDigits)
{
    const QUuid guid(0x0123abcd, 0x00ef, 0xa1b2, 0xc3, 0x04, 0xd5, 0xe6, 0xf7, 0x08, 0x19, 0x2a);
    EXPECT_EQ(GuidText(guid), QStringLiteral("{0123ABCD-00EF-A1B2-C304-D5E6F708192A}"));
    EXPECT_EQ(GuidText(QUuid{}), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    // New keys take that form too.
    ScopedGuidSource given([guid] { return std::optional<QUuid>(guid); });
    EXPECT_EQ(NewGuidText(), QStringLiteral("{0123ABCD-00EF-A1B2-C304-D5E6F708192A}"));
}

TEST(Guid, EachNewIdentifierIsDifferentAndRandom)
{
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    std::set<QString> seen;
    int bitsSet = 0;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        const QString text = NewGuidText();
        EXPECT_EQ(text.size(), 38);
        EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
        seen.insert(text);
        bitsSet += __builtin_popcount(text.mid(1, 8).toUInt(nullptr, 16));
    }
    EXPECT_EQ(seen.size(), std::size_t(n));
    // data1 is all random bits: about half of 200 × 32 are set (the bound is
    // more than ten standard deviations wide).
    EXPECT_GT(bitsSet, n * 16 - 800);
    EXPECT_LT(bitsSet, n * 16 + 800);
}

TEST(Guid, ScopedSourcesFailOrCountAndNest)
{
    {
        ScopedGuidSource failing(ScopedGuidSource::failing());
        EXPECT_EQ(NewGuidText(), QString());
        {
            ScopedGuidSource counting(ScopedGuidSource::counting());
            EXPECT_EQ(NewGuidText(), QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
            EXPECT_EQ(NewGuidText(), QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
        }
        EXPECT_EQ(NewGuidText(), QString());
    }
    EXPECT_EQ(NewGuidText().size(), 38);
}

} // namespace
} // namespace kv5
