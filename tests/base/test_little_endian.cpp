// The little-endian helpers: lowest byte first, and loads undo stores.
#include "base/LittleEndian.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv5 {
namespace {

TEST(LittleEndian, StoresAndAppendsTheLowestByteFirst)
{
    // One vector takes both appends, so this also checks that the second value goes after the
    // first: bytes 0 and 1, then 2 to 5.
    std::vector<std::uint8_t> out;
    AppendLE16(out, 0xA1B2);
    AppendLE32(out, 0xC1D2E3F4);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xB2, 0xA1, 0xF4, 0xE3, 0xD2, 0xC1}));

    std::uint8_t buffer[6] = {};
    StoreLE16(buffer, 0xA1B2);
    StoreLE32(buffer + 2, 0xC1D2E3F4);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 6), out);
}

TEST(LittleEndian, LoadsReadBackWhatWasStored)
{
    for (const std::uint32_t v : {0u, 1u, 0x80u, 0xFFFFu, 0x12345678u, 0x80000000u, 0xFFFFFFFFu}) {
        std::uint8_t buffer[4] = {};
        StoreLE32(buffer, v);
        EXPECT_EQ(LoadLE32(buffer), v);
        // Overwrites only the first two bytes; the cast keeps the low half of v, so 0x12345678
        // reads back as 0x5678 and 0x80000000 as 0.
        StoreLE16(buffer, static_cast<std::uint16_t>(v));
        EXPECT_EQ(LoadLE16(buffer), static_cast<std::uint16_t>(v));
    }
}

} // namespace
} // namespace kv5
