#pragma once
// Where the program memory goes when memory.bin itself cannot be written and
// nobody can be asked (a close by a signal, a lost display): a rescue file
// "<memory file>.rescue-<yyyyMMdd-HHmmss>" beside it, or, when that cannot be
// written either, the same name in $XDG_STATE_HOME/Kv5_emulator/
// ($HOME/.local/state/Kv5_emulator/ when the variable is not set). It has the
// format of memory.bin, so renaming it back restores the memory.

#include "memory/ProgramMemory.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kv5 {

// The directory of the second place.
QString RescueStateDirectory();
// The rescue file's name for the memory file `memoryPath` at `now`.
QString RescueFileName(const QString& memoryPath, const QDateTime& now);

struct RescueResult {
    QString path;         // the file written; empty when none could be
    QStringList failures; // why each place that failed did
};

// Writes `memory` to the first of the two places that takes it, with the
// atomic save, as a new file of mode 0600 (the state directory's folder is
// made 0700); an existing rescue file is never replaced (a number is added).
RescueResult SaveRescueFile(const QString& memoryPath, const ProgramMemory& memory, const QDateTime& now);

// The result as the programs report it: "the program memory was saved to
// <path>", or a line for each place that did not take it.
QStringList RescueReport(const RescueResult& rescue);

// The rescue as the programs report it: tries SaveRescueFile now and writes
// the error line "the program memory was saved to <path>" or, when no place
// took it, each reason. True when a rescue file was written.
bool RescueToStderr(const QString& memoryPath, const ProgramMemory& memory);

} // namespace kv5
