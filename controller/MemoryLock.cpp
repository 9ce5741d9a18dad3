/*
 * Guards a memory file against use by two processes at once, with an exclusive flock on a lock
 * file beside it. Acquire opens or creates that file, locks it without waiting, checks that the
 * path still names it and writes the process's id and name into it. The returned object owns the
 * descriptor, and with it the lock, until Release, the destructor or a move. A refused process
 * reads the text back to name the holder in its error; Holder asks the same question without
 * raising.
 */
#include "MemoryLock.h"

#include "MemoryFile.h"
#include "RuntimeError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv5 {

namespace {

QString Reason(int errnum) { return QString::fromLocal8Bit(std::strerror(errnum)); }


// The lock file's text: "<pid>\n<program>\n".
QByteArray HolderText()
{
    return QByteArray::number(static_cast<long long>(::getpid())) + '\n'
           + QByteArray(program_invocation_short_name) + '\n';
}

// Reads from offset 0 whatever the descriptor's position. "4711\nabc\n" gives pid 4711 and program
// "abc"; an empty or unreadable file gives pid 0, which Text() words as "another process".
LockHolder ReadHolder(int fd)
{
    char buffer[256] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    const QList<QByteArray> lines = QByteArray(buffer, n > 0 ? static_cast<int>(n) : 0).split('\n');
    LockHolder holder;
    if (!lines.isEmpty())
        holder.pid = lines.at(0).toLongLong();
    if (lines.size() > 1)
        holder.program = QString::fromLocal8Bit(lines.at(1));
    return holder;
}

// Whether `fd` is still the file that `path` names: a releasing holder
// removes the file, and a lock on the removed file guards nothing.
bool StillNamed(int fd, const QByteArray& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

QString LockHolder::Text() const
{
    if (pid <= 0)
        return QStringLiteral("another process");
    return program.isEmpty() ? QStringLiteral("process %1").arg(pid)
                             : QStringLiteral("process %1 (%2)").arg(pid).arg(program);
}

QString MemoryLock::LockFileName(const QString& memoryPath) { return memoryPath + QStringLiteral(".lock"); }

MemoryLock MemoryLock::Acquire(const QString& memoryPath)
{
    MemoryLock lock;
    const QString lockName = LockFileName(memoryPath);
    const QByteArray path = QFile::encodeName(lockName);
    for (;;) {
        // Without O_EXCL, a lock file left by a killed process is simply reused: the flock counts,
        // not the file's existence, and the kernel drops it with the last descriptor. O_CLOEXEC
        // keeps an exec'd child from holding it on.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            // Only a lock held elsewhere raises an error; other failures come back as an object
            // that holds no lock and gives the reason in m_problem.
            lock.m_problem = QStringLiteral("the lock file %1 cannot be created (%2)")
                                 .arg(MemoryPathText(lockName), Reason(errno));
            return lock;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, since close() may overwrite errno.
            const int e = errno;
            if (e == EINTR) {
                ::close(fd);
                continue;
            }
            if (e == EWOULDBLOCK) {
                const LockHolder holder = ReadHolder(fd);
                ::close(fd);
                RaiseError(kLockedError, QStringLiteral("Kv5_emulator"),
                           QStringLiteral("Permission denied: %1 is in use by %2 (lock file %3)")
                               .arg(MemoryPathText(memoryPath), holder.Text(), MemoryPathText(lockName)));
            }
            ::close(fd);
            lock.m_problem = QStringLiteral("the lock file %1 cannot be locked (%2)")
                                 .arg(MemoryPathText(lockName), Reason(e));
            return lock;
        }
        // Between open and flock the previous holder may have unlinked the file. This lock would
        // then sit on a nameless inode while another process locks a new file, so the loop starts
        // over.
        if (!StillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        const QByteArray text = HolderText();
        // Truncated first, so that a shorter text leaves no tail of the old one.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), text.size(), 0) != text.size()) {
            // The lock is held all the same; only the holder's name is missing.
        }
        lock.m_fd = fd;
        lock.m_path = path;
        return lock;
    }
}

std::optional<LockHolder> MemoryLock::Holder(const QString& memoryPath)
{
    const QByteArray path = QFile::encodeName(LockFileName(memoryPath));
    // Opened without O_CREAT, so asking leaves no lock file behind; a missing one means no holder.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<LockHolder> holder;
    // A shared lock is refused only while someone holds the exclusive one.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        holder = ReadHolder(fd);
    ::close(fd);
    return holder;
}

// The source is left with -1, so its destructor neither unlinks the file nor closes the
// descriptor.
MemoryLock::MemoryLock(MemoryLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)),
      m_problem(std::move(other.m_problem))
{
}

MemoryLock& MemoryLock::operator=(MemoryLock&& other) noexcept
{
    if (this != &other) {
        // The lock held so far is given up before its descriptor and path are overwritten.
        Release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_problem = std::move(other.m_problem);
    }
    return *this;
}

MemoryLock::~MemoryLock() { Release(); }

void MemoryLock::Release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so that nobody locks the file in between
    // and then loses it.
    ::unlink(m_path.constData());
    ::close(m_fd);
    // Makes a repeated Release, such as the destructor's, do nothing.
    m_fd = -1;
}

} // namespace kv5
