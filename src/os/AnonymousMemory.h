#pragma once
// Large zero-filled memory straight from the system, in huge pages where the
// system offers them, with its pages made present at once.

#include <cstddef>

namespace kv5 {

// At least `bytes` of memory, rounded up to whole huge pages; nullptr when
// the system has none. `mappedBytes` receives the length to give back.
void* MapAnonymousMemory(std::size_t bytes, std::size_t& mappedBytes);
// Gives back a mapping that MapAnonymousMemory made.
void UnmapAnonymousMemory(void* memory, std::size_t mappedBytes);

// The size of a huge page that MapAnonymousMemory rounds to.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

} // namespace kv5
