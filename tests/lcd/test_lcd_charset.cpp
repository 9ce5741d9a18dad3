// Drawing cells from the character-set image.
#include "LcdTestSupport.h"
#include "base/Win1252.h"

#include <gtest/gtest.h>

namespace kv5 {
namespace {

using lcdtest::CellIsBlank;
using lcdtest::CellShows;
using lcdtest::CellShowsCode;
using lcdtest::kMarkerColour;
using lcdtest::LayOut;
using lcdtest::LayOutSynthetic;
using lcdtest::SyntheticCharset;

// The x of the display's right border of a 10-column grid.
constexpr int kBorderX = 60;

// The marker colour in the image's last column makes a copy that is one pixel too wide visible.
// Only code 255, the last glyph, borders that column, so it is written into column 10, next to the
// display's right border.
TEST(LcdGlyphs, AWrittenCharacterIsCopiedFromItsGlyph)
{
    const QImage charset = SyntheticCharset(224, kMarkerColour);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, charset);
    lcd.WriteText(QStringLiteral("A"), 0, 1, 3);
    lcd.WriteText(QString(QChar(0xFF)), 0, 2, 10); // y with diaeresis, code 255
    // Glyphs start 6 pixels apart from code 32 on: 'A' is 65, so (65 - 32) * 6 = 198, and code 255
    // gives 223 * 6 = 1338.
    EXPECT_TRUE(CellShows(lcd, 1, 3, charset, 198));
    EXPECT_TRUE(CellShows(lcd, 2, 10, charset, 1338));
    // The glyph copy is 6 wide: the border keeps its gap colour, not the
    // image's last column.
    for (int y = 0; y < 18; ++y)
        EXPECT_EQ(lcdtest::DisplayPixel(lcd, kBorderX, y), lcd::kGapColour & 0xFFFFFF) << y;
}

TEST(LcdGlyphs, AScrollCopiesWholeCellsWithTheirRightGapColumn)
{
    const QImage charset = SyntheticCharset(224, kMarkerColour);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, charset);
    // The unplaced writes depend on the cursor: the write into row 2 leaves it on the last row, so
    // the next text without a row has to scroll.
    lcd.WriteText(QStringLiteral("one"));
    lcd.WriteText(QString(QChar(0xFF)), 0, 2, 10);
    lcd.WriteText(QStringLiteral("three")); // scrolls row 2 up into row 1
    ASSERT_EQ(lcd.RowText(1), QStringLiteral("         ") + QChar(0xFF));
    // The cell copy of code 255 takes x = 1338 .. 1344, the image's last column.
    EXPECT_TRUE(CellShows(lcd, 1, 10, charset, 1338, 7));
    // A scrolled cell is 7 pixels wide, so in column 10 it also covers the border at x = 60, which
    // a plain write leaves alone.
    EXPECT_EQ(lcdtest::DisplayPixel(lcd, kBorderX, 4), kMarkerColour & 0xFFFFFF);
}

TEST(LcdGlyphs, ClearDrawsTheRightBorderInTheGapColourAndWritesKeepIt)
{
    const QImage charset = SyntheticCharset(224);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 3, charset);
    std::uint32_t* bits = lcdtest::DisplayBits(lcd);
    // The grid of 10 x 3 cells is 10 * 6 + 1 = 61 pixels wide and 3 * 9 = 27 high. Spoiling all of
    // it first means that a gap-coloured border can only come from Clear.
    for (int i = 0; i < 61 * 27; ++i)
        bits[i] = kMarkerColour;
    lcd.Clear();
    for (int r = 1; r <= 3; ++r) {
        lcd.WriteText(QString(10, QChar(0xFF)), 0, static_cast<std::int16_t>(r));
        for (int c = 1; c <= 10; ++c)
            ASSERT_TRUE(CellShowsCode(lcd, r, c, charset, 255));
    }
    for (int y = 0; y < 27; ++y)
        EXPECT_EQ(lcdtest::DisplayPixel(lcd, kBorderX, y), lcd::kGapColour & 0xFFFFFF) << y;
}

TEST(LcdGlyphs, TabsAndCodesAboveTheSetShowBlank)
{
    // Ten glyphs, 61 pixels: codes 32 .. 41.
    const QImage charset = SyntheticCharset(10);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, charset);
    // The image holds (61 - 1) / 6 = 10 glyphs, so the last code is 31 + 10 = 41, which is ')'.
    // The '*' (42) and 'A' (65) written next lie above it.
    EXPECT_EQ(lcd.MaxChar(), 41);
    lcd.WriteText(QStringLiteral("!\t)*A"));
    // The tab and the two codes above the limit are spaces in the text buffer too, not just on the
    // display.
    EXPECT_EQ(lcd.RowText(1), QStringLiteral("! )       "));
    EXPECT_TRUE(CellShowsCode(lcd, 1, 1, charset, '!'));
    EXPECT_TRUE(CellIsBlank(lcd, 1, 2));
    EXPECT_TRUE(CellShowsCode(lcd, 1, 3, charset, ')'));
    EXPECT_TRUE(CellIsBlank(lcd, 1, 4));
    EXPECT_TRUE(CellIsBlank(lcd, 1, 5));
}

TEST(LcdGlyphs, CharactersOutsideTheCodePageShowTheirBestFit)
{
    const QImage charset = SyntheticCharset(224);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, charset);
    lcd.WriteText(QStringLiteral("\u010D\u20AC\u03A9")); // c with caron, euro sign, omega
    // The buffer keeps the original characters, and only the drawing maps them to codes. The set
    // has all 224 glyphs, so none of the three is blank for want of one.
    EXPECT_EQ(lcd.RowText(1).left(3), QStringLiteral("\u010D\u20AC\u03A9"));
    EXPECT_TRUE(CellShowsCode(lcd, 1, 1, charset, 'c'));
    EXPECT_TRUE(CellShowsCode(lcd, 1, 2, charset, 128));
    EXPECT_TRUE(CellShowsCode(lcd, 1, 3, charset, '?'));
}

// ---- m_iMaxChar ----------------------------------------------------------------

TEST(LcdMaxChar, FromTheWidthRoundedHalfToEven)
{
    struct Case {
        int width;
        int maxChar;
    };
    // The expected value is 31 + (width - 1) / 6, rounded as a whole. Rounding the quotient first
    // would differ: width 10 gives 1.5, which would become 2 and then 33 instead of 32. The last
    // width would give more than 33000 and is held at the 16-bit maximum.
    const Case cases[] = {
        {1345, 255},     {7, 32}, {61, 41}, {0, 31}, {1, 31}, {4, 32}, // 31.5 goes to 32
        {10, 32},                                                      // 32.5 goes to 32
        {16, 34},                                                      // 33.5 goes to 34
        {8, 31 + 1},                                                   // 32.1666
        {200000, 32767},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lcd::MaxCharForWidth(c.width), c.maxChar) << c.width;
}

TEST(LcdMaxChar, OfTheStandardSetsAndTheBuiltInImage)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOut(lcd, 50, 8);
    // Until a set is assigned, the control uses its built-in image, whose only glyph is the space.
    EXPECT_EQ(lcd.MaxChar(), 32);
    for (const int id : {101, 102}) {
        lcd.setCharset(Picture::fromResource(id));
        EXPECT_EQ(lcd.MaxChar(), 255) << id;
    }
    lcd.setCharset(Picture::fromImage(SyntheticCharset(10)));
    EXPECT_EQ(lcd.MaxChar(), 41);
}

// ---- Charset ---------------------------------------------------------------------

TEST(LcdCharset, NothingPutsTheBuiltInImageBackOnABlankDisplay)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("hello"));
    lcd.WriteText(QStringLiteral("world"));
    // A null picture selects the built-in image, so Charset() still returns a picture afterwards.
    // The text goes with the old set, but the cursor stays on row 2.
    lcd.setCharset(nullptr);
    ASSERT_TRUE(lcd.Charset());
    EXPECT_EQ(lcd.Charset()->toImage().convertToFormat(QImage::Format_RGB32), lcd::SpaceCellImage());
    EXPECT_EQ(lcd.MaxChar(), 32);
    EXPECT_EQ(lcd.ScreenText(), QStringLiteral("          \n          "));
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 10; ++c)
            EXPECT_TRUE(CellIsBlank(lcd, r, c)) << r << ", " << c;
    EXPECT_EQ(lcd.CursorRow(), 2) << "a new character set leaves the cursor row";
}

TEST(LcdCharset, WithoutABitmapTheDisplayShowsNothingNew)
{
    const QImage charset = SyntheticCharset(224);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, charset);
    lcd.WriteText(QStringLiteral("abc"));
    const QImage shown = lcd.DisplayImage();
    // An empty picture is not the same as null: the built-in image does not come back, and neither
    // the write nor Clear changes a pixel. The next usable set lays out a blank display, so "abc"
    // does not return.
    lcd.setCharset(Picture::empty());
    lcd.WriteText(QStringLiteral("xyz"));
    lcd.Clear();
    EXPECT_EQ(lcd.DisplayImage(), shown);
    lcd.setCharset(Picture::fromImage(charset));
    EXPECT_TRUE(CellIsBlank(lcd, 1, 1));
}

TEST(LcdCharset, IllFormedImagesAreDrawnClippedToTheImage)
{
    struct Case {
        int width;
        int height;
    };
    // Narrower than one cell, not 6N + 1 wide, not 9 high.
    const Case cases[] = {{1, 9}, {4, 9}, {6, 9}, {15, 9}, {61, 5}, {61, 20}, {3000, 9}};
    for (const Case& c : cases) {
        // One glyph more than fits makes the source wider than the case needs, so the crop stays
        // inside it: width 15 builds 3 glyphs, 19 pixels, and cuts the last one short.
        QImage image = SyntheticCharset(c.width / 6 + 1, lcd::kGapColour, c.height).copy(0, 0, c.width, c.height);
        kaLCDDisplay lcd{lcdtest::IdleHost()};
        LayOut(lcd, 10, 3);
        lcd.setCharset(Picture::fromImage(image));
        for (int r = 0; r < 4; ++r) {
            QString all;
            for (int code = 32; code < 256; ++code)
                all += CharFromAnsi(static_cast<std::uint8_t>(code));
            // The text runs far past the ten columns and, for the narrow images, mostly past the
            // last code. The image 3000 wide is the opposite case, with room for more glyphs than
            // there are codes.
            lcd.WriteText(all.mid(r * 10));
            lcd.WriteText(all.right(10), 2, 0, 1);
        }
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(lcd.RowText(row).size(), 10) << c.width << " x " << c.height;
        // The grid alone sets the display's size, whatever the image measures.
        EXPECT_EQ(lcd.DisplayBitmap().size(), QSize(61, 27));
    }
}

TEST(LcdCharset, AShortImageDrawsOnlyTheRowsItHas)
{
    const QImage charset = SyntheticCharset(10, lcd::kGapColour, 5);
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOut(lcd, 10, 1);
    // Taken before the short set is assigned, this gives the pixels expected below its five rows.
    const QImage blank = lcd.DisplayImage();
    lcd.setCharset(Picture::fromImage(charset));
    lcd.WriteText(QStringLiteral("!"));
    const QImage shown = lcd.DisplayImage();
    // '!' is code 33, so its glyph starts at x = 6. CellShows would not do here, because it reads
    // nine rows of an image that has five.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(shown.pixel(x, y), y < 5 ? charset.pixel(6 + x, y) : blank.pixel(x, y)) << x << ", " << y;
}

} // namespace
} // namespace kv5
