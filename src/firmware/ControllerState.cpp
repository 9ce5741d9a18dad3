// The firmware's variables as a saved unit keeps them, and back.

#include "firmware/Kv5Controller.h"

#include "state/UnitState.h"

namespace kv5 {

// Copies the key, selection, screen and clock variables to a plain record and back, along with the
// long-press timer; the program memory is not among them. The LCD row caches are dropped on
// restore. `inScreen` travels with the record because it decides how RunMainLoop goes on: with a
// pass of the running screen, or with StartScreen.
void Kv5Controller::CaptureState(state::ControllerState& out, bool inScreen) const
{
    out.lState = lState;
    out.lKeyUp = lKeyUp;
    out.lLastKey = lLastKey;
    out.bLongPress = bLongPress;
    out.lRoom = lRoom;
    out.lDay = lDay;
    out.lProgram = lProgram;
    out.lSlot = lSlot;
    out.lTemperature = lTemperature;
    out.bytHour = bytHour;
    out.bytMinute = bytMinute;
    out.bRefresh = bRefresh;
    // Kept apart from lState, which LeaveTo changes before StartScreen has taken the new screen
    // over.
    out.runningScreen = m_running;
    out.inScreen = inScreen;
    out.sLastTime = m_sLastTime;
    out.lastSecond = m_iLastSecond;
    out.bColon = m_bColon;
    const HostTimer& t = *tmrLongKeyPress;
    // A stopped timer is saved with zero due time and order, so leftovers of an earlier run do not
    // get into the state.
    out.longPressTimer = {t.isEnabled(), t.interval(), t.isEnabled() ? t.dueMs() : 0,
                          t.isEnabled() ? t.startOrder() : 0};
}

bool Kv5Controller::RestoreState(const state::ControllerState& in)
{
    lState = in.lState;
    lKeyUp = in.lKeyUp;
    lLastKey = in.lLastKey;
    bLongPress = static_cast<Bool16>(in.bLongPress);
    lRoom = in.lRoom;
    lDay = in.lDay;
    lProgram = in.lProgram;
    lSlot = in.lSlot;
    lTemperature = in.lTemperature;
    bytHour = in.bytHour;
    bytMinute = in.bytMinute;
    bRefresh = static_cast<Bool16>(in.bRefresh);
    m_running = in.runningScreen;
    m_sLastTime = in.sLastTime;
    m_iLastSecond = in.lastSecond;
    m_bColon = static_cast<Bool16>(in.bColon);
    // The rows are built again from what they show.
    m_rows = {};
    const state::TimerState& t = in.longPressTimer;
    tmrLongKeyPress->resume(t.enabled, t.intervalMs, t.dueMs, t.order);
    // Inside a pump the interrupted StartScreen or RunPass must not go on with the replaced
    // variables. PumpAndRestored sees the flag, and its caller returns m_bRestoredInScreen at
    // once.
    if (m_bPumping) {
        m_bRestoredInPump = true;
        m_bRestoredInScreen = in.inScreen;
    }
    return in.inScreen;
}

} // namespace kv5
