#pragma once
// The LCD's cell geometry and its character-set images.
//
// A character-set image is a strip of 6 x 9 pixel cells, one per code from 32
// upwards, plus one closing gap column:
//
//     x = 6(k-32)   gap column of code k     row 0   gap row
//     x + 1 .. + 5  its five dot columns     rows 1-7 the seven dot rows
//     x = 6N        right gap of the last    row 8   gap row
//
// so an image of N glyphs is 6N + 1 pixels wide and 9 high. The display uses
// the same pitch: cell (row r, column c) starts at x = 6(c-1), y = 9(r-1), and
// the display is 6 x columns + 1 pixels wide, the last column being its right
// border.

#include <QImage>
#include <QRgb>
#include <cstdint>

namespace kv5::lcd {

inline constexpr int kCellWidth = 6;      // pitch across: one gap column and five dot columns
inline constexpr int kCellHeight = 9;     // pitch down: gap row, seven dot rows, gap row
inline constexpr int kGlyphCopyWidth = 6; // a glyph without its right gap column
inline constexpr int kCellCopyWidth = 7;  // a glyph with the gap column to its right
inline constexpr int kFirstCode = 32;     // the code of an image's first glyph
inline constexpr std::uint8_t kSpaceCode = 32;

// The colours of the light-blue standard set (bitmap resource 101).
inline constexpr QRgb kGapColour = 0xFFAACCEE;   // red 170, green 204, blue 238
inline constexpr QRgb kUnlitColour = 0xFFA0C0FF; // red 160, green 192, blue 255

// Left edge of code k's glyph in a character-set image.
constexpr int GlyphX(int code) noexcept { return kCellWidth * (code - kFirstCode); }
// Top-left pixel of cell (row, col), both counted from 1, on the display.
constexpr int CellX(int col) noexcept { return kCellWidth * (col - 1); }
constexpr int CellY(int row) noexcept { return kCellHeight * (row - 1); }
// The display's size in pixels for a grid; a count below 0 counts as 0.
constexpr int DisplayWidth(int totalCols) noexcept { return kCellWidth * (totalCols < 0 ? 0 : totalCols) + 1; }
constexpr int DisplayHeight(int totalRows) noexcept { return kCellHeight * (totalRows < 0 ? 0 : totalRows); }

// The highest code an image of `widthPixels` holds: (W - 1) / 6 + 32 - 1,
// worked in single precision and rounded to the nearest integer with a half
// going to the even neighbour (255 for 1345 pixels, 32 for 7, 41 for 61).
std::int16_t MaxCharForWidth(int widthPixels);

// The built-in one-cell character set: 7 x 9 pixels, a frame of the gap
// colour around 5 x 7 unlit dots; the blank cell of code 32 with its right
// gap column.
QImage SpaceCellImage();

} // namespace kv5::lcd
