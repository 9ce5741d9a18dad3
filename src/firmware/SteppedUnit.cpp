#include "firmware/SteppedUnit.h"

#include "firmware/Kv5Controller.h"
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
    return {c.lState, c.lLastKey, IsTrue(c.bLongPress) ? 1 : 0, c.lRoom, c.lDay,
            c.lProgram, c.lSlot, c.lTemperature, c.bytHour, c.bytMinute};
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
    if (!m_inScreen || m_clock.handlerCount() != handlers || m_clock.fineReads() != fineReads
        || lcd.WorkCount() != work || lcd.CursorRow() != row || !(m_ctl.PassStateNow() == before))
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
        while (m_skipping && skipIdle(end)) {
        }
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
        std::erase_if(m_events, [](const auto& t) { return !t->isEnabled(); });
}

void SteppedUnit::schedule(std::int64_t delayMs, std::function<void()> event)
{
    m_events.push_back(m_clock.createTimer());
    HostTimer* timer = m_events.back().get();
    timer->setInterval(static_cast<int>(std::max<std::int64_t>(1, delayMs)));
    timer->setHandler([this, timer, event = std::move(event)] {
        timer->setEnabled(false);
        const QScopedValueRollback<bool> running(m_inEvent, true);
        event();
    });
    timer->setEnabled(true);
}

void SteppedUnit::keyDown(int k, std::int64_t inMs)
{
    dropFiredEvents();
    schedule(inMs, [this, k] { keyDownNow(k); });
}

void SteppedUnit::keyUp(int k, std::int64_t inMs)
{
    dropFiredEvents();
    schedule(inMs, [this, k] { keyUpNow(k); });
}

void SteppedUnit::press(int k, std::int64_t holdMs)
{
    dropFiredEvents();
    schedule(1, [this, k, holdMs] {
        keyDownNow(k);
        // Armed after the long-press timer, so a release that falls due in
        // the same millisecond comes after it.
        schedule(holdMs, [this, k] { keyUpNow(k); });
    });
}

void SteppedUnit::reset(std::int64_t inMs)
{
    dropFiredEvents();
    schedule(inMs, [this] { resetNow(); });
}

} // namespace kv5
