/*
 * Builds the cell editors of the schedule tables and writes a value back only if the user acted on
 * the editor. createEditor picks the widget by the column's kind and attaches a watcher, which
 * sets a property on the editor at the first key, click or wheel turn that counts. setModelData
 * reads that property before it touches the model.
 */
#include "frontend/editor/ScheduleDelegate.h"

#include "memory/ProgramMemory.h"

#include <QKeyEvent>
#include <QSpinBox>
#include <QTimeEdit>

namespace kv5 {

namespace {

// Set on an editor once the user has typed into it, stepped it or clicked
// it. Its value signals cannot tell: a spin box reports its value again on
// Enter even when nothing changed.
constexpr char kTouched[] = "kv5Touched";

// A child of the editor it watches, so it is deleted together with it and needs no other owner.
class TouchWatcher final : public QObject {
public:
    explicit TouchWatcher(QWidget* editor) : QObject(editor), m_editor(editor)
    {
        editor->installEventFilter(this);
        // A click into the text lands on the inner line edit, not on the spin box, so the parts
        // are watched too.
        for (QWidget* part : editor->findChildren<QWidget*>())
            part->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (IsUserChange(event))
            m_editor->setProperty(kTouched, true);
        // Only observes: false lets the event go on to the editor.
        return false;
    }

private:
    static bool IsUserChange(QEvent* event)
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel)
            return true;
        if (event->type() != QEvent::KeyPress)
            return false;
        // Keys that commit, cancel or leave the cell, and modifiers pressed alone, change no value
        // and so do not count.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta: return false;
        default: return true;
        }
    }

    QWidget* m_editor;
};

} // namespace

ScheduleDelegate::ScheduleDelegate(KindOfColumn kindOfColumn, QObject* parent)
    : QStyledItemDelegate(parent), m_kindOfColumn(kindOfColumn)
{}

QWidget* ScheduleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (m_kindOfColumn(index.column()) == Kind::Start) {
        auto* edit = new QTimeEdit(parent);
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        edit->setAccessibleName(tr("Začátek úseku"));
        new TouchWatcher(edit);
        return edit;
    }
    auto* spin = new QSpinBox(parent);
    if (m_kindOfColumn(index.column()) == Kind::Program) {
        spin->setRange(0, kPrograms);
        // Qt shows this text in place of the minimum, so it stands for 0 only while the range
        // starts there.
        spin->setSpecialValueText(QStringLiteral("–"));
        spin->setAccessibleName(tr("Program"));
    } else {
        spin->setRange(0, kMaxTemperature);
        spin->setSuffix(QStringLiteral(" °C"));
        spin->setAccessibleName(tr("Teplota"));
    }
    new TouchWatcher(spin);
    return spin;
}

void ScheduleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The widgets pull a value outside their range to its nearest end. Setting it here does not
    // mark the editor as touched, so the changed number is not written back by itself.
    const QVariant value = index.data(Qt::EditRole);
    if (auto* edit = qobject_cast<QTimeEdit*>(editor))
        edit->setTime(value.toTime());
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(value.toInt());
}

void ScheduleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!editor->property(kTouched).toBool())
        return;
    if (auto* edit = qobject_cast<QTimeEdit*>(editor))
        model->setData(index, edit->time(), Qt::EditRole);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        model->setData(index, spin->value(), Qt::EditRole);
}

} // namespace kv5
