#include "firmware/Kv5Unit.h"

#include "host/LocalClock.h"
#include "host/VirtualHost.h"
#include "lcd/LcdSnapshot.h"
#include "lcd/StoredLayout.h"
#include "imaging/Picture.h"
#include "lcd/LcdModel.h"

#include <cassert>

namespace kv5 {

Kv5Unit::Kv5Unit(EventHost& host, MemorySource memory)
    : m_host(host), m_virtualHost(dynamic_cast<VirtualEventHost*>(&host)),
      m_source(std::move(memory)), m_lcd(std::make_unique<LcdModel>(host))
{
    // The LCD reads its settings from the window's stored layout, as every
    // creation in the running program does: 50 x 8 cells, no typing, text
    // mode. A layout that is missing or damaged is reported on stderr and
    // leaves the keys it lacks at their defaults (StoredLayout.h).
    const StoredLayout layout = StoredLayout::load(QStringLiteral(":/layout/frmKv5.layout"));
    m_lcd->UserControl_ReadProperties(
        layout.settings(QStringLiteral("LCD"), QStringLiteral("Kv5_emulator.kaLCDDisplay")));
    m_ctl = std::make_unique<Kv5Controller>(host, *m_lcd);
    m_ctl->setMemoryChangedHandler([this] {
        // A listener may remove itself or others while it runs.
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners)
            if (m_listeners.count(id))
                listener();
    });
}

Kv5Unit::~Kv5Unit()
{
    // The controller writes to the LCD: it goes first.
    m_ctl.reset();
}

void Kv5Unit::startUp()
{
    if (const auto* file = std::get_if<MemoryFilePath>(&m_source)) {
        m_ctl->memoryPath = file->path;
        m_ctl->StartUp();
    } else {
        // The start-up without a memory file: the memory stays empty, or
        // becomes the value given, which is no change to report.
        m_ctl->BuildNameLists();
        m_ctl->ResetEmulator();
        if (const auto* value = std::get_if<ProgramMemory>(&m_source))
            m_ctl->memory = *value;
    }
    m_lcd->setCharset(Picture::fromResource(101));
}

void Kv5Unit::runMainLoop() { m_ctl->RunMainLoop(); }

void Kv5Unit::step()
{
    if (!m_inScreen)
        m_inScreen = m_ctl->StartScreen();
    else
        m_inScreen = m_ctl->RunPass();
}

void Kv5Unit::runFor(std::int64_t ms)
{
    assert(m_virtualHost != nullptr);
    const std::int64_t end = m_virtualHost->nowMs() + ms;
    while (m_virtualHost->nowMs() < end)
        step();
}

bool Kv5Unit::runUntil(std::int64_t ms, const std::function<bool()>& done)
{
    assert(m_virtualHost != nullptr);
    const std::int64_t end = m_virtualHost->nowMs() + ms;
    for (;;) {
        if (done())
            return true;
        if (m_virtualHost->nowMs() >= end)
            return false;
        step();
    }
}

void Kv5Unit::keyDown(int k)
{
    if (k >= 1 && k <= 4)
        m_heldKeys |= 1 << (k - 1);
    m_lastDownMs = m_host.monotonicMs();
    m_ctl->cmdT_MouseDown(k);
    notifyInput({Input::Kind::KeyDown, k});
}

void Kv5Unit::keyUp(int k)
{
    if (k >= 1 && k <= 4)
        m_heldKeys &= ~(1 << (k - 1));
    m_ctl->cmdT_MouseUp(k);
    notifyInput({Input::Kind::KeyUp, k});
}

int Kv5Unit::addInputListener(std::function<void(const Input&)> listener)
{
    const int id = m_nextListener++;
    m_inputListeners.emplace(id, std::move(listener));
    return id;
}

void Kv5Unit::removeInputListener(int id) { m_inputListeners.erase(id); }

void Kv5Unit::notifyInput(const Input& input)
{
    const auto listeners = m_inputListeners;
    for (const auto& [id, listener] : listeners)
        if (m_inputListeners.count(id))
            listener(input);
}

state::UnitState Kv5Unit::saveState() const
{
    state::UnitState s;
    s.memory = Encode(m_ctl->memory);
    // A stepped unit stands between two steps; the window's loop at the
    // start of the step whose pump runs.
    m_ctl->CaptureState(s.controller, m_ctl->InMainLoop() ? m_ctl->InPasses() : m_inScreen);
    s.keys.held = static_cast<std::uint8_t>(m_heldKeys);
    s.keys.lastDownMs = m_lastDownMs;
    m_lcd->CaptureState(s.lcd);
    state::HostState& h = s.host;
    h.nowMs = m_host.monotonicMs();
    if (m_virtualHost) {
        h.clock = state::HostState::Clock::Virtual;
        h.clockEpochMs = m_virtualHost->clockEpochMs();
        h.timerOrder = m_virtualHost->timerOrder();
    } else {
        h.clock = state::HostState::Clock::Live;
        h.clockEpochMs = m_host.localDateTime().toMSecsSinceEpoch();
        h.timerOrder = 0;
    }
    h.utcOffsetSeconds = UtcOffsetAt(h.clockEpochMs);
    return s;
}

QString Kv5Unit::loadState(const state::UnitState& saved)
{
    state::UnitState s = saved;
    // Timers are due on the saved host's clock: a host that keeps its own
    // takes the saved time, the window's goes on from its own.
    // A unit stepped by its owner takes the saved time on its own clock; the
    // window's loop goes on in its host's time, and the timers with it.
    const bool ownsTime = m_virtualHost && !m_ctl->InMainLoop();
    const std::int64_t shift = ownsTime ? 0 : m_host.monotonicMs() - s.host.nowMs;
    for (state::TimerState* t : {&s.controller.longPressTimer, &s.lcd.writeTimer, &s.lcd.commandTimer})
        t->dueMs += shift;
    // The LCD goes first: it refuses another grid before anything changed.
    if (!m_lcd->RestoreState(s.lcd))
        return QStringLiteral("its LCD has %1 x %2 cells, which is not this unit's grid")
            .arg(s.lcd.totalCols)
            .arg(s.lcd.totalRows);
    if (ownsTime) {
        // The clock reads the local time it read, in any zone.
        std::int64_t epoch = s.host.clockEpochMs;
        if (UtcOffsetAt(epoch) != s.host.utcOffsetSeconds) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(
                epoch + std::int64_t{s.host.utcOffsetSeconds} * 1000, Qt::UTC);
            epoch = EpochMsOfLocal(local.date(), local.time());
        }
        m_virtualHost->restoreTime(s.host.nowMs, epoch, s.host.timerOrder);
    }
    m_inScreen = m_ctl->RestoreState(s.controller);
    m_heldKeys = s.keys.held;
    m_lastDownMs = s.keys.lastDownMs < 0 ? -1 : s.keys.lastDownMs + shift;
    // A change that every memory listener hears of (the saver writes
    // memory.bin), but no input: the unit is the state's.
    const ProgramMemory memory = Decode(s.memory);
    m_ctl->ChangeMemory([&memory](ProgramMemory& m) { m = memory; });
    return {};
}

void Kv5Unit::reset()
{
    m_ctl->ResetEmulator();
    notifyInput({Input::Kind::Reset});
}

void Kv5Unit::powerCut()
{
    m_ctl->PowerCut();
    notifyInput({Input::Kind::PowerCut});
}

int Kv5Unit::screen() const { return m_ctl->RunningScreen(); }

QStringList Kv5Unit::rows() const
{
    QStringList out;
    for (int r = 1; r <= 8; ++r)
        out << m_lcd->RowText(r);
    return out;
}

QImage Kv5Unit::image(int scale) const { return LcdSnapshot(*m_lcd, scale); }

QStringList Kv5Unit::panelLines() const { return m_ctl->VariablesLines(); }

QString Kv5Unit::panelText() const { return m_ctl->VariablesText(); }

const ProgramMemory& Kv5Unit::memory() const { return m_ctl->memory; }

void Kv5Unit::changeMemory(const std::function<void(ProgramMemory&)>& edit)
{
    const ProgramMemory before = m_ctl->memory;
    m_ctl->ChangeMemory(edit);
    if (m_ctl->memory != before)
        notifyInput({Input::Kind::Memory});
}

void Kv5Unit::setMemory(const ProgramMemory& memory)
{
    changeMemory([&memory](ProgramMemory& m) { m = memory; });
}

int Kv5Unit::addMemoryListener(std::function<void()> listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Kv5Unit::removeMemoryListener(int id) { m_listeners.erase(id); }

QString Kv5Unit::memoryFilePath() const
{
    const auto* file = std::get_if<MemoryFilePath>(&m_source);
    return file ? file->path : QString();
}

void Kv5Unit::saveMemoryFile() { m_ctl->SaveMemory(); }

} // namespace kv5
