#pragma once
// Table models over the schedule document: the 8 x 7 assignments (rooms
// down, weekdays across), the 99 programs of the chooser, and the 8 slots of
// the chosen program. A value outside its range is shown as stored and
// marked; the models write only valid values.

#include "frontend/editor/ScheduleDocument.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>

namespace kv5 {

// The role that tells a view a cell holds a value outside its range.
inline constexpr int kOutOfRangeRole = Qt::UserRole + 1;

class AssignmentModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AssignmentModel(ScheduleDocument& document, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A cell was set to this program.
    void assigned(int program);

private:
    ScheduleDocument& m_document;
};

class ProgramListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ProgramListModel(ScheduleDocument& document, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    ScheduleDocument& m_document;
};

class SlotModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { StartColumn, TemperatureColumn, UsedColumn, ColumnCount };

    explicit SlotModel(ScheduleDocument& document, QObject* parent = nullptr);
    int program() const { return m_program; }
    void setProgram(int program);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ScheduleDocument& m_document;
    int m_program = 1;
};

// "HH:MM" of a slot, "T °C", and the slot as one line ("06:30  21 °C  používá se").
QString StartText(const TimeSlot& slot);
QString TemperatureText(const TimeSlot& slot);
QString SlotLine(const TimeSlot& slot);

} // namespace kv5
