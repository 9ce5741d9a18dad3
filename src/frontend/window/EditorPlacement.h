#pragma once
// Where the schedule editor opens beside the unit's window.

#include <QRect>
#include <QSize>

namespace kv5 {

// The editor's frame in `available` (the screen's free area): to the right
// of `unit` when there is room, else to its left, else below it, shrunk
// towards `minimum` to stay beside the unit; never larger than `available`.
// When no side can hold even the minimum it covers the unit below `lcd`, and
// only when that does not fit either, the LCD too.
QRect PlaceEditorBeside(const QRect& available, const QRect& unit, const QRect& lcd,
                        const QSize& preferred, const QSize& minimum);

} // namespace kv5
