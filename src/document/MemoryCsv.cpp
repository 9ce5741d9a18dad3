// The CSV form of the program memory: one file in three sections, so that it
// travels through a pipe and opens in a spreadsheet as one sheet:
//
//   format,kv5-memory/1
//
//   room,Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele
//   1,7,7,7,7,7,0,0            (8 rows, one per room)
//
//   program,slot,start,temperature,used
//   7,1,06:30,21,true          (8 rows for each program listed)
//
// Fields are split by libcsv, one physical line at a time, so every error
// names its line (no value needs a line break inside quotes). What
// spreadsheets do to such a file on saving is read back too: ";" as the
// separator (the first line decides), empty trailing cells, TRUE/FALSE,
// times with ":00" seconds, and 12-hour times with AM or PM (a US locale).

#include "internal/MemoryFields.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <csv.h>

#include <array>

namespace kv5::memdoc {

namespace {

// Written by ToCsv and demanded by CsvChecker::Header, so a change to either text also changes
// which documents are accepted. The error messages quote them too.
const QString kRoomHeader = QStringLiteral("room,Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele");
const QString kSlotHeader = QStringLiteral("program,slot,start,temperature,used");


} // namespace

// The first line written holds a comma and no semicolon, which makes Delimiter choose the comma
// when the text is read back.
QByteArray ToCsv(const ProgramMemory& memory)
{
    QByteArray out = "format," + QByteArray(kFormatName) + "\n\n" + kRoomHeader.toLatin1() + '\n';
    for (int room = 1; room <= kRooms; ++room) {
        out += QByteArray::number(room);
        for (int day = 1; day <= kDays; ++day)
            out += ',' + QByteArray::number(memory.lAssignment(room, day));
        out += '\n';
    }
    out += '\n' + kSlotHeader.toLatin1() + '\n';
    for (int program = 1; program <= kPrograms; ++program) {
        // A program left out here is no error on reading: Rows looks for missing slots only in
        // programs that have at least one slot row. A program that is listed must therefore be
        // written with its full 8 slots, even when some of them are zero.
        if (!HasNonZeroByte(memory, program))
            continue;
        for (int slot = 1; slot <= kSlotsPerProgram; ++slot) {
            const TimeSlot& s = memory.tSlots(program, slot);
            out += QByteArray::number(program) + ',' + QByteArray::number(slot) + ','
                   + StartText(s.Hour, s.Minute).toLatin1() + ',' + QByteArray::number(s.Temperature) + ','
                   + UsedText(s.Used) + '\n';
        }
    }
    return out;
}

namespace {

// SplitRows adds a row only when a field is left after trimming, so `fields` is never empty and
// the checker may call first() without a test.
struct Row {
    int line;
    QStringList fields;
};

// At most this many cells of a row are kept (a row has 8 at most): a line of
// nothing but separators would otherwise cost many times its size.
constexpr qsizetype kMaxCells = 64;

struct LineFields {
    QStringList fields;
    // Kept apart from `fields` because the cells past the limit are not stored. Empty ones do not
    // count, since trailing empty cells are allowed.
    bool moreCells = false; // a non-empty cell past kMaxCells
};

// The libcsv callback for one finished field; `data` is the LineFields given to csv_parse and
// csv_fini. The bytes lie in the parser's own buffer and carry no terminating NUL, so the text is
// copied out by length at once.
void OnField(void* s, std::size_t len, void* data)
{
    auto* line = static_cast<LineFields*>(data);
    if (line->fields.size() >= kMaxCells) {
        line->moreCells = line->moreCells || len > 0;
        return;
    }
    line->fields.append(QString::fromUtf8(static_cast<const char*>(s), static_cast<qsizetype>(len)));
}

// At most this many non-empty rows are read: a complete document has 803,
// and each row of a text of nothing but short rows would otherwise cost many
// times its size in memory.
constexpr int kMaxCsvRows = 20000;

// The lines of the text one after the other, without their line ends; the
// lines are not kept, so a text of many short lines costs no memory.
class Lines {
public:
    // Only a view is held: the bytes must outlive this object and the lines it hands out.
    explicit Lines(QByteArrayView text) : m_text(text) {}
    bool Next(QByteArrayView& line)
    {
        // The test is ">" and not ">=" so that a start equal to the size still gives one last,
        // empty line. For "a\n" (size 2) the first call gives "a" and sets the start to 2, the
        // second gives "" and sets it to 3, the third returns false.
        if (m_start > m_text.size())
            return false;
        qsizetype end = m_text.indexOf('\n', m_start);
        if (end < 0)
            end = m_text.size();
        line = m_text.sliced(m_start, end - m_start);
        // Takes off one carriage return, the one of a CRLF line end. Another one left in the line
        // is reported by SplitRows.
        if (line.endsWith('\r'))
            line.chop(1);
        m_start = end + 1;
        ++m_number;
        return true;
    }
    int number() const { return m_number; }

private:
    QByteArrayView m_text;
    qsizetype m_start = 0;
    int m_number = 0;
};

// ";" when the first non-empty line has semicolons and no comma, as a
// spreadsheet set to a decimal comma writes.
unsigned char Delimiter(QByteArrayView text)
{
    Lines lines(text);
    QByteArrayView line;
    while (lines.Next(line)) {
        if (line.trimmed().isEmpty())
            continue;
        // "format;kv5-memory/1" gives ';'. A line with both characters, or with neither, is read
        // with the comma. The choice holds for the whole text, as only this first non-empty line
        // is looked at.
        return line.contains(';') && !line.contains(',') ? ';' : CSV_COMMA;
    }
    return CSV_COMMA;
}

// The non-empty rows of the text, with trailing empty cells dropped; a line
// that libcsv cannot split is an error, and so is a row past kMaxCsvRows.
std::vector<Row> SplitRows(QByteArrayView text, MemoryBuilder& b)
{
    const unsigned char delimiter = Delimiter(text);
    std::vector<Row> rows;
    Lines lines(text);
    QByteArrayView line;
    int nonEmpty = 0;
    while (lines.Next(line)) {
        const int lineNumber = lines.number();
        // The 803 rows of a complete document are 1 format row, 2 headers, 8 rooms and 99 · 8 =
        // 792 slots. A line of separators only counts here as well, although it gives no row
        // later.
        if (!line.trimmed().isEmpty() && ++nonEmpty > kMaxCsvRows) {
            b.error(lineNumber, 0, QString(),
                    QStringLiteral("more than %1 rows; a kv5-memory/1 document has 803 (the rest is not read)")
                        .arg(kMaxCsvRows));
            break;
        }
        if (line.contains('\r')) {
            b.error(lineNumber, 0, QString(), QStringLiteral("a carriage return inside the line"));
            continue;
        }
        // Each line gets a fresh parser, so an unclosed quote spoils its own line and cannot
        // swallow the ones after it. The strict options turn a stray quote, or a quote still open
        // at the end, into an error where libcsv would otherwise accept it.
        csv_parser parser;
        if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
            b.error(lineNumber, 0, QString(), QStringLiteral("out of memory"));
            break;
        }
        csv_set_delim(&parser, delimiter);
        LineFields fields;
        const std::size_t done =
            csv_parse(&parser, line.data(), static_cast<std::size_t>(line.size()), OnField, nullptr, &fields);
        // The line is passed without its line end, so the last field is still pending after
        // csv_parse; csv_fini delivers it through OnField. Without that call each row would lose
        // its last cell. csv_parse stops early at an error, which shows as a count below the
        // line's size.
        const bool ok =
            done == static_cast<std::size_t>(line.size()) && csv_fini(&parser, OnField, nullptr, &fields) == 0;
        if (!ok)
            b.error(lineNumber, 0, QString(),
                    QStringLiteral("not valid CSV: %1 (a quote that is not closed, or text after a closing quote)")
                        .arg(QString::fromLatin1(csv_strerror(csv_error(&parser)))));
        csv_free(&parser);
        // The line's fields are dropped but reading goes on, so later errors are found in the same
        // run. A room or slot on such a line may then be reported as missing too.
        if (!ok)
            continue;
        // Must come before the trimming below. A row with 5 good cells, 59 empty ones and text in
        // a later cell would otherwise shrink to 5 cells and pass as a slot row.
        if (fields.moreCells)
            fields.fields.append(QStringLiteral("…")); // so that the row has too many cells
        while (!fields.fields.isEmpty() && fields.fields.last().isEmpty())
            fields.fields.removeLast();
        if (!fields.fields.isEmpty())
            rows.push_back({lineNumber, fields.fields});
    }
    return rows;
}

// Gives nothing for "", "21.0" or "7 a"; a sign is allowed, so "-1" is a number. At most 15 digits
// are taken, which always fit in 64 bits, so the conversion cannot overflow and needs no check of
// its own.
std::optional<std::int64_t> WholeNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d{1,15}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

// Walks the rows once, with m_section telling whether a plain row is a room or a slot. Values go
// straight into the builder's memory and faults into its error list; an error ends at most the
// handling of its row. What is missing can only be known after the last row, so Rows checks that
// at the end.
class CsvChecker {
public:
    explicit CsvChecker(MemoryBuilder& builder) : m_b(builder) {}

    void Rows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            // The first cell decides the kind of row, in any letter case. Data rows begin with a
            // number and so cannot be mistaken for a header.
            const QString head = row.fields.first().toLower();
            if (head == QLatin1String("format"))
                Format(row);
            else if (head == QLatin1String("room"))
                Header(row, kRoomHeader, m_roomHeaderLine, Section::Rooms);
            else if (head == QLatin1String("program"))
                Header(row, kSlotHeader, m_slotHeaderLine, Section::Slots);
            else if (m_section == Section::Rooms)
                Room(row);
            else if (m_section == Section::Slots)
                Slot(row);
            else
                m_b.error(row.line, 0, QString(),
                          QStringLiteral("a row before the header of its section (\"%1\" or \"%2\")")
                              .arg(kRoomHeader, kSlotHeader));
        }
        const int end = rows.empty() ? 1 : rows.back().line;
        if (m_formatLine == 0)
            m_b.error(1, 0, QString(), QStringLiteral("the row \"format,%1\" is missing").arg(kFormatName));
        if (m_roomHeaderLine == 0)
            m_b.error(end, 0, QString(),
                      QStringLiteral("the assignments (\"%1\" and 8 rows) are missing").arg(kRoomHeader));
        else
            for (int room = 1; room <= kRooms; ++room)
                if (!m_roomLines.contains(room))
                    m_b.error(m_roomHeaderLine, 0, QStringLiteral("room %1").arg(room),
                              QStringLiteral("missing; the assignments need all 8 rooms"));
        if (m_slotHeaderLine == 0)
            m_b.error(end, 0, QString(), QStringLiteral("the slots header \"%1\" is missing").arg(kSlotHeader));
        for (auto it = m_slotLines.cbegin(); it != m_slotLines.cend(); ++it)
            for (int slot = 1; slot <= kSlotsPerProgram; ++slot)
                if (it.value()[slot - 1] == 0)
                    m_b.error(FirstLine(it.value()), 0, QStringLiteral("program %1").arg(it.key()),
                              QStringLiteral("slot %1 is missing; a program has 8 slots").arg(slot));
    }

private:
    enum class Section { None, Rooms, Slots };

    // The smallest line number that is set, 0 being a slot not seen: {12, 0, 9, 0, ...} gives 9.
    // Slot rows may come in any order, so the first slot need not be on the first line.
    static int FirstLine(const std::array<int, kSlotsPerProgram>& lines)
    {
        int first = 0;
        for (const int line : lines)
            if (line > 0 && (first == 0 || line < first))
                first = line;
        return first;
    }

    // `seenLine` is both the question and the record: 0 means not seen yet, and the first call
    // stores the line there. Later calls report the repetition and leave the first line in place,
    // so a third copy also names the first. Callers stop on true, so a repeated row does not
    // overwrite values already read.
    bool Twice(int& seenLine, int line, const QString& where, const QString& what)
    {
        if (seenLine != 0) {
            m_b.error(line, 0, where, QStringLiteral("%1 given twice (first on line %2)").arg(what).arg(seenLine));
            return true;
        }
        seenLine = line;
        return false;
    }

    void Format(const Row& row)
    {
        if (Twice(m_formatLine, row.line, QString(), QStringLiteral("the format row")))
            return;
        // Unlike the first cell, the format name must match in letter case.
        if (row.fields.size() != 2 || row.fields[1] != QLatin1String(kFormatName))
            m_b.error(row.line, 0, QStringLiteral("format"),
                      QStringLiteral("%1 is not %2; the row must be \"format,%2\"")
                          .arg(QuotedValue(row.fields.mid(1).join(QLatin1Char(','))), QLatin1String(kFormatName)));
    }

    void Header(const Row& row, const QString& expected, int& seenLine, Section section)
    {
        const QString where = section == Section::Rooms ? QStringLiteral("assignments") : QStringLiteral("slots");
        // Set before the checks, so that the rows under a repeated or misspelt header are still
        // read as its section instead of each being reported as out of place.
        m_section = section;
        if (Twice(seenLine, row.line, where, QStringLiteral("the header")))
            return;
        // The cells are joined with commas whatever the separator was, so a file with semicolons
        // is compared against the same text.
        if (row.fields.join(QLatin1Char(',')).compare(expected, Qt::CaseInsensitive) != 0)
            m_b.error(row.line, 0, where, QStringLiteral("the header must be \"%1\"").arg(expected));
    }

    void Room(const Row& row)
    {
        const std::optional<std::int64_t> room = WholeNumber(row.fields.first());
        if (!room || *room < 1 || *room > kRooms) {
            m_b.error(row.line, 0, QStringLiteral("room"),
                      QStringLiteral("\"%1\" is not a room 1–8").arg(row.fields.first()));
            return;
        }
        const int r = static_cast<int>(*room);
        if (Twice(m_roomLines[r], row.line, QStringLiteral("room %1").arg(r), QStringLiteral("room %1").arg(r)))
            return;
        // Trailing empty cells are already gone: "1,7,7,7,7,7,0," arrives with 7 fields and is
        // reported as 6 program numbers. An empty cell in the middle keeps its place and fails in
        // Number instead.
        if (row.fields.size() != 1 + kDays) {
            m_b.error(row.line, 0, QStringLiteral("room %1").arg(r),
                      QStringLiteral("has %1 program numbers; it needs 7 (Monday first)").arg(row.fields.size() - 1));
            return;
        }
        for (int day = 1; day <= kDays; ++day) {
            const QString where = QStringLiteral("room %1, %2").arg(r).arg(dayNames()[day - 1]);
            if (const auto n = Number(row, day, where, kProgramRule))
                m_b.memory.lAssignment(r, day) = static_cast<std::int32_t>(*n);
        }
    }

    // Gives the value only when it is a whole number and the builder's check accepts it for the
    // rule. The callers narrow the result to the stored type without another test, so they depend
    // on that check. `field` must be an index within the row; Room and Slot compare the field
    // count first.
    std::optional<std::int64_t> Number(const Row& row, int field, const QString& where, const FieldRule& rule)
    {
        const std::optional<std::int64_t> n = WholeNumber(row.fields[field]);
        if (!n) {
            m_b.error(row.line, 0, where,
                      QStringLiteral("%1 is not a whole number (%2 %3–%4)")
                          .arg(QuotedValue(row.fields[field]), QLatin1String(rule.name))
                          .arg(rule.min)
                          .arg(rule.max));
            return std::nullopt;
        }
        return m_b.check(rule, *n, row.line, 0, where) ? n : std::nullopt;
    }

    void Slot(const Row& row)
    {
        const std::optional<std::int64_t> program = WholeNumber(row.fields.first());
        if (!program || *program < 1 || *program > kPrograms) {
            m_b.error(row.line, 0, QStringLiteral("program"),
                      QStringLiteral("\"%1\" is not a program 1–99").arg(row.fields.first()));
            return;
        }
        const int p = static_cast<int>(*program);
        // value(1) gives an empty string when the row has one cell, which becomes 0 and is refused
        // with the other slot numbers outside 1–8.
        const std::int64_t slot = WholeNumber(row.fields.value(1)).value_or(0);
        if (slot < 1 || slot > kSlotsPerProgram) {
            m_b.error(row.line, 0, QStringLiteral("program %1, slot").arg(p),
                      QStringLiteral("\"%1\" is not a slot 1–8").arg(row.fields.value(1)));
            return;
        }
        const int s = static_cast<int>(slot);
        const QString where = QStringLiteral("program %1, slot %2").arg(p).arg(s);
        // Indexing creates the program's entry with 8 zeros, and Rows then expects all 8 slots of
        // it. This is why program and slot are checked first: a row with a bad slot number alone
        // adds no program.
        if (Twice(m_slotLines[p][s - 1], row.line, where, QStringLiteral("the slot")))
            return;
        if (row.fields.size() != 5) {
            m_b.error(row.line, 0, where,
                      QStringLiteral("has %1 fields; a slot row is \"%2\"").arg(row.fields.size()).arg(kSlotHeader));
            return;
        }
        TimeSlot& t = m_b.memory.tSlots(p, s);
        const QString startWhere = where + QStringLiteral(", start");
        if (const std::optional<StartTime> start = ParseSheetStart(row.fields[2])) {
            // Both checks run before either result is used, so a bad hour does not hide a bad
            // minute. The two are stored together or not at all.
            const bool hour = m_b.check(kHourRule, start->hour, row.line, 0, startWhere);
            const bool minute = m_b.check(kMinuteRule, start->minute, row.line, 0, startWhere);
            if (hour && minute) {
                t.Hour = static_cast<std::uint8_t>(start->hour);
                t.Minute = static_cast<std::uint8_t>(start->minute);
            }
        } else {
            m_b.error(row.line, 0, startWhere,
                      QStringLiteral("%1 is not a time (HH:MM as 06:30, or as spreadsheets write it: "
                                     "6:30:00, 6:30 AM)")
                          .arg(QuotedValue(row.fields[2])));
        }
        if (const auto n = Number(row, 3, where + QStringLiteral(", temperature"), kTemperatureRule))
            t.Temperature = static_cast<std::int16_t>(*n);
        const QString used = row.fields[4].toLower();
        // Words are tried first, then numbers, since ToCsv may write the stored number where it is
        // neither 0 nor -1. The number test here only picks the branch, so "yes" gets the message
        // about true and false, while a number out of range gets the one of its rule.
        if (used == QLatin1String("true") || used == QLatin1String("false"))
            t.Used = ToBool16(used == QLatin1String("true"));
        else if (WholeNumber(used)) {
            if (const auto n = Number(row, 4, where + QStringLiteral(", used"), kUsedRule))
                t.Used = static_cast<Bool16>(*n);
        } else
            m_b.error(row.line, 0, where + QStringLiteral(", used"),
                      QStringLiteral("%1 is neither true nor false").arg(QuotedValue(row.fields[4])));
    }

    MemoryBuilder& m_b;
    Section m_section = Section::None;
    int m_formatLine = 0;
    // For these line fields 0 means that the row has not been seen.
    int m_roomHeaderLine = 0;
    int m_slotHeaderLine = 0;
    QHash<int, int> m_roomLines;                              // room -> line
    // A sorted map, so missing slots are reported in order of program number.
    QMap<int, std::array<int, kSlotsPerProgram>> m_slotLines; // program -> line of each slot
};

} // namespace

ReadResult ReadCsv(QByteArrayView input, ReadOptions options)
{
    if (auto error = InputLimitError(input))
        return {std::nullopt, {*error}};
    // A mark left in place would become part of the first cell, which would then not equal
    // "format".
    const QByteArrayView text = WithoutByteOrderMark(input);
    MemoryBuilder builder(options);
    // Splitting finishes before the checking starts, and both report to the same builder, so one
    // run gives the errors of both.
    CsvChecker(builder).Rows(SplitRows(text, builder));
    return builder.finish();
}

} // namespace kv5::memdoc
