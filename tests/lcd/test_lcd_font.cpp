// The standard character set as it shows on the display.
#include "LcdTestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace kv5 {
namespace {

// Reads the 5 x 7 dots of display cell (row, col): '#' lit, '.' unlit.
QStringList DotsOf(const kaLCDDisplay& lcd, int row, int col)
{
    QStringList dots;
    // The dots start one pixel in from the cell's left and top edges, since column 0 and rows 0
    // and 8 are gaps.
    for (int y = 1; y <= 7; ++y) {
        QString line;
        for (int x = 1; x <= 5; ++x) {
            const QRgb pixel = lcdtest::DisplayPixel(lcd, lcd::CellX(col) + x, lcd::CellY(row) + y);
            // Lit dots are black, which is 0 once the top byte is masked off. DisplayPixel also
            // gives 0 outside the image, so a cell beyond the grid would read as fully lit. Any
            // other colour becomes '?', which shows up in the failure message.
            line += pixel == 0                                ? QLatin1Char('#')
                    : pixel == (lcd::kUnlitColour & 0xFFFFFF) ? QLatin1Char('.')
                                                              : QLatin1Char('?');
        }
        dots << line;
    }
    return dots;
}

TEST(LcdFont, TheDotsOfA0AndgAsDrawnOnTheDisplay)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    lcdtest::LayOut(lcd, 50, 8);
    lcd.setCharset(Picture::fromResource(101));
    // The three characters take columns 20, 21 and 22 of row 4, away from the edges of the grid.
    lcd.WriteText(QStringLiteral("A0g"), 0, 4, 20);
    EXPECT_EQ(DotsOf(lcd, 4, 20), QStringList({".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}));
    EXPECT_EQ(DotsOf(lcd, 4, 21), QStringList({".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}));
    EXPECT_EQ(DotsOf(lcd, 4, 22), QStringList({".....", ".....", ".###.", "#...#", ".####", "....#", "####."}));
    // The gaps around the dots.
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(lcdtest::DisplayPixel(lcd, lcd::CellX(20), lcd::CellY(4) + y), lcd::kGapColour & 0xFFFFFF);
    // The cell's top and bottom lines are y = 27 and y = 35 on the display, as row 4 starts at 3 *
    // 9.
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(lcdtest::DisplayPixel(lcd, lcd::CellX(20) + x, lcd::CellY(4)), lcd::kGapColour & 0xFFFFFF);
        EXPECT_EQ(lcdtest::DisplayPixel(lcd, lcd::CellX(20) + x, lcd::CellY(4) + 8), lcd::kGapColour & 0xFFFFFF);
    }
}

TEST(LcdFont, TheStandardGridIs301By72PixelsOfBlankCells)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    lcdtest::LayOut(lcd, 50, 8);
    lcd.setCharset(Picture::fromResource(101));
    // 50 * 6 + 1 = 301 and 8 * 9 = 72: the extra pixel is the closing gap column at x = 300, and
    // there is no such extra row.
    EXPECT_EQ(lcd.size(), QSize(301, 72));
    EXPECT_EQ(lcd.DisplayBitmap().size(), QSize(301, 72));
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 50; ++c)
            ASSERT_TRUE(lcdtest::CellIsBlank(lcd, r, c)) << r << ", " << c;
    for (int y = 0; y < 72; ++y)
        ASSERT_EQ(lcdtest::DisplayPixel(lcd, 300, y), lcd::kGapColour & 0xFFFFFF);
}

} // namespace
} // namespace kv5
