#pragma once
// The program's error line on stderr: "<program>: <message>", one line, so
// that a reason stays readable where no message box is seen.

#include <QString>

namespace kv5 {

// The name that starts every error line; "Kv5_emulator" unless a program
// (the kv5 tool) gives its own.
void SetErrorLineProgram(const QString& name);
// Writes `message` as one line (line breaks become spaces) to stderr, and
// flushes it.
void WriteErrorLine(const QString& message);

} // namespace kv5
