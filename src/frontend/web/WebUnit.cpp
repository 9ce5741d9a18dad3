#include "frontend/web/WebUnit.h"

#include "firmware/SteppedUnit.h"
#include "script/KeyLabels.h"
#include "state/StateFile.h"

#include <utility>

namespace kv5::web {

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

WebUnit::WebUnit(const QDateTime& start, const QString& memoryFile)
    : m(std::make_unique<Core>(start, memoryFile))
{
}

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
    state::UnitState loaded;
    if (const auto error = state::decodeState(bytes, name, loaded))
        return error->message();
    if (QString problem = m->unit.loadState(loaded); !problem.isEmpty())
        return QStringLiteral("%1: %2").arg(name, problem);
    for (int k = 1; k <= 4; ++k)
        m->down[static_cast<std::size_t>(k - 1)] = (loaded.keys.held >> (k - 1)) & 1;
    m->changed = true;
    return {};
}

void WebUnit::runUntil(std::int64_t ms)
{
    if (ms > nowMs())
        m->unit.run(ms - nowMs());
}

void WebUnit::setClock(const QDateTime& local) { m->unit.setClock(local); }

void WebUnit::key(int k, bool down)
{
    if (k < 1 || k > 4 || std::exchange(m->down[static_cast<std::size_t>(k - 1)], down) == down)
        return;
    down ? m->unit.keyDown(k) : m->unit.keyUp(k);
}

void WebUnit::cancelKey(int k)
{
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
    for (int k = 1; k <= 4; ++k)
        v.keys << script::KeyName(v.rows, k);
    v.panel = m->unit.panelLines();
    return v;
}

const ProgramMemory& WebUnit::memory() const { return m->unit.memory(); }

void WebUnit::setMemory(const ProgramMemory& memory) { m->unit.setMemory(memory); }

void WebUnit::addMemoryListener(std::function<void()> listener) { m->unit.addMemoryListener(std::move(listener)); }

void WebUnit::saveMemoryFile() { m->unit.saveMemoryFile(); }

EventHost& WebUnit::host() { return m->unit.host(); }

} // namespace kv5::web
