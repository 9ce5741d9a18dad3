#pragma once
// The values of a memory document and their ranges, shared by the JSON and
// CSV readers and the reports: what the editors keep (hour 0–23 ...) and what
// the stored width can hold (a byte, 16 or 32 bits), checked alike whatever
// the document's syntax.

#include "document/MemoryDocument.h"
#include "memory/DayNames.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kv5::memdoc {

struct FieldRule {
    const char* name;                  // as in error texts: "program", "hour" ...
    std::int64_t min, max;             // the editors' range
    std::int64_t storedMin, storedMax; // what the stored width holds
    const char* width;                 // "a byte", "16 bits", "32 bits"
};

inline constexpr FieldRule kProgramRule{"program", 0, kPrograms, INT32_MIN, INT32_MAX, "32 bits"};
inline constexpr FieldRule kHourRule{"hour", 0, kMaxHour, 0, 255, "a byte"};
inline constexpr FieldRule kMinuteRule{"minute", 0, kMaxMinute, 0, 255, "a byte"};
inline constexpr FieldRule kTemperatureRule{"temperature", 0, kMaxTemperature, INT16_MIN, INT16_MAX, "16 bits"};
// The used flag is 0 or -1; any other number is a damaged flag.
inline constexpr FieldRule kUsedRule{"used flag", -1, 0, INT16_MIN, INT16_MAX, "16 bits"};

// The error for `value` of `rule`, nothing when it may be stored.
std::optional<QString> RangeError(const FieldRule& rule, std::int64_t value, bool allowDamaged);

// The error for a value that is not a whole number where `rule` wants one.
QString WholeNumberMessage(const FieldRule& rule);

// "HH:MM" (one to three digits each side; ":00" seconds are allowed, as
// spreadsheets write times) into hour and minute; nothing when malformed.
struct StartTime {
    std::int64_t hour;
    std::int64_t minute;
};
std::optional<StartTime> ParseStart(const QString& text);
// A start as spreadsheets write it into CSV: what ParseStart reads, or a
// 12-hour time with AM or PM ("6:30 PM", "06:30:00 AM").
std::optional<StartTime> ParseSheetStart(const QString& text);

// A rejected value as a field error quotes it: in double quotes, cut after
// 40 characters.
QString QuotedValue(const QString& text);
QString StartText(int hour, int minute);

// The one error of a text that is not read at all: longer than 16 MiB,
// UTF-16, or with a line longer than 64 KiB.
std::optional<DocumentError> InputLimitError(QByteArrayView text);

// The text without a leading UTF-8 byte-order mark.
QByteArrayView WithoutByteOrderMark(QByteArrayView text);

// A used flag in a document: "true", "false", or the stored number when it
// is neither -1 nor 0.
QByteArray UsedText(Bool16 used);

// Whether any byte of the program's eight slots is non-zero.
bool HasNonZeroByte(const ProgramMemory& memory, int program);

// Collects a document's errors while the reader fills a memory.
class MemoryBuilder {
public:
    explicit MemoryBuilder(ReadOptions options) : m_options(options) {}

    bool allowDamaged() const { return m_options.allowDamaged; }
    void error(int line, int column, const QString& where, const QString& message)
    {
        m_errors.push_back({line, column, where, message});
    }
    // Checks `value` against `rule`; an error is recorded at the place given.
    bool check(const FieldRule& rule, std::int64_t value, int line, int column, const QString& where);

    ProgramMemory memory;
    ReadResult finish();

private:
    ReadOptions m_options;
    std::vector<DocumentError> m_errors;
};

} // namespace kv5::memdoc
