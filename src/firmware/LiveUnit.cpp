/*
 * Leaves the endless loop to the controller and stamps each saved state with the host's monotonic
 * and wall-clock time, so that its timers can be moved on loading.
 */
#include "firmware/LiveUnit.h"

#include "firmware/Kv5Controller.h"
#include "host/EventHost.h"

namespace kv5 {

LiveUnit::LiveUnit(EventHost& host, MemorySource memory) : Kv5Unit(host, std::move(memory)), m_host(host) {}

void LiveUnit::runMainLoop() { controller().RunMainLoop(); }

bool LiveUnit::standsInPasses() const { return controller().InPasses(); }

void LiveUnit::saveClock(state::UnitState& s) const
{
    s.host.clock = state::HostState::Clock::Live;
    s.host.nowMs = m_host.monotonicMs();
    s.host.clockEpochMs = m_host.localDateTime().toMSecsSinceEpoch();
    s.host.timerOrder = 0;
}

// Saved at 5000 ms and loaded at 8000 ms, the shift is 3000.
std::int64_t LiveUnit::timerShift(const state::UnitState& s) const { return m_host.monotonicMs() - s.host.nowMs; }

} // namespace kv5
