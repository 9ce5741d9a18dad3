#pragma once
// One program at a time per memory file: a lock on "<memory file>.lock",
// which names its holder (process id and program).

#include "os/FileLock.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kv5 {

// Who holds a lock, as its lock file says.
struct LockHolder {
    long long pid = 0;   // 0 when the file names none (it is being written)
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
    // When no lock file can be made there (a read-only directory, say) the
    // lock is not held, problem() says why, and the caller goes on: the save
    // will then meet the same reason and report it.
    static MemoryLock acquire(const QString& memoryPath);
    // The holder of the lock of `memoryPath`, when a process holds it.
    static std::optional<LockHolder> holder(const QString& memoryPath);
    // "<memoryPath>.lock".
    static QString lockFileName(const QString& memoryPath);

    bool held() const { return m_lock.held(); }
    // Why the lock could not be made, empty when it is held.
    const QString& problem() const { return m_problem; }
    // Removes the lock file and lets go of the lock.
    void release();

private:
    FileLock m_lock;
    QString m_problem;
};

} // namespace kv5
