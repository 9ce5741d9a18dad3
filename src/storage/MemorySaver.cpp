#include "storage/MemorySaver.h"

#include "base/RuntimeError.h"

namespace kv5 {

MemorySaver::MemorySaver(EventHost& host, std::function<void()> save)
    : m_save(std::move(save)), m_timer(host.createTimer())
{
    m_timer->setInterval(kDelayMs);
    m_timer->setEnabled(false);
    m_timer->setHandler([this] { Tick(); });
}

MemorySaver::~MemorySaver() = default;

void MemorySaver::MemoryChanged()
{
    m_pending = true;
    // A running timer is left alone: restarting it on every change would
    // put off the save for as long as the changes keep coming.
    if (!m_timer->isEnabled())
        m_timer->setEnabled(true);
}

void MemorySaver::Tick()
{
    try {
        m_save();
    } catch (const RuntimeError& e) {
        // The timer stays on: the next tick tries again.
        const bool first = !m_failing;
        m_failing = true;
        if (first && m_onFailure)
            m_onFailure(e.info().Description);
        return;
    }
    Saved();
}

void MemorySaver::SaveNow()
{
    m_timer->setEnabled(false);
    m_save();
    Saved();
}

void MemorySaver::Stop() { m_timer->setEnabled(false); }

void MemorySaver::Saved()
{
    m_timer->setEnabled(false);
    m_pending = false;
    ++m_saves;
    if (m_failing) {
        m_failing = false;
        if (m_onRecovery)
            m_onRecovery();
    }
}

} // namespace kv5
