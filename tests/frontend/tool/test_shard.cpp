// kv5 run --shard K/N: the split of a suite into parts that together run
// every script once, whatever order each machine is given them in.
#include "frontend/tool/Shard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kv5::testing {
namespace {

using tool::ParseShard;
using tool::ShardIndexes;

// A part runs from 1 to its count and a count from 1 to 1000, so 0/3, 4/3, 1/0 and 1/1001 fail by
// range; the other bad texts fail by form, including signs and blanks that a lenient number reader
// would let through.
TEST(Shard, PartAndCountAreReadStrictly)
{
    const std::pair<const char*, std::pair<int, int>> good[] = {
        {"1/1", {1, 1}}, {"2/3", {2, 3}}, {"1000/1000", {1000, 1000}}};
    for (const auto& [text, expected] : good) {
        const auto shard = ParseShard(QString::fromLatin1(text));
        ASSERT_TRUE(shard) << text;
        EXPECT_EQ(shard->part, expected.first) << text;
        EXPECT_EQ(shard->count, expected.second) << text;
    }
    for (const char* bad :
         {"", "1", "0/3", "4/3", "1/0", "-1/3", "+1/3", "1/3/5", " 1/3", "1/ 3", "a/b", "1/1001", "1.0/2"})
        EXPECT_FALSE(ParseShard(QString::fromLatin1(bad))) << bad;
}

// Counts run to 9 for 8 names, so the last round has a part with nothing to run. Sizes may differ
// by one at most: 8 names in 3 parts make 3, 3 and 2.
TEST(Shard, ThePartsTogetherAreTheSuiteEachScriptOnceWhateverTheOrder)
{
    const QStringList names = {"b2.kv5", "a1.kv5", "walk/b4.kv5", "b1.kv5", "č.kv5", "b3.kv5", "-e", "z.kv5"};
    QStringList reversed = names;
    std::reverse(reversed.begin(), reversed.end());
    for (int count = 1; count <= 9; ++count) {
        std::multiset<QString> all;
        std::size_t smallest = names.size(), largest = 0;
        for (int part = 1; part <= count; ++part) {
            std::set<QString> mine, mineReversed;
            // The indexes point into the list that was passed in, so the two orders can only be
            // compared by name.
            for (int i : ShardIndexes(names, {part, count}))
                mine.insert(names[i]);
            for (int i : ShardIndexes(reversed, {part, count}))
                mineReversed.insert(reversed[i]);
            EXPECT_EQ(mine, mineReversed) << part << "/" << count;
            // A multiset keeps a name that two parts both took twice, so the comparison below
            // fails on an overlap as well as on a gap.
            all.insert(mine.begin(), mine.end());
            smallest = std::min(smallest, mine.size());
            largest = std::max(largest, mine.size());
        }
        EXPECT_EQ(all, std::multiset<QString>(names.begin(), names.end())) << count;
        EXPECT_LE(largest - smallest, 1u) << count;
    }
}

TEST(Shard, APartKeepsTheGivenOrder)
{
    const QStringList names = {"d", "c", "b", "a"};
    // In the given list c is at 1 and a at 3; the result is {1, 3}, not the alphabetical {3, 1}.
    const std::vector<int> part = ShardIndexes(names, {1, 2}); // a and c
    EXPECT_EQ(part, (std::vector<int>{1, 3}));
}

} // namespace
} // namespace kv5::testing
