#pragma once
// The tool writes a memory file as the emulator does: holding the file's
// lock (MemoryLock.h) while it writes, so that it never replaces a file that
// a running emulator or another `kv5 run --memory` is going to save again.

#include "storage/MemoryLock.h"

#include <QString>

namespace kv5::tool {

struct WriteLock {
    MemoryLock lock;
    // Non-empty when another process holds the file: the message naming it.
    // Nothing may be written then.
    QString refusal;
    // Non-empty when no lock file could be made there (a read-only
    // directory): the write goes on, as the emulator's does, and meets the
    // same reason itself.
    QString warning;
};

// Takes the lock of the memory file `memoryPath` for a write. A lock that
// this process already holds (a script's `memory save` onto the file of
// `--memory`) counts as taken.
WriteLock LockForWrite(const QString& memoryPath);

} // namespace kv5::tool
