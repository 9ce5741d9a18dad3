// A stepped unit that skips idle passes and one that runs every pass, given
// the same random inputs, tell their display listeners of the same changes at
// the same moments, and end in the same state; also on the LCD with its
// typing effect on, whose timer runs between the passes.

#include "firmware/Kv5Controller.h"
#include "firmware/SteppedUnit.h"
#include "host/LocalClock.h"
#include "lcd/LcdModel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kv5 {
namespace {

struct Seen {
    std::int64_t atMs;
    QStringList rows;
    QStringList panel;
    bool operator==(const Seen&) const = default;
};

struct Outcome {
    std::vector<Seen> seen;
    QStringList rows;
    QStringList panel;
    ProgramMemory memory;
    QImage image;
};

// With `userClock`, the user also speeds the clock up, pauses and steps it.
Outcome Drive(unsigned seed, bool skip, int writeSpeed, bool userClock = false)
{
    SteppedUnit unit(QDateTime(QDate(2024, 3, 30), QTime(23, 59, 50)));
    unit.setSkipping(skip);
    Outcome out;
    unit.addDisplayListener([&] { out.seen.push_back({unit.nowMs(), unit.rows(), unit.panelLines()}); });
    unit.start();
    unit.lcd().setWriteSpeed(static_cast<std::int16_t>(writeSpeed));
    std::mt19937 rng(seed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    for (int i = 0; i < 60; ++i) {
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: unit.press(pick(1, 4), pick(0, 1) ? 100 : pick(990, 1300)); break;
        case 3: unit.keyDown(pick(1, 4), pick(1, 3)); break;
        case 4: unit.keyUp(pick(1, 4), pick(1, 3)); break;
        case 5: unit.setClock(QDateTime(QDate(2024, 3, 31), QTime(1, 59, pick(50, 59)))); break;
        case 6: unit.reset(pick(1, 5)); break;
        case 7:
            if (userClock)
                unit.host().userClock()->setRate(UserClock::kRates[pick(0, 3)]);
            break;
        case 8:
            if (userClock)
                pick(0, 1) ? unit.host().userClock()->setPaused(!unit.host().userClock()->isPaused())
                           : unit.host().userClock()->advance();
            break;
        default: break;
        }
        if (pick(0, 3) == 0)
            unit.runUntil(pick(1, 20000), [&] { return unit.screen() == Kv5Controller::B2; });
        else
            unit.run(pick(0, 2) == 0 ? pick(1, 30) : pick(1000, 20000));
    }
    out.rows = unit.rows();
    out.panel = unit.panelLines();
    out.memory = unit.memory();
    out.image = unit.image(1);
    return out;
}

TEST(SteppedSkipping, ListenersHearTheSameAtTheSameMoments)
{
    // 0: no typing; 5: each character typed 5 ms after the one before.
    for (int writeSpeed : {0, 5})
        for (unsigned seed = 0; seed < 25; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", write speed " << writeSpeed);
            const Outcome stepped = Drive(seed, false, writeSpeed);
            const Outcome skipped = Drive(seed, true, writeSpeed);
            ASSERT_EQ(skipped.seen.size(), stepped.seen.size());
            for (std::size_t i = 0; i < stepped.seen.size(); ++i)
                ASSERT_EQ(skipped.seen[i], stepped.seen[i]) << "change " << i << " at " << stepped.seen[i].atMs;
            EXPECT_EQ(skipped.rows, stepped.rows);
            EXPECT_EQ(skipped.panel, stepped.panel);
            EXPECT_TRUE(skipped.memory == stepped.memory);
            EXPECT_EQ(skipped.image, stepped.image);
        }
}

// The same with the unit's clock run faster, paused and stepped by its user:
// a second of the unit then lasts 100 ms to under 2 ms, or never ends.
TEST(SteppedSkipping, TheUsersClockSkipsAsItSteps)
{
    for (unsigned seed = 100; seed < 108; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Outcome stepped = Drive(seed, false, 5, true);
        const Outcome skipped = Drive(seed, true, 5, true);
        ASSERT_EQ(skipped.seen.size(), stepped.seen.size());
        for (std::size_t i = 0; i < stepped.seen.size(); ++i)
            ASSERT_EQ(skipped.seen[i], stepped.seen[i]) << "change " << i << " at " << stepped.seen[i].atMs;
        EXPECT_EQ(skipped.rows, stepped.rows);
        EXPECT_EQ(skipped.image, stepped.image);
    }
}

} // namespace
} // namespace kv5
