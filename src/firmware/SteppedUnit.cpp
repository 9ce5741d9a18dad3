#include "firmware/SteppedUnit.h"

#include "firmware/Kv5Controller.h"

#include <QScopedValueRollback>

#include <algorithm>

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

void SteppedUnit::run(std::int64_t ms)
{
    const std::int64_t end = nowMs() + ms;
    // Without listeners a step is the firmware's and nothing else.
    if (hasDisplayListeners()) {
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
    for (;;) {
        if (done())
            return true;
        if (nowMs() >= end)
            return false;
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
