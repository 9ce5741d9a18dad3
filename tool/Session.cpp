/*
 * Runs the emulator's controller and LCD without a window, on a host with a virtual clock. Key
 * presses and resets are not carried out at once: they are queued as one-shot timers and take
 * effect when advance or advanceUntil next moves the clock. Both do so by repeating step, which
 * starts a screen or runs one of its passes. The state can be read or replaced between such calls.
 */
#include "Session.h"

#include "EventHost.h"
#include "Kv5Controller.h"
#include "LcdSnapshot.h"
#include "Picture.h"
#include "StoredLayout.h"
#include "VirtualHost.h"
#include "kaLCDDisplay.h"

#include <algorithm>
#include <vector>

namespace kv5::tool {

struct Session::Core {
    Core(const QDateTime& start, const QString& memoryFile) : host(start)
    {
        // Nothing but the session's own events reaches this host.
        host.setProcessQtEvents(false);
        // The LCD as the window's stored layout gives it: 50 x 8 cells, no
        // typing, text mode; then character set 101.
        const StoredLayout layout = StoredLayout::Load(QStringLiteral(":/layout/frmKv5.layout"));
        lcd.UserControl_ReadProperties(
            layout.Settings(QStringLiteral("LCD"), QStringLiteral("Kv5_emulator.kaLCDDisplay")));
        if (memoryFile.isEmpty()) {
            // The start-up without a memory file: the memory stays empty.
            ctl.BuildNameLists();
            ctl.ResetEmulator();
        } else {
            ctl.memoryPath = memoryFile;
            ctl.StartUp();
        }
        lcd.setCharset(Picture::FromResource(101));
    }

    // Order matters: the controller refers to the LCD and the host, so both are built before it.
    // Destruction runs backwards, so the pending timers go first and the host that made them last.
    VirtualEventHost host;
    kaLCDDisplay lcd{host};
    Kv5Controller ctl{host, lcd};
    bool inScreen = false; // a screen was started and its passes run
    std::vector<std::unique_ptr<HostTimer>> events;
};

Session::Session(const QDateTime& start, const QString& memoryFile)
    : m(std::make_unique<Core>(start, memoryFile))
{
    advance(kStartUpMs);
}

// Defined here because unique_ptr needs the complete Core to delete it.
Session::~Session() = default;

std::int64_t Session::nowMs() const { return m->host.nowMs(); }

void Session::setClock(const QDateTime& local) { m->host.setLocalDateTime(local); }

// Frees the timers that have fired, which are the disabled ones. Not called from schedule, since
// press calls that from inside a running handler, and this would destroy the very timer being
// handled.
void Session::dropFiredEvents()
{
    std::erase_if(m->events, [](const auto& t) { return !t->isEnabled(); });
}

void Session::schedule(std::int64_t delayMs, std::function<void()> event)
{
    m->events.push_back(m->host.createTimer());
    // The raw pointer stays valid when the vector grows, because only the unique_ptrs move.
    HostTimer* timer = m->events.back().get();
    timer->setInterval(static_cast<int>(std::max<std::int64_t>(1, delayMs)));
    timer->setHandler([timer, event = std::move(event)] {
        // Disabled before the event runs, so it fires once.
        timer->setEnabled(false);
        event();
    });
    timer->setEnabled(true);
}

void Session::keyDown(int k)
{
    dropFiredEvents();
    schedule(1, [this, k] { m->ctl.cmdT_MouseDown(k); });
}

void Session::keyUp(int k)
{
    dropFiredEvents();
    schedule(1, [this, k] { m->ctl.cmdT_MouseUp(k); });
}

// The hold time counts from the moment the key goes down: with holdMs 500 the press falls due
// after 1 ms and the release after 501.
void Session::press(int k, std::int64_t holdMs)
{
    dropFiredEvents();
    schedule(1, [this, k, holdMs] {
        m->ctl.cmdT_MouseDown(k);
        // Armed after the long-press timer, so a release that falls due in
        // the same millisecond comes after it.
        schedule(holdMs, [this, k] { m->ctl.cmdT_MouseUp(k); });
    });
}

void Session::reset()
{
    dropFiredEvents();
    schedule(1, [this] { m->ctl.ResetEmulator(); });
}

void Session::step()
{
    if (!m->inScreen)
        m->inScreen = m->ctl.StartScreen();
    else
        m->inScreen = m->ctl.RunPass();
}

// Steps are not split, so the clock may end past the requested time. Zero or negative `ms` does
// nothing.
void Session::advance(std::int64_t ms)
{
    const std::int64_t end = nowMs() + ms;
    while (nowMs() < end)
        step();
}

bool Session::advanceUntil(std::int64_t ms, const std::function<bool()>& done)
{
    const std::int64_t end = nowMs() + ms;
    for (;;) {
        // Checked before the time limit, so `done` is asked at least once, even with `ms` 0, and
        // once more after the last step.
        if (done())
            return true;
        if (nowMs() >= end)
            return false;
        step();
    }
}

QStringList Session::rows() const
{
    QStringList out;
    // The LCD counts its rows from 1.
    for (int r = 1; r <= 8; ++r)
        out << m->lcd.RowText(r);
    return out;
}

int Session::screen() const { return m->ctl.RunningScreen(); }

QStringList Session::panelLines() const { return m->ctl.VariablesLines(); }

QImage Session::image(int scale) const { return LcdSnapshot(m->lcd, scale); }

void Session::saveMemoryFile() { m->ctl.SaveMemory(); }

ProgramMemory Session::memory() const { return m->ctl.memory; }

void Session::setMemory(const ProgramMemory& memory) { m->ctl.memory = memory; }

} // namespace kv5::tool
