#include "storage/WriteLock.h"

#include "base/RuntimeError.h"

namespace kv5 {

WriteLock LockForWrite(const QString& memoryPath)
{
    WriteLock result;
    // A holder that lets go between the refusal and the look at its name
    // is gone: try again.
    for (int attempt = 1;; ++attempt) {
        try {
            result.lock = MemoryLock::acquire(memoryPath);
            result.refusal = result.lock.problem();
            return result;
        } catch (const RuntimeError& e) {
            // A lock conflicts with every other open of the file, this
            // process's own included.
            if (MemoryLock::heldByThisProcess(memoryPath))
                return result;
            const std::optional<LockHolder> holder = MemoryLock::holder(memoryPath);
            if (holder || attempt == 3) {
                result.refusal = FileError{memoryPath, e.info().Description, 0, QStringLiteral("%2")};
                return result;
            }
        }
    }
}

} // namespace kv5
