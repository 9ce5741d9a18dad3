#pragma once
// Stand-in for the system's RtlMoveMemory: copies `length` bytes from
// `source` to `destination`; the two blocks may overlap.

#include <cstddef>
#include <cstring>

namespace kv5 {

inline void RtlMoveMemory(void* destination, const void* source, std::size_t length) noexcept
{
    std::memmove(destination, source, length);
}

} // namespace kv5
