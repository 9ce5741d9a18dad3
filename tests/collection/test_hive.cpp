// CHive: positions and keys, placement, key rules, raising versus recording,
// removal, storage growth, Clear, the walk and GUID keys.
#include "HiveTestSupport.h"
#include "collection/GuidKey.h"

#include <QRegularExpression>
#include <set>

namespace kv5 {
namespace {

using test::D;
using test::I;
using test::ItemTexts;
using test::R;
using test::Reports;
using test::T;
using test::Texts;

// Fixture with one collection per test. Its TearDown audits the structure after the test body, so
// a test that only provokes failures also proves that they left the tree, the positions and the
// pool consistent. Collections that a test makes for itself are not covered and need their own
// HiveIsSound call.
class HiveTest : public ::testing::Test {
protected:
    // ClearError is needed because a raised failure stays the current error even after it is
    // caught, and would otherwise reach the next test.
    void TearDown() override
    {
        EXPECT_TRUE(test::HiveIsSound(hive));
        ClearError();
    }
    // Adds the texts as items, each under the key of the same text.
    void addKeyed(std::initializer_list<const char*> keys)
    {
        // Item and key share one text, so a single expected list can check both position order and
        // key order.
        for (const char* k : keys)
            hive.Add(T(k), T(k));
    }

    // The tests rely on the state it starts in: failures are recorded, duplicate keys are refused
    // and text keys match without regard to case.
    CHive hive;
};

TEST_F(HiveTest, QueueUse)
{
    // No key is given, so each item gets a generated one and is reached here by position.
    for (const char* cmd : {"a", "b", "c"})
        hive.Add(T(cmd));
    EXPECT_EQ(hive.Item(I(1)).toString(), QStringLiteral("a"));
    // Remove gives the position it emptied, here 1. The later items move up, so b is then at 1 and
    // c at 2.
    EXPECT_EQ(hive.Remove(I(1)), 1);
    EXPECT_EQ(hive.Item(I(1)).toString(), QStringLiteral("b"));
    EXPECT_EQ(hive.Count(), 2);
    EXPECT_EQ(hive[I(2)].toString(), QStringLiteral("c")); // indexing means Item
    EXPECT_TRUE(Reports(hive).empty());
}

TEST_F(HiveTest, BeforeAndAfterPlaceTheNewItem)
{
    hive.Add(T("a"));
    hive.Add(T("c"));
    // The fourth argument is After: placing b after position 1 puts it between a and c.
    hive.Add(T("b"), std::nullopt, std::nullopt, I(1));
    EXPECT_EQ(ItemTexts(hive), Texts({"a", "b", "c"}));
    hive.Add(T("z"), std::nullopt, I(1));
    EXPECT_EQ(ItemTexts(hive), Texts({"z", "a", "b", "c"}));
    // By key, and Before decides when both are given.
    hive.Add(T("k"), T("key-k"), std::nullopt, I(4));
    // Before names key-k at position 5 and After names position 1. Landing at 5 instead of 2 shows
    // that Before won.
    hive.Add(T("y"), std::nullopt, T("key-k"), I(1));
    EXPECT_EQ(ItemTexts(hive), Texts({"z", "a", "b", "c", "y", "k"}));
    EXPECT_TRUE(Reports(hive).empty());
}

TEST_F(HiveTest, PlacementThatNamesNoItemAddsNothing)
{
    hive.Add(T("a"));
    hive.Add(T("x"), std::nullopt, I(5));
    hive.Add(T("x"), std::nullopt, std::nullopt, T("missing"));
    EXPECT_EQ(ItemTexts(hive), Texts({"a"}));
    // Each refused Add leaves two records: first the lookup's own (1 for a bad position, 2 for a
    // missing key), then Add's, which is 2 in both cases.
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(1, "GetIndex"), R(2, "Add"), R(2, "FindNode"), R(2, "Add")}));
}

TEST_F(HiveTest, AFloatingPointOneIsAKeyNotAPosition)
{
    // The kind of the Variant decides how it is read: Integer, Long and Byte are positions, a
    // Double is a key. The item with key 1.0 sits at position 2, so confusing the two readings
    // would return the other item.
    hive.Add(T("first"), T("one"));
    hive.Add(T("by key"), D(1.0));
    EXPECT_EQ(hive.Item(D(1.0)).toString(), QStringLiteral("by key"));
    EXPECT_EQ(hive.Item(I(1)).toString(), QStringLiteral("first"));
    EXPECT_EQ(hive.Item(Variant::fromLong(1)).toString(), QStringLiteral("first"));
    EXPECT_EQ(hive.Item(Variant::fromByte(1)).toString(), QStringLiteral("first"));
    // Numbers are keys by value, whatever their kind.
    EXPECT_EQ(hive.Item(Variant::fromCurrency(10000)).toString(), QStringLiteral("by key"));
    // A Single equals the stored Double by value, as does the Currency above, whose raw 10000
    // counts ten-thousandths and so means 1.0.
    EXPECT_EQ(hive.Item(Variant::fromSingle(1.0f)).toString(), QStringLiteral("by key"));
    EXPECT_TRUE(Reports(hive).empty());
}

TEST_F(HiveTest, WholeNumberAndEmptyTextKeysAreRefused)
{
    // The number is the code minus 2147216504: code 4 gives -2147216500 and code 4096 gives
    // -2147212408. Both are written out, so the test does not depend on the helper that does the
    // subtraction.
    struct Case {
        Variant key;
        std::int32_t code;
        std::int32_t number;
        QString description;
    };
    const Case cases[] = {
        {Variant::fromInteger(5), 4, -2147216500,
         QStringLiteral("Key cannot be Integer or Long or Byte or any kind of Fixed Digit.")},
        {Variant::fromLong(5), 4, -2147216500,
         QStringLiteral("Key cannot be Integer or Long or Byte or any kind of Fixed Digit.")},
        {Variant::fromByte(5), 4, -2147216500,
         QStringLiteral("Key cannot be Integer or Long or Byte or any kind of Fixed Digit.")},
        {T(""), 4096, -2147212408, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        // A fresh collection for each case, so that its Errors holds exactly the one record under
        // test.
        CHive h;
        h.Add(T("x"), c.key);
        EXPECT_EQ(h.Count(), 0);
        // An ASSERT, because the lines below read that record.
        ASSERT_EQ(h.Errors()->Count(), 1);
        EXPECT_EQ(h.Errors()->ErrNumber(), c.number);
        EXPECT_EQ(h.Errors()->Source(), QStringLiteral("Add"));
        EXPECT_EQ(h.Errors()->Description(), c.description);
        EXPECT_EQ(h.Errors()->HelpFile(), QString());
        EXPECT_EQ(h.Errors()->HelpContext(), QString());
        EXPECT_TRUE(test::HiveIsSound(h));
    }
}

TEST_F(HiveTest, TextKeysIgnoreCaseUnlessCompareModeIsZero)
{
    hive.Add(T("x"), T("Abc"));
    EXPECT_EQ(hive.Item(T("aBC")).toString(), QStringLiteral("x"));
    // Case is ignored only when keys are compared; the stored key keeps its spelling.
    EXPECT_EQ(hive.Key(1), T("Abc")); // kept as given
    hive.Add(T("y"), T("ABC"));
    EXPECT_EQ(hive.Count(), 1);
    ASSERT_EQ(hive.Errors()->Count(), 1);
    // Code 8, the duplicate key: 8 - 2147216504 = -2147216496.
    EXPECT_EQ(hive.Errors()->ErrNumber(), -2147216496);
    EXPECT_EQ(hive.Errors()->Description(), QStringLiteral("Duplicate Key."));

    CHive exact;
    // Set while the collection is empty, because the tree is ordered by the current mode; changing
    // it later would leave stored keys filed under the old order.
    exact.setCompareMode(0);
    exact.Add(T("x"), T("Abc"));
    exact.Add(T("y"), T("ABC"));
    EXPECT_EQ(exact.Count(), 2);
    // With exact comparison aBC matches neither Abc nor ABC, so the lookup fails and Item gives
    // Nothing.
    EXPECT_TRUE(exact.Item(T("aBC")).isNothing());
    EXPECT_EQ(exact.Item(T("ABC")).toString(), QStringLiteral("y"));
    EXPECT_EQ(Reports(exact), (std::vector<test::Report>{R(2, "FindNode"), R(2, "Item")}));
    EXPECT_TRUE(test::HiveIsSound(exact));
}

TEST_F(HiveTest, NonAsciiLettersIgnoreCaseToo)
{
    // The stored key has a small í and a capital Č, the lookup the reverse, so both sides must be
    // folded for them to match.
    hive.Add(T("room"), T("Místnost Č"));
    EXPECT_EQ(hive.Item(T("MÍSTNOST č")).toString(), QStringLiteral("room"));
}

TEST_F(HiveTest, RaisedFailureCarriesNumberSourceAndDescription)
{
    hive.Add(T("a"), T("present"));
    // Switched on only after the Add, so the lookup below is the one call that can raise.
    hive.setRaiseError(true);
    try {
        hive.Item(T("missing"));
        FAIL() << "no error raised";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), -2147216502);
        // A raised Source has the prefix "CHive."; a recorded one is the bare operation name.
        EXPECT_EQ(e.info().Source, QStringLiteral("CHive.FindNode"));
        EXPECT_EQ(e.info().Description, QStringLiteral("Key not Found in the Hive."));
        EXPECT_EQ(e.info().HelpFile, QString());
        EXPECT_EQ(e.info().HelpContext, 0);
    }
    EXPECT_EQ(Err().Number, -2147216502); // it is the current error
    // Raising replaces recording. The exception also leaves Item before it can report a failure of
    // its own, so only FindNode's is seen.
    EXPECT_EQ(hive.Errors()->Count(), 0);
}

TEST_F(HiveTest, RecordedFailureOfAMissingKeyGivesTwoRecords)
{
    const Variant item = hive.Item(T("missing"));
    EXPECT_TRUE(item.isNothing());
    // When recording, FindNode returns to Item, which adds its own record. One failed call
    // therefore gives two, oldest first.
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "FindNode"), R(2, "Item")}));
    // Records count from 0, unlike item positions, which count from 1. Record 0 is FindNode's.
    EXPECT_EQ(hive.Errors()->Description(Variant::fromLong(0)), QStringLiteral("Key not Found in the Hive."));
    EXPECT_EQ(Err().Number, 0); // recording does not touch the current error
}

TEST_F(HiveTest, EachRaisedFailureNamesItsOperation)
{
    struct Case {
        const char* name;
        std::function<void(CHive&)> op;
        std::int32_t code;
        const char* source;
    };
    // Each operation runs on a collection of one item under the key k. Assigning k to position 1
    // is still a duplicate, because the item's own present key counts. In the walk, FindFirst uses
    // up the only item and FindNext passes the end.
    const Case cases[] = {
        {"bad position", [](CHive& h) { h.Item(I(9)); }, 1, "CHive.GetIndex"},
        {"whole-number key", [](CHive& h) { h.Add(T("x"), I(3)); }, 4, "CHive.Add"},
        {"empty text key", [](CHive& h) { h.Add(T("x"), T("")); }, 4096, "CHive.Add"},
        {"duplicate", [](CHive& h) { h.Add(T("x"), T("K")); }, 8, "CHive.Add"},
        {"key read", [](CHive& h) { h.Key(0); }, 1, "CHive.Key[Read]"},
        {"key assign", [](CHive& h) { h.setKey(2, T("z")); }, 1, "CHive.Key[Assign]"},
        {"key assign duplicate", [](CHive& h) { h.setKey(1, T("k")); }, 8, "CHive.Key[Assign]"},
        {"walk end",
         [](CHive& h) {
             Variant k;
             h.FindFirst(k);
             h.FindNext(k);
         },
         2, "CHive.GetNextNode"},
        {"remove missing key", [](CHive& h) { h.Remove(T("nope")); }, 2, "CHive.FindNode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHive h;
        h.Add(T("item"), T("k"));
        h.setRaiseError(true);
        try {
            c.op(h);
            ADD_FAILURE() << "no error raised";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), test::HiveErrorNumber(c.code));
            EXPECT_EQ(e.info().Source, QString::fromLatin1(c.source));
        }
        // A raised failure must leave the item, its key and the structure as they were, and add no
        // record.
        EXPECT_EQ(h.Count(), 1);
        EXPECT_EQ(h.Key(1), T("k"));
        EXPECT_EQ(h.Errors()->Count(), 0);
        EXPECT_TRUE(test::HiveIsSound(h));
    }
}

TEST_F(HiveTest, RemoveOutsideThePositionsChangesNothing)
{
    addKeyed({"a", "b"});
    // The two positions just outside the valid range 1..2.
    for (std::int32_t p : {0, 3}) {
        SCOPED_TRACE(p);
        // Emptied on each pass, so the comparison below sees only this pass's records.
        hive.Errors()->Clear();
        EXPECT_EQ(hive.Remove(Variant::fromLong(p)), 0);
        EXPECT_EQ(ItemTexts(hive), Texts({"a", "b"}));
        EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(1, "GetIndex"), R(1, "Remove")}));
    }
    hive.Errors()->Clear();
    EXPECT_EQ(hive.Remove(T("c")), 0);
    // Remove's own record has code 1 even when the lookup failed on a key with code 2.
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "FindNode"), R(1, "Remove")}));
}

TEST_F(HiveTest, RemoveByKeyGivesThePositionAndMovesTheRestUp)
{
    // This order fills the tree evenly: d at the root, b and f below it, then a, c, e and g.
    // Removing f therefore takes out a node with two children.
    addKeyed({"d", "b", "f", "a", "c", "e", "g"});
    // Found without regard to case; f was the third item added, so the result is 3.
    EXPECT_EQ(hive.Remove(T("F")), 3);
    EXPECT_EQ(ItemTexts(hive), Texts({"d", "b", "a", "c", "e", "g"}));
    EXPECT_FALSE(hive.Exist(T("f")));
    EXPECT_EQ(hive.Remove(Variant::fromLong(6)), 6);
    EXPECT_EQ(ItemTexts(hive), Texts({"d", "b", "a", "c", "e"}));
}

TEST_F(HiveTest, RemovingANodeWithTwoChildrenKeepsEveryOtherItem)
{
    // Keys b, a, c: b is the root with the children a and c.
    addKeyed({"b", "a", "c"});
    // The audit looks at the live collection, so this one object also shows the state after the
    // Remove and Add below.
    const CHiveAudit inspect(hive);
    const std::int32_t root = inspect.root();
    ASSERT_EQ(inspect.node(root).Key, T("b"));
    // Slot 0 means no child, so both checks together prove that the root has two.
    ASSERT_NE(inspect.node(root).Left, 0);
    ASSERT_NE(inspect.node(root).Right, 0);
    // c has no left child, so the right child itself is the next key after b.
    const std::int32_t successor = inspect.node(root).Right;

    EXPECT_EQ(hive.Remove(T("b")), 1);
    EXPECT_EQ(hive.Count(), 2);
    // The successor's key and item moved into the root's slot, and its own
    // slot left: Positions follow.
    EXPECT_EQ(inspect.root(), root);
    EXPECT_EQ(inspect.node(root).Key, T("c"));
    EXPECT_TRUE(inspect.node(successor).Key.isEmpty());
    // The positions were b, a, c. With b gone c is second, and its position must now name the
    // root's slot, where its key and item were moved.
    EXPECT_EQ(inspect.position(2), root);
    EXPECT_EQ(ItemTexts(hive), Texts({"a", "c"}));
    EXPECT_EQ(hive.Key(1), T("a"));
    EXPECT_EQ(hive.Key(2), T("c"));
    EXPECT_EQ(hive.Item(T("c")).toString(), QStringLiteral("c"));
    // The freed slot is the next one handed out.
    hive.Add(T("n"), T("n"));
    EXPECT_EQ(inspect.position(3), successor);
}

TEST_F(HiveTest, RemovingALargerInnerNodeKeepsEveryOtherItem)
{
    // This order fills the tree level by level, with m as the root. The next key after a removed
    // node is then not its direct right child but lies further down: h for f, and n for m.
    const char* keys[] = {"m", "f", "t", "c", "i", "p", "w", "a", "d", "h", "k", "n", "q", "u", "z"};
    for (const char* k : keys)
        hive.Add(T(k), T(k));
    EXPECT_EQ(hive.Remove(T("f")), 2);
    EXPECT_EQ(hive.Remove(T("m")), 1);
    // Positions follow the order of adding, not key order, so the expected list is the original
    // one without f and m.
    std::vector<QString> expected;
    for (const char* k : keys)
        if (QString::fromLatin1(k) != QLatin1String("f") && QString::fromLatin1(k) != QLatin1String("m"))
            expected.push_back(QString::fromLatin1(k));
    EXPECT_EQ(ItemTexts(hive), expected);
    for (std::int32_t p = 1; p <= hive.Count(); ++p)
        EXPECT_EQ(hive.Key(p).toString(), expected[p - 1]);
}

TEST_F(HiveTest, TheHundredAndFirstAddGrowsBothTables)
{
    const CHiveAudit inspect(hive);
    for (int i = 1; i <= 100; ++i)
        hive.Add(Variant::fromLong(i));
    EXPECT_EQ(inspect.nodesUpperBound(), 100);
    // The table of positions starts with a bound one above that of the nodes.
    EXPECT_EQ(inspect.positionsUpperBound(), 101);
    hive.Add(Variant::fromLong(101));
    EXPECT_EQ(inspect.nodesUpperBound(), 150);
    // After a growth the positions end two above the nodes: 152 against 150 here, and 509 against
    // 507 below.
    EXPECT_EQ(inspect.positionsUpperBound(), 152);
    EXPECT_EQ(inspect.nodePool()->UpperBound(), 150);
    // Collects each new bound once. Growth by 1.5 comes when the table is full: 150 becomes 225,
    // then 338, and the 339th item brings 507. The loop runs to 340 to pass that last step.
    std::vector<std::int32_t> upper;
    for (int i = 102; i <= 340; ++i) {
        hive.Add(Variant::fromLong(i));
        if (upper.empty() || upper.back() != inspect.nodesUpperBound())
            upper.push_back(inspect.nodesUpperBound());
    }
    EXPECT_EQ(upper, (std::vector<std::int32_t>{150, 225, 338, 507}));
    EXPECT_EQ(inspect.positionsUpperBound(), 509);
    // A Long is a position, so this also checks that the items survived every growth in order.
    EXPECT_EQ(hive.Item(Variant::fromLong(340)).longValue(), 340);
}

TEST_F(HiveTest, InitSetsSizeAndFactorAndDropsEverything)
{
    addKeyed({"a", "b"});
    // Leaves records behind, so the check for zero below shows that Init drops them.
    hive.Item(T("missing"));
    hive.Init(2, 2.0f);
    const CHiveAudit inspect(hive);
    EXPECT_EQ(hive.Count(), 0);
    EXPECT_EQ(hive.Errors()->Count(), 0);
    EXPECT_EQ(inspect.nodesUpperBound(), 2);
    EXPECT_EQ(inspect.positionsUpperBound(), 3);
    addKeyed({"x", "y", "z"});
    // The third item exceeds the bound of 2, and the factor 2.0 doubles it to 4.
    EXPECT_EQ(inspect.nodesUpperBound(), 4);
    EXPECT_EQ(inspect.positionsUpperBound(), 6);
    EXPECT_EQ(ItemTexts(hive), Texts({"x", "y", "z"}));
    // Raised although failures are only being recorded here, so a caller must expect an exception
    // from a bad size in either mode.
    EXPECT_THROW(hive.Init(0, 1.5f), RuntimeError);
    EXPECT_EQ(hive.Count(), 3); // a refused size changes nothing
}

TEST_F(HiveTest, ClearThenUse)
{
    addKeyed({"a", "b"});
    EXPECT_EQ(hive.Clear(), 0);
    EXPECT_EQ(hive.Count(), 0);
    // Clear lets go of the Errors collection along with the storage, so Errors may be null until
    // something is reported again.
    EXPECT_EQ(hive.Errors(), nullptr);
    EXPECT_FALSE(CHiveAudit(hive).hasStorage());
    // A lookup works without storage: it fails as for a missing key, and reporting that creates a
    // new Errors collection.
    EXPECT_TRUE(hive.Item(T("x")).isNothing());
    ASSERT_NE(hive.Errors(), nullptr);
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "FindNode"), R(2, "Item")}));
    hive.Add(T("again"), T("a"));
    // Storage was set up anew, which drops the records.
    EXPECT_EQ(hive.Errors()->Count(), 0);
    // Storage made by Add has the default bound of 100.
    EXPECT_EQ(CHiveAudit(hive).nodesUpperBound(), 100);
    EXPECT_EQ(hive.Item(T("A")).toString(), QStringLiteral("again"));
}

TEST_F(HiveTest, ClearWithoutStorageKeepsTheRecords)
{
    // A failed read reports but sets up no storage. Clear then has nothing to release and leaves
    // Errors alone, unlike in the test above.
    hive.Key(1);
    EXPECT_EQ(hive.Clear(), 0);
    ASSERT_NE(hive.Errors(), nullptr);
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(1, "Key[Read]")}));
}

TEST_F(HiveTest, ItemsAreCopiesAndObjectsAreShared)
{
    auto object = std::make_shared<CErrorCollection>();
    // Watches the object without owning it, to show when the collection lets go.
    std::weak_ptr<ObjectBase> watch = object;
    Variant text = T("before");
    hive.Add(text, T("t"));
    hive.Add(Variant::fromObject(object), T("o"));
    text = T("after");
    EXPECT_EQ(hive.Item(T("t")).toString(), QStringLiteral("before"));
    EXPECT_EQ(hive.Item(T("o")).object(), object);
    object.reset();
    EXPECT_FALSE(watch.expired()); // the collection holds the object
    hive.setItem(T("t"), Variant::nothing());
    // Nothing is also a valid item, so this result looks like that of a failed lookup; only the
    // error records tell the two apart.
    EXPECT_TRUE(hive.Item(T("t")).isNothing());
    hive.Remove(T("o"));
    // This needs the freed slot's item to be emptied at once; otherwise the object would live
    // until the slot was reused.
    EXPECT_TRUE(watch.expired()); // removing released it
}

TEST_F(HiveTest, ItemAssignKeepsKeyAndPosition)
{
    addKeyed({"a", "b", "c"});
    hive.setItem(T("B"), D(2.5));
    hive.setItem(I(3), T("third"));
    EXPECT_EQ(hive.Item(I(2)), D(2.5));
    EXPECT_EQ(hive.Key(2), T("b"));
    EXPECT_EQ(hive.Item(T("c")).toString(), QStringLiteral("third"));
    hive.setItem(T("missing"), T("lost"));
    hive.setItem(I(4), T("lost"));
    // A failed assignment leaves only the lookup's record; setItem adds none of its own, unlike
    // Item and Remove.
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "FindNode"), R(1, "GetIndex")}));
    EXPECT_EQ(hive.Count(), 3);
}

TEST_F(HiveTest, KeyAssignRefilesTheItem)
{
    addKeyed({"d", "b", "f", "a", "c", "e", "g"});
    // The item must leave its place in the tree and be filed again under the new key, while its
    // position stays 1.
    hive.setKey(1, T("zz")); // "d", the root, which has two children
    EXPECT_EQ(hive.Key(1), T("zz"));
    EXPECT_EQ(hive.Item(T("ZZ")).toString(), QStringLiteral("d"));
    EXPECT_FALSE(hive.Exist(T("d")));
    EXPECT_EQ(ItemTexts(hive), Texts({"d", "b", "f", "a", "c", "e", "g"}));
    Variant key;
    hive.FindFirst(key);
    std::vector<QString> walked{key.toString()};
    // Stops after Count items, so the walk does not step past its end and add a record.
    for (int i = 1; i < hive.Count(); ++i) {
        hive.FindNext(key);
        walked.push_back(key.toString());
    }
    EXPECT_EQ(walked, Texts({"a", "b", "c", "e", "f", "g", "zz"}));
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "FindNode")})); // Exist("d")
}

TEST_F(HiveTest, KeyAssignChecks)
{
    addKeyed({"a", "b"});
    // Position 2 would take the key of position 1, since A equals a when case is ignored.
    hive.setKey(2, T("A")); // present (without case), duplicates refused
    hive.setKey(0, T("x"));
    hive.setKey(3, T("x"));
    EXPECT_EQ(Reports(hive),
              (std::vector<test::Report>{R(8, "Key[Assign]"), R(1, "Key[Assign]"), R(1, "Key[Assign]")}));
    EXPECT_EQ(hive.Key(2), T("b"));
    // The kind is not tested: a whole number is accepted, and can then only
    // be reached by position.
    hive.setKey(2, Variant::fromInteger(7));
    EXPECT_EQ(hive.Key(2), Variant::fromInteger(7));
    hive.setAllowDuplicate(true);
    hive.setKey(2, T("A"));
    EXPECT_EQ(hive.Key(2), T("A"));
    EXPECT_EQ(hive.Count(), 2);
}

TEST_F(HiveTest, KeyReadOutsideThePositions)
{
    addKeyed({"a"});
    // A failed key read gives Empty, whereas a failed item read gives Nothing.
    EXPECT_TRUE(hive.Key(0).isEmpty());
    EXPECT_TRUE(hive.Key(2).isEmpty());
    // Key checks the position itself, so there is one record per failure and no GetIndex record
    // before it.
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(1, "Key[Read]"), R(1, "Key[Read]")}));
}

TEST_F(HiveTest, ExistReportsAMissingKey)
{
    addKeyed({"a"});
    EXPECT_TRUE(hive.Exist(T("A")));
    EXPECT_TRUE(hive.Exist(I(1)));
    EXPECT_FALSE(hive.Exist(T("missing")));
    EXPECT_FALSE(hive.Exist(I(2)));
    // Exist answers false but still records the failed lookup, so repeated tests for missing keys
    // make Errors grow.
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "FindNode"), R(1, "GetIndex")}));
}

TEST_F(HiveTest, WalkInKeyOrderThenItsEnd)
{
    addKeyed({"b", "a", "c"});
    // The argument is output: FindFirst overwrites this text with the first key.
    Variant key = T("untouched");
    std::vector<std::pair<QString, QString>> walked;
    Variant item = hive.FindFirst(key);
    walked.emplace_back(key.toString(), item.toString());
    for (int i = 0; i < 2; ++i) {
        item = hive.FindNext(key);
        walked.emplace_back(key.toString(), item.toString());
    }
    EXPECT_EQ(walked, (std::vector<std::pair<QString, QString>>{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
    EXPECT_TRUE(Reports(hive).empty());
    item = hive.FindNext(key);
    // Past the end both the item and the key become Empty, and the step is reported with code 2.
    EXPECT_TRUE(item.isEmpty());
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "GetNextNode")}));
}

TEST_F(HiveTest, WalkRestartedHalfwayStartsFromTheFirst)
{
    addKeyed({"d", "b", "f", "a", "c", "e", "g"});
    Variant key;
    hive.FindFirst(key);
    hive.FindNext(key);
    hive.FindNext(key);
    EXPECT_EQ(key, T("c"));
    std::vector<QString> walked;
    // Starting again must discard what the unfinished walk left behind, or keys would be skipped
    // or repeated.
    hive.FindFirst(key);
    walked.push_back(key.toString());
    for (int i = 1; i < 7; ++i) {
        hive.FindNext(key);
        walked.push_back(key.toString());
    }
    EXPECT_EQ(walked, Texts({"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_TRUE(Reports(hive).empty());
}

TEST_F(HiveTest, DuplicatesAreWalkedInTheOrderTheyWereAdded)
{
    hive.setAllowDuplicate(true);
    // Pairs of key and item. k and K are equal here, so four items share one key and must come out
    // as 1, 2, 3, 4.
    const char* order[][2] = {{"k", "1"}, {"a", "a"}, {"K", "2"}, {"z", "z"}, {"k", "3"}, {"k", "4"}};
    for (const auto& [key, item] : order)
        hive.Add(T(item), T(key));
    Variant key;
    std::vector<QString> items{hive.FindFirst(key).toString()};
    for (int i = 1; i < hive.Count(); ++i)
        items.push_back(hive.FindNext(key).toString());
    EXPECT_EQ(items, Texts({"a", "1", "2", "3", "4", "z"}));
    // Which of the equal keys a lookup meets first depends on the shape of the tree, so any of the
    // four items is accepted.
    const QString found = hive.Item(T("k")).toString();
    EXPECT_TRUE(found == QLatin1String("1") || found == QLatin1String("2") || found == QLatin1String("3")
                || found == QLatin1String("4"))
        << found.toStdString();
}

TEST_F(HiveTest, WalkOfAnEmptyCollectionEndsAtOnce)
{
    Variant key = T("x");
    EXPECT_TRUE(hive.FindFirst(key).isEmpty());
    EXPECT_TRUE(key.isEmpty());
    // FindFirst on an empty collection reports through GetNextNode, just as a walk that has run
    // out does.
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "GetNextNode")}));
    // Now the collection is empty but has storage, which must end the walk in the same way.
    hive.Init(4, 1.5f);
    EXPECT_TRUE(hive.FindNext(key).isEmpty());
}

TEST_F(HiveTest, FindNextAfterInitFindsTheWalkOver)
{
    addKeyed({"b", "a", "c", "d"});
    Variant key;
    hive.FindFirst(key);
    // Init drops the tree in the middle of a walk and leaves a smaller table. FindNext must not go
    // on from a slot remembered from before, which may no longer exist.
    hive.Init(1, 1.5f);
    EXPECT_TRUE(hive.FindNext(key).isEmpty());
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(2, "GetNextNode")}));
}

TEST_F(HiveTest, KeysWithoutAGivenKeyAreNewGuids)
{
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    std::set<QString> keys;
    for (int i = 0; i < 50; ++i) {
        hive.Add(Variant::fromLong(i));
        // Without placement the new item is last, so its position is Count.
        const QString key = hive.Key(hive.Count()).toString();
        EXPECT_TRUE(form.match(key).hasMatch()) << key.toStdString();
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 50u);
    // A generated key can be looked up like a given one. The set sorts by text, so which item this
    // finds is unknown, and only its kind is checked.
    EXPECT_EQ(hive.Item(Variant::fromText(*keys.begin())).kind(), VarKind::Long);
}

TEST_F(HiveTest, WithoutGuidsTheEmptyTextIsTheKey)
{
    // Replaces the source of identifiers for this scope only, so that making a key fails and gives
    // an empty text.
    ScopedGuidSource failing(ScopedGuidSource::failing());
    EXPECT_EQ(hive.CreateGUIDKey(), QString());
    hive.Add(T("first"));
    EXPECT_EQ(hive.Count(), 1);
    // An empty key passed to Add is refused with code 4096, but one that comes from a failed
    // generation is stored.
    EXPECT_EQ(hive.Key(1), T(""));
    // The second generated key is empty as well and collides with the first, hence code 8.
    hive.Add(T("second"));
    EXPECT_EQ(hive.Count(), 1);
    EXPECT_EQ(Reports(hive), (std::vector<test::Report>{R(8, "Add")}));
    EXPECT_EQ(hive.Errors()->Description(), QStringLiteral("Duplicate Key."));
}

TEST_F(HiveTest, ReplacedErrorsCollectionReceivesTheRecords)
{
    auto mine = std::make_shared<CErrorCollection>();
    hive.setErrors(mine);
    // The test shares ownership of the collection it handed over, so it can see the new record
    // there.
    hive.Key(5);
    EXPECT_EQ(mine->Count(), 1);
    // After null the next failure creates a fresh Errors collection; the earlier one keeps its
    // single record.
    hive.setErrors(nullptr);
    hive.Key(5);
    ASSERT_NE(hive.Errors(), nullptr);
    EXPECT_NE(hive.Errors(), mine);
    EXPECT_EQ(mine->Count(), 1);
}

} // namespace
} // namespace kv5
