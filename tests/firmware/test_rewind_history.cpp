// The rewind history gives back any moment of its span exactly as the unit
// was then: a session of presses, resets and editor changes is recorded, and
// the moments asked for afterwards show what the session showed at them.
#include "firmware/Kv5Unit.h"
#include "firmware/RewindHistory.h"
#include "host/VirtualHost.h"
#include "lcd/LcdModel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace kv5 {
namespace {

struct Seen {
    QStringList rows;
    QImage picture;
    QStringList panel;
    ProgramMemory memory;
    std::int64_t nowMs;
    bool operator==(const Seen&) const = default;
};

Seen Look(const Kv5Unit& unit, std::int64_t nowMs)
{
    return {unit.rows(), unit.lcd().DisplayImage(), unit.panelLines(), unit.memory(), nowMs};
}

class Rewind : public ::testing::Test {
protected:
    Rewind() : unit(host, Kv5Unit::MemorySource{}) { host.setProcessQtEvents(false); }

    // Runs a session of `minutes` with input every few seconds, recording it,
    // and keeps what it showed at each of `moments`.
    void Session(int minutes, const std::vector<std::int64_t>& moments)
    {
        unit.startUp();
        std::mt19937 rng(7);
        const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::int64_t end = std::int64_t{minutes} * 60 * 1000;
        for (std::int64_t t = 100; t < end; t += pick(300, 5000)) {
            const int k = pick(1, 4);
            const int kind = pick(0, 19);
            if (kind == 0) {
                host.at(t, [this] { history.addReset(host.nowMs()); unit.reset(); });
            } else if (kind == 1) {
                const int room = pick(1, 8), program = pick(0, 99);
                host.at(t, [this, room, program] {
                    unit.changeMemory([&](ProgramMemory& m) { m.lAssignment(room, 1) = program; });
                    history.addMemory(host.nowMs(), unit.memory());
                });
            } else {
                const int hold = kind > 14 ? 1001 + pick(0, 500) : pick(20, 600);
                host.at(t, [this, k] { history.addKey(host.nowMs(), k, true); unit.keyDown(k); });
                host.at(t + hold, [this, k] { history.addKey(host.nowMs(), k, false); unit.keyUp(k); });
            }
        }
        std::size_t next = 0;
        while (host.nowMs() < end) {
            if (history.stateDue(host.nowMs()))
                history.addState(unit.saveState());
            if (next < moments.size() && host.nowMs() == moments[next])
                seen[moments[next++]] = Look(unit, host.nowMs());
            unit.runFor(1);
        }
    }

    VirtualEventHost host;
    Kv5Unit unit;
    RewindHistory history;
    std::map<std::int64_t, Seen> seen;
};

TEST_F(Rewind, GivesBackEveryMomentOfItsSpanAsItWas)
{
    // Moments just after a state was kept, just before the next, and between.
    const std::vector<std::int64_t> moments = {380000, 409999, 410000, 411234, 555555, 719999};
    Session(12, moments);
    for (const std::int64_t ms : moments) {
        SCOPED_TRACE(::testing::Message() << ms << " ms");
        const std::optional<state::UnitState> then = history.stateAt(ms);
        ASSERT_TRUE(then);
        VirtualEventHost other(QTime(3, 0));
        other.setProcessQtEvents(false);
        Kv5Unit restored(other, Kv5Unit::MemorySource{});
        restored.startUp();
        ASSERT_EQ(restored.loadState(*then), QString());
        EXPECT_TRUE(Look(restored, other.nowMs()) == seen[ms]);
        EXPECT_EQ(restored.rows().join('\n').toStdString(), seen[ms].rows.join('\n').toStdString());
    }
}

TEST_F(Rewind, KeepsItsSpanAndNoMore)
{
    Session(15, {});
    // Ten minutes back from the end are there, and nothing before the
    // state that the oldest of them needs.
    const std::int64_t end = 15 * 60 * 1000;
    ASSERT_TRUE(history.firstMs());
    EXPECT_LE(*history.firstMs(), end - 10 * 60 * 1000);
    EXPECT_GE(*history.firstMs(), end - 10 * 60 * 1000 - 10 * 1000);
    EXPECT_TRUE(history.stateAt(end - 10 * 60 * 1000));
    EXPECT_FALSE(history.stateAt(*history.firstMs() - 1));
    for (const std::int64_t ms : history.keyMoments())
        EXPECT_GE(ms, *history.firstMs());
}

} // namespace
} // namespace kv5
