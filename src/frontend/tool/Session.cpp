/*
 * Drives one unit on a virtual host clock: inputs become one-shot timers, and time passes only
 * when advance() or advanceUntil() runs the unit. A key or reset call therefore does nothing by
 * itself; it takes effect during the next run, at least 1 ms later. While a recording is on, both
 * run methods also hand the recorder a look at the LCD after every step.
 */
#include "frontend/tool/Session.h"

#include "firmware/Kv5Unit.h"
#include "host/VirtualHost.h"
#include "lcd/LcdRecorder.h"

#include <algorithm>
#include <vector>

namespace kv5::tool {

// Member order matters: the unit is built on the host and the recorder on the unit's LCD, and
// destruction runs in reverse, so timers go before the host that made them.
struct Session::Core {
    Core(const QDateTime& start, const QString& memoryFile)
        : host(start),
          unit(host, memoryFile.isEmpty() ? Kv5Unit::MemorySource{}
                                          : Kv5Unit::MemoryFilePath{memoryFile})
    {
        // Nothing but the session's own events reaches this host.
        host.setProcessQtEvents(false);
        unit.startUp();
    }

    VirtualEventHost host;
    Kv5Unit unit;
    std::vector<std::unique_ptr<HostTimer>> events;
    LcdRecorder recorder{unit.lcd()};
};

Session::Session(const QDateTime& start, const QString& memoryFile)
    : m(std::make_unique<Core>(start, memoryFile))
{
    // The constructor returns with the start-up time already run, so callers meet a started unit.
    advance(Kv5Unit::kStartUpMs);
}

Session::~Session() = default;

std::int64_t Session::nowMs() const { return m->host.nowMs(); }

void Session::setClock(const QDateTime& local) { m->host.setLocalDateTime(local); }

state::UnitState Session::saveState() const { return m->unit.saveState(); }

QString Session::loadState(const state::UnitState& state)
{
    // Inputs still on their way belong to the unit that is replaced.
    for (const auto& event : m->events)
        event->setEnabled(false);
    return m->unit.loadState(state);
}

void Session::dropFiredEvents()
{
    // A disabled timer has fired or was cancelled by loadState(). This must not run inside an
    // event, where it would destroy the timer whose handler is executing; press() therefore calls
    // schedule() for its release, not keyUp().
    std::erase_if(m->events, [](const auto& t) { return !t->isEnabled(); });
}

void Session::schedule(std::int64_t delayMs, std::function<void()> event)
{
    m->events.push_back(m->host.createTimer());
    // The raw pointer stays valid when the vector grows, since only the owning pointers move.
    HostTimer* timer = m->events.back().get();
    timer->setInterval(static_cast<int>(std::max<std::int64_t>(1, delayMs)));
    timer->setHandler([timer, event = std::move(event)] {
        // Disabling first makes the timer fire once and marks it for dropFiredEvents().
        timer->setEnabled(false);
        event();
    });
    timer->setEnabled(true);
}

void Session::keyDown(int k)
{
    dropFiredEvents();
    schedule(1, [this, k] { m->unit.keyDown(k); });
}

void Session::keyUp(int k)
{
    dropFiredEvents();
    schedule(1, [this, k] { m->unit.keyUp(k); });
}

void Session::press(int k, std::int64_t holdMs)
{
    dropFiredEvents();
    schedule(1, [this, k, holdMs] {
        m->unit.keyDown(k);
        // Armed after the long-press timer, so a release that falls due in
        // the same millisecond comes after it.
        schedule(holdMs, [this, k] { m->unit.keyUp(k); });
    });
}

void Session::reset()
{
    dropFiredEvents();
    schedule(1, [this] { m->unit.reset(); });
}

void Session::advance(std::int64_t ms)
{
    if (!m->recorder.isRecording()) {
        m->unit.runFor(ms);
        return;
    }
    // The condition is looked at after every step: there the frames are taken.
    m->unit.runUntil(ms, [this] {
        // Always returning false lets the run last the full `ms`.
        recordStep();
        return false;
    });
}

bool Session::advanceUntil(std::int64_t ms, const std::function<bool()>& done)
{
    if (!m->recorder.isRecording())
        return m->unit.runUntil(ms, done);
    return m->unit.runUntil(ms, [this, &done] {
        // Recorded before done() is asked, so the step that ends the run is in the recording too.
        recordStep();
        return done();
    });
}

void Session::recordStep()
{
    // A write that failed ends the recording; its stop says why.
    m->recorder.afterStep(nowMs());
}

QString Session::startRecording(const QString& path, int scale)
{
    return m->recorder.start(path, scale, nowMs());
}

QString Session::stopRecording() { return m->recorder.stop(nowMs()); }

bool Session::isRecording() const { return m->recorder.isRecording(); }

std::int64_t Session::recordingFailedAtMs() const { return m->recorder.failedAtMs(); }

QStringList Session::rows() const { return m->unit.rows(); }

int Session::screen() const { return m->unit.screen(); }

QStringList Session::panelLines() const { return m->unit.panelLines(); }

QImage Session::image(int scale) const { return m->unit.image(scale); }

void Session::saveMemoryFile() { m->unit.saveMemoryFile(); }

ProgramMemory Session::memory() const { return m->unit.memory(); }

void Session::setMemory(const ProgramMemory& memory) { m->unit.setMemory(memory); }

} // namespace kv5::tool
