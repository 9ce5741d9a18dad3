#pragma once
// The program memory: which program each room runs on each weekday, and the
// eight time slots of each of the 99 programs. A plain value, copied and
// compared as a whole; memory.bin stores it (see MemoryFile.h).

#include "base/Bool16.h"
#include "base/RuntimeError.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv5 {

// A fixed table with 1-based indexes whose first index varies fastest in
// memory: element (i, j) lies at position (j - 1) * N1 + (i - 1). An index
// outside the bounds raises run-time error 9 instead of touching memory.
template <class T, int N1, int N2>
class Table2D {
public:
    static constexpr int kCount = N1 * N2;

    T& operator()(std::int64_t i, std::int64_t j) { return m_items[position(i, j)]; }
    const T& operator()(std::int64_t i, std::int64_t j) const { return m_items[position(i, j)]; }
    // The elements in memory order.
    std::array<T, kCount>& items() { return m_items; }
    const std::array<T, kCount>& items() const { return m_items; }

    static std::size_t position(std::int64_t i, std::int64_t j);

    bool operator==(const Table2D&) const = default;

private:
    std::array<T, kCount> m_items{};
};

// One time slot of a program. The layout is the one stored in memory.bin:
// 6 bytes, fields in this order, no gaps.
struct TimeSlot {
    std::uint8_t Hour = 0;        // 0..23
    std::uint8_t Minute = 0;      // 0..59
    std::int16_t Temperature = 0; // whole degrees Celsius, 0..50
    Bool16 Used = False16;        // any non-zero value counts as used

    bool operator==(const TimeSlot&) const = default;
};
static_assert(sizeof(TimeSlot) == 6, "TimeSlot must be 6 bytes");
static_assert(offsetof(TimeSlot, Hour) == 0 && offsetof(TimeSlot, Minute) == 1 && offsetof(TimeSlot, Temperature) == 2
                  && offsetof(TimeSlot, Used) == 4,
              "TimeSlot fields must lie without gaps");

inline constexpr int kRooms = 8;
inline constexpr int kDays = 7;
inline constexpr int kPrograms = 99;
inline constexpr int kSlotsPerProgram = 8;
inline constexpr int kMaxTemperature = 50;
inline constexpr int kMaxHour = 23;
inline constexpr int kMaxMinute = 59;

// memory.bin: lAssignment (56 x 4 bytes), then tSlots (792 x 6 bytes).
inline constexpr std::size_t kAssignmentBytes = std::size_t{kRooms} * kDays * 4;
inline constexpr std::size_t kSlotBytes = std::size_t{kPrograms} * kSlotsPerProgram * 6;
inline constexpr std::size_t kMemoryFileSize = kAssignmentBytes + kSlotBytes; // 4976
// The size a memory read from a stream reports when the stream holds more
// than kMemoryFileSize bytes: it is read no further.
inline constexpr std::int64_t kLongerThanMemoryFile = -1;

struct ProgramMemory {
    Table2D<std::int32_t, kRooms, kDays> lAssignment;      // (room, day): 0 none, 1..99
    Table2D<TimeSlot, kPrograms, kSlotsPerProgram> tSlots; // (program, slot)

    bool operator==(const ProgramMemory&) const = default;
};

template <class T, int N1, int N2>
std::size_t Table2D<T, N1, N2>::position(std::int64_t i, std::int64_t j)
{
    if (i < 1 || i > N1 || j < 1 || j > N2) [[unlikely]]
        RaiseError(err::SubscriptOutOfRange);
    return static_cast<std::size_t>((j - 1) * N1 + (i - 1));
}

} // namespace kv5
