#include "frontend/web/WebUnit.h"

#include "firmware/Kv5Unit.h"
#include "host/VirtualHost.h"
#include "lcd/LcdModel.h"
#include "script/KeyLabels.h"
#include "script/ScreenNames.h"

#include <QObject>

#include <algorithm>
#include <utility>

namespace kv5::web {

struct WebUnit::Core {
    Core(const QDateTime& start, const QString& memoryFile)
        : host(start),
          unit(host, memoryFile.isEmpty() ? Kv5Unit::MemorySource{} : Kv5Unit::MemoryFilePath{memoryFile})
    {
        // Nothing but the unit's own events reaches this host.
        host.setProcessQtEvents(false);
        unit.startUp();
        QObject::connect(&unit.lcd(), &LcdModel::DisplayChanged, [this] { changed = true; });
    }

    VirtualEventHost host;
    Kv5Unit unit;
    bool changed = true;
    std::array<bool, 4> down{};
};

WebUnit::WebUnit(const QDateTime& start, const QString& memoryFile)
    : m(std::make_unique<Core>(start, memoryFile))
{
    m->unit.runFor(Kv5Unit::kStartUpMs);
}

WebUnit::~WebUnit() = default;

std::int64_t WebUnit::nowMs() const { return m->host.nowMs(); }

void WebUnit::runUntil(std::int64_t ms)
{
    if (ms > nowMs())
        m->unit.runFor(ms - nowMs());
}

void WebUnit::setClock(const QDateTime& local) { m->host.setLocalDateTime(local); }

void WebUnit::key(int k, bool down)
{
    if (k < 1 || k > 4 || std::exchange(m->down[static_cast<std::size_t>(k - 1)], down) == down)
        return;
    m->host.after(1, [this, k, down] { down ? m->unit.keyDown(k) : m->unit.keyUp(k); });
}

bool WebUnit::anyKeyDown() const { return std::find(m->down.begin(), m->down.end(), true) != m->down.end(); }

void WebUnit::reset()
{
    m->host.after(1, [this] { m->unit.reset(); });
}

bool WebUnit::takeDisplayChanged() { return std::exchange(m->changed, false); }

QImage WebUnit::displayImage() const { return m->unit.lcd().DisplayImage(); }

UnitView WebUnit::view() const
{
    UnitView v;
    const int screen = m->unit.screen();
    v.screen = script::ScreenName(screen);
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

EventHost& WebUnit::host() { return m->host; }

} // namespace kv5::web
