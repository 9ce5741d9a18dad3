/*
 * Drives one emulated unit on virtual time that moves only when the owner calls runUntil(). Input
 * and clock changes go straight to the stepped unit or its host's user clock, and their effects
 * show up in later passes. Two pieces of state are kept beside the unit: a flag that the display
 * listener raises and takeDisplayChanged() clears, and the up or down state of each key, which
 * filters repeated halves and is rebuilt when a state is loaded.
 */
#include "frontend/web/WebUnit.h"

#include "document/MemoryDocument.h"
#include "firmware/SteppedUnit.h"
#include "host/LocalClock.h"
#include "script/KeyLabels.h"
#include "state/StateFile.h"

#include <utility>

namespace kv5::web {

// The listener captures this object's address, so it must stay where it was made; the owner holds
// it by pointer. `changed` starts true, so the first take reports a display to draw even if
// nothing has been redrawn since.
struct WebUnit::Core {
    Core(const QDateTime& start, const QString& memoryFile)
        : unit(start, memoryFile.isEmpty() ? Kv5Unit::MemorySource{} : Kv5Unit::MemoryFilePath{memoryFile})
    {
        unit.startUp();
        unit.addDisplayListener([this] { changed = true; });
        unit.run(SteppedUnit::kStartUpMs);
    }

    SteppedUnit unit;
    bool changed = true;
    std::array<bool, 4> down{};
};

WebUnit::WebUnit(const QDateTime& start, const QString& memoryFile) : m(std::make_unique<Core>(start, memoryFile)) {}

WebUnit::~WebUnit() = default;

std::int64_t WebUnit::nowMs() const { return m->unit.nowMs(); }

QByteArray WebUnit::saveState() const
{
    QByteArray bytes;
    (void)state::encodeState(m->unit.saveState(), bytes); // the unit's own state always fits
    return bytes;
}

QString WebUnit::loadState(const QByteArray& bytes, const QString& name)
{
    // Decoding goes into a local, so bytes that fail to decode never reach the running unit. The
    // key flags and `changed` are touched only after the unit has accepted the state.
    state::UnitState loaded;
    if (const auto error = state::decodeState(bytes, name, loaded))
        return error->message();
    if (QString problem = m->unit.loadState(loaded); !problem.isEmpty())
        return QStringLiteral("%1: %2").arg(name, problem);
    // Bit k - 1 of `held` is key k: 5 (binary 101) means keys 1 and 3 are down. Without this copy,
    // key() would drop the release of a key that was held when the state was saved.
    for (int k = 1; k <= 4; ++k)
        m->down[static_cast<std::size_t>(k - 1)] = (loaded.keys.held >> (k - 1)) & 1;
    m->changed = true;
    return {};
}

void WebUnit::runUntil(std::int64_t ms)
{
    // A target at or before the present does nothing; at 500, a target of 750 runs 250 ms.
    if (ms > nowMs())
        m->unit.run(ms - nowMs());
}

void WebUnit::setClock(const QDateTime& local) { m->unit.setClock(local); }

void WebUnit::changeClock(const ClockMessage& change)
{
    UserClock& clock = *m->unit.host().userClock();
    switch (change.action) {
    case ClockAction::Set: clock.setTime(EpochMsOfLocal(change.date, change.time)); break;
    case ClockAction::Rate: clock.setRate(change.rate); break;
    case ClockAction::Pause: clock.setPaused(true); break;
    case ClockAction::Resume: clock.setPaused(false); break;
    case ClockAction::Step: clock.advance(); break;
    case ClockAction::Real: clock.reset(); break;
    }
}

void WebUnit::skipClock(std::int64_t ms)
{
    UserClock& clock = *m->unit.host().userClock();
    if (!clock.isPaused())
        clock.advance(ms * clock.rate());
}

std::int64_t WebUnit::clockMinute() const
{
    const std::int64_t ms = m->unit.host().localDateTime().toMSecsSinceEpoch();
    // Rounds down before the epoch too, where division alone rounds towards zero: -1 ms gives 0 -
    // 1 = -1, and -60000 ms gives -1 - 0 = -1.
    return ms / 60000 - (ms % 60000 < 0);
}

void WebUnit::key(int k, bool down)
{
    // The range test must come first, as it guards the index. The exchange records the new state
    // and returns the old one, so a repeated half ends here.
    if (k < 1 || k > 4 || std::exchange(m->down[static_cast<std::size_t>(k - 1)], down) == down)
        return;
    down ? m->unit.keyDown(k) : m->unit.keyUp(k);
}

void WebUnit::cancelKey(int k)
{
    // Clearing the flag here makes a late key(k, false) a no-op, so the cancelled press cannot
    // still end as a real release.
    if (k < 1 || k > 4 || !std::exchange(m->down[static_cast<std::size_t>(k - 1)], false))
        return;
    // The firmware's release of no key (0): the long-press timer stops and no
    // release is pending, so no screen sees a press of either kind. The long
    // flag stays as the hold left it until the next key goes down.
    m->unit.keyUp(0);
}

void WebUnit::reset() { m->unit.reset(); }

bool WebUnit::takeDisplayChanged() { return std::exchange(m->changed, false); }

QImage WebUnit::displayImage() const { return m->unit.displayImage(); }

UnitView WebUnit::view() const
{
    UnitView v;
    v.screen = m->unit.screenName();
    for (QString row : m->unit.rows()) {
        while (row.endsWith(QLatin1Char(' ')))
            row.chop(1);
        v.rows << row;
    }
    // Key names are derived from the rows, so the rows must be filled in first.
    for (int k = 1; k <= 4; ++k)
        v.keys << script::KeyName(v.rows, k);
    v.panel = m->unit.panelLines();
    // To the minute, as the programs' slots start.
    const QDateTime at = m->unit.host().localDateTime();
    const QDateTime minute(at.date(), QTime(at.time().hour(), at.time().minute()));
    // A line per room, without the heading of the moment (the clock says it).
    v.setpoints = memdoc::NowText(m->unit.memory(), minute).trimmed().split(QLatin1Char('\n')).mid(1);
    v.clock = minute.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const UserClock& clock = *m->unit.host().userClock();
    v.clockRate = clock.rate();
    v.clockPaused = clock.isPaused();
    v.clockState = clock.stateText();
    return v;
}

const ProgramMemory& WebUnit::memory() const { return m->unit.memory(); }

void WebUnit::setMemory(const ProgramMemory& memory) { m->unit.setMemory(memory); }

void WebUnit::addMemoryListener(std::function<void()> listener) { m->unit.addMemoryListener(std::move(listener)); }

void WebUnit::saveMemoryFile() { m->unit.saveMemoryFile(); }

EventHost& WebUnit::host() { return m->unit.host(); }

} // namespace kv5::web
