// CNode: slots handed out in rising order, growth rounded halves to even,
// last in, first out reuse.
#include "base/RuntimeError.h"
#include "collection/CNode.h"
#include "collection/internal/Growth.h"

#include <gtest/gtest.h>
#include <vector>

namespace kv5 {
namespace {

struct Step {
    std::int32_t slot;
    std::int32_t upperBound; // after the Alloc
};

std::vector<Step> allocate(CNode& pool, int n)
{
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) {
        const std::int32_t s = pool.Alloc();
        // The bound is read after Alloc has returned, so a step shows the growth that its own
        // allocation caused.
        steps.push_back({s, pool.UpperBound()});
    }
    return steps;
}

// Comparing vectors of steps needs this operator, and GoogleTest finds PrintTo by
// argument-dependent lookup, so both must stay in the namespace of Step.
bool operator==(const Step& a, const Step& b) { return a.slot == b.slot && a.upperBound == b.upperBound; }
void PrintTo(const Step& s, std::ostream* os) { *os << "{slot " << s.slot << ", U " << s.upperBound << "}"; }

TEST(NodePool, GrowthRoundsHalvesToEven)
{
    struct Case {
        std::int32_t initial;
        int allocs;
        std::vector<Step> expected;
    };
    const Case cases[] = {
        // 3 × 1.5 = 4.5 gives 4; 4 × 1.5 = 6.
        {3, 5, {{1, 3}, {2, 3}, {3, 3}, {4, 4}, {5, 6}}},
        // 1 → 2 → 3 → 4 (4.5) → 6.
        {1, 5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        CNode pool;
        pool.Init(c.initial, 1.5f);
        EXPECT_EQ(allocate(pool, c.allocs), c.expected);
    }
}

TEST(NodePool, DefaultGrowthSequence)
{
    // The collection's defaults: 100 slots and the factor 1.5; 337.5 gives
    // 338 and 760.5 gives 760.
    CNode pool;
    pool.Init(100, 1.5f);
    std::vector<std::int32_t> bounds{pool.UpperBound()};
    // 5772 allocations fill the last table exactly; one more would grow it and add another bound.
    // Only changes of the bound are recorded. A third half on the way is 2565 × 1.5 = 3847.5,
    // which gives 3848.
    for (int i = 0; i < 5772; ++i) {
        pool.Alloc();
        if (pool.UpperBound() != bounds.back())
            bounds.push_back(pool.UpperBound());
    }
    EXPECT_EQ(bounds, (std::vector<std::int32_t>{100, 150, 225, 338, 507, 760, 1140, 1710, 2565, 3848, 5772}));
}

TEST(NodePool, FreedSlotsComeBackLastInFirstOut)
{
    CNode pool;
    pool.Init(5, 1.5f);
    allocate(pool, 5);
    // A head of 0 means that no freed slot is waiting, even though the table is full.
    EXPECT_EQ(pool.FreeHead(), 0);
    pool.Free(2);
    pool.Free(4);
    // 4, then 2, then a growth to 1..8 (5 × 1.5 = 7.5 rounds to 8) gives 6.
    EXPECT_EQ(allocate(pool, 3), (std::vector<Step>{{4, 5}, {2, 5}, {6, 8}}));
}

TEST(NodePool, FreeingEverySlotGivesThemBackInReverse)
{
    CNode pool;
    pool.Init(4, 1.5f);
    // The fifth allocation grows the table from 4 to 4 × 1.5 = 6, so six slots exist and all are
    // in use.
    allocate(pool, 6);
    const std::vector<std::int32_t> freed{3, 6, 1, 5, 2, 4};
    for (std::int32_t s : freed)
        pool.Free(s);
    std::vector<std::int32_t> again;
    for (const Step& step : allocate(pool, 6))
        again.push_back(step.slot);
    EXPECT_EQ(again, (std::vector<std::int32_t>(freed.rbegin(), freed.rend())));
    EXPECT_EQ(pool.FreeHead(), 0);
    // Freed slots are used up before the table grows, so six new allocations leave the bound at 6.
    EXPECT_EQ(pool.UpperBound(), 6);
}

TEST(NodePool, SecondInitStartsAfresh)
{
    CNode pool;
    pool.Init(2, 1.5f);
    allocate(pool, 3);
    // The second Init drops the three slots in use and the old factor: numbering restarts at 1,
    // and the third allocation grows the table to 2 × 2 = 4.
    pool.Init(2, 2.0f);
    EXPECT_EQ(allocate(pool, 3), (std::vector<Step>{{1, 2}, {2, 2}, {3, 4}}));
}

TEST(NodePool, CallerMistakesAreRunTimeErrors)
{
    struct Case {
        const char* name;
        std::int32_t initial;
        float factor;
        // With 0 the error must come from Init itself. With 5 it must come from the growth that
        // the fifth Alloc needs: 4 × 1.1 = 4.4 rounds back to 4, 4 × 0.5 is 2, and 4 × 1e10
        // exceeds 2147483647.
        int allocs;
        std::int32_t number;
    };
    const Case cases[] = {
        {"no slots", 0, 1.5f, 0, err::SubscriptOutOfRange},
        {"negative size", -3, 1.5f, 0, err::SubscriptOutOfRange},
        {"a factor that does not enlarge", 4, 1.1f, 5, err::SubscriptOutOfRange},
        {"a factor that shrinks", 4, 0.5f, 5, err::SubscriptOutOfRange},
        {"beyond the 32-bit range", 4, 1e10f, 5, err::Overflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNode pool;
        try {
            pool.Init(c.initial, c.factor);
            for (int i = 0; i < c.allocs; ++i)
                pool.Alloc();
            ADD_FAILURE() << "no error raised";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), c.number);
        }
    }
    ClearError();
}

TEST(NodePool, AFailedGrowthLeavesThePoolUsable)
{
    CNode pool;
    pool.Init(2, 1.2f); // 2 × 1.2 = 2.4 rounds to 2: no growth
    allocate(pool, 2);
    EXPECT_THROW(pool.Alloc(), RuntimeError);
    EXPECT_EQ(pool.UpperBound(), 2);
    pool.Free(1);
    // The freed slot is handed out without a growth, so the factor that made the Alloc above fail
    // does not matter here.
    EXPECT_EQ(pool.Alloc(), 1);
    ClearError();
}

TEST(NodePool, FreeOutsideTheTableIsIndexOutOfRange)
{
    CNode pool;
    pool.Init(3, 1.5f);
    // The table holds slots 1 to 3, so 0 and 4 are the nearest numbers outside it at either end.
    for (std::int32_t bad : {0, 4, -1}) {
        try {
            pool.Free(bad);
            ADD_FAILURE() << "Free(" << bad << ") raised nothing";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), err::SubscriptOutOfRange);
        }
    }
    ClearError();
}

} // namespace
} // namespace kv5
