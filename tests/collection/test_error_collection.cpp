// CErrorCollection: records, the current error behind Add and IsError,
// removal by position and the readers.
#include "HiveTestSupport.h"

namespace kv5 {
namespace {

using test::T;

// Checks a list of error records on its own, without a hive around it. The current error lives
// outside the list: SetCurrentError writes it, Err reads it, and Add with number 0 and IsError
// draw on it. The fixture therefore clears it before and after each test, so that no test sees
// another's error. Tests fill the list through addRecord, Add or IsError, then read it back by
// zero-based index, or without an index for the newest record.
class ErrorCollectionTest : public ::testing::Test {
protected:
    void SetUp() override { ClearError(); }
    void TearDown() override { ClearError(); }

    // Adds a record with the number n and the source "s<n>".
    void addRecord(std::int32_t n)
    {
        // The letter before n differs for each text, so a field stored in the wrong place shows
        // up. The help context goes before the help file.
        errors.Add(n, QStringLiteral("s%1").arg(n), QStringLiteral("d%1").arg(n), QStringLiteral("c%1").arg(n),
                   QStringLiteral("f%1").arg(n));
    }
    std::vector<std::int32_t> numbers() const
    {
        // Passes an explicit index for each record, oldest first, because a call without one would
        // give the newest record every time.
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < errors.Count(); ++i)
            out.push_back(errors.ErrNumber(Variant::fromLong(i)));
        return out;
    }

    CErrorCollection errors;
};

TEST_F(ErrorCollectionTest, AddKeepsEachFieldWhereItBelongs)
{
    // A variable and not a literal, because Add can write the number back to its caller.
    std::int32_t number = 7;
    QString source = QStringLiteral("src");
    errors.Add(number, source, QStringLiteral("desc"), QStringLiteral("ctx"), QStringLiteral("file"));
    source = QStringLiteral("changed later"); // the record keeps its own copy
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.ErrNumber(), 7);
    EXPECT_EQ(errors.Source(), QStringLiteral("src"));
    EXPECT_EQ(errors.Description(), QStringLiteral("desc"));
    EXPECT_EQ(errors.HelpContext(), QStringLiteral("ctx"));
    EXPECT_EQ(errors.HelpFile(), QStringLiteral("file"));
}

TEST_F(ErrorCollectionTest, AddWithNumberZeroTakesTheCurrentErrorsNumber)
{
    // The fields are number, source, description, help file and help context, so here the last two
    // are empty and 0.
    SetCurrentError({57, QStringLiteral("elsewhere"), QStringLiteral("Bad file mode"), {}, 0});
    std::int32_t number = 0;
    errors.Add(number, QStringLiteral("mine"), QStringLiteral("d"), {}, {});
    EXPECT_EQ(number, 57); // the caller's variable holds it afterwards
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.ErrNumber(), 57);
    EXPECT_EQ(errors.Source(), QStringLiteral("mine")); // only the number is taken over
}

TEST_F(ErrorCollectionTest, AddWithNumberZeroAndNoCurrentErrorStoresNothing)
{
    // SetUp cleared the current error, so there is no number to take over and Add leaves both the
    // list and the variable as they were.
    std::int32_t number = 0;
    errors.Add(number, QStringLiteral("s"), QStringLiteral("d"), {}, {});
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(number, 0);
}

TEST_F(ErrorCollectionTest, IsErrorWithoutACurrentErrorIsFalseAndStoresNothing)
{
    EXPECT_FALSE(errors.IsError());
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(ErrorCollectionTest, IsErrorRecordsTheCurrentErrorAndKeepsIt)
{
    const ErrorInfo current{9, QStringLiteral("Kv5"), QStringLiteral("Subscript out of range"),
                            QStringLiteral("help.chm"), 0};
    SetCurrentError(current);
    EXPECT_TRUE(errors.IsError());
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.ErrNumber(), 9);
    EXPECT_EQ(errors.Source(), QStringLiteral("Kv5"));
    EXPECT_EQ(errors.Description(), QStringLiteral("Subscript out of range"));
    EXPECT_EQ(errors.HelpFile(), QStringLiteral("help.chm"));
    EXPECT_EQ(errors.HelpContext(), QStringLiteral("0")); // as decimal digits
    EXPECT_EQ(Err().Number, 9);
    EXPECT_EQ(Err().Source, QStringLiteral("Kv5"));
    EXPECT_EQ(Err().HelpFile, QStringLiteral("help.chm"));

    // Readers without an index now see this second record, so "-42" can't come from the first one.
    // The sign of the help context survives the conversion to text.
    SetCurrentError({-2147216502, {}, {}, {}, -42});
    EXPECT_TRUE(errors.IsError());
    EXPECT_EQ(errors.HelpContext(), QStringLiteral("-42"));
    EXPECT_EQ(errors.Count(), 2);
}

TEST_F(ErrorCollectionTest, RemoveByPositionKeepsTheOrderOfTheRest)
{
    struct Case {
        const char* name;
        OptionalVariant index;
        std::vector<std::int32_t> left;
    };
    // The numbers in left are the original indexes of the records that stay, not record numbers.
    // An index that names no record is ignored without an error. Both halves round to the even
    // neighbour: 1.5 to 2 and 0.5 to 0.
    const Case cases[] = {
        {"index 0", Variant::fromLong(0), {1, 2}},
        {"index 1", Variant::fromInteger(1), {0, 2}},
        {"no index: the newest", std::nullopt, {0, 1}},
        {"index 3: past the end", Variant::fromLong(3), {0, 1, 2}},
        {"index -1", Variant::fromLong(-1), {0, 1, 2}},
        {"not a number", T("1"), {0, 1, 2}},
        {"the empty value", Variant(), {0, 1, 2}},
        {"1.5 rounds to 2", Variant::fromDouble(1.5), {0, 1}},
        {"0.5 rounds to 0", Variant::fromDouble(0.5), {1, 2}},
        {"far beyond the range", Variant::fromDouble(1e300), {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one list, so each must start again from the same three records.
        errors.Clear();
        // The numbers 100 to 102 can't be mistaken for indexes: removing index 1 must leave 100
        // and 102.
        for (std::int32_t n = 0; n < 3; ++n)
            addRecord(n + 100);
        errors.Remove(c.index);
        std::vector<std::int32_t> expected;
        for (std::int32_t n : c.left)
            expected.push_back(n + 100);
        EXPECT_EQ(numbers(), expected);
        EXPECT_EQ(errors.Count(), static_cast<std::int32_t>(expected.size()));
    }
}

TEST_F(ErrorCollectionTest, RemoveWithoutIndexOnAnEmptyListDoesNothing)
{
    errors.Remove();
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(ErrorCollectionTest, ReadersWithoutIndexGiveTheNewestOrTheEmptyValue)
{
    // With no records, a reader called without an index gives 0 or an empty text and raises
    // nothing.
    EXPECT_EQ(errors.ErrNumber(), 0);
    EXPECT_EQ(errors.Description(), QString());
    EXPECT_EQ(errors.Source(), QString());
    addRecord(1);
    addRecord(2);
    EXPECT_EQ(errors.ErrNumber(), 2);
    EXPECT_EQ(errors.Source(), QStringLiteral("s2"));
    // Index 0 is the oldest record whichever numeric kind carries it, and 0.4 rounds down to it.
    EXPECT_EQ(errors.HelpFile(Variant::fromByte(0)), QStringLiteral("f1"));
    EXPECT_EQ(errors.HelpContext(Variant::fromDouble(0.4)), QStringLiteral("c1"));
    // A given Index that is not a number gives the empty value.
    EXPECT_EQ(errors.ErrNumber(T("0")), 0);
    EXPECT_EQ(errors.Description(Variant::null()), QString());
}

TEST_F(ErrorCollectionTest, ReadingOutsideTheRecordsRaisesIndexOutOfRange)
{
    addRecord(1);
    addRecord(2);
    // Two records have the indexes 0 and 1. 1.5 rounds to 2, so it lies past the end just as the
    // Long 2 does. Remove ignores such an index, but the readers raise.
    for (const Variant& index : {Variant::fromLong(2), Variant::fromLong(-1), Variant::fromDouble(1.5)}) {
        SCOPED_TRACE(index.toString().toStdString());
        try {
            errors.Description(index);
            // Doesn't leave the test, so the remaining indexes are still tried.
            ADD_FAILURE() << "no error raised";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), err::SubscriptOutOfRange);
        }
        EXPECT_EQ(errors.Count(), 2);
    }
}

TEST_F(ErrorCollectionTest, ClearDropsEveryRecord)
{
    addRecord(1);
    addRecord(2);
    errors.Clear();
    EXPECT_EQ(errors.Count(), 0);
    // A reader without an index is back to the value for an empty list, so no old record remains
    // as the newest.
    EXPECT_EQ(errors.ErrNumber(), 0);
}

} // namespace
} // namespace kv5
