#pragma once
// The 16-bit Boolean of the firmware and its stored files: True is -1 (all
// bits set), False is 0, any non-zero value tests as True, and toggling is the
// bitwise complement (so a stored 1 toggles to -2, which is still True).

#include <cstdint>

namespace kv5 {

using Bool16 = std::int16_t;
inline constexpr Bool16 True16 = -1;
inline constexpr Bool16 False16 = 0;

constexpr bool IsTrue(Bool16 b) noexcept { return b != 0; }
constexpr Bool16 ToBool16(bool b) noexcept { return b ? True16 : False16; }
constexpr Bool16 Not16(Bool16 b) noexcept { return static_cast<Bool16>(~b); }

} // namespace kv5
