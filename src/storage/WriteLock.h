#pragma once
// kv5 writes a memory file as the emulator does: holding the file's
// lock (MemoryLock.h) while it writes, so that it never replaces a file that
// a running emulator or another `kv5 run --memory` is going to save again.

#include "storage/MemoryLock.h"

#include <QString>

namespace kv5 {

struct WriteLock {
    MemoryLock lock;
    // Non-empty when the file may not be written without --force: another
    // process holds it (the message names it), or the lock truly cannot be
    // taken (no lock file can be made or opened there, a link is not
    // followed).
    QString refusal;
};

// Takes the lock of the memory file `memoryPath` for a write. A lock that
// this process already holds (a script's `memory save` onto the file of
// `--memory`) counts as taken.
WriteLock LockForWrite(const QString& memoryPath);

} // namespace kv5
