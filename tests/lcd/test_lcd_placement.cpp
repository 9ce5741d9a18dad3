// Merging written texts into a row of the text buffer.
#include "LcdTestSupport.h"
#include "lcd/internal/LcdText.h"

#include <gtest/gtest.h>

namespace kv5 {
namespace {

using lcdtest::LayOutSynthetic;
using lcdtest::SyntheticCharset;

struct Merge {
    const char* text;
    std::int32_t align;
    std::int16_t iCol;
    const char* rowAfter;
    const char* passedBack;
    std::int16_t startCol; // where the passed-back text begins in the row
};

// A ten-column row holding ABCDEFGHIJ.
const Merge kMerges[] = {
    {"xy", 0, 4, "ABCxyFGHIJ", "ABCxy", 1},
    {"xy", 1, 1, "ABCDxyGHIJ", "xy", 5},
    {"xyz", 1, 1, "ABCxyzGHIJ", "xyz", 4}, // the odd spare column goes to the right
    {"xy", 2, 1, "ABCDEFGHxy", "xy", 9},
    {"xy", 2, 3, "ABCDEFxyIJ", "xy", 7},
    {"vwxyz", 0, 8, "ABCDEFGvwx", "ABCDEFGvwx", 1},
    {"klmnopqrstuv", 1, 1, "klmnopqrst", "klmnopqrst", 1},
    {"klmnopqrstuv", 2, 1, "klmnopqrst", "klmnopqrst", 1},
    {"xy", 3, 1, "ABCDEFGHIJ", "xy", 0}, // no alignment: the row stays
    // Left from column 1: nothing in front of the text, and a text that
    // fills the row replaces all of it.
    {"xy", 0, 1, "xyCDEFGHIJ", "xy", 1},
    {"klmnopqrstuv", 0, 1, "klmnopqrst", "klmnopqrst", 1},
};

// Merges each case into a ten-column row holding ABCDEFGHIJ.
template <std::size_t N>
void ExpectMerges(const Merge (&merges)[N])
{
    for (const Merge& m : merges) {
        QString row = QStringLiteral("ABCDEFGHIJ");
        QString text = QString::fromLatin1(m.text);
        const auto start = lcd::PlaceText(row, text, m.align, m.iCol, 10, 255);
        SCOPED_TRACE(testing::Message() << m.text << " align " << m.align << " iCol " << m.iCol);
        EXPECT_EQ(row, QString::fromLatin1(m.rowAfter));
        EXPECT_EQ(text, QString::fromLatin1(m.passedBack));
        EXPECT_EQ(start, m.startCol);
    }
}

TEST(PlaceText, MergesIntoTheRowAndPassesTheFinalTextBack) { ExpectMerges(kMerges); }

TEST(PlaceText, WriteTextMergesTheSameWayIntoItsRow)
{
    const QImage charset = SyntheticCharset(224);
    for (const Merge& m : kMerges) {
        kaLCDDisplay lcd{lcdtest::IdleHost()};
        LayOutSynthetic(lcd, 10, 2, charset);
        lcd.WriteText(QStringLiteral("ABCDEFGHIJ"), 0, 2);
        lcd.WriteText(QString::fromLatin1(m.text), m.align, 2, m.iCol);
        EXPECT_EQ(lcd.RowText(2), QString::fromLatin1(m.rowAfter))
            << m.text << " align " << m.align << " iCol " << m.iCol;
    }
}

TEST(PlaceText, CharactersTheSetCannotShowBecomeSpaces)
{
    // 41 is the highest code of a ten-glyph set: ')' stays, '*' (42) goes.
    QString row(10, QLatin1Char('.'));
    QString text = QStringLiteral("a\t)*\x01");
    lcd::PlaceText(row, text, 0, 1, 10, 41);
    EXPECT_EQ(text, QStringLiteral("  )  "));
    EXPECT_EQ(row, QStringLiteral("  )  ....."));
}

TEST(PlaceText, CallsOutsideTheContractKeepTheRowItsWidth)
{
    const Merge outside[] = {
        {"xy", 0, 0, "xyCDEFGHIJ", "xy", 1}, // iCol below 1 counts as 1
        {"xy", 0, -7, "xyCDEFGHIJ", "xy", 1},
        {"xy", 0, 12, "ABCDEFGHIJ", "ABCDEFGHIJ", 1}, // beyond the row: nothing left to show
        {"xy", 2, 40, "ABCDEFGHIJ", "", 1},
        {"abcdefghi", 1, 3, "AabcdefghJ", "abcdefgh", 2}, // centred text cut to 8 columns
        {"abcdefghi", 2, 3, "abcdefghIJ", "abcdefgh", 1}, // right-aligned from the left edge
    };
    ExpectMerges(outside);
}

TEST(PlaceText, ARowOfAnotherWidthIsMergedWithoutReadingPastIt)
{
    // A row left from a wider or narrower grid (a Mode that keeps the buffer).
    QString shortRow = QStringLiteral("ABC");
    QString text = QStringLiteral("xy");
    lcd::PlaceText(shortRow, text, 2, 1, 10, 255);
    EXPECT_EQ(shortRow, QStringLiteral("ABCxy"));

    QString longRow = QStringLiteral("ABCDEFGHIJKLMNOP");
    text = QStringLiteral("xy");
    lcd::PlaceText(longRow, text, 1, 1, 10, 255);
    EXPECT_EQ(longRow, QStringLiteral("ABCDxyMNOP"));
}

} // namespace
} // namespace kv5
