#pragma once
// The unit on a virtual clock of its own, stepped by its owner: kv5 run,
// kv5 serve, the tests, the benchmarks and the fuzz targets hold one.
//
// Nothing runs between the owner's calls. run() and runUntil() run the
// firmware's main loop one step at a time (a screen's start, or one pass:
// each pumps once and sleeps exactly 1 ms of virtual time), so every 1 ms
// pass runs as in the window and a run can stop between any two of them.
//
// Input reaches the firmware as a click does: in a pump of the loop, by
// default the pump 1 ms after the call, after any timer that falls due in
// that millisecond and was armed before it. So a key released exactly
// 1000 ms after it went down (press()) has been held one second: a long
// press.
//
//     SteppedUnit unit(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
//     unit.start();          // A1 drawn
//     unit.press(1, 100);    // a short press of key 1
//     unit.run(50);          // B1 drawn
//     unit.rows(), unit.screenName(), unit.image(4) ...
//
// Passes that provably change nothing are skipped (setSkipping): after a pass
// that delivered no event and left the controller, the memory and the LCD as
// they were (Kv5Controller::PassState), the passes that follow do the same
// until an event falls due or, when the pass read the clock, its second
// ends; the clock jumps over them. Rows, pictures, panel, memory and every
// listener's view are the same as when every pass runs.

#include "firmware/Kv5Unit.h"
#include "host/VirtualHost.h"

#include <QDateTime>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv5 {

namespace internal {
// The clock goes before the unit that runs on it (a base built first).
struct VirtualClock {
    explicit VirtualClock(const QDateTime& start) : m_clock(start) {}
    VirtualEventHost m_clock;
};
} // namespace internal

class SteppedUnit final : private internal::VirtualClock, public Kv5Unit {
public:
    // The start-up up to the first screen drawn: A1 starts, the pending
    // refresh of the reset starts it again, and its first pass draws the
    // clock.
    static constexpr std::int64_t kStartUpMs = 4;

    // The unit with its clock at local date and time `start` (the process's
    // time zone) and the memory of `memory`. Only its owner's events reach
    // the clock (Qt's own events are not handled in its pumps). Nothing runs
    // until startUp() or start().
    explicit SteppedUnit(const QDateTime& start, MemorySource memory = {});
    ~SteppedUnit();

    // The start-up (Kv5Unit::startUp), then the run up to the first screen,
    // kStartUpMs.
    void start();

    // --- The clock -----------------------------------------------------------
    // Virtual milliseconds since the unit was made.
    std::int64_t nowMs() const { return m_clock.nowMs(); }
    // Sets the local date and time that the firmware reads from now on.
    void setClock(const QDateTime& local) { m_clock.setLocalDateTime(local); }
    // The clock itself: its timers and actions run on unit time (a saver's
    // timer, an action at a given moment), and its message boxes are the
    // unit's.
    VirtualEventHost& host() { return m_clock; }
    const VirtualEventHost& host() const { return m_clock; }

    // --- Running -------------------------------------------------------------
    // Runs the firmware for `ms` of virtual time, one step after another. A
    // run-time error of the firmware leaves as a RuntimeError. The display
    // listeners that a run tells of are those there when it began.
    void run(std::int64_t ms);
    // Steps until `done` holds after a step (at once included), for at most
    // `ms`. True when it held. `done` is not asked again over skipped
    // passes: it must depend on the unit's state, not on the time alone.
    bool runUntil(std::int64_t ms, const std::function<bool()>& done);

    // Whether idle passes are skipped (on from the start); off, every pass
    // runs.
    void setSkipping(bool on) { m_skipping = on; }
    bool isSkipping() const { return m_skipping; }

    // --- Input, as a click gives it ------------------------------------------
    // Key k (1..4) goes down or comes up in the pump `inMs` (at least 1) from
    // now. Inputs due in the same millisecond come in the order asked for.
    void keyDown(int k, std::int64_t inMs = 1);
    void keyUp(int k, std::int64_t inMs = 1);
    // Key k goes down 1 ms from now and comes up `holdMs` after that, after
    // the long-press timer that its going down armed.
    void press(int k, std::int64_t holdMs);
    // The reset button, its question answered Yes, `inMs` from now.
    void reset(std::int64_t inMs = 1);
    // From an action inside a pump (host().at): `input` reaches the firmware
    // now, as the window's handlers give it, so that a session recorded
    // there plays again here to the millisecond. A memory input sets
    // `memory`.
    void inputNow(const Input& input, const ProgramMemory* memory = nullptr);

private:
    bool standsInPasses() const override { return m_inScreen; }
    void saveClock(state::UnitState& s) const override;
    std::int64_t timerShift(const state::UnitState&) const override { return 0; }
    void restoreClock(const state::UnitState& s) override;

    // An input on its way: what it is, and the timer that brings it.
    struct Pending {
        state::PendingInput::Kind kind;
        int key = 0;
        std::int64_t holdMs = 0;
        std::unique_ptr<HostTimer> timer;
    };
    // One step: a screen's start, or a pass of the screen started.
    void step();
    // A step, or stepAndTell; true when it was a pass that changed nothing.
    bool watchedStep(bool tell);
    // After such a pass: jumps the clock over the passes that would change
    // nothing, up to `end` at most. False when there was none.
    bool skipIdle(std::int64_t end);
    // A step, then the display listeners when the panel's values changed.
    void stepAndTell();
    // Brings the input in the pump delayMs (at least 1) from now.
    void schedule(std::int64_t delayMs, state::PendingInput::Kind kind, int key = 0, std::int64_t holdMs = 0);
    // The input's timer, off, its handler set.
    Pending& add(state::PendingInput::Kind kind, int key, std::int64_t holdMs);
    void arrive(const Pending& input);
    // Forgets the timers of inputs that have happened; not while one runs.
    void dropFiredEvents();
    // The values the variables panel shows, to tell its listeners of a change.
    using PanelValues = std::array<std::int32_t, 10>;
    PanelValues panelValues() const;

    Kv5Controller& m_ctl;    // controller(), at hand for every step
    bool m_inScreen = false; // a screen was started and its passes run
    bool m_inEvent = false;  // an input is running in a pump
    std::vector<Pending> m_events;
    PanelValues m_shownPanel{};
    bool m_panelShown = false; // m_shownPanel holds what a listener last heard of
    bool m_skipping = true;
    bool m_quiet = false;     // the last step was a pass that changed nothing
    bool m_readClock = false; // ... and it read the clock, in second m_readSecond
    std::int64_t m_readSecond = 0;
};

} // namespace kv5
