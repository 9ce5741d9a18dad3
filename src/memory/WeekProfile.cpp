#include "memory/WeekProfile.h"

#include <algorithm>

namespace kv5 {

// The rule, as the chart and its tooltip state it:
//  - a day's steps are the used slots of the program assigned to it, taken in
//    order of start time; of two used slots with the same start the higher
//    slot number wins and the other draws nothing;
//  - a slot's temperature holds until the next step of the day starts, the
//    last one until 24:00;
//  - before the first used slot of a day, the last step of the previous day
//    carries on (Monday follows Sunday); when the previous day has no
//    program, nothing is known before the first slot and nothing is drawn;
//  - unused slots draw nothing; a day whose program is 0, outside 1..99, or
//    has no used slot has no steps at all ("bez programu").
// A damaged file can hold a start hour above 23, a minute above 59 or a used
// flag other than -1: the slot counts as used (as the unit tests the flag),
// the time is taken at the edge of its range, and the step is marked damaged.

namespace {

bool IsProgramNumber(std::int32_t program) { return program >= 1 && program <= kPrograms; }

// The used slots of a program in the order they take effect within a day.
std::vector<TemperatureStep> ProgramSteps(const ProgramMemory& memory, std::int32_t program)
{
    std::vector<TemperatureStep> steps;
    if (!IsProgramNumber(program))
        return steps;
    for (int slot = 1; slot <= kSlotsPerProgram; ++slot) {
        const TimeSlot& s = memory.tSlots(program, slot);
        if (!IsTrue(s.Used))
            continue;
        const int hour = std::min<int>(s.Hour, kMaxHour);
        const int minute = std::min<int>(s.Minute, kMaxMinute);
        const bool damaged = s.Hour > kMaxHour || s.Minute > kMaxMinute || s.Temperature < 0
                             || s.Temperature > kMaxTemperature || s.Used != True16;
        steps.push_back({hour * 60 + minute, s.Temperature, program, slot, false, damaged});
    }
    // Stable, so slots of one start stay in slot order and the last of them wins.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TemperatureStep& a, const TemperatureStep& b) { return a.start < b.start; });
    std::vector<TemperatureStep> winners;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (i + 1 == steps.size() || steps[i + 1].start != steps[i].start)
            winners.push_back(steps[i]);
    return winners;
}

} // namespace

WeekProfile WeekProfileOf(const ProgramMemory& memory, int room)
{
    WeekProfile week;
    for (int day = 1; day <= kDays; ++day) {
        DayProfile& d = week[day - 1];
        d.program = memory.lAssignment(room, day);
        d.damagedAssignment = d.program < 0 || d.program > kPrograms;
        d.steps = ProgramSteps(memory, d.program);
    }
    // The carried steps come from the days as their own programs set them,
    // so a day without a program breaks the chain.
    WeekProfile carried = week;
    for (int day = 0; day < kDays; ++day) {
        const DayProfile& previous = week[(day + kDays - 1) % kDays];
        std::vector<TemperatureStep>& steps = carried[day].steps;
        if (steps.empty() || steps.front().start == 0 || previous.steps.empty())
            continue;
        TemperatureStep holding = previous.steps.back();
        holding.start = 0;
        holding.carried = true;
        steps.insert(steps.begin(), holding);
    }
    return carried;
}

std::optional<TemperatureStep> StepAt(const WeekProfile& week, int day, int minute)
{
    std::optional<TemperatureStep> current;
    for (const TemperatureStep& s : week[day - 1].steps)
        if (s.start <= minute)
            current = s;
    return current;
}

std::optional<int> MinutesToNextStep(const WeekProfile& week, int day, int minute)
{
    const int now = (day - 1) * kMinutesPerDay + minute;
    std::optional<int> next;
    const auto consider = [&](int at) {
        int ahead = at - now;
        if (ahead <= 0)
            ahead += kDays * kMinutesPerDay;
        if (!next || ahead < *next)
            next = ahead;
    };
    for (int d = 0; d < kDays; ++d) {
        // A day's start ends the previous day's steps, also where it has none.
        if (!week[d].steps.empty() || !week[(d + kDays - 1) % kDays].steps.empty())
            consider(d * kMinutesPerDay);
        for (const TemperatureStep& s : week[d].steps)
            consider(d * kMinutesPerDay + s.start);
    }
    return next;
}

std::array<RoomSetpoint, kRooms> SetpointsAt(const ProgramMemory& memory, int day, int minute)
{
    std::array<RoomSetpoint, kRooms> rooms;
    for (int room = 1; room <= kRooms; ++room) {
        RoomSetpoint& r = rooms[room - 1];
        r.room = room;
        r.assigned = memory.lAssignment(room, day);
        r.step = StepAt(WeekProfileOf(memory, room), day, minute);
        if (r.step) {
            const TimeSlot& s = memory.tSlots(r.step->program, r.step->slot);
            r.slotStart = r.step->carried ? std::min<int>(s.Hour, kMaxHour) * 60 + std::min<int>(s.Minute, kMaxMinute)
                                          : r.step->start;
        }
    }
    return rooms;
}

int ScaleTemperature(int temperature) { return std::clamp(temperature, 0, kMaxTemperature); }

} // namespace kv5
