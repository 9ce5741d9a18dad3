#pragma once
// The temperature each room is set to over each day of the week, read from
// the program memory as steps: which slot sets which temperature from when.

#include "memory/ProgramMemory.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kv5 {

inline constexpr int kMinutesPerDay = 24 * 60;

// One step of a day: `temperature` holds from `start` until the next step
// starts, the last one until 24:00.
struct TemperatureStep {
    int start = 0;        // minutes after 00:00, 0..1439
    int temperature = 0;  // as stored, also when outside 0..50
    int program = 0;      // the program whose slot sets it
    int slot = 0;         // 1..8
    bool carried = false; // the previous day's last slot, holding from 00:00
    bool damaged = false; // a field of the slot is outside its range

    bool operator==(const TemperatureStep&) const = default;
};

// A room's day: the program assigned and its steps in time order. No steps
// means no program: none assigned, one outside 1..99, or one without a used slot.
struct DayProfile {
    std::int32_t program = 0;       // as stored
    bool damagedAssignment = false; // the program number is outside 0..99
    std::vector<TemperatureStep> steps;

    bool hasProgram() const { return !steps.empty(); }
    bool operator==(const DayProfile&) const = default;
};

using WeekProfile = std::array<DayProfile, kDays>;

// The week of `room` (1..8), Monday first.
WeekProfile WeekProfileOf(const ProgramMemory& memory, int room);

// The temperature as the chart's scale shows it: 0..50, a value outside at
// the nearer edge.
int ScaleTemperature(int temperature);

} // namespace kv5
