#pragma once
// The state file (.kv5state, kv5-state(5)): one UnitState in a versioned
// binary form. All numbers little-endian:
//
//   0   8  signature 89 4B 56 35 0D 0A 1A 0A ("\x89KV5\r\n\x1a\n")
//   8   2  format version (1)
//   10  2  flags, 0
//   12  4  the file's length in bytes, this header and the checksum included
//   16     sections HOST, MEMO, CTRL, KEYS, "LCD " in this order, each a
//          4-letter tag, its length (4 bytes) and its fields
//   end-4  CRC-32 (as zlib and PNG compute it) of every byte before it
//
// The reader takes nothing on trust: every length is checked against what is
// left before anything is allocated, every value against its range, and a
// refusal names the file, the field and the reason, leaving the caller's
// state as it was. A newer version, a memory.bin and a kv5-memory document
// are told apart and refused by name.

#include "state/UnitState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace kv5::state {

inline constexpr std::uint16_t kFormatVersion = 1;
// The largest state file read: the states a unit makes take a few KiB.
inline constexpr qsizetype kMaxFileSize = 4 * 1024 * 1024;
// The file name suffix of state files, and the file dialogs' filter.
inline const QString kFileSuffix = QStringLiteral(".kv5state");

// Why a state was refused or could not be written.
struct StateError {
    QString file;   // the file as the caller named it; empty for bytes in memory
    QString field;  // the field, "lcd.lines[3]"; empty when the file as a whole failed
    QString reason; // what is wrong with it, "is 9, outside 1 to 8"

    // "<file>: <field> <reason>", or "<file>: <reason>".
    QString message() const;
};

// The file's bytes; a state that the reader would refuse is refused here too
// (a string or a list too long for its field, a value out of its range), so
// that every file written reads back.
[[nodiscard]] std::optional<StateError> encodeState(const UnitState& state, QByteArray& bytes);
// Reads `bytes` into `state`, which changes only on success. `file` names
// the bytes in a refusal.
[[nodiscard]] std::optional<StateError> decodeState(QByteArrayView bytes, const QString& file, UnitState& state);

// Writes the state to `path` as the project writes its files: a regular file
// is replaced whole through a 0600 temporary file beside it (flushed, then
// renamed), links are followed only as protected_symlinks would, a FIFO or
// character device is written into, anything else is refused.
[[nodiscard]] std::optional<StateError> saveStateFile(const QString& path, const UnitState& state);
// Reads the state file at `path` ("-" standard input), at most kMaxFileSize
// bytes of it.
[[nodiscard]] std::optional<StateError> loadStateFile(const QString& path, UnitState& state);

} // namespace kv5::state
