#include "storage/MemorySaver.h"

#include "base/RuntimeError.h"

namespace kv5 {

MemorySaver::MemorySaver(EventHost& host, std::function<void()> save)
    : m_save(std::move(save)), m_timer(host.createTimer())
{
    m_timer->setInterval(kDelayMs);
    m_timer->setEnabled(false);
    m_timer->setHandler([this] { tick(); });
}

MemorySaver::~MemorySaver() = default;

void MemorySaver::memoryChanged()
{
    m_pending = true;
    // A running timer is left alone: restarting it on every change would
    // put off the save for as long as the changes keep coming.
    if (!m_timer->isEnabled())
        m_timer->setEnabled(true);
}

void MemorySaver::tick()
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
    saved();
}

void MemorySaver::saveNow()
{
    m_timer->setEnabled(false);
    m_save();
    saved();
}

void MemorySaver::stop() { m_timer->setEnabled(false); }

void MemorySaver::saved()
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
