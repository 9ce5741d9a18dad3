#pragma once
// Cell editors of the schedule tables: a spin box for a program number
// (0 shown as "–") or a temperature, a time editor for a start time. A cell
// whose editor the user closes without changing it is left as stored, so a
// value outside its range is never replaced by the editor's nearest value.

#include <QStyledItemDelegate>

namespace kv5 {

class ScheduleDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Kind { Program, Start, Temperature };
    // `kindOfColumn` gives the editor of each column.
    using KindOfColumn = Kind (*)(int column);

    ScheduleDelegate(KindOfColumn kindOfColumn, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    KindOfColumn m_kindOfColumn;
};

} // namespace kv5
