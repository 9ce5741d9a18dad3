// The rewind history gives back any moment of its span exactly as the unit
// was then: a session of presses, resets and editor changes is recorded, and
// the moments asked for afterwards show what the session showed at them.
#include "firmware/Kv5Controller.h"
#include "firmware/RewindHistory.h"
#include "firmware/SteppedUnit.h"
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
    // Runs a session of `minutes` with input every few seconds, recorded as
    // the window records it, and keeps what it showed at each of `moments`.
    void Session(int minutes, const std::vector<std::int64_t>& moments)
    {
        unit.startUp();
        VirtualEventHost& host = unit.host();
        unit.addInputListener([this, &host](const Kv5Unit::Input& in) {
            switch (in.kind) {
            case Kv5Unit::Input::Kind::KeyDown: history.addKey(host.nowMs(), in.key, true); break;
            case Kv5Unit::Input::Kind::KeyUp: history.addKey(host.nowMs(), in.key, false); break;
            case Kv5Unit::Input::Kind::Reset: history.addReset(host.nowMs()); break;
            case Kv5Unit::Input::Kind::PowerCut: history.addPowerCut(host.nowMs()); break;
            case Kv5Unit::Input::Kind::Memory: history.addMemory(host.nowMs(), unit.memory()); break;
            }
        });
        std::mt19937 rng(7);
        const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::int64_t end = std::int64_t{minutes} * 60 * 1000;
        for (std::int64_t t = 100; t < end; t += pick(300, 5000)) {
            const int k = pick(1, 4);
            const int kind = pick(0, 19);
            using Kind = Kv5Unit::Input::Kind;
            if (kind == 0) {
                host.at(t, [this] { unit.inputNow({Kind::Reset}); });
            } else if (kind == 1) {
                const int room = pick(1, 8), program = pick(0, 99);
                host.at(t, [this, room, program] {
                    unit.changeMemory([&](ProgramMemory& m) { m.lAssignment(room, 1) = program; });
                });
            } else {
                const int hold = kind > 14 ? 1001 + pick(0, 500) : pick(20, 600);
                host.at(t, [this, k] { unit.inputNow({Kind::KeyDown, k}); });
                host.at(t + hold, [this, k] { unit.inputNow({Kind::KeyUp, k}); });
            }
        }
        std::size_t next = 0;
        while (host.nowMs() < end) {
            if (history.stateDue(host.nowMs()))
                history.addState(unit.saveState());
            if (next < moments.size() && host.nowMs() == moments[next])
                seen[moments[next++]] = Look(unit, host.nowMs());
            unit.run(1);
        }
    }

    SteppedUnit unit{QDateTime(VirtualEventHost::defaultDate(), QTime(12, 0))};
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
        SteppedUnit restored(QDateTime(VirtualEventHost::defaultDate(), QTime(3, 0)));
        restored.startUp();
        ASSERT_EQ(restored.loadState(*then), QString());
        EXPECT_TRUE(Look(restored, restored.nowMs()) == seen[ms]);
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
