// Which row a write goes to: the cursor row, scrolling, a full display.
#include "LcdTestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace kv5 {
namespace {

using lcdtest::CellShowsCode;
using lcdtest::LayOutSynthetic;
using lcdtest::SyntheticCharset;

// Each test starts with a new display of 10 columns and 8 rows, so the padded texts expected from
// RowText are ten characters long. Columns and rows count from 1, as the loops below do.
class LcdRows : public ::testing::Test {
protected:
    void SetUp() override { LayOutSynthetic(lcd, 10, 8, charset); }

    // Writes "row1" .. "row8" into rows 1 to 8, which leaves the cursor on row 8.
    void FillRows()
    {
        // No row is passed, so each write goes one row below the cursor. From a cursor of 0 the
        // eight writes just fill the grid, and one more would have to scroll.
        for (int r = 1; r <= 8; ++r)
            lcd.WriteText(QStringLiteral("row%1").arg(r));
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(lcd.CursorRow(), 8);
    }

    // Trimming drops the padding, so a blank row reads as an empty string. Tests that care about
    // the padding compare RowText itself.
    QStringList Rows() const
    {
        QStringList rows;
        for (int r = 1; r <= 8; ++r)
            rows << lcd.RowText(r).trimmed();
        return rows;
    }

    // The image laid out into the control is also the reference that CellShowsCode compares the
    // drawn cells with.
    const QImage charset = SyntheticCharset(224);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
};

TEST_F(LcdRows, AWriteWithoutARowGoesBelowTheRowWrittenLast)
{
    lcd.WriteText(QStringLiteral("five"), 0, 5);
    lcd.WriteText(QStringLiteral("six"));
    EXPECT_EQ(lcd.RowText(6), QStringLiteral("six       "));
    EXPECT_EQ(lcd.CursorRow(), 6);
    // A negative row counts as no row: with the cursor on 6, the text goes into row 7.
    lcd.WriteText(QStringLiteral("seven"), 0, -4);
    EXPECT_EQ(lcd.RowText(7), QStringLiteral("seven     "));
}

TEST_F(LcdRows, AWriteBelowTheLastRowScrollsEveryRowUp)
{
    FillRows();
    // The cursor is on row 8 of 8, so there is no row below it; the rows move up by one and "row1"
    // is lost.
    lcd.WriteText(QStringLiteral("new"));
    EXPECT_EQ(Rows(), QStringList({"row2", "row3", "row4", "row5", "row6", "row7", "row8", "new"}));
    EXPECT_EQ(lcd.RowText(8), QStringLiteral("new       ")) << "the last row was blanked first";
    EXPECT_EQ(lcd.CursorRow(), 8);
    // The display was redrawn from the buffer: row 1 shows what row 2 held.
    const QString row1 = QStringLiteral("row2");
    // Columns count from 1 but QString indexes from 0, hence c - 1.
    for (int c = 1; c <= 4; ++c)
        EXPECT_TRUE(CellShowsCode(lcd, 1, c, charset, row1[c - 1].unicode())) << c;
    EXPECT_TRUE(CellShowsCode(lcd, 8, 1, charset, 'n'));
}

TEST_F(LcdRows, AWriteThatNamesItsRowDoesNotScroll)
{
    FillRows();
    lcd.WriteText(QStringLiteral("three"), 0, 3);
    EXPECT_EQ(Rows(), QStringList({"row1", "row2", "three", "row4", "row5", "row6", "row7", "row8"}));
    // Naming a row moves the cursor back up to it, although rows 4 to 8 are still filled.
    EXPECT_EQ(lcd.CursorRow(), 3);
}

TEST_F(LcdRows, WithoutScrollingAFullDisplayIgnoresWritesUntilClear)
{
    lcd.setScrollable(false);
    FillRows();
    const QImage before = lcd.DisplayImage();
    // Once the last row has been written, even a write that names row 1, and so needs no
    // scrolling, is dropped.
    lcd.WriteText(QStringLiteral("one"), 0, 1);
    lcd.WriteText(QStringLiteral("nine"));
    EXPECT_EQ(Rows(), QStringList({"row1", "row2", "row3", "row4", "row5", "row6", "row7", "row8"}));
    EXPECT_EQ(lcd.CursorRow(), 8);
    EXPECT_EQ(lcd.DisplayImage(), before);

    lcd.Clear();
    // The cursor back at 0 is what marks the display as no longer full.
    EXPECT_EQ(lcd.CursorRow(), 0);
    lcd.WriteText(QStringLiteral("one"), 0, 1);
    EXPECT_EQ(lcd.RowText(1), QStringLiteral("one       "));
    EXPECT_EQ(lcd.CursorRow(), 1);
}

TEST_F(LcdRows, AnUnknownAlignmentLeavesTheRowAsItWasAndMovesTheCursor)
{
    lcd.WriteText(QStringLiteral("keep"), 0, 2);
    lcd.WriteText(QStringLiteral("x"), 0, 6);
    // A new character set blanks the display and the buffer; "keep" is
    // written again, then the row is written with no alignment.
    lcd.setCharset(Picture::fromImage(charset));
    lcd.WriteText(QStringLiteral("keep"), 0, 2);
    // Puts the cursor on row 6, so that the 2 expected below can only come from the write with
    // alignment 3.
    lcd.WriteText(QStringLiteral("x"), 0, 6);

    lcd.WriteText(QStringLiteral("other"), 3, 2);
    EXPECT_EQ(lcd.RowText(2), QStringLiteral("keep      "));
    EXPECT_EQ(lcd.CursorRow(), 2);
    for (int c = 1; c <= 10; ++c)
        EXPECT_TRUE(CellShowsCode(lcd, 2, c, charset, lcd.RowText(2)[c - 1].unicode())) << c;
}

TEST_F(LcdRows, ARowBeyondTheGridIsIgnored)
{
    lcd.WriteText(QStringLiteral("two"), 0, 2);
    const QString screen = lcd.ScreenText();
    const QImage before = lcd.DisplayImage();
    lcd.WriteText(QStringLiteral("nine"), 0, 9);
    // 9 is the first row outside the grid; 32767 is the largest value a 16-bit row can hold.
    lcd.WriteText(QStringLiteral("far"), 0, 32767);
    EXPECT_EQ(lcd.ScreenText(), screen);
    EXPECT_EQ(lcd.DisplayImage(), before);
    EXPECT_EQ(lcd.CursorRow(), 2);
    // A row outside the grid reads as an empty string, not as ten blanks.
    EXPECT_EQ(lcd.RowText(9), QString());
}

TEST_F(LcdRows, GraphicModeIgnoresWritesAndClear)
{
    lcd.WriteText(QStringLiteral("text"), 0, 4);
    lcd.setMode(1);
    // Taken after the mode change, so that only the effect of the write and of Clear is compared.
    const QImage before = lcd.DisplayImage();
    lcd.WriteText(QStringLiteral("more"));
    lcd.Clear();
    // A write that was carried out would have moved the cursor to 5, and a Clear to 0.
    EXPECT_EQ(lcd.CursorRow(), 4);
    EXPECT_EQ(lcd.RowText(4), QStringLiteral("text      "));
    EXPECT_EQ(lcd.DisplayImage(), before);
}

TEST(LcdOneRow, EveryWriteWithoutARowGoesIntoTheOnlyRow)
{
    // A one-row display cannot scroll; a scrollable one keeps writing its row.
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 1, SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("first"));
    lcd.WriteText(QStringLiteral("second"));
    lcd.WriteText(QStringLiteral("xy"));
    // The row is neither scrolled nor blanked between writes: "second" covers "first", then "xy"
    // covers only its first two letters and leaves "cond".
    EXPECT_EQ(lcd.RowText(1), QStringLiteral("xycond    "));
    EXPECT_EQ(lcd.CursorRow(), 1);
}

} // namespace
} // namespace kv5
