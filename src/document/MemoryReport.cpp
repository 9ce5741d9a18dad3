// The reports of `kv5 memory show`, `check` and `diff`. Show and diff speak
// the unit's language (Czech); check names byte offsets for people who look
// at the file with a hex editor, in the tool's own language.

#include "internal/MemoryFields.h"

#include <QStringList>

#include <algorithm>

namespace kv5::memdoc {

namespace {

// Turns a decoded ProgramMemory into text lines and tells a memory image from a text document.
// ShowText prints the room and weekday grid, then the programs that IsShown picks. CheckLines puts
// a size remark ahead of the findings of FindOutOfRange, which walks the memory in file order so
// that the offsets ascend. DiffLines compares two memories value by value. Show and check test
// values against the same FieldRule ranges, so they agree on what is out of range. Rooms, days,
// programs and slots count from 1 throughout, and nothing here changes a memory.
constexpr std::size_t kFieldHour = 0;
constexpr std::size_t kFieldMinute = 1;
constexpr std::size_t kFieldTemperature = 2;
// Hour and minute take a byte each and the temperature the 16 bits at 2 and 3, so the flag starts
// at 4 and a slot is 6 bytes long.
constexpr std::size_t kFieldUsed = 4;

// The room varies fastest and a number takes 4 bytes: room 2 on day 1 is at 4, and room 1 on day 2
// is at kRooms * 4. Both arguments count from 1.
std::size_t AssignmentOffset(int room, int day)
{
    return static_cast<std::size_t>(((day - 1) * kRooms + (room - 1)) * 4);
}

// The slots follow the assignments, with the program varying fastest. Program 2, slot 1 is 6 bytes
// after program 1, slot 1, while slot 2 of program 1 comes only after slot 1 of all the programs.
std::size_t SlotOffset(int program, int slot)
{
    return kAssignmentBytes + static_cast<std::size_t>(((slot - 1) * kPrograms + (program - 1)) * 6);
}

// Both limits belong to the range. The value is taken in 64 bits, so the byte, 16-bit and 32-bit
// fields can all be passed without narrowing.
bool InRange(const FieldRule& rule, std::int64_t value) { return value >= rule.min && value <= rule.max; }

QString UsedCzech(Bool16 used)
{
    if (!IsTrue(used))
        return QStringLiteral("nepoužije se");
    if (used == True16)
        return QStringLiteral("používá se");
    // A flag that counts as true without being True16 is damaged, so its number is shown too: 5
    // gives "používá se (5)".
    return QStringLiteral("používá se (%1)").arg(used);
}

// "06:30 21 °C používá se", the parts joined by `gap`.
QString SlotCzech(const TimeSlot& s, const QString& gap)
{
    return StartText(s.Hour, s.Minute) + gap + QString::number(s.Temperature) + QStringLiteral(" °C") + gap
           + UsedCzech(s.Used);
}

// The fields of a slot outside their range, in Czech: "hodina 0–23, teplota 0–50".
QStringList SlotFaultsCzech(const TimeSlot& s)
{
    // Only the allowed ranges are collected, not the values, because ShowText appends them to a
    // line where SlotCzech has already printed the values. An empty list means a slot without
    // faults.
    QStringList faults;
    if (!InRange(kHourRule, s.Hour))
        faults << QStringLiteral("hodina 0–%1").arg(kMaxHour);
    if (!InRange(kMinuteRule, s.Minute))
        faults << QStringLiteral("minuta 0–%1").arg(kMaxMinute);
    if (!InRange(kTemperatureRule, s.Temperature))
        faults << QStringLiteral("teplota 0–%1").arg(kMaxTemperature);
    if (!InRange(kUsedRule, s.Used))
        faults << QStringLiteral("příznak použití 0 nebo −1");
    return faults;
}

bool IsAssigned(const ProgramMemory& memory, int program)
{
    const auto& items = memory.lAssignment.items();
    return std::find(items.begin(), items.end(), program) != items.end();
}

// A program is worth printing when a room uses it, or when one of its slots is in use or holds a
// value out of range. An unassigned program with a temperature of 12 in an unused slot stays
// hidden; a negative temperature there brings it up.
bool IsShown(const ProgramMemory& memory, int program)
{
    if (IsAssigned(memory, program))
        return true;
    for (int slot = 1; slot <= kSlotsPerProgram; ++slot) {
        const TimeSlot& s = memory.tSlots(program, slot);
        if (IsTrue(s.Used) || !SlotFaultsCzech(s).isEmpty())
            return true;
    }
    return false;
}

// Expects a size that differs from kMemoryFileSize, since the last text is reached by elimination
// and speaks of surplus bytes. ShowText tests this before calling.
QString SizeNoteCzech(std::int64_t size)
{
    const auto expected = static_cast<std::int64_t>(kMemoryFileSize);
    // This value marks a file of unknown greater length and is no byte count, so it must be caught
    // before the comparison and the subtraction below.
    if (size == kLongerThanMemoryFile)
        return QStringLiteral("Pozor: soubor má víc než %1 bajtů; bajty za prvními %1 se nečtou.").arg(expected);
    if (size < expected)
        return QStringLiteral("Pozor: soubor má jen %1 bajtů z %2; chybějící bajty se čtou jako nuly.")
            .arg(size)
            .arg(expected);
    return QStringLiteral("Pozor: soubor má %1 bajtů, o %2 víc než %3; bajty za prvními %3 se nečtou.")
        .arg(size)
        .arg(size - expected)
        .arg(expected);
}

} // namespace

QString ShowText(const ProgramMemory& memory, std::optional<std::int64_t> fileSize)
{
    QStringList out;
    // Without a file size there is nothing to compare, and the report starts directly with the
    // grid.
    if (fileSize && *fileSize != static_cast<std::int64_t>(kMemoryFileSize))
        out << SizeNoteCzech(*fileSize) << QString();

    // The grid: a column per weekday, as wide as its name or its widest cell.
    const QString roomTitle = QStringLiteral("místnost");
    // Row 0 holds the headings, so a room number is also its row index; likewise column 0 holds
    // the room number and column `day` that day's program.
    std::vector<QStringList> cells(kRooms + 1);
    cells[0] << roomTitle << dayNames();
    bool marked = false;
    for (int room = 1; room <= kRooms; ++room) {
        cells[room] << QString::number(room);
        for (int day = 1; day <= kDays; ++day) {
            const std::int32_t p = memory.lAssignment(room, day);
            // Program 0 means that none is assigned and is shown as a dash.
            QString cell = p == 0 ? QStringLiteral("–") : QString::number(p);
            // The mark is added to the stored number, so 120 becomes "120!". It has to be part of
            // the cell before the widths are measured, or the columns would shift.
            if (!InRange(kProgramRule, p)) {
                cell += QLatin1Char('!');
                marked = true;
            }
            cells[room] << cell;
        }
    }
    std::vector<qsizetype> widths(kDays + 1, 0);
    // Reads kDays + 1 cells from each row, heading included, so dayNames() must supply a name for
    // each of the kDays days.
    for (const QStringList& row : cells)
        for (int c = 0; c <= kDays; ++c)
            widths[c] = std::max(widths[c], row[c].size());
    out << QStringLiteral("Přiřazené programy:");
    for (const QStringList& row : cells) {
        QString line = row[0].leftJustified(widths[0]);
        for (int c = 1; c <= kDays; ++c)
            line += QStringLiteral("  ") + row[c].rightJustified(widths[c]);
        out << line;
    }
    if (marked)
        out << QStringLiteral("! program mimo rozsah 0–%1").arg(kPrograms);

    bool any = false;
    for (int program = 1; program <= kPrograms; ++program) {
        // IsShown also lets unassigned programs through, which is why the heading below asks
        // IsAssigned again.
        if (!IsShown(memory, program))
            continue;
        any = true;
        out << QString()
            << (IsAssigned(memory, program) ? QStringLiteral("Program %1:").arg(program)
                                            : QStringLiteral("Program %1 (nepřiřazen):").arg(program));
        // Once a program is shown, all its slots are listed, the unused ones included.
        for (int slot = 1; slot <= kSlotsPerProgram; ++slot) {
            const TimeSlot& s = memory.tSlots(program, slot);
            QString line = QStringLiteral("  úsek %1  %2").arg(slot).arg(SlotCzech(s, QStringLiteral("  ")));
            const QStringList faults = SlotFaultsCzech(s);
            if (!faults.isEmpty())
                line += QStringLiteral("  ! mimo rozsah: ") + faults.join(QStringLiteral(", "));
            out << line;
        }
    }
    if (!any)
        out << QString() << QStringLiteral("Žádný program není přiřazen ani nemá úsek v provozu.");
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::vector<RangeFinding> FindOutOfRange(const ProgramMemory& memory)
{
    std::vector<RangeFinding> found;
    // Day outside and room inside, as in AssignmentOffset; swapping the loops would break the
    // ascending order of the findings.
    for (int day = 1; day <= kDays; ++day)
        for (int room = 1; room <= kRooms; ++room) {
            const std::int32_t p = memory.lAssignment(room, day);
            if (!InRange(kProgramRule, p))
                found.push_back({AssignmentOffset(room, day), QStringLiteral("room %1, %2: program %3 (allowed 0–%4)")
                                                                  .arg(room)
                                                                  .arg(dayNames()[day - 1])
                                                                  .arg(p)
                                                                  .arg(kPrograms)});
        }
    // Slot outside and program inside follows SlotOffset for the same reason, and the four tests
    // below go by rising field offset. A slot with several bad fields yields a finding for each.
    for (int slot = 1; slot <= kSlotsPerProgram; ++slot)
        for (int program = 1; program <= kPrograms; ++program) {
            const TimeSlot& s = memory.tSlots(program, slot);
            const std::size_t at = SlotOffset(program, slot);
            const QString where = QStringLiteral("program %1, slot %2: ").arg(program).arg(slot);
            if (!InRange(kHourRule, s.Hour))
                found.push_back(
                    {at + kFieldHour, where + QStringLiteral("hour %1 (allowed 0–%2)").arg(s.Hour).arg(kMaxHour)});
            if (!InRange(kMinuteRule, s.Minute))
                found.push_back({at + kFieldMinute,
                                 where + QStringLiteral("minute %1 (allowed 0–%2)").arg(s.Minute).arg(kMaxMinute)});
            if (!InRange(kTemperatureRule, s.Temperature))
                found.push_back(
                    {at + kFieldTemperature,
                     where + QStringLiteral("temperature %1 (allowed 0–%2)").arg(s.Temperature).arg(kMaxTemperature)});
            if (!InRange(kUsedRule, s.Used))
                found.push_back({at + kFieldUsed, where
                                                      + QStringLiteral("used flag %1 (allowed 0 or -1; the "
                                                                       "firmware counts it as used)")
                                                            .arg(s.Used)});
        }
    return found;
}

// An empty result means that the size matches and no value is out of range. A wrong size does not
// stop the range check: the findings follow it.
QStringList CheckLines(const ProgramMemory& memory, std::int64_t fileSize)
{
    QStringList lines;
    const auto expected = static_cast<std::int64_t>(kMemoryFileSize);
    if (fileSize == kLongerThanMemoryFile)
        lines << QStringLiteral("size: more than %1 bytes; the firmware ignores the bytes after the first %1")
                     .arg(expected);
    else if (fileSize < expected)
        lines << QStringLiteral("size: %1 bytes, %2 fewer than %3; the firmware reads the missing bytes as zero")
                     .arg(fileSize)
                     .arg(expected - fileSize)
                     .arg(expected);
    else if (fileSize > expected)
        lines << QStringLiteral("size: %1 bytes, %2 more than %3; the firmware ignores the bytes after the first %3")
                     .arg(fileSize)
                     .arg(fileSize - expected)
                     .arg(expected);
    for (const RangeFinding& f : FindOutOfRange(memory))
        lines << QStringLiteral("offset %1: %2").arg(f.offset).arg(f.meaning);
    return lines;
}

// Goes by room and by program, the order in which a reader looks things up, not the file order of
// FindOutOfRange. Equal memories give an empty list.
QStringList DiffLines(const ProgramMemory& a, const ProgramMemory& b)
{
    QStringList lines;
    for (int room = 1; room <= kRooms; ++room)
        for (int day = 1; day <= kDays; ++day)
            if (a.lAssignment(room, day) != b.lAssignment(room, day))
                lines << QStringLiteral("místnost %1, %2: program %3 → %4")
                             .arg(room)
                             .arg(dayNames()[day - 1])
                             .arg(a.lAssignment(room, day))
                             .arg(b.lAssignment(room, day));
    for (int program = 1; program <= kPrograms; ++program)
        for (int slot = 1; slot <= kSlotsPerProgram; ++slot) {
            const TimeSlot& x = a.tSlots(program, slot);
            const TimeSlot& y = b.tSlots(program, slot);
            // One differing field is enough, and the line then shows both slots whole.
            if (x != y)
                lines << QStringLiteral("program %1, úsek %2: %3 → %4")
                             .arg(program)
                             .arg(slot)
                             .arg(SlotCzech(x, QStringLiteral(" ")), SlotCzech(y, QStringLiteral(" ")));
        }
    return lines;
}

bool LooksLikeDocument(QByteArrayView start)
{
    // A memory image of valid values holds NUL bytes (the high bytes of its
    // numbers); a document is text.
    if (start.contains('\0'))
        return false;
    // The byte-order mark goes first, because it is not white space and would keep trimmed() from
    // reaching the blanks behind it.
    QByteArrayView text = WithoutByteOrderMark(start).trimmed();
    if (text.startsWith('{'))
        return true;
    // A CSV writer may quote the first field, so "format" is accepted with an opening quote as
    // well.
    if (text.startsWith('"'))
        text = text.sliced(1);
    // The length test must come first, as first(6) requires six bytes. Only the prefix is
    // compared, in either case, so "Format;1" passes and empty input does not.
    return text.size() >= 6 && text.first(6).compare("format", Qt::CaseInsensitive) == 0;
}

} // namespace kv5::memdoc
