#include "frontend/window/EditorPlacement.h"

#include "frontend/editor/ScheduleEditor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>

namespace kv5 {

namespace {

// The space between the two windows.
constexpr int kGap = 8;

// `value` moved into [low, high - length]; `low` when it cannot fit.
int Clamp(int value, int low, int high, int length) { return std::max(low, std::min(value, high - length)); }

} // namespace

QRect PlaceEditorBeside(const QRect& available, const QRect& unit, const QRect& lcd, const QSize& preferred,
                        const QSize& minimum)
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
    return {available.right() + 1 - size.width(), available.bottom() + 1 - size.height(), size.width(), size.height()};
}

namespace {

// `size` bounded to `area`, at `area`'s top left.
QRect Fit(const QRect& area, const QSize& size) { return {area.topLeft(), size.boundedTo(area.size())}; }

// The free areas of `available` beside `block`: right, left, below, above,
// each as wide or tall as the screen allows, the gap left out.
std::array<QRect, 4> AreasBeside(const QRect& available, const QRect& block)
{
    const QRect right(QPoint(block.right() + 1 + kGap, available.top()), available.bottomRight());
    const QRect left(available.topLeft(), QPoint(block.left() - 1 - kGap, available.bottom()));
    const QRect below(QPoint(available.left(), block.bottom() + 1 + kGap), available.bottomRight());
    const QRect above(available.topLeft(), QPoint(available.right(), block.top() - 1 - kGap));
    return {right, left, below, above};
}

// The editor in the largest of `areas` that holds `minimum`'s width and the
// preferred height (every slot in view), else `minimum`, else in the largest
// one; its top near the unit's top (beside) or its left near the unit's left
// (above, below). Null when every area is empty.
QRect InLargestArea(const std::array<QRect, 4>& areas, const QRect& unit, const QSize& preferred, const QSize& minimum)
{
    const auto area = [](const QRect& r) { return r.isValid() ? qint64(r.width()) * r.height() : qint64(-1); };
    const QRect* best = nullptr;
    for (const QSize& least : {QSize(minimum.width(), preferred.height()), minimum, QSize()}) {
        for (const QRect& r : areas) {
            if (!r.isValid() || r.width() < least.width() || r.height() < least.height())
                continue;
            if (!best || area(r) > area(*best))
                best = &r;
        }
        if (best)
            break;
    }
    if (!best)
        return {};
    QRect place = Fit(*best, preferred);
    const bool side = best == &areas[0] || best == &areas[1];
    if (side) {
        place.moveTop(Clamp(unit.top(), best->top(), best->bottom() + 1, place.height()));
        if (best == &areas[1])
            place.moveRight(best->right());
    } else {
        place.moveLeft(Clamp(unit.left(), best->left(), best->right() + 1, place.width()));
        if (best == &areas[3])
            place.moveBottom(best->bottom());
    }
    return place;
}

} // namespace

EditorPlace PlaceEditor(const QRect& available, const QRect& unit, const QRect& kept, const QSize& preferred,
                        const QSize& minimum)
{
    const QSize size = preferred.boundedTo(available.size());
    // Beside the unit where it is, at the size asked for.
    const QRect beside = PlaceEditorBeside(available, unit, kept, size, size);
    if (beside.size() == size && available.contains(beside) && !beside.intersects(unit))
        return {unit, beside};

    // The pair moved to fit, centred together: side by side, else stacked.
    const QSize sideBySide(unit.width() + kGap + size.width(), std::max(unit.height(), size.height()));
    if (sideBySide.width() <= available.width() && sideBySide.height() <= available.height()) {
        const QPoint at =
            available.topLeft()
            + QPoint((available.width() - sideBySide.width()) / 2, (available.height() - sideBySide.height()) / 2);
        const QRect movedUnit(at, unit.size());
        return {movedUnit, QRect(QPoint(movedUnit.right() + 1 + kGap, at.y()), size)};
    }
    const QSize stacked(std::max(unit.width(), size.width()), unit.height() + kGap + size.height());
    if (stacked.width() <= available.width() && stacked.height() <= available.height()) {
        const QPoint at =
            available.topLeft()
            + QPoint((available.width() - stacked.width()) / 2, (available.height() - stacked.height()) / 2);
        const QRect movedUnit(at + QPoint((stacked.width() - unit.width()) / 2, 0), unit.size());
        return {movedUnit,
                QRect(QPoint(at.x() + (stacked.width() - size.width()) / 2, movedUnit.bottom() + 1 + kGap), size)};
    }

    // The unit into the nearest corner, the editor smaller beside or below it.
    const QPoint centre = unit.center();
    const bool leftHalf = centre.x() - available.left() <= available.right() - centre.x();
    const bool topHalf = centre.y() - available.top() <= available.bottom() - centre.y();
    QRect movedUnit(unit);
    movedUnit.moveLeft(leftHalf ? available.left() : available.right() + 1 - unit.width());
    movedUnit.moveTop(topHalf ? available.top() : available.bottom() + 1 - unit.height());
    const QPoint shift = movedUnit.topLeft() - unit.topLeft();
    const QRect movedKept = kept.translated(shift);
    for (const QRect& block : {movedUnit, movedKept}) {
        const std::array<QRect, 4> around = AreasBeside(available, block);
        // Beside on the far side from the corner, or below (above) it.
        const std::array<QRect, 4> areas{leftHalf ? around[0] : QRect(), leftHalf ? QRect() : around[1],
                                         topHalf ? around[2] : QRect(), topHalf ? QRect() : around[3]};
        const QRect place = InLargestArea(areas, movedUnit, size, minimum);
        const bool holdsMinimum = place.width() >= minimum.width() && place.height() >= minimum.height();
        if (place.isValid() && (block == movedKept || holdsMinimum))
            return {movedUnit, place};
    }
    // Nothing beside at all: the largest area beside the kept part anywhere.
    return {movedUnit, InLargestArea(AreasBeside(available, movedKept), movedUnit, size, QSize())};
}

namespace {

// Places the editor again when its size takes it past the screen's edges.
class KeepPlaced final : public QObject {
public:
    KeepPlaced(QWidget& unit, ScheduleEditor& editor, const QList<QWidget*>& kept)
        : QObject(&editor), m_unit(&unit), m_editor(&editor), m_kept(kept)
    {
        editor.installEventFilter(this);
    }

    void place()
    {
        if (m_placing || !m_unit || !m_editor)
            return;
        const QScreen* screen = m_unit->screen();
        if (!screen)
            return;
        m_placing = true;
        // The editor's decorations are not known before it is shown; the
        // unit's window has the same ones.
        const QSize frame = m_editor->isVisible() ? m_editor->frameGeometry().size() - m_editor->size()
                                                  : m_unit->frameGeometry().size() - m_unit->size();
        m_frame = frame;
        QRect kept;
        for (const QWidget* w : m_kept)
            kept |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        const QSize preferred = (m_editor->isVisible() ? m_editor->size() : m_editor->sizeHint()) + frame;
        const auto* editor = qobject_cast<const ScheduleEditor*>(m_editor.data());
        const QSize least = editor ? editor->sizeWithoutScrolling() : m_editor->minimumSizeHint();
        const EditorPlace place =
            PlaceEditor(screen->availableGeometry(), m_unit->frameGeometry(), kept, preferred, least + frame);
        if (place.unit.topLeft() != m_unit->frameGeometry().topLeft())
            m_unit->move(place.unit.topLeft());
        m_editor->resize(place.editor.size() - frame);
        m_editor->move(place.editor.topLeft());
        m_placing = false;
    }

protected:
    // Placed again when the window manager's frame turns out other than the
    // one assumed, and when a change of size takes the editor past the
    // screen; a move by the user is left alone.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window the user maximised has the frame and size the user chose.
        if ((event->type() != QEvent::Move && event->type() != QEvent::Resize) || watched != m_editor
            || !m_editor->isVisible() || m_editor->isMaximized() || m_editor->isFullScreen() || !m_unit
            || !m_unit->screen())
            return false;
        const bool otherFrame = m_editor->frameGeometry().size() - m_editor->size() != m_frame;
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && otherFrame)
            place();
        else if (event->type() == QEvent::Resize
                 && !m_unit->screen()->availableGeometry().contains(m_editor->frameGeometry()))
            place();
        return false;
    }

private:
    QPointer<QWidget> m_unit;
    QPointer<QWidget> m_editor; // a ScheduleEditor, but also while it is taken down
    QList<QWidget*> m_kept;
    QSize m_frame; // the decorations the last placement took
    bool m_placing = false;
};

} // namespace

void PlaceEditorWindow(QWidget& unit, ScheduleEditor& editor, const QList<QWidget*>& kept)
{
    (new KeepPlaced(unit, editor, kept))->place();
}

} // namespace kv5
