#pragma once
// Where the schedule editor opens beside the unit's window, and where the
// unit's window goes to make room for it.

#include <QRect>
#include <QSize>

class QWidget;

template <typename T>
class QList;

namespace kv5 {

class ScheduleEditor;

// The editor's frame in `available` (the screen's free area): to the right
// of `unit` when there is room, else to its left, else below it, shrunk
// towards `minimum` to stay beside the unit; never larger than `available`.
// When no side can hold even the minimum it covers the unit below `lcd`, and
// only when that does not fit either, the LCD too.
QRect PlaceEditorBeside(const QRect& available, const QRect& unit, const QRect& lcd, const QSize& preferred,
                        const QSize& minimum);

struct EditorPlace {
    QRect unit;   // the unit's frame, moved or where it was
    QRect editor; // the editor's frame
    bool operator==(const EditorPlace&) const = default;
};

// Where the editor and the unit go on a screen whose free area is
// `available`; all frames, window decorations included. In this order:
// - the editor at `preferred` size beside the unit (right, then left), the unit where it is;
// - the unit moved so that the pair fits side by side, else one above the
//   other, the two centred together;
// - the unit moved into the corner of the screen nearest it and the editor
//   smaller, in the largest free area beside or below it, the one that holds
//   `minimum` first; where no area beside the whole unit is big enough, it may
//   cover the rest of the unit but never `kept` (the LCD, the keys and the
//   reset button).
// The editor is never over `kept` and never past `available`; the unit's
// window stays whole on the screen.
EditorPlace PlaceEditor(const QRect& available, const QRect& unit, const QRect& kept, const QSize& preferred,
                        const QSize& minimum);

// Places `editor` (a window not shown yet) beside `unit`, moving `unit` as
// PlaceEditor says, with `minimum` the editor's size without scrolling; and
// when the editor's size changes later (messages shown) so that it would
// pass the screen's edges, places it again. `kept` are the unit's widgets
// the editor never covers.
void PlaceEditorWindow(QWidget& unit, ScheduleEditor& editor, const QList<QWidget*>& kept);

} // namespace kv5
