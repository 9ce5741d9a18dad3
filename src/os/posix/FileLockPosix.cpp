#include "os/FileLock.h"

#include "os/FileSystem.h"

#include <cerrno>
#include <set>
#include <utility>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv5 {

namespace {

std::string ReadText(int fd)
{
    char buffer[256] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Whether `fd` is still the file that `path` names: a releasing holder
// removes the file, and a lock on the removed file guards nothing.
bool StillNamed(int fd, const std::string& path)
{
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

// The lock file's permission bits: the owner's read and write, read for
// everyone (to name the holder), and the guarded file's group read and write.
mode_t LockMode(const std::string& guarded)
{
    struct stat st {};
    const mode_t group = ::stat(guarded.c_str(), &st) == 0 ? st.st_mode & 060 : (0666 & ~CurrentUmask()) & 060;
    return 0644 | group;
}

// Opens the lock file: for writing when this user may, otherwise for
// reading; a missing one is created with `mode` whatever the umask. Never a
// link, never waiting (a FIFO put there opens at once and is refused).
int OpenLockFile(const std::string& path, mode_t mode, bool& writable)
{
    for (;;) {
        writable = true;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST)
                continue; // made by someone else meanwhile
            if (fd >= 0)
                ::fchmod(fd, mode);
        }
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            writable = false;
            const int refused = errno;
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            // No lock file to read: the reason is the one that stopped its creation.
            if (fd < 0 && errno == ENOENT)
                errno = refused;
        }
        if (fd < 0 && errno == EINTR)
            continue;
        if (fd < 0)
            return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
}

// The lock files that this process's FileLocks hold, as device and inode: a
// lock conflicts with every other open of its file, this process's own too,
// and only this tells them apart. Never destroyed: a lock may be let go
// from an atexit handler.
std::set<std::pair<std::uint64_t, std::uint64_t>>& HeldHere()
{
    static auto* held = new std::set<std::pair<std::uint64_t, std::uint64_t>>;
    return *held;
}

} // namespace

FileLock::Outcome FileLock::tryLock(const std::string& path, const std::string& guarded, const std::string& holderText,
                                    std::string& heldText, int& errnum)
{
    release();
    const mode_t mode = LockMode(guarded);
    for (;;) {
        bool writable = true;
        const int fd = OpenLockFile(path, mode, writable);
        if (fd < 0) {
            errnum = errno;
            return Outcome::CannotOpen;
        }
        struct stat st {};
        ::fstat(fd, &st);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EINTR) {
                ::close(fd);
                continue;
            }
            if (e == EWOULDBLOCK)
                heldText = ReadText(fd);
            ::close(fd);
            errnum = e;
            return e == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::CannotLock;
        }
        if (!StillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        if (!writable || ::ftruncate(fd, 0) != 0
            || ::pwrite(fd, holderText.data(), holderText.size(), 0) != static_cast<ssize_t>(holderText.size())) {
            // The lock is held all the same; only the holder's name is missing.
        }
        m_fd = fd;
        m_path = path;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        HeldHere().insert({m_device, m_inode});
        return Outcome::Taken;
    }
}

std::optional<std::string> FileLock::heldBy(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text;
    // A shared lock is refused only while someone holds the exclusive one.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        text = ReadText(fd);
    ::close(fd);
    return text;
}

long long FileLock::processId() { return static_cast<long long>(::getpid()); }

bool FileLock::heldHere(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && HeldHere().count({st.st_dev, st.st_ino}) > 0;
}

bool FileLock::processExists(long long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

std::string FileLock::programName() { return program_invocation_short_name; }

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_device(other.m_device),
      m_inode(other.m_inode)
{}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so that nobody locks the file in between
    // and then loses it.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    HeldHere().erase({m_device, m_inode});
}

} // namespace kv5
