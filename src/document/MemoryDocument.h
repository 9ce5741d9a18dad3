#pragma once
// The program memory as a document people read, edit, diff and generate:
// JSON ("format": "kv5-memory/1") and CSV, their writers and validating
// readers, and the text reports of `kv5 memory show|check|diff`. Plain units
// without widgets, shared by the kv5 tool and any editor of schedules.
//
// JSON:
//   {
//     "format": "kv5-memory/1",
//     "assignments": [[7, 7, 7, 7, 7, 0, 0], ...],   8 rooms of 7 days (Monday first)
//     "programs": {
//       "7": [{"start": "06:30", "temperature": 21, "used": true}, ... 8 slots]
//     }
//   }
// CSV, one file in sections (a row "format,kv5-memory/1", the assignments
// under a row "room,Pondeli,...,Nedele", then one row per slot under
// "program,slot,start,temperature,used").
//
// Both list only programs with a non-zero byte. `used` is true or false, or
// the stored 16-bit number when it is neither 0 nor -1, so that every
// 4976-byte file, damaged ones included, comes back byte for byte.

#include "memory/ProgramMemory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv5::memdoc {

inline constexpr char kFormatName[] = "kv5-memory/1";

// --- Writers -------------------------------------------------------------
QByteArray ToJson(const ProgramMemory& memory);
QByteArray ToCsv(const ProgramMemory& memory);

// --- Readers -------------------------------------------------------------
struct ReadOptions {
    // Values outside the editors' ranges are taken as given, as far as their
    // stored width holds them (to test the firmware against damaged files).
    bool allowDamaged = false;
};

// One error of a document, and where it is: a JSON error has a line and a
// column (1-based; column 0 for CSV, whose errors name the line only) and
// the path of the value such as "programs.7[2].start"; a CSV error names
// what the line holds ("program 7, slot 2, start").
struct DocumentError {
    int line = 0;
    int column = 0;
    QString where;
    QString message;

    // "5:12: programs.7[2].start: hour 24 is outside 0–23" (JSON) or
    // "14: program 7, slot 2, start: hour 24 is outside 0–23" (CSV), control
    // characters escaped (\x1B); an error of the whole text (line 0) is its
    // message alone.
    QString text() const;
    // The error in the file `name`: "week.json:5:12: ..." or, for the whole
    // text, "week.json: is UTF-16 text; save it as UTF-8".
    QString textIn(const QString& name) const;
    bool operator==(const DocumentError&) const = default;
};

// A memory, or every error the document has (never both).
struct ReadResult {
    std::optional<ProgramMemory> memory;
    std::vector<DocumentError> errors;
};

// Each reader first refuses a text longer than 16 MiB, UTF-16 text and a
// line longer than 64 KiB (base/TextInput.h), each as one error.
ReadResult ReadJson(QByteArrayView text, ReadOptions options = {});
ReadResult ReadCsv(QByteArrayView text, ReadOptions options = {});
// JSON when the first character after an optional byte-order mark and white
// space is "{" or "[", whatever the file's name; CSV otherwise.
ReadResult ReadDocument(QByteArrayView text, ReadOptions options = {});
bool LooksLikeJson(QByteArrayView text);

// Whether the first bytes of a file (up to 4976) are a kv5-memory document
// rather than a memory image: text without a NUL byte that begins, after a
// byte-order mark and white space, with "{" or with a "format" cell.
bool LooksLikeDocument(QByteArrayView start);

// --- Reports ---------------------------------------------------------------
// The report of `kv5 memory show`: the 8 x 7 grid of assigned programs, then
// the slots of every program that is assigned, has a slot in use or holds a
// value outside its range. `fileSize` (when known) adds a note for a file
// that is not 4976 bytes long.
QString ShowText(const ProgramMemory& memory, std::optional<std::int64_t> fileSize = {});

// A stored value outside the editors' range, at its byte offset in memory.bin.
struct RangeFinding {
    std::size_t offset;
    QString meaning; // "room 2, Streda: program 150 (allowed 0–99)"
};
std::vector<RangeFinding> FindOutOfRange(const ProgramMemory& memory);
// The lines of `kv5 memory check` for a file of `fileSize` bytes; empty when the
// file is clean (4976 bytes, every value in range).
QStringList CheckLines(const ProgramMemory& memory, std::int64_t fileSize);

// The changes from `a` to `b`, one line each ("místnost 2, Streda: program
// 0 → 7"); empty when they are equal.
QStringList DiffLines(const ProgramMemory& a, const ProgramMemory& b);

// What each room gets at `at` (local time): the report of `kv5 memory now`,
// a line per room ("1  21 °C  program 1, úsek 1 od 06:00"), and the same as
// JSON for programs: {"at": "2027-01-04 06:30", "weekday": "Pondeli",
// "rooms": [{"room": 1, "setpoint": 21, "program": 1, "slot": 1,
// "since": "06:00", "carried": false, "assigned": 1, "damaged": false}, ...]},
// "setpoint", "program", "slot" and "since" null where nothing is in effect.
QString NowText(const ProgramMemory& memory, const QDateTime& at);
QByteArray NowJson(const ProgramMemory& memory, const QDateTime& at);

} // namespace kv5::memdoc
