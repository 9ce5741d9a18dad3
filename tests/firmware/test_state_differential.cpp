// A unit saved at any pass and loaded into a fresh one goes on exactly as the
// uninterrupted unit: random walks of presses, resets and memory edits, each
// saved through the state file at a random pass (some while a key is held
// into its long press, some while the LCD types, some with a refresh
// pending), loaded into a unit made at another time of day, and continued
// with the same input. The LCD's rows and picture, the panel's lines and
// the memory must be the same, byte for byte, at every check after the save,
// and so must the whole state the two units would save.
#include "firmware/Kv5Controller.h"
#include "firmware/SteppedUnit.h"
#include "lcd/LcdModel.h"
#include "state/StateFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace kv5 {
namespace {

// What a walk does at one moment of virtual time.
struct Input {
    std::int64_t atMs;
    std::function<void(SteppedUnit&)> apply;
};

// A unit on its own virtual clock.
struct Stepped {
    explicit Stepped(QTime start) : unit(QDateTime(VirtualEventHost::defaultDate(), start)), host(unit.host()) {}
    SteppedUnit unit;
    VirtualEventHost& host;
};

using Kind = Kv5Unit::Input::Kind;

enum class SaveAt { AnyPass, LongPressHeld, Typing, RefreshPending };

struct Walk {
    std::vector<Input> inputs;
    std::int64_t endMs = 0;
    std::int16_t writeSpeed = 0;
    SaveAt saveAt = SaveAt::AnyPass;
    std::int64_t earliestSaveMs = 0;
};

Walk MakeWalk(std::mt19937& rng, SaveAt saveAt)
{
    Walk w;
    w.saveAt = saveAt;
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Typing floods the LCD's queue on the screens that write every pass:
    // such walks are kept short.
    w.writeSpeed = saveAt == SaveAt::Typing ? static_cast<std::int16_t>(pick(1, 4)) : 0;
    std::int64_t t = SteppedUnit::kStartUpMs + pick(0, 30);
    const int actions = saveAt == SaveAt::Typing ? pick(1, 3) : pick(3, 9);
    for (int i = 0; i < actions; ++i) {
        const int k = pick(1, 4);
        const int kind = pick(0, 9);
        if (kind == 0 || (saveAt == SaveAt::RefreshPending && i == actions / 2)) {
            // Two resets a pass apart: the second comes while the screen
            // starts again, and leaves the refresh pending for a pass.
            w.inputs.push_back({t, [](SteppedUnit& u) { u.inputNow({Kind::Reset}); }});
            w.inputs.push_back({t + 1, [](SteppedUnit& u) { u.inputNow({Kind::Reset}); }});
            t += 3 + pick(0, 40);
            continue;
        }
        if (kind == 1) {
            const int room = pick(1, 8), day = pick(1, 7), program = pick(0, 99);
            w.inputs.push_back({t, [=](SteppedUnit& u) {
                                    u.changeMemory([=](ProgramMemory& m) { m.lAssignment(room, day) = program; });
                                }});
            t += pick(1, 20);
            continue;
        }
        const bool longPress = kind >= 7 || saveAt == SaveAt::LongPressHeld;
        const int hold = longPress ? 1000 + pick(0, 600) : pick(1, 900);
        if (kind % 2 == 0) {
            // A press that the unit brings itself: its release is on its way
            // in the unit when the state is saved, and in the state.
            w.inputs.push_back({t, [k, hold](SteppedUnit& u) { u.press(k, hold); }});
        } else {
            w.inputs.push_back({t, [k](SteppedUnit& u) { u.inputNow({Kind::KeyDown, k}); }});
            w.inputs.push_back({t + hold + 1, [k](SteppedUnit& u) { u.inputNow({Kind::KeyUp, k}); }});
        }
        t += hold + pick(2, 400);
    }
    w.endMs = t + pick(50, 1500);
    w.earliestSaveMs = pick(0, static_cast<int>(w.endMs - 20));
    if (saveAt == SaveAt::RefreshPending)
        w.earliestSaveMs = std::min<std::int64_t>(w.earliestSaveMs, pick(0, 200));
    return w;
}

// Schedules the inputs due at or after `fromMs` on the unit's clock; `ran`
// marks those that have run.
void Schedule(Stepped& s, const Walk& w, std::int64_t fromMs, std::vector<char>* ran)
{
    for (std::size_t i = 0; i < w.inputs.size(); ++i) {
        if (w.inputs[i].atMs < fromMs || (ran && (*ran)[i]))
            continue;
        s.host.at(w.inputs[i].atMs, [&s, &w, i, ran] {
            if (ran)
                (*ran)[i] = 1;
            w.inputs[i].apply(s.unit);
        });
    }
}

bool SaveHere(const Stepped& s, SaveAt at)
{
    const Kv5Controller& c = s.unit.controller();
    switch (at) {
    case SaveAt::AnyPass: return true;
    case SaveAt::LongPressHeld: return s.unit.heldKeys() != 0 && (c.tmrLongKeyPress->isEnabled() || c.IsLongPress());
    case SaveAt::Typing: return s.unit.lcd().IsTyping();
    case SaveAt::RefreshPending: return IsTrue(c.bRefresh);
    }
    return true;
}

// Everything the issue compares, as one value.
struct Seen {
    QStringList rows;
    QImage picture;
    QStringList panel;
    ProgramMemory memory;
    bool operator==(const Seen&) const = default;
};

Seen Look(const Stepped& s)
{
    return {s.unit.rows(), s.unit.lcd().DisplayImage(), s.unit.panelLines(), s.unit.memory()};
}

TEST(StateDifferential, ALoadedUnitGoesOnExactlyAsTheUninterruptedOne)
{
    std::mt19937 rng(20270104);
    int reached[4] = {};
    constexpr int kWalks = 240;
    for (int walk = 0; walk < kWalks; ++walk) {
        const auto saveAt = static_cast<SaveAt>(walk % 4);
        const Walk w = MakeWalk(rng, saveAt);
        SCOPED_TRACE(::testing::Message() << "walk " << walk);

        Stepped a(QTime(23, 59, 57)); // the saved unit crosses midnight
        a.unit.startUp();
        if (w.writeSpeed)
            a.unit.lcd().setWriteSpeed(w.writeSpeed);
        std::vector<char> ran(w.inputs.size(), 0);
        Schedule(a, w, 0, &ran);
        a.unit.run(w.earliestSaveMs);
        const bool found = a.unit.runUntil(w.endMs - a.host.nowMs() - 10, [&] { return SaveHere(a, saveAt); });
        if (found)
            ++reached[walk % 4];

        // Through the file's bytes, into a unit made at another time.
        QByteArray bytes;
        ASSERT_FALSE(state::encodeState(a.unit.saveState(), bytes));
        state::UnitState loaded;
        ASSERT_FALSE(state::decodeState(bytes, {}, loaded));
        Stepped b(QTime(8, 30, 0));
        b.unit.startUp();
        b.unit.run(17);
        ASSERT_EQ(b.unit.loadState(loaded), QString());
        ASSERT_EQ(b.host.nowMs(), a.host.nowMs());
        ASSERT_EQ(Look(b), Look(a));
        Schedule(b, w, a.host.nowMs(), &ran);

        // Both go on, and are compared now and then and at the end.
        std::uniform_int_distribution<int> gap(1, 120);
        while (a.host.nowMs() < w.endMs) {
            const std::int64_t ms = std::min<std::int64_t>(gap(rng), w.endMs - a.host.nowMs());
            a.unit.run(ms);
            b.unit.run(ms);
            ASSERT_EQ(b.host.nowMs(), a.host.nowMs());
            const Seen seenA = Look(a), seenB = Look(b);
            ASSERT_EQ(seenB.rows.join('\n').toStdString(), seenA.rows.join('\n').toStdString())
                << "at " << a.host.nowMs() << " ms";
            ASSERT_EQ(seenB.panel.join('\n').toStdString(), seenA.panel.join('\n').toStdString())
                << "at " << a.host.nowMs() << " ms";
            ASSERT_TRUE(seenB.picture == seenA.picture) << "at " << a.host.nowMs() << " ms";
            ASSERT_TRUE(seenB.memory == seenA.memory) << "at " << a.host.nowMs() << " ms";
            // And everything else the unit is: timers, inputs on their way, the clock.
            ASSERT_TRUE(b.unit.saveState() == a.unit.saveState()) << "at " << a.host.nowMs() << " ms";
        }
    }
    // The walks met every kind of moment they were made to be saved at.
    for (const int n : reached)
        EXPECT_GE(n, kWalks / 4 / 2) << reached[0] << " " << reached[1] << " " << reached[2] << " " << reached[3];
}

} // namespace
} // namespace kv5
