#pragma once
// Merging a written text into one row of the LCD's text buffer.

#include <QString>
#include <cstdint>

namespace kv5::lcd {

// Alignments of a write.
inline constexpr std::int32_t kAlignLeft = 0;
inline constexpr std::int32_t kAlignCentre = 1;
inline constexpr std::int32_t kAlignRight = 2;

// Merges `text` into `row`, a row of a `totalCols`-column grid whose
// character set holds codes 32 .. `maxChar`:
//  1. every character of `text` whose 8-bit code is below 32 or above
//     `maxChar` becomes a space;
//  2. `text` is cut to its first totalCols - iCol + 1 characters, whatever
//     the alignment;
//  3. left (0): the text starts at column iCol and the rest of the row is
//     kept; centre (1): it sits in the middle, an odd spare column going to
//     the right; right (2): it ends iCol - 1 columns before the right edge;
//     centre and right keep the old characters in the margins. Any other
//     alignment leaves the row as it was.
// `text` is passed back in its final form: the cut text, and with left
// alignment the row's first iCol - 1 characters in front of it.
//
// Returns the column (from 1) where the passed-back text begins in the row,
// or 0 when the alignment changed nothing.
//
// Calls outside the caller's contract are made safe so that the row always
// keeps exactly `totalCols` characters: an `iCol` below 1 counts as 1 and one
// above totalCols + 1 as totalCols + 1; and the spare width is counted from
// the text after the cut, so a centred or right-aligned text longer than
// totalCols - iCol + 1 (with iCol > 1) is shown cut, starting at the left
// margin (right) or centred (centre) instead of shortening the row. For every
// call within the contract this is the same as counting it before the cut.
std::int16_t PlaceText(QString& row, QString& text, std::int32_t align, std::int16_t iCol, std::int16_t totalCols,
                       std::int16_t maxChar);

} // namespace kv5::lcd
