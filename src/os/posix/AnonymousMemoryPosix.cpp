#include "os/AnonymousMemory.h"

#include <sys/mman.h>

namespace kv5 {

void* MapAnonymousMemory(std::size_t bytes, std::size_t& mappedBytes)
{
    const std::size_t length = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    // Both are hints: without them the pages fault in on first touch.
    ::madvise(p, length, MADV_HUGEPAGE);
    ::madvise(p, length, MADV_POPULATE_WRITE);
    mappedBytes = length;
    return p;
}

void UnmapAnonymousMemory(void* memory, std::size_t mappedBytes) { ::munmap(memory, mappedBytes); }

} // namespace kv5
