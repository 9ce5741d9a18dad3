#pragma once
// Little-endian numbers in byte buffers, for the file formats the program
// reads and writes (memory.bin, the bitmaps and icons the generators make).
// Standard library only, so that the build-time generators can use it too.

#include <cstdint>
#include <vector>

namespace kv5 {

inline void StoreLE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t v)
{
    StoreLE16(p, static_cast<std::uint16_t>(v));
    StoreLE16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

inline std::uint16_t LoadLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t LoadLE32(const std::uint8_t* p)
{
    return std::uint32_t{LoadLE16(p)} | (std::uint32_t{LoadLE16(p + 2)} << 16);
}

inline void AppendLE16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.resize(out.size() + 2);
    StoreLE16(out.data() + out.size() - 2, v);
}

inline void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.resize(out.size() + 4);
    StoreLE32(out.data() + out.size() - 4, v);
}

} // namespace kv5
