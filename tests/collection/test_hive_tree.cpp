// The key tree: shapes after insertion, key order with CompareMode, keys of
// different kinds, removal, duplicates, the walk stack.
#include "HiveTestSupport.h"

namespace kv5 {
namespace {

using test::D;
using test::T;

// The keys of the tree in walk order, as texts.
std::vector<QString> walkKeys(CHive& hive)
{
    std::vector<QString> keys;
    Variant key;
    // FindFirst supplies the first key, so the loop stores a key before stepping on. Count bounds
    // the loop, and the step after the last key is taken but its result is not stored. An empty
    // hive gives an empty list.
    hive.FindFirst(key);
    for (int i = 0; i < hive.Count(); ++i) {
        keys.push_back(key.toString());
        hive.FindNext(key);
    }
    return keys;
}

struct Shape {
    QString root;
    QString left; // empty: none
    QString right;
    // Covers three colours in one flag: both children red and the root black. A red root makes it
    // false too.
    bool childrenRed;
};

Shape shapeOf(const CHive& hive)
{
    const CHiveAudit inspect(hive);
    const HiveNode& root = inspect.node(inspect.root());
    const HiveNode& left = inspect.node(root.Left);
    const HiveNode& right = inspect.node(root.Right);
    return {root.Key.toString(), left.Key.toString(), right.Key.toString(),
            left.Color == HiveNode::Red && right.Color == HiveNode::Red && root.Color == HiveNode::Black};
}

TEST(HiveTree, ThreeKeysMakeABlackRootWithTwoRedChildren)
{
    // The orders take the insertion through its different repairs: b, a, c needs no rotation, a,
    // b, c and c, b, a need a single one, and a, c, b needs a double one because b arrives between
    // the other two.
    for (const auto& order :
         {std::vector<const char*>{"b", "a", "c"}, {"a", "b", "c"}, {"c", "b", "a"}, {"a", "c", "b"}}) {
        CHive hive;
        for (const char* k : order)
            hive.Add(T(k), T(k));
        const Shape shape = shapeOf(hive);
        EXPECT_EQ(shape.root, QStringLiteral("b"));
        EXPECT_EQ(shape.left, QStringLiteral("a"));
        EXPECT_EQ(shape.right, QStringLiteral("c"));
        EXPECT_TRUE(shape.childrenRed);
        EXPECT_TRUE(test::HiveIsSound(hive));
    }
}

TEST(HiveTree, NumberKeysWalkByValue)
{
    CHive hive;
    for (double k : {1.5, 2.5, 3.5, 4.5, 5.5})
        hive.Add(D(k), D(k));
    EXPECT_EQ(walkKeys(hive), test::Texts({"1.5", "2.5", "3.5", "4.5", "5.5"}));
    const CHiveAudit inspect(hive);
    // Ascending keys force rotations. 3.5 lifts 2.5 to the root, 4.5 only recolours, and 5.5
    // rotates the right subtree so that 4.5 stands above 3.5 and 5.5. The root therefore stays
    // 2.5.
    EXPECT_EQ(inspect.node(inspect.root()).Key, D(2.5));
    EXPECT_TRUE(test::HiveIsSound(hive));
}

TEST(HiveTree, CompareModeDecidesCase)
{
    struct Case {
        std::int32_t mode;
        bool findsUpper;
        std::vector<QString> walk;
    };
    // Ignoring case, a comes before B although B was added first. By character code B (66) comes
    // before a (97). The row with -7 expects the same results as mode 1.
    const Case cases[] = {
        {1, true, test::Texts({"a", "B"})}, {-7, true, test::Texts({"a", "B"})}, {0, false, test::Texts({"B", "a"})}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CHive hive;
        hive.setCompareMode(c.mode);
        // Add takes the item first and the key second, so the lookup below is for "abc", not "x".
        hive.Add(T("x"), T("abc"));
        EXPECT_EQ(hive.Exist(T("ABC")), c.findsUpper);
        CHive walk;
        walk.setCompareMode(c.mode);
        walk.Add(T("1"), T("B"));
        walk.Add(T("2"), T("a"));
        EXPECT_EQ(walkKeys(walk), c.walk);
    }
}

TEST(HiveTree, ChangingCompareModeAppliesToLaterComparisons)
{
    CHive hive;
    hive.Add(T("x"), T("Key"));
    // The mode changes while the hive holds a single key, so there is no stored order that the new
    // comparison could contradict.
    hive.setCompareMode(0);
    EXPECT_FALSE(hive.Exist(T("KEY")));
    EXPECT_TRUE(hive.Exist(T("Key")));
    hive.setCompareMode(1);
    EXPECT_TRUE(hive.Exist(T("KEY")));
}

TEST(HiveTree, KeysOfDifferentKindsOrderByKindThenValue)
{
    auto object = std::make_shared<CErrorCollection>();
    CHive hive;
    const std::vector<Variant> keys = {T("b"),
                                       Variant::fromObject(object),
                                       D(2.5),
                                       Variant::fromBoolean(false),
                                       Variant::null(),
                                       Variant::nothing(),
                                       Variant::fromCurrency(15000),
                                       Variant(),
                                       T("A"),
                                       Variant::fromBoolean(true),
                                       D(-1.0),
                                       Variant::fromDate(2.0),
                                       Variant::fromSingle(0.25f),
                                       T("10"),
                                       D(std::nan(""))};
    // The item is the key's position in the list. The keys are deliberately unsorted, so the walk
    // order below has to come from the tree.
    for (std::size_t i = 0; i < keys.size(); ++i)
        hive.Add(Variant::fromLong(static_cast<std::int32_t>(i)), keys[i]);
    ASSERT_EQ(hive.Count(), static_cast<std::int32_t>(keys.size()));
    EXPECT_TRUE(test::HiveIsSound(hive));
    // True (-1) comes before False (0). Numeric kinds mix by value: the currency 15000 is 1.5 in
    // ten-thousandths and the date 2.0 falls between 1.5 and 2.5. NaN follows the other numbers,
    // and the text "10" sorts among the texts.
    EXPECT_EQ(walkKeys(hive), test::Texts({"", "Null", "True", "False", "-1", "0.25", "1.5", "1900-01-01", "2.5", "nan",
                                           "10", "A", "b", "Nothing", "Object"}));
    // Each is found again under its own kind; the text "10" is not the number 10.
    for (const Variant& k : keys)
        EXPECT_TRUE(hive.Exist(k)) << k.toString().toStdString();
    EXPECT_FALSE(hive.Exist(D(10.0)));
    EXPECT_FALSE(hive.Exist(T("2.5")));
    // The Empty key also prints as "", yet an empty text must not match it.
    EXPECT_FALSE(hive.Exist(T("")));
    // The same value in another numeric kind is the same key.
    hive.Add(T("dup"), D(1.5));
    // The currency key already holds 1.5, so this Add is refused: the count stays as it was and
    // the last report is number 8 from Add.
    EXPECT_EQ(hive.Count(), static_cast<std::int32_t>(keys.size()));
    EXPECT_EQ(test::Reports(hive).back(), test::R(8, "Add"));
}

TEST(HiveTree, RemovingTheOnlyNodeEmptiesTheTree)
{
    CHive hive;
    hive.Add(T("x"), T("only"));
    EXPECT_EQ(hive.Remove(T("only")), 1);
    EXPECT_EQ(CHiveAudit(hive).root(), 0);
    Variant key;
    EXPECT_TRUE(hive.FindFirst(key).isEmpty());
    // The list is compared whole, so FindFirst on the empty tree must be the one call that
    // reports; the removal before it must leave no report.
    EXPECT_EQ(test::Reports(hive), (std::vector<test::Report>{test::R(2, "GetNextNode")}));
    EXPECT_TRUE(test::HiveIsSound(hive));
}

TEST(HiveTree, RemovalKeepsTheRulesInEveryOrder)
{
    // Every key removed from every one of a few shapes, the red-black rules
    // checked after each removal.
    const int n = 40;
    // The strides share no factor with 40, so (i * stride) % 40 gives 40 different keys. Stride 1
    // inserts in ascending order; stride 39 gives 0, 39, 38 and so on down.
    for (int stride : {1, 7, 13, 39}) {
        CHive hive;
        for (int i = 0; i < n; ++i)
            hive.Add(Variant::fromLong(i), D((i * stride) % n));
        for (int i = 0; i < n; ++i) {
            // 17 has no factor in common with 40 either, so the removals 0, 17, 34, 11 and so on
            // hit each key exactly once.
            EXPECT_GT(hive.Remove(D((i * 17) % n)), 0);
            ASSERT_TRUE(test::HiveIsSound(hive)) << "stride " << stride << " removal " << i;
        }
        EXPECT_EQ(hive.Count(), 0);
    }
}

TEST(HiveTree, WalkStackHoldsAnyWalkOverSixtyFiveThousandItems)
{
    CHive hive;
    const int n = 65535;
    hive.Init(n, 1.5f);
    for (int i = 0; i < n; ++i)
        hive.Add(Variant::fromLong(i), D(i));
    Variant key;
    hive.FindFirst(key);
    int walked = 1;
    double last = key.toDouble();
    bool ordered = true;
    while (walked < n) {
        hive.FindNext(key);
        ordered = ordered && key.toDouble() > last;
        last = key.toDouble();
        ++walked;
    }
    EXPECT_TRUE(ordered);
    // A strictly rising walk of n keys that ends at n - 1 must have visited every key from 0 up,
    // without a gap or a repeat.
    EXPECT_EQ(last, n - 1);
    // A red-black tree of n nodes is at most 2 × log2(n + 1) high. For 65535 nodes that is 2 × 16
    // = 32.
    EXPECT_LE(CHiveAudit(hive).walkTop(), 32);
}

} // namespace
} // namespace kv5
