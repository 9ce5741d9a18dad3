#pragma once
// One program at a time per memory file: a lock on "<memory file>.lock",
// which names its holder (process id and program). It is keyed on the file
// that the name leads to: a link and the file it points to share the lock
// file beside that file.

#include "os/FileError.h"
#include "os/FileLock.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kv5 {

// Who holds a lock, as its lock file says.
struct LockHolder {
    long long pid = 0; // 0 when the file names none (it is being written)
    QString program;
    // "process 1234 (Kv5_emulator)", or "another process".
    QString text() const;
};

class MemoryLock {
public:
    // Run-time error raised when another process holds the lock.
    static constexpr std::int32_t kLockedError = 70; // Permission denied

    // Takes the lock of the memory file `memoryPath`. When another process
    // holds it, raises run-time error 70 that names the file and the holder.
    // When the lock truly cannot be taken (no lock file can be made or opened
    // there, the file system cannot lock, a link is not followed) the lock
    // is not held and problem() says why; the caller decides whether to go
    // on.
    static MemoryLock acquire(const QString& memoryPath);
    // The same, but a lock that another process holds is no error: the lock
    // is not held and heldBy() names that process.
    static MemoryLock tryAcquire(const QString& memoryPath);
    // The holder of the lock of `memoryPath`, when a process holds it.
    static std::optional<LockHolder> holder(const QString& memoryPath);
    // Whether a MemoryLock of this process holds the lock of `memoryPath`.
    static bool heldByThisProcess(const QString& memoryPath);
    // "<the file memoryPath leads to>.lock".
    static QString lockFileName(const QString& memoryPath);

    bool held() const { return m_lock.held(); }
    // The process that holds the lock instead (tryAcquire), if one does.
    const std::optional<LockHolder>& heldBy() const { return m_heldBy; }
    // Why the lock file could not be made or locked; nothing when the lock
    // is held, here or by another process.
    const std::optional<FileError>& problem() const { return m_problem; }
    // Removes the lock file and lets go of the lock.
    void release();

private:
    FileLock m_lock;
    std::optional<FileError> m_problem;
    std::optional<LockHolder> m_heldBy;
};

} // namespace kv5
