#include "firmware/Kv5Unit.h"

#include "firmware/Kv5Controller.h"
#include "host/EventHost.h"
#include "host/LocalClock.h"
#include "imaging/Picture.h"
#include "lcd/LcdModel.h"
#include "lcd/LcdSnapshot.h"
#include "lcd/StoredLayout.h"

#include <QObject>

namespace kv5 {

Kv5Unit::Kv5Unit(EventHost& host, MemorySource memory)
    : m_host(host), m_source(std::move(memory)), m_lcd(std::make_unique<LcdModel>(host))
{
    // The LCD reads its settings from the window's stored layout, as every
    // creation in the running program does: 50 x 8 cells, no typing, text
    // mode. A layout that is missing or damaged is reported on stderr and
    // leaves the keys it lacks at their defaults (StoredLayout.h).
    const StoredLayout layout = StoredLayout::load(QStringLiteral(":/layout/frmKv5.layout"));
    m_lcd->UserControl_ReadProperties(
        layout.settings(QStringLiteral("LCD"), QStringLiteral("Kv5_emulator.kaLCDDisplay")));
    m_ctl = std::make_unique<Kv5Controller>(host, *m_lcd);
    m_ctl->setMemoryChangedHandler([this] { notify(m_memoryListeners); });
}

Kv5Unit::~Kv5Unit()
{
    QObject::disconnect(m_displayConnection);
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

const Kv5Controller& Kv5Unit::controller() const { return *m_ctl; }

Kv5Controller& Kv5Unit::controller() { return *m_ctl; }

void Kv5Unit::keyDownNow(int k)
{
    if (k >= 1 && k <= 4)
        m_heldKeys |= 1 << (k - 1);
    m_lastDownMs = m_host.monotonicMs();
    m_ctl->cmdT_MouseDown(k);
    notifyInput({Input::Kind::KeyDown, k});
}

void Kv5Unit::keyUpNow(int k)
{
    if (k >= 1 && k <= 4)
        m_heldKeys &= ~(1 << (k - 1));
    m_ctl->cmdT_MouseUp(k);
    notifyInput({Input::Kind::KeyUp, k});
}

void Kv5Unit::resetNow()
{
    m_ctl->ResetEmulator();
    notifyInput({Input::Kind::Reset});
}

void Kv5Unit::powerCut()
{
    m_ctl->PowerCut();
    notifyInput({Input::Kind::PowerCut});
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
    if (m_inputListeners.empty())
        return;
    const auto listeners = m_inputListeners;
    for (const auto& [id, listener] : listeners)
        if (m_inputListeners.count(id))
            listener(input);
}

state::UnitState Kv5Unit::saveState() const
{
    state::UnitState s;
    s.memory = Encode(m_ctl->memory);
    m_ctl->CaptureState(s.controller, standsInPasses());
    s.keys.held = static_cast<std::uint8_t>(m_heldKeys);
    s.keys.lastDownMs = m_lastDownMs;
    m_lcd->CaptureState(s.lcd);
    saveClock(s);
    s.host.utcOffsetSeconds = UtcOffsetAt(s.host.clockEpochMs);
    return s;
}

QString Kv5Unit::loadState(const state::UnitState& saved)
{
    state::UnitState s = saved;
    // Timers are due on the saved host's clock.
    const std::int64_t shift = timerShift(s);
    for (state::TimerState* t : {&s.controller.longPressTimer, &s.lcd.writeTimer, &s.lcd.commandTimer})
        t->dueMs += shift;
    for (state::PendingInput& in : s.keys.pending)
        in.timer.dueMs += shift;
    // The LCD goes first: it refuses another grid before anything changed.
    if (!m_lcd->RestoreState(s.lcd))
        return QStringLiteral("its LCD has %1 x %2 cells, which is not this unit's grid")
            .arg(s.lcd.totalCols)
            .arg(s.lcd.totalRows);
    restoreClock(s);
    m_ctl->RestoreState(s.controller);
    m_heldKeys = s.keys.held;
    m_lastDownMs = s.keys.lastDownMs < 0 ? -1 : s.keys.lastDownMs + shift;
    // A change that every memory listener hears of (a saver writes the
    // memory file), but no input: the unit is the state's.
    const ProgramMemory memory = Decode(s.memory);
    m_ctl->ChangeMemory([&memory](ProgramMemory& m) { m = memory; });
    return {};
}

int Kv5Unit::screen() const { return m_ctl->RunningScreen(); }

QString Kv5Unit::screenName() const { return m_ctl->sStateNames.value(m_ctl->RunningScreen() - 1); }

QStringList Kv5Unit::dayNames() const { return m_ctl->sDayNames; }

bool Kv5Unit::hasNames() const { return !m_ctl->sStateNames.isEmpty(); }

bool Kv5Unit::isLongPress() const { return m_ctl->IsLongPress(); }

QStringList Kv5Unit::rows() const
{
    QStringList out;
    for (int r = 1; r <= 8; ++r)
        out << m_lcd->RowText(r);
    return out;
}

QImage Kv5Unit::image(int scale) const { return LcdSnapshot(*m_lcd, scale); }

QImage Kv5Unit::displayImage() const { return m_lcd->DisplayImage(); }

QDateTime Kv5Unit::clock() const { return m_ctl->LocalDateTime(); }

QStringList Kv5Unit::panelLines() const { return m_ctl->VariablesLines(); }

QString Kv5Unit::panelText() const { return m_ctl->VariablesText(); }

int Kv5Unit::add(Listeners& listeners, int& next, std::function<void()> listener)
{
    const int id = next++;
    listeners.emplace(id, std::move(listener));
    return id;
}

void Kv5Unit::notify(const Listeners& listeners)
{
    // A listener may remove itself or others while it runs.
    const Listeners copy = listeners;
    for (const auto& [id, listener] : copy)
        if (listeners.count(id))
            listener();
}

int Kv5Unit::addDisplayListener(std::function<void()> listener)
{
    // The LCD's signal is taken only once somebody listens: a unit nobody
    // watches pays nothing for its redraws.
    if (!m_displayConnection)
        m_displayConnection = QObject::connect(m_lcd.get(), &LcdModel::DisplayChanged, [this] { notifyDisplay(); });
    return add(m_displayListeners, m_nextListener, std::move(listener));
}

void Kv5Unit::removeDisplayListener(int id) { m_displayListeners.erase(id); }

void Kv5Unit::notifyDisplay() { notify(m_displayListeners); }

const ProgramMemory& Kv5Unit::memory() const { return m_ctl->memory; }

void Kv5Unit::changeMemory(const std::function<void(ProgramMemory&)>& edit)
{
    const ProgramMemory before = m_ctl->memory;
    m_ctl->ChangeMemory(edit);
    if (!m_inputListeners.empty() && m_ctl->memory != before)
        notifyInput({Input::Kind::Memory});
}

void Kv5Unit::setMemory(const ProgramMemory& memory)
{
    changeMemory([&memory](ProgramMemory& m) { m = memory; });
}

int Kv5Unit::addMemoryListener(std::function<void()> listener)
{
    return add(m_memoryListeners, m_nextListener, std::move(listener));
}

void Kv5Unit::removeMemoryListener(int id) { m_memoryListeners.erase(id); }

QString Kv5Unit::memoryFilePath() const
{
    const auto* file = std::get_if<MemoryFilePath>(&m_source);
    return file ? file->path : QString();
}

void Kv5Unit::saveMemoryFile() { m_ctl->SaveMemory(); }

} // namespace kv5
