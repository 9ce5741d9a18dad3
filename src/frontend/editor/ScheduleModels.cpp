/*
 * Presents the document's memory to the editor's views as a table of assignments, a list of
 * programs and a table of one program's slots. The models keep no copy of the values: data() reads
 * the memory at each call, and setData() checks a value and passes it to the document as an
 * undoable edit. On the document's changed() they declare all their cells changed, and the views
 * read again. Indexes count from 0 while rooms, days, programs and slots count from 1, so 1 is
 * added on the way to the document. Stored values out of range are shown marked rather than hidden
 * or corrected.
 */
#include "frontend/editor/ScheduleModels.h"

#include <QBrush>
#include <QColor>
#include <QTime>

namespace kv5 {

namespace {

const QColor kMarkColour(0xB0, 0x00, 0x20);

// Pads to two digits, so 7 becomes "07"; a longer number is kept whole, so a damaged value such as
// 123 stays readable.
QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// What a view shows for a marked cell: the stored text and a warning sign,
// in the mark colour, with the allowed range in the tooltip.
QVariant MarkedData(int role, const QString& text, const QString& range)
{
    // Has no case for Qt::EditRole: the callers deal with it themselves, since a cell editor must
    // start from a value it can hold.
    switch (role) {
    case Qt::DisplayRole: return QStringLiteral("%1 ⚠").arg(text);
    case Qt::ForegroundRole: return QBrush(kMarkColour);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // A free function has no tr() of its own, so the text is looked up in the translation
        // context of AssignmentModel.
        return AssignmentModel::tr("Uložená hodnota %1 je mimo rozsah %2").arg(text, range);
    case kOutOfRangeRole: return true;
    default: return {};
    }
}

} // namespace

// Does no range check, as marked cells need the stored numbers as they are: hour 6 and minute 5
// give "06:05", hour 25 and minute 61 give "25:61".
QString StartText(const TimeSlot& slot) { return TwoDigits(slot.Hour) + QLatin1Char(':') + TwoDigits(slot.Minute); }

QString TemperatureText(const TimeSlot& slot) { return QStringLiteral("%1 °C").arg(slot.Temperature); }

QString SlotLine(const TimeSlot& slot)
{
    return QStringLiteral("%1  %2  %3")
        .arg(StartText(slot), TemperatureText(slot),
             IsTrue(slot.Used) ? AssignmentModel::tr("používá se") : AssignmentModel::tr("nepoužije se"));
}

// --- Assignments ---------------------------------------------------------------

AssignmentModel::AssignmentModel(ScheduleDocument& document, QObject* parent)
    : QAbstractTableModel(parent), m_document(document)
{
    // changed() does not say which cell differs, so the whole grid is reported. It is also the
    // only place where this model emits dataChanged; setData() leaves that to the document.
    connect(&document, &ScheduleDocument::changed, this,
            [this] { emit dataChanged(index(0, 0), index(kRooms - 1, kDays - 1)); });
}

// Cells of a table have no children, so a valid parent gets 0 rows and 0 columns, as Qt expects of
// table models.
int AssignmentModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRooms; }
int AssignmentModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kDays; }

QVariant AssignmentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Row 2, column 0 reads room 3, day 1.
    const std::int32_t program = m_document.memory().lAssignment(index.row() + 1, index.column() + 1);
    if (!IsValidAssignment(program))
        return role == Qt::EditRole ? QVariant(0)
                                    : MarkedData(role, QString::number(program), tr("0–%1").arg(kPrograms));
    switch (role) {
    case Qt::DisplayRole: return program == 0 ? QStringLiteral("–") : QString::number(program);
    case Qt::EditRole: return program;
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::ToolTipRole: {
        if (program == 0)
            return tr("Bez programu");
        QStringList lines{tr("Program %1").arg(program)};
        int s = 1;
        // Lists all slots of the program, used or not; SlotLine() tells which is which.
        for (const TimeSlot& slot : m_document.programSlots(program))
            lines << tr("úsek %1  %2").arg(s++).arg(SlotLine(slot));
        return lines.join(QLatin1Char('\n'));
    }
    case Qt::AccessibleTextRole: return program == 0 ? tr("bez programu") : tr("program %1").arg(program);
    case kOutOfRangeRole: return false;
    default: return {};
    }
}

// Refuses text that is no number and numbers outside the valid range before the document is
// touched. assigned() follows even when the cell already held that number, so typing it again
// still opens the program.
bool AssignmentModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    bool ok = false;
    const int program = value.toInt(&ok);
    if (!index.isValid() || role != Qt::EditRole || !ok || !IsValidAssignment(program))
        return false;
    m_document.setAssignment(index.row() + 1, index.column() + 1, program);
    emit assigned(program);
    return true;
}

QVariant AssignmentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_document.dayNames().value(section);
    return tr("Místnost %1").arg(section + 1);
}

Qt::ItemFlags AssignmentModel::flags(const QModelIndex& index) const
{
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

// --- Program chooser -----------------------------------------------------------

ProgramListModel::ProgramListModel(ScheduleDocument& document, QObject* parent)
    : QAbstractListModel(parent), m_document(document)
{
    connect(&document, &ScheduleDocument::changed, this, [this] { emit dataChanged(index(0), index(kPrograms - 1)); });
}

int ProgramListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kPrograms; }

// Builds the line from the document at each call. An assigned program 3 with two used slots shows
// as "Program 3  ● přiřazen, úseky v provozu: 2"; for tooltip and screen reader a comma takes the
// place of the dot.
QVariant ProgramListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int program = index.row() + 1;
    if (role == Qt::UserRole)
        return program;
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    QStringList marks;
    if (m_document.isAssigned(program))
        marks << tr("přiřazen");
    // A count of 0 adds no mark, so an unassigned program without used slots is just its name.
    if (const int used = m_document.usedSlotCount(program))
        marks << tr("úseky v provozu: %1").arg(used);
    const QString name = tr("Program %1").arg(program);
    if (marks.isEmpty())
        return name;
    return role == Qt::DisplayRole ? QStringLiteral("%1  ● %2").arg(name, marks.join(QStringLiteral(", ")))
                                   : QStringLiteral("%1, %2").arg(name, marks.join(QStringLiteral(", ")));
}

// --- Slots of one program -----------------------------------------------------

SlotModel::SlotModel(ScheduleDocument& document, QObject* parent) : QAbstractTableModel(parent), m_document(document)
{
    connect(&document, &ScheduleDocument::changed, this,
            [this] { emit dataChanged(index(0, 0), index(kSlotsPerProgram - 1, ColumnCount - 1)); });
}

// Changes which program all the cells stand for, hence a full model reset, which also makes the
// view drop its current cell and any open editor. Asking for the program already shown returns
// before that, so selectProgram() can be repeated after a change without disturbing the table.
void SlotModel::setProgram(int program)
{
    if (program == m_program || program < 1 || program > kPrograms)
        return;
    beginResetModel();
    m_program = program;
    endResetModel();
}

int SlotModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSlotsPerProgram; }
int SlotModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SlotModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TimeSlot& slot = m_document.memory().tSlots(m_program, index.row() + 1);
    switch (index.column()) {
    case StartColumn:
        // Hour and minute share a cell, so one bad part marks the whole time. The editor then
        // starts at 00:00, because a QTime made from such numbers would be invalid.
        if (!IsValidHour(slot.Hour) || !IsValidMinute(slot.Minute))
            return role == Qt::EditRole
                       ? QVariant(QTime(0, 0))
                       : MarkedData(role, StartText(slot), tr("00:00–%1:%2").arg(kMaxHour).arg(kMaxMinute));
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return StartText(slot);
        if (role == Qt::EditRole)
            return QTime(slot.Hour, slot.Minute);
        // The remaining roles, such as alignment, are answered after the switch in the same way
        // for all columns.
        break;
    case TemperatureColumn:
        if (!IsValidTemperature(slot.Temperature))
            return role == Qt::EditRole ? QVariant(0)
                                        : MarkedData(role, TemperatureText(slot), tr("0–%1 °C").arg(kMaxTemperature));
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return TemperatureText(slot);
        if (role == Qt::EditRole)
            return int(slot.Temperature);
        break;
    case UsedColumn:
        // Answered before the range check, so that the box works for a damaged flag too: a stored
        // 5 counts as used and shows a ticked box beside the marked text "5 ⚠".
        if (role == Qt::CheckStateRole)
            return IsTrue(slot.Used) ? Qt::Checked : Qt::Unchecked;
        if (!IsPlainUsedFlag(slot.Used) && role != Qt::EditRole)
            return MarkedData(role, QString::number(slot.Used), tr("0 nebo −1"));
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return IsTrue(slot.Used) ? tr("používá se") : tr("nepoužije se");
        break;
    }
    if (role == kOutOfRangeRole)
        return false;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

bool SlotModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    // A copy of the whole slot: one field is replaced, and the document gets the slot back as a
    // single edit with the other fields unchanged.
    TimeSlot slot = m_document.memory().tSlots(m_program, index.row() + 1);
    if (index.column() == StartColumn && role == Qt::EditRole) {
        const QTime t = value.toTime();
        // A value that is no time converts to an invalid QTime and is refused. A valid one has
        // hours up to 23 and minutes up to 59, so the casts below lose nothing.
        if (!t.isValid())
            return false;
        slot.Hour = static_cast<std::uint8_t>(t.hour());
        slot.Minute = static_cast<std::uint8_t>(t.minute());
    } else if (index.column() == TemperatureColumn && role == Qt::EditRole) {
        bool ok = false;
        const int t = value.toInt(&ok);
        if (!ok || !IsValidTemperature(t))
            return false;
        slot.Temperature = static_cast<std::int16_t>(t);
    } else if (index.column() == UsedColumn && role == Qt::CheckStateRole) {
        // Only a full tick sets the flag; any other state clears it. ToBool16 turns the answer
        // into the form the memory stores.
        slot.Used = ToBool16(value.toInt() == Qt::Checked);
    } else {
        return false;
    }
    m_document.setSlot(m_program, index.row() + 1, slot);
    return true;
}

QVariant SlotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (orientation == Qt::Vertical)
        return tr("Úsek %1").arg(section + 1);
    switch (section) {
    case StartColumn: return tr("Začátek");
    case TemperatureColumn: return tr("Teplota");
    default: return tr("Používá se");
    }
}

// The used column is switched by its checkbox alone and opens no editor; the other columns are
// edited in place. This matches setData(), which takes the check state for that column and the
// edit role for the others.
Qt::ItemFlags SlotModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    return index.column() == UsedColumn ? f | Qt::ItemIsUserCheckable : f | Qt::ItemIsEditable;
}

} // namespace kv5
