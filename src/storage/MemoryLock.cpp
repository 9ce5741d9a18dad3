#include "storage/MemoryLock.h"

#include "base/RuntimeError.h"
#include "memory/MemoryFile.h"

#include <QFile>

#include <cstring>
#include <utility>

// One program at a time per memory file. The lock is a FileLock on the file
// "<memory file>.lock" beside it, which names the holder (its process id and
// program) as text. The kernel lets go of the lock when its process ends,
// however it ends, so a lock file that a killed process left behind is taken
// over by the next one without any guessing about stale locks.
//
// Every program that writes a memory file holds its lock while it does: the
// emulator for its whole run, `kv5` for the write.

namespace kv5 {

namespace {

QString Reason(int errnum) { return QString::fromLocal8Bit(std::strerror(errnum)); }

// The lock file's text: "<pid>\n<program>\n".
std::string HolderText() { return std::to_string(FileLock::processId()) + '\n' + FileLock::programName() + '\n'; }

// The holder that a lock file's text names; nobody in particular when that
// process is gone (a holder that could only read the file left the text of
// an earlier one).
LockHolder ParseHolder(const std::string& text)
{
    const QList<QByteArray> lines = QByteArray::fromStdString(text).split('\n');
    LockHolder holder;
    if (!lines.isEmpty())
        holder.pid = lines.at(0).toLongLong();
    if (lines.size() > 1)
        holder.program = QString::fromLocal8Bit(lines.at(1));
    if (!FileLock::processExists(holder.pid))
        holder = {};
    return holder;
}

} // namespace

QString LockHolder::text() const
{
    if (pid <= 0)
        return QStringLiteral("another process");
    return program.isEmpty() ? QStringLiteral("process %1").arg(pid)
                             : QStringLiteral("process %1 (%2)").arg(pid).arg(program);
}

// One lock per file: a link and the file it leads to share the lock file
// beside that file.
QString MemoryLock::lockFileName(const QString& memoryPath)
{
    const QString resolved = ResolvedMemoryPath(memoryPath);
    return (resolved.isEmpty() ? memoryPath : resolved) + QStringLiteral(".lock");
}

MemoryLock MemoryLock::acquire(const QString& memoryPath)
{
    MemoryLock lock = tryAcquire(memoryPath);
    if (lock.m_heldBy)
        RaiseError(
            kLockedError, QStringLiteral("Kv5_emulator"),
            QStringLiteral("Permission denied: %1 is in use by %2 (lock file %3)")
                .arg(MemoryPathText(memoryPath), lock.m_heldBy->text(), MemoryPathText(lockFileName(memoryPath))));
    return lock;
}

MemoryLock MemoryLock::tryAcquire(const QString& memoryPath)
{
    MemoryLock lock;
    QString problem;
    const QString target = ResolvedMemoryPath(memoryPath, &problem);
    if (target.isEmpty()) {
        lock.m_problem = FileError{MemoryPathText(memoryPath), problem, 0, QStringLiteral("%1 cannot be locked: %2")};
        return lock;
    }
    const QString lockName = target + QStringLiteral(".lock");
    std::string heldText;
    int errnum = 0;
    switch (lock.m_lock.tryLock(QFile::encodeName(lockName).toStdString(), QFile::encodeName(target).toStdString(),
                                HolderText(), heldText, errnum)) {
    case FileLock::Outcome::Taken: break;

    case FileLock::Outcome::HeldElsewhere: lock.m_heldBy = ParseHolder(heldText); break;
    case FileLock::Outcome::CannotOpen:
        lock.m_problem = FileError{MemoryPathText(lockName), Reason(errnum), errnum,
                                   QStringLiteral("the lock file %1 cannot be created or opened (%2)")};
        break;
    case FileLock::Outcome::CannotLock:
        lock.m_problem = FileError{MemoryPathText(lockName), Reason(errnum), errnum,
                                   QStringLiteral("the lock file %1 cannot be locked (%2)")};
        break;
    }
    return lock;
}

std::optional<LockHolder> MemoryLock::holder(const QString& memoryPath)
{
    const std::optional<std::string> text = FileLock::heldBy(QFile::encodeName(lockFileName(memoryPath)).toStdString());
    if (!text)
        return std::nullopt;
    return ParseHolder(*text);
}

bool MemoryLock::heldByThisProcess(const QString& memoryPath)
{
    return FileLock::heldHere(QFile::encodeName(lockFileName(memoryPath)).toStdString());
}

void MemoryLock::release() { m_lock.release(); }

} // namespace kv5
