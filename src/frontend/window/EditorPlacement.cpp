#include "frontend/window/EditorPlacement.h"

#include <algorithm>

namespace kv5 {

namespace {

// The space between the two windows.
constexpr int kGap = 8;

// `value` moved into [low, high - length]; `low` when it cannot fit.
int Clamp(int value, int low, int high, int length) { return std::max(low, std::min(value, high - length)); }

} // namespace

QRect PlaceEditorBeside(const QRect& available, const QRect& unit, const QRect& lcd,
                        const QSize& preferred, const QSize& minimum)
{
    const QSize size = preferred.boundedTo(available.size()).expandedTo(minimum.boundedTo(available.size()));
    // QRect's right() and bottom() are the last pixel inside.
    const int spaceRight = available.right() - unit.right() - kGap;
    const int spaceLeft = unit.left() - kGap - available.left();
    const int spaceBelow = available.bottom() - unit.bottom() - kGap;
    const int y = Clamp(unit.top(), available.top(), available.bottom() + 1, size.height());
    const int x = Clamp(unit.left(), available.left(), available.right() + 1, size.width());

    if (spaceRight >= minimum.width()) {
        const int w = std::min(size.width(), spaceRight);
        return {unit.right() + 1 + kGap, y, w, size.height()};
    }
    if (spaceLeft >= minimum.width()) {
        const int w = std::min(size.width(), spaceLeft);
        return {unit.left() - kGap - w, y, w, size.height()};
    }
    if (spaceBelow >= minimum.height()) {
        const int h = std::min(size.height(), spaceBelow);
        return {x, unit.bottom() + 1 + kGap, size.width(), h};
    }
    // The screen cannot hold both: over the keys and the panel, under the LCD.
    const int spaceUnderLcd = available.bottom() - lcd.bottom() - kGap;
    if (spaceUnderLcd >= minimum.height()) {
        const int h = std::min(size.height(), spaceUnderLcd);
        return {x, lcd.bottom() + 1 + kGap, size.width(), h};
    }
    // Not even that: as far from the unit's top left as it goes.
    return {available.right() + 1 - size.width(), available.bottom() + 1 - size.height(), size.width(),
            size.height()};
}

} // namespace kv5
