#include "host/VirtualHost.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <algorithm>
#include <limits>

// Time passes only in sleep(). pumpEvents() delivers, in order of their due
// time, every scripted action and every timer tick that is due by now, then
// lets Qt handle its pending events. An action and a tick due at the same
// moment run action first: a key released at exactly the moment the
// long-press interval ends is released before the timer sees it, so tests
// that want a long press hold the key 1001 ms or more. A timer that has missed several
// intervals ticks once per pump, as a coalesced platform timer does.
// Message boxes are recorded and answered from a script. endProgram() marks
// the program as ended; the next pump (or the one in progress) then throws
// ProgramEnded, which unwinds the endless firmware loop back to its owner.
// The clock starts at the local date and time that the owner sets and
// advances with virtual time as the process's time zone (TZ) runs: across a
// daylight-saving change its local time jumps as a real clock's does (TZ=UTC
// for a clock without changes). Reading the time of day costs no system call
// (LocalClock.h), so the firmware loop may read it on every pass.

namespace kv5 {

class VirtualEventHost::Timer final : public HostTimer {
public:
    explicit Timer(VirtualEventHost& host) : m_host(&host) { host.m_timers.push_back(this); }
    ~Timer() override
    {
        if (m_host) {
            auto& list = m_host->m_timers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
    }
    void setInterval(int ms) override
    {
        m_interval = ms;
        if (m_enabled)
            restart();
    }
    int interval() const override { return m_interval; }
    void setEnabled(bool on) override
    {
        m_enabled = on;
        if (on)
            restart();
    }
    bool isEnabled() const override { return m_enabled; }

    std::int64_t due() const { return m_due; }
    std::uint64_t seq() const { return m_seq; }
    std::int64_t dueMs() const override { return m_due; }
    std::uint64_t startOrder() const override { return m_seq; }
    void resume(bool enabled, int intervalMs, std::int64_t dueMs, std::uint64_t order) override
    {
        m_interval = intervalMs;
        m_enabled = enabled;
        m_due = dueMs;
        m_seq = order;
    }
    void tick()
    {
        // The next interval starts from now, as with a coalesced timer.
        m_due = m_host->m_now + std::max(1, m_interval);
        fire();
    }
    void detach() { m_host = nullptr; }

private:
    void restart()
    {
        m_due = m_host->m_now + std::max(1, m_interval);
        m_seq = ++m_host->m_seq;
    }

    VirtualEventHost* m_host;
    int m_interval = 0;
    bool m_enabled = false;
    std::int64_t m_due = 0;
    std::uint64_t m_seq = 0;
};

VirtualEventHost::VirtualEventHost(const QDateTime& start) { setLocalDateTime(start); }

VirtualEventHost::VirtualEventHost(QTime start) : VirtualEventHost(QDateTime(defaultDate(), start)) {}

VirtualEventHost::~VirtualEventHost()
{
    for (Timer* t : m_timers)
        t->detach();
}

void VirtualEventHost::throwIfEnded() const
{
    if (m_ended)
        throw ProgramEnded(m_exitCode);
}

void VirtualEventHost::pumpEvents()
{
    throwIfEnded();
    ++m_pumps;
    if (m_inPump) {
        // A pump from inside a handler (a nested loop) handles Qt's events
        // only; timers and actions wait for the outer pump to finish theirs.
        if (m_processQt && QCoreApplication::instance())
            QCoreApplication::processEvents();
        throwIfEnded();
        return;
    }
    const QScopedValueRollback<bool> inPump(m_inPump, true);
    // Each timer ticks at most once per pump.
    std::vector<Timer*> ticked;
    for (;;) {
        throwIfEnded();
        Timer* next = nullptr;
        for (Timer* t : m_timers)
            if (t->isEnabled() && t->due() <= m_now && std::find(ticked.begin(), ticked.end(), t) == ticked.end()
                && (!next || t->due() < next->due() || (t->due() == next->due() && t->seq() < next->seq())))
                next = t;
        auto action = m_actions.end();
        for (auto it = m_actions.begin(); it != m_actions.end(); ++it)
            if (it->due <= m_now
                && (action == m_actions.end() || it->due < action->due
                    || (it->due == action->due && it->seq < action->seq)))
                action = it;
        if (action != m_actions.end() && (!next || action->due <= next->due())) {
            auto run = std::move(action->run);
            m_actions.erase(action);
            ++m_handlers;
            run();
        } else if (next) {
            ticked.push_back(next);
            ++m_handlers;
            next->tick();
        } else {
            break;
        }
    }
    if (m_processQt && QCoreApplication::instance())
        QCoreApplication::processEvents();
    throwIfEnded();
}

void VirtualEventHost::sleep(int ms)
{
    if (ms > 0)
        m_now += ms;
}

QDateTime VirtualEventHost::localDateTime() const
{
    ++m_clockReads;
    m_lastReadSecond = secondAt(m_now);
    return QDateTime::fromMSecsSinceEpoch(epochMs(), Qt::LocalTime);
}

namespace {
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
} // namespace

std::int64_t VirtualEventHost::secondAt(std::int64_t ms) const
{
    return FloorDiv(m_userClock.at(hostEpochMs(ms)), 1000);
}

std::int64_t VirtualEventHost::lastMsOfSecond(std::int64_t epochSecond) const
{
    const std::int64_t base = m_userClock.lastBaseBefore((epochSecond + 1) * 1000);
    if (base == std::numeric_limits<std::int64_t>::max())
        return base;
    return base - m_clockBaseEpochMs + m_clockBaseMs;
}

std::int64_t VirtualEventHost::nextDueMs() const
{
    std::int64_t due = std::numeric_limits<std::int64_t>::max();
    for (const Timer* t : m_timers)
        if (t->isEnabled())
            due = std::min(due, t->due());
    for (const Action& a : m_actions)
        due = std::min(due, a.due);
    return due;
}

void VirtualEventHost::setLocalDateTime(const QDateTime& now)
{
    m_clockBaseEpochMs = EpochMsOfLocal(now.date(), now.time());
    m_clockBaseMs = m_now;
    // The unit reads it from now on, at the rate the user chose.
    m_userClock.setTime(m_clockBaseEpochMs);
}

void VirtualEventHost::restoreTime(std::int64_t nowMs, std::int64_t epochMs, std::uint64_t order)
{
    m_now = nowMs;
    m_clockBaseMs = nowMs;
    m_clockBaseEpochMs = epochMs;
    // The unit reads the saved instant, at the rate the user chose here.
    m_userClock.setTime(epochMs);
    // Timers started from here on come after the saved ones, in the order
    // they would have come on the saved host.
    m_seq = order;
}

QTime VirtualEventHost::timeOfDay()
{
    ++m_clockReads;
    m_lastReadSecond = secondAt(m_now);
    return m_timeOfDay.at(epochMs());
}

std::unique_ptr<HostTimer> VirtualEventHost::createTimer() { return std::make_unique<Timer>(*this); }

MsgResult VirtualEventHost::messageBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& caption)
{
    m_boxes.push_back({text, buttons, icon, caption.isEmpty() ? ApplicationTitle() : caption, m_now});
    MsgResult answer = MsgResult::None;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else if (m_answerer) {
        answer = m_answerer(m_boxes.back());
    }
    return m_ended ? MsgResult::None : answer;
}

int VirtualEventHost::choiceBox(const QString& text, const QStringList& buttons, MsgIcon icon, const QString& caption)
{
    m_boxes.push_back({text, MsgButtons::OK, icon, caption.isEmpty() ? ApplicationTitle() : caption, m_now, buttons});
    int answer = -1;
    if (!m_choices.empty()) {
        const std::function<int()> choose = std::move(m_choices.front());
        m_choices.pop_front();
        answer = choose();
    }
    return m_ended ? -1 : answer;
}

QString VirtualEventHost::saveFileDialog(const QString&, const QString& startPath, const QString& filter)
{
    ++m_fileDialogs;
    m_fileDialogStart = startPath;
    m_fileDialogFilter = filter;
    if (m_saveFiles.empty())
        return {};
    const QString path = m_saveFiles.front();
    m_saveFiles.pop_front();
    return path;
}

void VirtualEventHost::endProgram(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = exitCode;
}

void VirtualEventHost::at(std::int64_t ms, std::function<void()> action)
{
    m_actions.push_back({ms, ++m_actionSeq, std::move(action)});
}

void VirtualEventHost::endAt(std::int64_t ms, int exitCode)
{
    at(ms, [this, exitCode] { endProgram(exitCode); });
}

void VirtualEventHost::runFor(std::int64_t ms)
{
    const std::int64_t end = m_now + ms;
    while (m_now < end) {
        sleep(1);
        pumpEvents();
    }
}

int VirtualEventHost::runUntilEnded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const ProgramEnded& e) {
        return e.exitCode;
    }
    return m_exitCode;
}

} // namespace kv5
