/*
 * Builds cell editors and carries values between them and the model. The column's kind selects a
 * time edit or a spin box; later calls go by the editor's class alone. A touched flag lives on
 * each editor: filling leaves it as it was, a value change sets it, and only a touched editor
 * writes back.
 */
#include "ScheduleDelegate.h"

#include "ProgramMemory.h"

#include <QSpinBox>
#include <QTimeEdit>

namespace kv5 {

namespace {

// Set on an editor once the user has changed its value.
constexpr char kTouched[] = "kv5Touched";

void MarkTouched(QObject* editor) { editor->setProperty(kTouched, true); }

} // namespace

ScheduleDelegate::ScheduleDelegate(KindOfColumn kindOfColumn, QObject* parent)
    : QStyledItemDelegate(parent), m_kindOfColumn(kindOfColumn)
{
}

QWidget* ScheduleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const
{
    if (m_kindOfColumn(index.column()) == Kind::Start) {
        auto* edit = new QTimeEdit(parent);
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        edit->setAccessibleName(tr("Začátek úseku"));
        connect(edit, &QTimeEdit::timeChanged, edit, [edit] { MarkTouched(edit); });
        return edit;
    }
    auto* spin = new QSpinBox(parent);
    if (m_kindOfColumn(index.column()) == Kind::Program) {
        spin->setRange(0, kPrograms);
        // The minimum, 0, shows as this dash instead of a number.
        spin->setSpecialValueText(QStringLiteral("–"));
        spin->setAccessibleName(tr("Program"));
    } else {
        spin->setRange(0, kMaxTemperature);
        spin->setSuffix(QStringLiteral(" °C"));
        spin->setAccessibleName(tr("Teplota"));
    }
    connect(spin, &QSpinBox::valueChanged, spin, [spin] { MarkTouched(spin); });
    return spin;
}

void ScheduleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    // Without this, filling the editor would emit its change signal and count as a user change.
    const QSignalBlocker quiet(editor);
    if (auto* edit = qobject_cast<QTimeEdit*>(editor))
        edit->setTime(value.toTime());
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(value.toInt());
}

void ScheduleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // A spin box clamps what it is given, so merely opening and closing a cell could otherwise
    // overwrite an out-of-range stored value. Changing 20 to 21 and back still writes 20.
    if (!editor->property(kTouched).toBool())
        return;
    if (auto* edit = qobject_cast<QTimeEdit*>(editor))
        model->setData(index, edit->time(), Qt::EditRole);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        model->setData(index, spin->value(), Qt::EditRole);
}

} // namespace kv5
