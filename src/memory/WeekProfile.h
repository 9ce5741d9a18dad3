#pragma once
// The temperature each room is set to over each day of the week, read from
// the program memory as steps: which slot sets which temperature from when.

#include "memory/ProgramMemory.h"

#include <array>
#include <cstdint>
#include <optional>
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

// The step in effect at `minute` (0..1439) of weekday `day` (1 Monday .. 7):
// the last step of the day that has started. None when the day has no
// program, or before its first slot when nothing carries over.
std::optional<TemperatureStep> StepAt(const WeekProfile& week, int day, int minute);

// The next moment after `minute` of `day` at which what is in effect may
// change (a step starts, or a day begins after or before a day with steps),
// as minutes from then (1 .. a week); none when the week has no steps.
std::optional<int> MinutesToNextStep(const WeekProfile& week, int day, int minute);

// What a room gets at a moment: the day's program as stored and the step in
// effect, with the minute its slot starts (on its own day for a carried one).
struct RoomSetpoint {
    int room = 0;
    std::int32_t assigned = 0;
    std::optional<TemperatureStep> step;
    int slotStart = 0;
};

// Every room's setpoint at `minute` of weekday `day` (1 Monday .. 7).
std::array<RoomSetpoint, kRooms> SetpointsAt(const ProgramMemory& memory, int day, int minute);

// The temperature as the chart's scale shows it: 0..50, a value outside at
// the nearer edge.
int ScaleTemperature(int temperature);

} // namespace kv5
