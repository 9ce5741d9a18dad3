#pragma once
// kv5 writes a memory file as the emulator does: holding the file's
// lock (MemoryLock.h) while it writes, so that it never replaces a file that
// a running emulator or another `kv5 run --memory` is going to save again.

#include "storage/MemoryLock.h"

#include <QString>

#include <optional>

namespace kv5 {

struct WriteLock {
    MemoryLock lock;
    // Set when the file may not be written without --force: another
    // process holds it (the lock's run-time error, which names it, is the
    // reason), or the lock truly cannot be taken (no lock file can be made
    // or opened there, a link is not followed).
    std::optional<FileError> refusal;
};

// Takes the lock of the memory file `memoryPath` for a write. A lock that
// this process already holds (a script's `memory save` onto the file of
// `--memory`) counts as taken.
WriteLock LockForWrite(const QString& memoryPath);

} // namespace kv5
