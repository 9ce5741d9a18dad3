#include "firmware/SteppedUnit.h"

#include "firmware/Kv5Controller.h"
#include "host/LocalClock.h"
#include "lcd/LcdModel.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <limits>

namespace kv5 {

SteppedUnit::SteppedUnit(const QDateTime& start, MemorySource memory)
    : internal::VirtualClock(start), Kv5Unit(m_clock, std::move(memory)), m_ctl(controller())
{
    m_clock.setProcessQtEvents(false);
}

// The timers of pending inputs go before the clock they run on.
SteppedUnit::~SteppedUnit() { m_events.clear(); }

void SteppedUnit::start()
{
    startUp();
    run(kStartUpMs);
}

SteppedUnit::PanelValues SteppedUnit::panelValues() const
{
    const Kv5Controller& c = m_ctl;
    return {c.lState,  c.lLastKey, IsTrue(c.bLongPress) ? 1 : 0, c.lRoom, c.lDay, c.lProgram, c.lSlot, c.lTemperature,
            c.bytHour, c.bytMinute};
}


// Inline: the run of a cheap screen (A1) is little more than its calls.
inline void SteppedUnit::step() { m_inScreen = m_inScreen ? m_ctl.RunPass() : m_ctl.StartScreen(); }

void SteppedUnit::stepAndTell()
{
    step();
    // The panel has no redraw of its own to listen to: its values are
    // compared after each step.
    const PanelValues now = panelValues();
    if (!m_panelShown || now != m_shownPanel) {
        m_shownPanel = now;
        m_panelShown = true;
        notifyDisplay();
    }
}

bool SteppedUnit::watchedStep(bool tell)
{
    if (!m_inScreen) {
        tell ? stepAndTell() : step();
        return false;
    }
    const LcdModel& lcd = this->lcd();
    const Kv5Controller::PassState before = m_ctl.PassStateNow();
    const std::uint64_t handlers = m_clock.handlerCount();
    const std::uint64_t reads = m_clock.clockReads();
    const std::uint64_t fineReads = m_clock.fineReads();
    const std::uint64_t work = lcd.WorkCount();
    const std::int16_t row = lcd.CursorRow();
    tell ? stepAndTell() : step();
    if (!m_inScreen || m_clock.handlerCount() != handlers || m_clock.fineReads() != fineReads || lcd.WorkCount() != work
        || lcd.CursorRow() != row || !(m_ctl.PassStateNow() == before))
        return false;
    m_readClock = m_clock.clockReads() != reads;
    m_readSecond = m_clock.lastReadSecond();
    return true;
}

bool SteppedUnit::skipIdle(std::int64_t end)
{
    if (!m_quiet)
        return false;
    m_quiet = false;
    // The pass that pumps at p runs what falls due by p, and reads the clock
    // at p + 1.
    const std::int64_t now = nowMs();
    std::int64_t until = std::min(end, m_clock.nextDueMs());
    if (m_readClock) {
        if (m_clock.secondAt(now + 1) != m_readSecond)
            return false;
        until = std::min(until, m_clock.lastMsOfSecond(m_readSecond));
    }
    if (until <= now)
        return false;
    m_clock.sleep(static_cast<int>(std::min<std::int64_t>(until - now, std::numeric_limits<int>::max())));
    return true;
}

void SteppedUnit::run(std::int64_t ms)
{
    const std::int64_t end = nowMs() + ms;
    const bool tell = hasDisplayListeners();
    if (m_skipping) {
        // Whatever the owner did since the last run is seen by a pass first.
        m_quiet = false;
        while (nowMs() < end)
            if (!skipIdle(end))
                m_quiet = watchedStep(tell);
        return;
    }
    // Without listeners a step is the firmware's and nothing else.
    if (tell) {
        while (nowMs() < end)
            stepAndTell();
    } else {
        while (nowMs() < end)
            step();
    }
}

bool SteppedUnit::runUntil(std::int64_t ms, const std::function<bool()>& done)
{
    const std::int64_t end = nowMs() + ms;
    const bool tell = hasDisplayListeners();
    m_quiet = false;
    for (;;) {
        if (done())
            return true;
        // Over skipped passes the state, and so `done`, stays as it was.
        while (m_skipping && skipIdle(end)) {}
        if (nowMs() >= end)
            return false;
        if (m_skipping)
            m_quiet = watchedStep(tell);
        else
            tell ? stepAndTell() : step();
    }
}

void SteppedUnit::dropFiredEvents()
{
    if (!m_inEvent)
        std::erase_if(m_events, [](const Pending& p) { return !p.timer->isEnabled(); });
}

SteppedUnit::Pending& SteppedUnit::add(state::PendingInput::Kind kind, int key, std::int64_t holdMs)
{
    m_events.push_back({kind, key, holdMs, m_clock.createTimer()});
    // The timer's address stays when the list grows; the entry's does not.
    HostTimer* timer = m_events.back().timer.get();
    timer->setHandler([this, timer, kind, key, holdMs] {
        timer->setEnabled(false);
        const QScopedValueRollback<bool> running(m_inEvent, true);
        arrive({kind, key, holdMs, nullptr});
    });
    return m_events.back();
}

void SteppedUnit::arrive(const Pending& input)
{
    using Kind = state::PendingInput::Kind;
    switch (input.kind) {
    case Kind::KeyDown: keyDownNow(input.key); break;
    case Kind::KeyUp: keyUpNow(input.key); break;
    case Kind::Reset: resetNow(); break;
    case Kind::Press:
        keyDownNow(input.key);
        // Armed after the long-press timer, so a release that falls due in
        // the same millisecond comes after it.
        schedule(input.holdMs, Kind::KeyUp, input.key);
        break;
    }
}

void SteppedUnit::schedule(std::int64_t delayMs, state::PendingInput::Kind kind, int key, std::int64_t holdMs)
{
    HostTimer& timer = *add(kind, key, holdMs).timer;
    timer.setInterval(static_cast<int>(std::max<std::int64_t>(1, delayMs)));
    timer.setEnabled(true);
}

void SteppedUnit::keyDown(int k, std::int64_t inMs)
{
    dropFiredEvents();
    schedule(inMs, state::PendingInput::Kind::KeyDown, k);
}

void SteppedUnit::keyUp(int k, std::int64_t inMs)
{
    dropFiredEvents();
    schedule(inMs, state::PendingInput::Kind::KeyUp, k);
}

void SteppedUnit::press(int k, std::int64_t holdMs)
{
    dropFiredEvents();
    schedule(1, state::PendingInput::Kind::Press, k, holdMs);
}

void SteppedUnit::reset(std::int64_t inMs)
{
    dropFiredEvents();
    schedule(inMs, state::PendingInput::Kind::Reset);
}

void SteppedUnit::inputNow(const Input& input, const ProgramMemory* memory)
{
    switch (input.kind) {
    case Input::Kind::KeyDown: keyDownNow(input.key); break;
    case Input::Kind::KeyUp: keyUpNow(input.key); break;
    case Input::Kind::Reset: resetNow(); break;
    case Input::Kind::PowerCut: powerCut(); break;
    case Input::Kind::Memory:
        if (memory)
            setMemory(*memory);
        break;
    }
}

void SteppedUnit::saveClock(state::UnitState& s) const
{
    state::HostState& h = s.host;
    h.clock = state::HostState::Clock::Virtual;
    h.nowMs = m_clock.nowMs();
    h.clockEpochMs = m_clock.clockEpochMs();
    h.timerOrder = m_clock.timerOrder();
    for (const Pending& p : m_events) {
        const HostTimer& t = *p.timer;
        if (t.isEnabled())
            s.keys.pending.push_back(
                {p.kind, static_cast<std::uint8_t>(p.key), p.holdMs, {true, t.interval(), t.dueMs(), t.startOrder()}});
    }
}

void SteppedUnit::restoreClock(const state::UnitState& s)
{
    // The clock reads the local time it read, in any zone.
    std::int64_t epoch = s.host.clockEpochMs;
    if (UtcOffsetAt(epoch) != s.host.utcOffsetSeconds) {
        const QDateTime local =
            QDateTime::fromMSecsSinceEpoch(epoch + std::int64_t{s.host.utcOffsetSeconds} * 1000, Qt::UTC);
        epoch = EpochMsOfLocal(local.date(), local.time());
    }
    m_clock.restoreTime(s.host.nowMs, epoch, s.host.timerOrder);
    m_inScreen = s.controller.inScreen;
    // The next step runs whole: what an idle pass before it proved is the
    // other unit's.
    m_quiet = false;
    // The inputs on their way are the state's: those given here go.
    m_events.clear();
    for (const state::PendingInput& in : s.keys.pending) {
        HostTimer& timer = *add(in.kind, in.key, in.holdMs).timer;
        timer.resume(true, in.timer.intervalMs, in.timer.dueMs, in.timer.order);
    }
}

} // namespace kv5
