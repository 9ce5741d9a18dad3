#pragma once
// memory.bin: the program memory as 4976 bytes with no header, all numbers
// little-endian, in the tables' memory order (first index fastest):
//
//   offset 0    lAssignment(room, day)   int32 at ((day-1)*8 + (room-1)) * 4
//   offset 224  tSlots(program, slot)    6 bytes at 224 + ((slot-1)*99 + (program-1)) * 6
//               +0 Hour (u8) +1 Minute (u8) +2 Temperature (i16) +4 Used (i16, FF FF = used)

#include "memory/ProgramMemory.h"
#include "os/FileError.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kv5 {

using MemoryImage = std::array<std::uint8_t, kMemoryFileSize>;

// The exact 4976 bytes of the file.
MemoryImage Encode(const ProgramMemory& memory);
// The memory that a file of these bytes holds: a shorter file fills the
// tables from the start and the rest reads as zero; bytes past 4976 are
// ignored.
ProgramMemory Decode(std::span<const std::uint8_t> bytes);

// The default file: "memory.bin" in the working directory.
inline const QString kDefaultMemoryFile = QStringLiteral("memory.bin");

// Reads the memory file at `path`, at most kMemoryFileSize + 1 bytes of it.
// Nothing (std::nullopt) when its directory lists no entry of exactly that
// name or a link of that name points nowhere. A directory, device, FIFO or
// socket of that name ("is a directory", "is not a regular file"), a link
// that is not followed (os/FileSystem.h) and a failure to read raise a
// run-time error that names the file and the reason. `size` receives the
// file's length.
std::optional<ProgramMemory> Load(const QString& path);
std::optional<ProgramMemory> Load(const QString& path, std::int64_t& size);
// The memory from an open stream (standard input), at most kMemoryFileSize +
// 1 bytes of it; `size` is its length, or kLongerThanMemoryFile.
ProgramMemory LoadStream(int fd, std::int64_t& size);
// Replaces the file at `path` with the whole memory so that it is always
// either the old file or the complete new one; a failure raises a run-time
// error and leaves the old file as it was. Only a regular file is replaced.
void Save(const QString& path, const ProgramMemory& memory);
// Replaces the file at `path` with `bytes` as Save replaces the memory file,
// with the same errors (for the files written beside it, such as a script).
void SaveBytes(const QString& path, std::span<const std::uint8_t> bytes);
// Writes the memory to a new file at `path`, mode 0600; false (nothing
// written) when an entry of that name exists. Other failures raise.
bool SaveNewPrivateFile(const QString& path, const ProgramMemory& memory);

// The file that `path` leads to through its links, followed as the saves
// follow them; empty when they cannot be followed, `problem` saying why.
QString ResolvedMemoryPath(const QString& path, QString* problem = nullptr);

// The name of the temporary file that Save writes first, beside the file
// named `fileName`, and then renames over it. It carries the process id, so
// two processes saving in one directory never write the same temporary file.
QString MemoryTempFileName(const QString& fileName = kDefaultMemoryFile);
// Removes the temporary files that saves of processes now gone left beside
// `file` and beside the file its links lead to (a kill in the middle of a
// save); returns how many.
int RemoveLeftoverTempFiles(const QString& file);

// --- Other files the programs read and write ----------------------------
// The whole of an input file (a document, a script), "-" for standard
// input, at most `limit` bytes. Nothing on a failure, `error` then naming
// the file ("standard input") and the reason ("is a directory", "is longer
// than the limit of ...").
std::optional<QByteArray> ReadInputFile(const QString& path, qsizetype limit, FileError& error);
// Writes an output file (a document, a report, a picture) as
// os/FileSystem.h's WriteOutputFile does: a regular file is replaced whole, a
// FIFO or character device is written into. Nothing on success.
[[nodiscard]] std::optional<FileError> WriteOutputFile(const QString& path, const QByteArray& bytes);

// Messages name a file by its clean absolute path, a relative one taken
// against the working directory as it was when RememberWorkingDirectory ran
// (at start-up), so that they stay true when the directory is deleted or
// renamed under the process. Before that, the current one.
void RememberWorkingDirectory();
QString MemoryPathText(const QString& path);

} // namespace kv5
