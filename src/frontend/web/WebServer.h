#pragma once
// `kv5 serve`: the page and its WebSocket (WebTransport: Boost.Beast on a
// thread of its own); the sessions and their units run on this thread.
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
// kMinFrameIntervalMs per unit, each the changed rectangle only. A page that
// reads slowly gets no backlog: while its connection has unsent bytes, only
// the newest picture and state wait for it, sent as one change when it has
// read the rest.
//
// Slots. A tab takes a session slot only when it says hello. When every slot
// is taken, a new tab gets the slot of the unit that has been without a tab
// the longest; only units that a tab watches hold theirs.

#include "frontend/web/WebProtocol.h"
#include "frontend/web/WebTransport.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace kv5::web {

inline constexpr std::int64_t kMinFrameIntervalMs = 16;
inline constexpr int kPublicSessionsPerClient = 16;
inline constexpr int kPublicConnectionsPerClient = 32;

struct ServeOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;   // 0: any free port
    QString memoryFile;    // empty: a unit per tab
    QString mqttUrl;       // with memoryFile: the shared unit's rooms to Home Assistant
    int maxSessions = 100; // units (per tab) or tabs (shared unit)
    // Tabs that one client address may have connected at once; 0: the
    // default, no cap of its own on a loopback address (every client there is
    // this machine or a reverse proxy), kPublicSessionsPerClient elsewhere.
    int maxSessionsPerClient = 0;
    std::int64_t idleTimeoutMs = 15 * 60 * 1000;
    QString stateDir; // empty: units are not kept beyond the process
    std::int64_t keepMs = 7LL * 24 * 3600 * 1000;
    QStringList allowedOrigins; // besides the server's own address
    QStringList allowedHosts;   // Host names besides addresses and localhost
    // The limits of the HTTP and WebSocket layer; maxConnectionsPerClient 0:
    // as maxSessionsPerClient, none of its own on a loopback address.
    TransportLimits limits{.maxConnectionsPerClient = 0};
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

    // Units alive, open connections that said hello, and open TCP
    // connections of any kind.
    int sessionCount() const;
    int connectionCount() const;
    int openConnections() const;

private:
    bool startMqtt();

    struct Impl;
    std::unique_ptr<Impl> d;
};

// kv5 serve's arguments (the program name first); returns the exit status.
int ServeCommand(const QStringList& arguments);

} // namespace kv5::web
