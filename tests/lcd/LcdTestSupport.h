#pragma once
// Shared by the LCD suites: setting a control up as a layout designer would,
// synthetic character-set images, and reading cells off the display image.

#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "host/VirtualHost.h"
#include "imaging/Picture.h"
#include "lcd/internal/LcdCharset.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kv5::lcdtest {

inline constexpr QRgb kLitColour = 0xFF000000;
// A colour no standard set uses, to make one column of an image traceable.
inline constexpr QRgb kMarkerColour = 0xFFFF00FF;

// The host of controls whose timers a test never runs: a virtual clock that
// nothing advances, so no tick ever comes.
inline EventHost& IdleHost()
{
    static VirtualEventHost host;
    return host;
}

// One pixel of the display image as 0xRRGGBB; 0 outside the image.
inline QRgb DisplayPixel(const kaLCDDisplay& lcd, int x, int y)
{
    const QImage& image = lcd.DisplayBitmap();
    return image.valid(x, y) ? image.pixel(x, y) & 0x00FFFFFFu : 0;
}

// The display image's pixel words, for a test that draws into it as
// something other than the control would.
inline std::uint32_t* DisplayBits(kaLCDDisplay& lcd)
{
    return reinterpret_cast<std::uint32_t*>(const_cast<QImage&>(lcd.DisplayBitmap()).bits());
}

// Gives the control its grid the way the layout designer does; the control
// is back in user mode afterwards.
inline void LayOut(kaLCDDisplay& lcd, int cols, int rows)
{
    lcd.setDesignMode(true);
    lcd.UserControl_InitProperties();
    lcd.setTotalCols(static_cast<std::int16_t>(cols));
    lcd.setTotalRows(static_cast<std::int16_t>(rows));
    lcd.setDesignMode(false);
}

// A character-set image of `glyphs` glyphs (codes 32 ..) in the layout of the
// standard sets: gap columns and rows in the gap colour, dots unlit or lit.
// Glyph i lights the dots that spell the bits of i (dot row 1 from the left,
// then dot row 2), so code 32 is blank and every glyph differs from every
// other. `height` other than 9 makes an ill-formed image; `lastColumn` is
// the colour of the closing gap column.
inline QImage SyntheticCharset(int glyphs, QRgb lastColumn = lcd::kGapColour, int height = 9)
{
    const int width = lcd::kCellWidth * glyphs + 1;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(lcd::kGapColour);
    for (int i = 0; i < glyphs; ++i)
        for (int dotRow = 0; dotRow < 7 && dotRow + 1 < height; ++dotRow)
            for (int dotCol = 0; dotCol < 5; ++dotCol) {
                const int bit = dotRow * 5 + dotCol;
                const bool lit = bit < 8 && ((i >> bit) & 1);
                image.setPixel(lcd::kCellWidth * i + 1 + dotCol, 1 + dotRow, lit ? kLitColour : lcd::kUnlitColour);
            }
    for (int y = 0; y < height; ++y)
        image.setPixel(width - 1, y, lastColumn);
    return image;
}

// A control laid out to cols x rows with the synthetic set of all 224 codes.
inline void LayOutSynthetic(kaLCDDisplay& lcd, int cols, int rows, const QImage& charset)
{
    LayOut(lcd, cols, rows);
    lcd.setCharset(Picture::fromImage(charset));
}

// Whether display cell (row, col) shows the `width` x 9 pixels of `charset`
// that start at x = srcX.
inline ::testing::AssertionResult CellShows(const kaLCDDisplay& lcd, int row, int col, const QImage& charset, int srcX,
                                            int width = 6)
{
    const int x0 = lcd::CellX(col);
    const int y0 = lcd::CellY(row);
    for (int y = 0; y < lcd::kCellHeight; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb shown = lcdtest::DisplayPixel(lcd, x0 + x, y0 + y);
            const QRgb expected = charset.pixel(srcX + x, y) & 0x00FFFFFFu;
            if (shown != expected)
                return ::testing::AssertionFailure()
                       << "cell (" << row << ", " << col << ") pixel (" << x << ", " << y << ") is " << std::hex
                       << shown << ", image x = " << std::dec << srcX + x << " has " << std::hex << expected;
        }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult CellShowsCode(const kaLCDDisplay& lcd, int row, int col, const QImage& charset,
                                                int code)
{
    return CellShows(lcd, row, col, charset, lcd::GlyphX(code));
}

// Whether two images hold the same colours pixel by pixel (reserved bytes aside).
inline ::testing::AssertionResult SameColours(const QImage& shown, const QImage& expected)
{
    if (shown.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << shown.width() << " x " << shown.height() << ", expected "
                                             << expected.width() << " x " << expected.height();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((shown.pixel(x, y) ^ expected.pixel(x, y)) & 0xFFFFFFu)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
    return ::testing::AssertionSuccess();
}

// Runs the virtual clock 1 ms at a time until `holds` is true and gives the
// virtual time at which it first was; -1 when it was not within `limitMs`.
inline std::int64_t TimeWhen(VirtualEventHost& host, const std::function<bool()>& holds, std::int64_t limitMs = 100000)
{
    const std::int64_t end = host.nowMs() + limitMs;
    while (!holds()) {
        if (host.nowMs() >= end)
            return -1;
        host.runFor(1);
    }
    return host.nowMs();
}

// Runs the clock until neither timer of the control is on.
inline std::int64_t TimeWhenIdle(VirtualEventHost& host, const kaLCDDisplay& lcd, std::int64_t limitMs = 100000)
{
    return TimeWhen(
        host, [&] { return !lcd.IsTyping() && !lcd.IsProcessingCommands(); }, limitMs);
}

// Paints row `row` of the display in the marker colour (its right border
// excluded), so that a test can see which cells are drawn afterwards.
inline void SpoilRow(kaLCDDisplay& lcd, int row)
{
    const QSize size = lcd.DisplayBitmap().size();
    std::uint32_t* bits = lcdtest::DisplayBits(lcd);
    for (int y = lcd::CellY(row); y < lcd::CellY(row + 1) && y < size.height(); ++y)
        for (int x = 0; x < size.width() - 1; ++x)
            bits[y * size.width() + x] = kMarkerColour;
}

inline bool CellIsSpoilt(const kaLCDDisplay& lcd, int row, int col)
{
    return lcdtest::DisplayPixel(lcd, lcd::CellX(col) + 2, lcd::CellY(row) + 4) == (kMarkerColour & 0xFFFFFFu);
}

// The built-in blank cell.
inline ::testing::AssertionResult CellIsBlank(const kaLCDDisplay& lcd, int row, int col)
{
    return CellShows(lcd, row, col, lcd::SpaceCellImage(), 0);
}

} // namespace kv5::lcdtest
