#pragma once
// `kv5 serve`: the page and its WebSocket on Qt HttpServer and Qt WebSockets.
//
// Sessions. Without a memory file, every tab has a unit of its own, found
// again by its session token when the tab reconnects, and dropped once
// nobody has watched it for the idle timeout. With a state directory, a unit
// that is dropped (and every unit when the server ends) is kept there as
// <session>.kv5state, and a tab that comes back with its token later, after
// a restart too, gets it back; states older than the keep time go. With a memory file, one shared
// unit holds that file's memory, saved as the emulator saves memory.bin, and
// every tab shows and drives it.
//
// Time. Every unit runs on its own virtual host. A unit that somebody watches
// (and the shared one always) runs up to the wall clock at every tick; one
// that nobody watches does not run at all and catches up when it is watched
// again. Frames go out only when the display was drawn anew, at most one per
// kMinFrameIntervalMs per unit, each the changed rectangle only.

#include "frontend/web/WebProtocol.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace kv5::web {

inline constexpr std::int64_t kMinFrameIntervalMs = 16;

struct ServeOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;          // 0: any free port
    QString memoryFile;           // empty: a unit per tab
    int maxSessions = 100;        // units (per tab) or tabs (shared unit)
    std::int64_t idleTimeoutMs = 15 * 60 * 1000;
    QString stateDir;             // empty: units are not kept beyond the process
    std::int64_t keepMs = 7LL * 24 * 3600 * 1000;
    QStringList allowedOrigins;   // besides the server's own address
    // Key presses a connection may make: a burst, and the steady rate.
    int pressBurst = 30;
    int pressesPerSecond = 15;
    // The pacing timer's interval; 0: no timer, the owner calls tick().
    int tickIntervalMs = 8;
    // The wall clock in milliseconds (steady); by default a QElapsedTimer.
    std::function<std::int64_t()> wallClockMs;
};

class WebServer : public QObject {
    Q_OBJECT
public:
    explicit WebServer(ServeOptions options, QObject* parent = nullptr);
    ~WebServer() override;

    // Loads the memory file (holding its lock) and listens. False with
    // errorText() when the file is held, unreadable, or the port taken.
    bool start();
    QString errorText() const;
    quint16 port() const;
    // "http://127.0.0.1:8080/".
    QString url() const;

    // Runs every unit that is watched up to the wall clock and sends what
    // changed; the pacing timer calls it.
    void tick();
    // Saves the shared unit's memory at the end (a rescue file when that
    // fails). True when nothing was lost.
    bool finish();

    // Units alive, and open connections that said hello.
    int sessionCount() const;
    int connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// kv5 serve's arguments (the program name first); returns the exit status.
int ServeCommand(const QStringList& arguments);

} // namespace kv5::web
