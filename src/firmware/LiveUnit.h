#pragma once
// The unit as the window runs it: the firmware's endless main loop on the
// window's own event host. Each pass pumps the host's events, and every
// handler (the keys, the reset button, the timers, the close) runs inside
// one of those pumps; while a modal box is open the loop waits in the pump
// that opened it, and the program ends from inside a pump. So the loop is
// entered once and left only by the program's end.
//
// It has no clock of its own and nothing here runs virtual time: that is the
// stepped unit's (firmware/SteppedUnit.h).

#include "firmware/Kv5Unit.h"

namespace kv5 {

class LiveUnit final : public Kv5Unit {
public:
    // The unit on `host`, which must outlive it. Nothing runs until startUp.
    explicit LiveUnit(EventHost& host, MemorySource memory = {});

    // The firmware's endless loop. Left only by the program ending inside
    // one of its pumps (on a host that hands control back, as ProgramEnded).
    [[noreturn]] void runMainLoop();

    // From a handler inside a pump: key k (1..4) goes down or comes up, and
    // the reset button, its question answered Yes. The loop sees them in the
    // code that follows the pump.
    void keyDown(int k) { keyDownNow(k); }
    void keyUp(int k) { keyUpNow(k); }
    void reset() { resetNow(); }

private:
    // A state saved here stands at the start of the step whose pump runs;
    // its clock is the system's, and one loaded here goes on in the host's
    // own time, its timers moved by the time between.
    bool standsInPasses() const override;
    void saveClock(state::UnitState& s) const override;
    std::int64_t timerShift(const state::UnitState& s) const override;
    void restoreClock(const state::UnitState&) override {}

    EventHost& m_host;
};

} // namespace kv5
