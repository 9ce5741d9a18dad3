#pragma once
// An exclusive, advisory lock on a lock file (a kernel file lock on POSIX) that names its
// holder as text. The kernel lets go of the lock when its process ends,
// however it ends, so a lock file that a killed process left behind is taken
// over without any guessing about stale locks.

#include <cstdint>
#include <optional>
#include <string>

namespace kv5 {

class FileLock {
public:
    enum class Outcome {
        Taken,         // this object holds the lock now
        HeldElsewhere, // another open of the file holds it (heldText says who)
        CannotOpen,    // the lock file cannot be opened or made (errnum says why)
        CannotLock,    // the lock file cannot be locked (errnum says why)
    };

    // Opens the lock file `path` (created when missing, never through a
    // link) and takes its lock without waiting; then `holderText` replaces
    // its contents. A new lock file gets the group read and write bits of
    // `guarded`, the file it guards (or of a new file, when that is
    // missing), so that the members of a group-shared folder lock each
    // other out. A lock file that this user may not write is opened for
    // reading: the lock works all the same, only the holder's text stays.
    Outcome tryLock(const std::string& path, const std::string& guarded, const std::string& holderText,
                    std::string& heldText, int& errnum);
    // Whether a FileLock of this process holds the lock file at `path`.
    static bool heldHere(const std::string& path);
    // The text of the lock file at `path` while another open holds its lock.
    static std::optional<std::string> heldBy(const std::string& path);
    // The calling process's id and short program name.
    static long long processId();
    // Whether a process of that id runs (or one we may not signal does).
    static bool processExists(long long pid);
    static std::string programName();

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();

    bool held() const { return m_fd >= 0; }
    // Removes the lock file and lets go of the lock.
    void release();

private:
    int m_fd = -1;
    std::string m_path;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};

} // namespace kv5
