// The steps of temperature over a day, as the week chart draws them: a table
// of memories, each with the steps one day of room 1 must have.
#include "memory/WeekProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv5::testing {
namespace {

// Checks how a week of programs and slots turns into the temperature steps of one day. A case
// gives room 1's program for each weekday, the slots filled in and the steps expected; the test
// puts the first two into a new memory, asks for the room's profile and compares the chosen day.
// Used slots follow each other by start time, and the last one of the day before fills the time
// from midnight to the first.
struct Slot {
    int program, slot;
    TimeSlot value;
};

// A carried step begins at 00:00 with the last slot of the day before, and its program and slot
// name that earlier slot, not one of the day itself.
struct Step {
    const char* start; // "HH:MM"
    int temperature, program, slot;
    bool carried = false;
    bool damaged = false;
};

struct Case {
    const char* name;
    std::array<std::int32_t, kDays> programs; // room 1, Monday first
    std::vector<Slot> timeSlots;
    int day;
    std::vector<Step> steps; // empty: "bez programu"
};

constexpr Bool16 U = True16;
constexpr Bool16 N = False16;

// Needs both digits of the hour: "06:30" gives 6 * 60 + 30 = 390, but "6:30" would be cut in the
// wrong place and give 360.
int Minutes(const char* hhmm) { return std::stoi(std::string(hhmm, 2)) * 60 + std::stoi(std::string(hhmm + 3, 2)); }

std::string Describe(const std::vector<TemperatureStep>& steps)
{
    std::string text;
    for (const TemperatureStep& s : steps)
        text += std::to_string(s.start / 60) + ":" + std::to_string(s.start % 60) + " " + std::to_string(s.temperature)
                + " (p" + std::to_string(s.program) + " s" + std::to_string(s.slot) + (s.carried ? " carried" : "")
                + (s.damaged ? " damaged" : "") + ")  ";
    return text.empty() ? "no steps" : text;
}

const Case kCases[] = {
    {"no program assigned", {0, 0, 0, 0, 0, 0, 0}, {{1, 1, {6, 0, 21, U}}}, 1, {}},
    {"a program without any slot", {1, 1, 1, 1, 1, 1, 1}, {}, 3, {}},
    {"a program whose slots are all unused",
     {1, 1, 1, 1, 1, 1, 1},
     {{1, 1, {6, 0, 21, N}}, {1, 2, {8, 0, 17, N}}},
     3,
     {}},
    // One slot every day: it holds from 06:00, and before it yesterday's same slot carries on.
    {"one slot", {1, 1, 1, 1, 1, 1, 1}, {{1, 4, {6, 0, 21, U}}}, 2, {{"00:00", 21, 1, 4, true}, {"06:00", 21, 1, 4}}},
    {"one slot at midnight carries nothing over",
     {1, 1, 1, 1, 1, 1, 1},
     {{1, 2, {0, 0, 19, U}}},
     2,
     {{"00:00", 19, 1, 2}}},
    {"slots taken in order of start time, not of number",
     {1, 1, 1, 1, 1, 1, 1},
     {{1, 1, {22, 0, 17, U}}, {1, 2, {6, 30, 21, U}}, {1, 3, {12, 0, 19, U}}},
     4,
     {{"00:00", 17, 1, 1, true}, {"06:30", 21, 1, 2}, {"12:00", 19, 1, 3}, {"22:00", 17, 1, 1}}},
    {"of two used slots with the same start the higher number wins",
     {1, 1, 1, 1, 1, 1, 1},
     {{1, 5, {8, 0, 23, U}}, {1, 2, {8, 0, 18, U}}, {1, 7, {8, 0, 20, N}}, {1, 1, {0, 0, 16, U}}},
     1,
     {{"00:00", 16, 1, 1}, {"08:00", 23, 1, 5}}},
    {"an unused slot between two used ones draws nothing",
     {1, 1, 1, 1, 1, 1, 1},
     {{1, 1, {6, 0, 21, U}}, {1, 2, {12, 0, 30, N}}, {1, 3, {18, 0, 17, U}}},
     5,
     {{"00:00", 17, 1, 3, true}, {"06:00", 21, 1, 1}, {"18:00", 17, 1, 3}}},
    // Monday follows Sunday: Sunday's program 2 ends the week at 16 °C.
    {"Monday carries over Sunday's last slot",
     {1, 1, 1, 1, 1, 1, 2},
     {{1, 1, {6, 0, 21, U}}, {1, 2, {22, 0, 17, U}}, {2, 1, {7, 30, 22, U}}, {2, 2, {23, 15, 16, U}}},
     1,
     {{"00:00", 16, 2, 2, true}, {"06:00", 21, 1, 1}, {"22:00", 17, 1, 2}}},
    {"a day after one without a program has nothing before its first slot",
     {1, 0, 1, 1, 1, 1, 1},
     {{1, 1, {6, 0, 21, U}}},
     3,
     {{"06:00", 21, 1, 1}}},
    {"a day after one with a program out of range has nothing before its first slot",
     {1, 150, 1, 1, 1, 1, 1},
     {{1, 1, {6, 0, 21, U}}},
     3,
     {{"06:00", 21, 1, 1}}},
    {"a program out of range is no program", {-3, 1, 1, 1, 1, 1, 1}, {{1, 1, {6, 0, 21, U}}}, 1, {}},
    // Damaged values: the temperature as stored, the time at the edge of its
    // range, a used flag other than -1 still used; each step marked.
    {"damaged values are kept and marked",
     {1, 1, 1, 1, 1, 1, 1},
     {{1, 1, {6, 0, -300, U}}, {1, 2, {9, 75, 60, U}}, {1, 3, {12, 0, 19, 1}}, {1, 4, {200, 255, 17, U}}},
     6,
     {{"00:00", 17, 1, 4, true, true},
      {"06:00", -300, 1, 1, false, true},
      {"09:59", 60, 1, 2, false, true},
      {"12:00", 19, 1, 3, false, true},
      {"23:59", 17, 1, 4, false, true}}},
};

class WeekProfileRule : public ::testing::TestWithParam<Case> {};

TEST_P(WeekProfileRule, StepsOfTheDay)
{
    const Case& c = GetParam();
    ProgramMemory memory;
    for (int day = 1; day <= kDays; ++day)
        memory.lAssignment(1, day) = c.programs[day - 1];
    for (const Slot& s : c.timeSlots)
        memory.tSlots(s.program, s.slot) = s.value;
    const DayProfile day = WeekProfileOf(memory, 1)[c.day - 1];

    std::vector<TemperatureStep> expected;
    for (const Step& s : c.steps)
        expected.push_back({Minutes(s.start), s.temperature, s.program, s.slot, s.carried, s.damaged});
    EXPECT_EQ(day.steps, expected) << "got " << Describe(day.steps) << "\nwanted " << Describe(expected);
    // A day whose program has no used slot also counts as having none, not just a day with program
    // 0.
    EXPECT_EQ(day.hasProgram(), !c.steps.empty());
    // The stored number is reported even when it is out of range, -3 as -3, and marked as damaged;
    // 0 is a valid entry and is not marked.
    EXPECT_EQ(day.program, c.programs[c.day - 1]);
    EXPECT_EQ(day.damagedAssignment, c.programs[c.day - 1] < 0 || c.programs[c.day - 1] > kPrograms);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// two case names must still differ after the replacement.
INSTANTIATE_TEST_SUITE_P(Cases, WeekProfileRule, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Rooms are independent: the carry-over of room 2 comes from room 2's Sunday.
TEST(WeekProfile, EachRoomCarriesItsOwnSunday)
{
    ProgramMemory memory;
    for (int day = 1; day <= kDays; ++day) {
        memory.lAssignment(1, day) = 1;
        // Only room 2 has another program on Sunday, so its Monday must open with the 15 of
        // program 2; room 1's Sunday would give 21.
        memory.lAssignment(2, day) = day == 7 ? 2 : 1;
    }
    memory.tSlots(1, 1) = {6, 0, 21, U};
    memory.tSlots(2, 1) = {20, 0, 15, U};
    EXPECT_EQ(WeekProfileOf(memory, 1)[0].steps.front().temperature, 21);
    EXPECT_EQ(WeekProfileOf(memory, 2)[0].steps.front().temperature, 15);
    EXPECT_EQ(WeekProfileOf(memory, 2)[0].steps.front().program, 2);
}

TEST(WeekProfile, ScaleTemperatureKeepsTheRangeAndClampsTheRest)
{
    EXPECT_EQ(ScaleTemperature(0), 0);
    EXPECT_EQ(ScaleTemperature(21), 21);
    EXPECT_EQ(ScaleTemperature(50), 50);
    EXPECT_EQ(ScaleTemperature(51), 50);
    EXPECT_EQ(ScaleTemperature(-1), 0);
    EXPECT_EQ(ScaleTemperature(-32768), 0);
}


// What is in effect at a moment, and when it next may change, on a week of
// room 1: Monday to Friday program 1 (06:00 21 °C, 22:00 17 °C), Saturday
// none, Sunday program 2 (08:30 20 °C).
TEST(WeekProfile, StepAtAMomentAndTheNextChange)
{
    ProgramMemory memory;
    for (int day = 1; day <= 5; ++day)
        memory.lAssignment(1, day) = 1;
    memory.lAssignment(1, 7) = 2;
    memory.tSlots(1, 1) = {6, 0, 21, U};
    memory.tSlots(1, 2) = {22, 0, 17, U};
    memory.tSlots(2, 3) = {8, 30, 20, U};
    const WeekProfile week = WeekProfileOf(memory, 1);
    struct Moment {
        int day;
        const char* at;
        int temperature; // 0: nothing in effect
        int slot;
        bool carried;
        const char* nextIn; // "HH:MM" from the moment, up to 167:59
    };
    const Moment moments[] = {
        {1, "00:00", 20, 3, true, "06:00"},                                       // Monday carries Sunday's 20 °C
        {1, "05:59", 20, 3, true, "00:01"},  {1, "06:00", 21, 1, false, "16:00"}, // the slot's own minute counts
        {2, "03:00", 17, 2, true, "03:00"},                                       // Tuesday carries Monday's 22:00
        {5, "23:00", 17, 2, false, "01:00"},                                      // Saturday's start ends it
        {6, "12:00", 0, 0, false, "12:00"},                                       // no program on Saturday
        {7, "08:00", 0, 0, false, "00:30"},                                       // after a day without: nothing yet
        {7, "23:59", 20, 3, false, "00:01"},
    };
    for (const Moment& m : moments) {
        const std::optional<TemperatureStep> step = StepAt(week, m.day, Minutes(m.at));
        SCOPED_TRACE(std::to_string(m.day) + " " + m.at);
        EXPECT_EQ(step.has_value(), m.temperature != 0);
        if (step) {
            EXPECT_EQ(step->temperature, m.temperature);
            EXPECT_EQ(step->slot, m.slot);
            EXPECT_EQ(step->carried, m.carried);
        }
        EXPECT_EQ(MinutesToNextStep(week, m.day, Minutes(m.at)), Minutes(m.nextIn));
    }
    EXPECT_EQ(MinutesToNextStep(WeekProfileOf(ProgramMemory{}, 1), 1, 0), std::nullopt);
}

} // namespace
} // namespace kv5::testing
