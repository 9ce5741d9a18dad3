#include "os/FileLock.h"

#include <cerrno>
#include <utility>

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
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

FileLock::Outcome FileLock::tryLock(const std::string& path, const std::string& holderText,
                                    std::string& heldText, int& errnum)
{
    release();
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            errnum = errno;
            return Outcome::CannotOpen;
        }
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
        if (::ftruncate(fd, 0) != 0
            || ::pwrite(fd, holderText.data(), holderText.size(), 0)
                   != static_cast<ssize_t>(holderText.size())) {
            // The lock is held all the same; only the holder's name is missing.
        }
        m_fd = fd;
        m_path = path;
        return Outcome::Taken;
    }
}

std::optional<std::string> FileLock::heldBy(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

std::string FileLock::programName() { return program_invocation_short_name; }

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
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
}

} // namespace kv5
