#pragma once
// The event host: everything the firmware loop and the controls need from the
// platform's event machinery, behind one small interface. Production backs it
// with Qt (frontend/qt/QtEventHost.h); tests and the headless tool back it with a virtual
// clock (VirtualEventHost), so that whole sessions with long presses and
// timers run in milliseconds. The parts take the host they run on when they
// are constructed.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace kv5 {

class UserClock;

// An interval timer on the window's thread. Enabling it, or setting its
// interval while it is enabled, starts a new interval. A tick of a timer that
// is off is never delivered.
class HostTimer {
public:
    virtual ~HostTimer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    // Where a timer that is on stands, for a saved unit: when it ticks next
    // on the host's monotonicMs() clock, and the order of its start among the
    // host's timers (of two due at once the lower ticks first).
    virtual std::int64_t dueMs() const = 0;
    virtual std::uint64_t startOrder() const { return 0; }
    // Puts the timer where a saved unit had it: off, or on with its next
    // tick at `dueMs` and then one every interval.
    virtual void resume(bool enabled, int intervalMs, std::int64_t dueMs, std::uint64_t order) = 0;

protected:
    void fire()
    {
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
};

enum class MsgButtons { OK, YesNo };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgResult { None = 0, OK = 1, Yes = 6, No = 7 };

class EventHost {
public:
    virtual ~EventHost() = default;

    // Handles every pending event and runs its handlers, then returns.
    virtual void pumpEvents() = 0;
    // Waits without handling events.
    virtual void sleep(int ms) = 0;
    // The local time of day.
    virtual QTime timeOfDay() = 0;
    // The local date and time, to the millisecond (the system's clock unless
    // the host keeps its own).
    virtual QDateTime localDateTime() const;
    // Milliseconds on a clock that only goes forward, from an arbitrary
    // origin (the system's steady clock unless the host keeps its own).
    virtual std::int64_t monotonicMs() const;
    // The clock that timeOfDay and localDateTime read, as its user may set
    // it (host/LocalClock.h); nullptr on a host whose clock is not the user's.
    virtual UserClock* userClock() { return nullptr; }
    virtual std::unique_ptr<HostTimer> createTimer() = 0;
    // A modal message box. An empty caption shows the application's title.
    virtual MsgResult messageBox(const QString& text, MsgButtons buttons, MsgIcon icon,
                                 const QString& caption = {}) = 0;
    // A modal box with one button for each text of `buttons`, in that order.
    // The index of the button chosen; -1 when the box went away unanswered,
    // which is all a host without dialogs ever answers.
    virtual int choiceBox(const QString& text, const QStringList& buttons, MsgIcon icon, const QString& caption = {});
    // A modal dialog that asks for a file to save to, starting at
    // `startPath`, showing the files that `filter` (QFileDialog's form; empty:
    // all) names. The path chosen; empty when cancelled (always, on a host
    // without dialogs).
    virtual QString saveFileDialog(const QString& caption, const QString& startPath, const QString& filter);
    // Ends the program with the exit status. No handler runs after it: in
    // production the process ends here; the virtual host ends the test's loop
    // at its next pump instead.
    virtual void endProgram(int exitCode) = 0;
};

// What a pump raises on a host that hands control back when the program has
// ended (the virtual host): it unwinds the endless firmware loop to the
// loop's owner. Handlers that swallow failures let it pass.
struct ProgramEnded : std::exception {
    int exitCode = 0;
    explicit ProgramEnded(int code) : exitCode(code) {}
    const char* what() const noexcept override { return "program ended"; }
};

// The host of the module routines: FilterPicture pumps events and shows its
// message box as a free function whose signature has no room for a host, so
// it reaches the host through here. Until the program installs one, a bare
// host serves (it pumps Qt's events and answers every box unanswered).
// Everything else takes its host as an argument.
EventHost& RoutineHost();
// Installs a host (not owned); nullptr puts the bare host back.
void SetRoutineHost(EventHost* host);

// Installs the routines' host for the lifetime of the guard.
class ScopedRoutineHost {
public:
    explicit ScopedRoutineHost(EventHost& host) { SetRoutineHost(&host); }
    ~ScopedRoutineHost() { SetRoutineHost(nullptr); }
    ScopedRoutineHost(const ScopedRoutineHost&) = delete;
    ScopedRoutineHost& operator=(const ScopedRoutineHost&) = delete;
};

// The application's title "KV5 Emulátor", the caption of message boxes that
// pass none. It does not depend on the application name.
QString ApplicationTitle();

} // namespace kv5
