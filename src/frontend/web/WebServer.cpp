#include "frontend/web/WebServer.h"

#include "base/ErrorLine.h"
#include "base/RuntimeError.h"
#include "document/MemoryDocument.h"
#include "frontend/web/WebUnit.h"
#include "host/LocalClock.h"
#include "memory/MemoryFile.h"
#include "mqtt/HomeAssistant.h"
#include "mqtt/MqttBridge.h"
#include "os/FileSystem.h"
#include "state/StateFile.h"
#include "storage/MemoryLock.h"
#include "storage/MemoryRescue.h"
#include "storage/MemorySaver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace kv5::web {

namespace {

// The unit gets a key event 1 ms after it arrives and 3 ms more to answer
// it, so the frame that goes out at once already shows the answer.
constexpr std::int64_t kAnswerMs = 4;
// Catching up runs at most this much unit time; beyond it the unit's clock
// is set instead (a shared unit that nobody watched for hours).
constexpr std::int64_t kMaxCatchUpMs = 30 * 60 * 1000;
constexpr std::int64_t kSweepMs = 250;
// WebSocket close codes.
constexpr int kCloseProtocolError = 1002;
constexpr int kClosePolicy = 1008;
constexpr int kCloseTooBig = 1009;
constexpr int kCloseBadOperation = 1011;
// While a page has this much unsent, its pictures and states wait (only the
// newest of each) and so do its downloads.
constexpr std::int64_t kBacklogBytes = 64 * 1024;
// The unit clocks' seconds are spread over this much of each wall-clock
// second, so that the redraws of many units do not come in one tick.
constexpr std::int64_t kClockSpreadMs = 500;
// Distinct pictures kept encoded.
constexpr std::size_t kEncodedPictures = 64;

const QByteArray kCsp = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

bool IsLoopback(const QHostAddress& a) { return a.isLoopback(); }

// The descriptors' soft limit up to the hard one; what it allows keeps
// --max-connections below it, with room for the program's own files.
int RaiseDescriptorLimit()
{
    constexpr int kOwnDescriptors = 64;
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 1024 - kOwnDescriptors;
    if (r.rlim_cur < r.rlim_max) {
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            r = raised;
    }
    const rlim_t limit = r.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : r.rlim_cur;
    return int(std::min<rlim_t>(limit, rlim_t(1) << 20)) - kOwnDescriptors;
}

// A resource that cannot be opened gives an empty body, not an error.
QByteArray Resource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Written as plain bytes rather than through a format string, so a percent sign in a message stays
// as it is.
void Print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

} // namespace

struct Connection;

struct Session {
    Session(QString t, std::int64_t wall, std::int64_t phaseMs, const QString& memoryFile = {})
        : token(std::move(t)), unit(QDateTime::currentDateTime().addMSecs(-phaseMs), memoryFile),
          originWallMs(wall - unit.nowMs()), phaseMs(phaseMs)
    {}
    QString token;
    WebUnit unit;
    // The wall clock when the unit's time was 0.
    std::int64_t originWallMs;
    // How far the unit's clock is behind the wall clock (see kClockSpreadMs).
    std::int64_t phaseMs;
    std::set<Connection*> viewers;
    std::int64_t lastSeenWallMs = 0;
    std::int64_t lastFrameWallMs = -kMinFrameIntervalMs;
    bool frameDue = false;
    bool viewDue = true;
    std::int64_t viewMinute = 0; // the unit clock's minute when the view was last looked at
    QString failure;             // the firmware's run-time error that ended the unit
    QDateTime restored;          // when the state it was restored from was saved
    // The picture and state last sent to the viewers that keep up.
    QImage shown;
    UnitView shownView;
};

struct Connection {
    std::shared_ptr<Link> link;
    Session* session = nullptr;
    bool closing = false;
    std::int64_t openedAtMs = 0;
    std::array<bool, 4> down{};
    double tokens = 0;
    std::int64_t tokensAtMs = 0;
    qint64 uploadSize = -1; // an upload in progress: its size
    QString uploadName;
    QByteArray upload;
    // What this page has: pictures and states are sent as changes from it.
    QImage shown;
    UnitView shownView;
    bool behind = false; // something waits for its unsent bytes to go
    std::optional<DownloadFormat> pendingDownload;
};

bool SameView(const UnitView& a, const UnitView& b) { return a == b; }

// The PNG frames of the pictures seen lately, by content: many units on A1
// show the same clock, and it is encoded once.
class FrameCache {
public:
    QByteArray frame(const QImage& image, const QRect& rect)
    {
        const QImage part = image.copy(rect);
        const std::size_t key =
            qHashBits(part.constBits(), std::size_t(part.sizeInBytes()), qHash(rect.x()) ^ qHash(rect.y() << 16));
        if (const auto it = m_index.find(key); it != m_index.end()) {
            if (it->second->part == part && it->second->rect == rect) {
                m_entries.splice(m_entries.begin(), m_entries, it->second);
                return it->second->bytes;
            }
        }
        QByteArray bytes = EncodeFrame(image, rect);
        if (m_index.count(key) == 0) {
            m_entries.push_front(Entry{key, part, rect, bytes});
            m_index[key] = m_entries.begin();
            if (m_entries.size() > kEncodedPictures) {
                m_index.erase(m_entries.back().key);
                m_entries.pop_back();
            }
        }
        return bytes;
    }

private:
    struct Entry {
        std::size_t key;
        QImage part;
        QRect rect;
        QByteArray bytes;
    };
    std::list<Entry> m_entries;
    std::unordered_map<std::size_t, std::list<Entry>::iterator> m_index;
};

struct WebServer::Impl {
    WebServer* q;
    ServeOptions options;
    std::unique_ptr<WebTransport> transport;
    QElapsedTimer clock;
    QTimer timer;
    QString error;
    std::map<QString, std::unique_ptr<Session>> sessions;
    std::map<Link*, std::unique_ptr<Connection>> connections;
    std::int64_t lastSweepMs = 0;
    unsigned sessionsMade = 0;
    FrameCache frames;
    // The pages, read once; and whether a new tab would find no slot, for
    // the transport's thread.
    QByteArray indexPage, fullPage, appJs, styleCss;
    std::atomic<bool> fullForNewTab{false};
    // The shared unit's file.
    MemoryLock lock;
    std::unique_ptr<MemorySaver> saver;
    std::unique_ptr<mqtt::MqttBridge> mqtt; // --mqtt, on the shared unit
    // Points into sessions and is null without a memory file. The sweep in tick() leaves this
    // entry alone, which keeps the pointer valid.
    Session* shared = nullptr;

    std::int64_t now() const { return options.wallClockMs ? options.wallClockMs() : clock.elapsed(); }
    int sessionsPerClient() const
    {
        return options.maxSessionsPerClient > 0 ? options.maxSessionsPerClient
               : IsLoopback(options.address)    ? options.maxSessions
                                                : kPublicSessionsPerClient;
    }
    int connectedTabs() const
    {
        return int(std::count_if(connections.begin(), connections.end(),
                                 [](const auto& e) { return e.second->session != nullptr; }));
    }
    int connectedFrom(const QString& client) const
    {
        return int(std::count_if(connections.begin(), connections.end(), [&client](const auto& e) {
            return e.second->session != nullptr && e.second->link->client() == client;
        }));
    }
    // The unit without a tab for the longest time, which a new tab may take.
    Session* oldestUnwatched() const
    {
        Session* oldest = nullptr;
        for (const auto& [token, s] : sessions)
            if (s.get() != shared && s->viewers.empty() && (!oldest || s->lastSeenWallMs < oldest->lastSeenWallMs))
                oldest = s.get();
        return oldest;
    }
    bool slotFree() const
    {
        return shared ? connectedTabs() < options.maxSessions
                      : int(sessions.size()) < options.maxSessions || oldestUnwatched() != nullptr;
    }
    void updateFull() { fullForNewTab = !slotFree(); }

    PageAnswer page(const QByteArray& path) const;
    void opened(std::shared_ptr<Link> link);
    void message(Link& link, const QByteArray& bytes, bool binary);
    void onText(Connection& c, const QByteArray& text);
    void onBinary(Connection& c, const QByteArray& data);
    void hello(Connection& c, const HelloMessage& m);
    void key(Connection& c, const KeyMessage& m);
    // A change of the session's clock; with --memory, of the shared unit's.
    void changeClock(Connection& c, const ClockMessage& m);
    // The press budget: false when it is spent.
    bool takeToken(Connection& c, std::int64_t wall);
    void download(Connection& c, DownloadFormat format);
    void finishUpload(Connection& c);
    void close(Connection& c, int code, const QString& reason);
    void dropped(Link& link);
    void drained(Link& link);
    void sendText(Connection& c, const QByteArray& text) { c.link->send(text, false); }

    // Runs the session's unit up to the wall clock (catching up as needed),
    // `ahead` ms beyond it; a run-time error of its firmware ends the session.
    void run(Session& s, std::int64_t wall, std::int64_t ahead = 0);
    void advance(Session& s, std::int64_t wall, std::int64_t ahead);
    // Sends what changed to the session's viewers; `force` ignores the frame rate.
    void flush(Session& s, std::int64_t wall, bool force = false);
    // Brings one page up to the unit's picture and state, from what it has.
    void catchUp(Connection& c);
    void welcome(Connection& c);
    void sweep(std::int64_t wall);
    // The state directory: a session's file, keeping a unit there, getting
    // one back (null when there is none, it is too old or it cannot be
    // read), and removing the states older than the keep time.
    QString statePath(const QString& token) const;
    void keepState(Session& s);
    std::unique_ptr<Session> restoreState(const QString& token);
    void expireStates();
};

WebServer::WebServer(ServeOptions options, QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->options = std::move(options);
    d->clock.start();
    d->indexPage = Resource(QStringLiteral(":/web/index.html"));
    d->fullPage = Resource(QStringLiteral(":/web/full.html")).replace("@MESSAGE@", FullMessage().toUtf8());
    d->appJs = Resource(QStringLiteral(":/web/app.js"));
    d->styleCss = Resource(QStringLiteral(":/web/style.css"));
    connect(&d->timer, &QTimer::timeout, this, &WebServer::tick);
    d->timer.setTimerType(Qt::PreciseTimer);
}

WebServer::~WebServer()
{
    if (d->transport)
        d->transport->stop();
}

QString WebServer::errorText() const { return d->error; }
quint16 WebServer::port() const { return d->transport ? d->transport->port() : 0; }

QString WebServer::url() const
{
    QString host = d->options.address.toString();
    if (d->options.address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/").arg(host).arg(port());
}

int WebServer::sessionCount() const { return int(d->sessions.size()); }
int WebServer::connectionCount() const { return d->connectedTabs(); }
int WebServer::openConnections() const { return d->transport ? d->transport->openConnections() : 0; }

bool WebServer::start()
{
    if (!d->options.memoryFile.isEmpty()) {
        // The memory file as the emulator keeps memory.bin: one program at a
        // time holds it, leftovers of killed saves go, the saver writes every
        // change within a second, and a failure at the end leaves a rescue file.
        const QString path = d->options.memoryFile;
        std::unique_ptr<Session> s;
        try {
            d->lock = MemoryLock::acquire(path);
            if (!d->lock.held())
                WriteErrorLine(QStringLiteral("%1; another program may write the memory file too")
                                   .arg(ErrorText(d->lock.problem())));
            RemoveLeftoverTempFiles(path);
            s = std::make_unique<Session>(NewSessionToken(), d->now(), 0, path);
        } catch (const RuntimeError& e) {
            d->error = e.info().Description;
            return false;
        }
        d->shared = s.get();
        d->saver = std::make_unique<MemorySaver>(s->unit.host(), [this] { d->shared->unit.saveMemoryFile(); });
        d->saver->setFailureHandler([](const QString& message) {
            Print(QStringLiteral("kv5 serve: %1; trying again every second\n").arg(message));
        });
        d->saver->setRecoveryHandler(
            [path] { Print(QStringLiteral("kv5 serve: %1 saved again\n").arg(MemoryPathText(path))); });
        s->unit.addMemoryListener([this] { d->saver->memoryChanged(); });
        d->sessions.emplace(s->token, std::move(s));
        if (!d->options.mqttUrl.isEmpty() && !startMqtt())
            return false;
    }

    d->expireStates();
    const int descriptors = RaiseDescriptorLimit();
    if (d->options.limits.maxConnections > descriptors) {
        Print(
            QStringLiteral("kv5 serve: at most %1 connections, as the limit of open files allows\n").arg(descriptors));
        d->options.limits.maxConnections = std::max(1, descriptors);
    }
    TransportOptions t;
    t.address = d->options.address;
    t.port = d->options.port;
    t.allowedHosts = d->options.allowedHosts;
    t.allowedOrigins = d->options.allowedOrigins;
    t.limits = d->options.limits;
    if (t.limits.maxConnectionsPerClient <= 0)
        t.limits.maxConnectionsPerClient =
            IsLoopback(d->options.address) ? t.limits.maxConnections : kPublicConnectionsPerClient;
    t.headers = {{"Content-Security-Policy", kCsp},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Referrer-Policy", "no-referrer"},
                 {"Cache-Control", "no-store"}};
    TransportEvents events;
    events.opened = [this](std::shared_ptr<Link> link) { d->opened(std::move(link)); };
    events.message = [this](Link& link, const QByteArray& bytes, bool binary) { d->message(link, bytes, binary); };
    events.drained = [this](Link& link) { d->drained(link); };
    events.closed = [this](Link& link) { d->dropped(link); };
    events.page = [this](const QByteArray& path) { return d->page(path); };
    events.post = [this](std::function<void()> f) {
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    };
    d->transport = std::make_unique<WebTransport>(std::move(t), std::move(events));
    d->updateFull();
    if (!d->transport->start()) {
        d->error = d->transport->errorText();
        return false;
    }
    if (d->options.tickIntervalMs > 0)
        d->timer.start(d->options.tickIntervalMs);
    return true;
}

bool WebServer::startMqtt()
{
    // The shared unit's clock and memory; an import goes into the unit, and
    // so into its file as every change does.
    const std::optional<mqtt::BrokerAddress> broker = mqtt::ParseBrokerUrl(d->options.mqttUrl, d->error);
    if (!broker)
        return false;
    WebUnit& unit = d->shared->unit;
    d->mqtt = std::make_unique<mqtt::MqttBridge>(
        *broker, mqtt::DefaultDeviceId(d->options.memoryFile), QCoreApplication::applicationVersion(),
        [&unit] { return unit.host().localDateTime(); },
        [&unit](const QByteArray& document) {
            QStringList errors;
            if (const std::optional<ProgramMemory> read = mqtt::ReadCommandDocument(document, errors))
                unit.setMemory(*read);
            return errors;
        });
    if (!d->mqtt->start(
            unit.memory(), [](const QString& line) { Print(QStringLiteral("kv5 serve: MQTT: %1\n").arg(line)); },
            d->error))
        return false;
    unit.addMemoryListener([this] { d->mqtt->setMemory(d->shared->unit.memory()); });
    return true;
}

bool WebServer::finish()
{
    d->timer.stop();
    for (auto& [token, s] : d->sessions)
        if (s.get() != d->shared)
            d->keepState(*s);
    if (d->mqtt)
        d->mqtt->stop();
    if (!d->saver)
        return true;
    try {
        d->saver->saveNow();
        return true;
    } catch (const RuntimeError& e) {
        Print(QStringLiteral("kv5 serve: %1\n").arg(e.info().Description));
        RescueToStderr(d->options.memoryFile, d->shared->unit.memory());
        return false;
    }
}

PageAnswer WebServer::Impl::page(const QByteArray& path) const
{
    const QByteArray html = "text/html; charset=utf-8";
    if (path == "/")
        return fullForNewTab ? PageAnswer{503, html, fullPage} : PageAnswer{200, html, indexPage};
    if (path == "/app.js")
        return {200, "text/javascript; charset=utf-8", appJs};
    if (path == "/style.css")
        return {200, "text/css; charset=utf-8", styleCss};
    if (path == "/favicon.ico")
        return {204, {}, {}};
    return {};
}

void WebServer::tick()
{
    const std::int64_t wall = d->now();
    for (auto& [token, s] : d->sessions) {
        if (s->viewers.empty() && s.get() != d->shared)
            continue;
        d->run(*s, wall);
        d->flush(*s, wall);
    }
    if (wall - d->lastSweepMs >= kSweepMs) {
        d->lastSweepMs = wall;
        d->sweep(wall);
    }
}

void WebServer::Impl::sweep(std::int64_t wall)
{
    const std::size_t before = sessions.size();
    std::erase_if(sessions, [this, wall](const auto& entry) {
        Session& s = *entry.second;
        const bool drop = &s != shared && s.viewers.empty()
                          && (!s.failure.isEmpty() || wall - s.lastSeenWallMs > options.idleTimeoutMs);
        if (drop)
            keepState(s);
        return drop;
    });
    expireStates();
    // A connection holds no slot before its hello, and waits for it only so long.
    for (auto& [link, c] : connections)
        if (!c->session && !c->closing && wall - c->openedAtMs > options.limits.helloTimeoutMs)
            close(*c, kClosePolicy, QStringLiteral("no hello within %1 s").arg(options.limits.helloTimeoutMs / 1000));
    if (sessions.size() < before)
        malloc_trim(0); // what the dropped units held goes back to the system
    updateFull();
}

void WebServer::Impl::run(Session& s, std::int64_t wall, std::int64_t ahead)
{
    if (!s.failure.isEmpty())
        return;
    try {
        advance(s, wall, ahead);
    } catch (const RuntimeError& e) {
        // The firmware's error ends this unit, as it ends the emulator: its
        // pages are told why, and no page gets it again.
        s.failure =
            QStringLiteral("the unit raised run-time error %1: %2").arg(e.info().Number).arg(e.info().Description);
        Print(QStringLiteral("kv5 serve: %1\n").arg(s.failure));
        const std::set<Connection*> viewers = s.viewers;
        for (Connection* c : viewers)
            close(*c, kCloseBadOperation, s.failure);
    }
}

void WebServer::Impl::advance(Session& s, std::int64_t wall, std::int64_t ahead)
{
    std::int64_t target = wall - s.originWallMs;
    if (target - s.unit.nowMs() > kMaxCatchUpMs) {
        // Too far behind to run it all: the unit skips the rest, and its
        // clock is set to the wall clock's (or, set by its user, moved on).
        const std::int64_t skipped = target - s.unit.nowMs() - kMaxCatchUpMs;
        s.originWallMs += skipped;
        target = wall - s.originWallMs;
        s.unit.runUntil(target);
        // A clock the user set, paused or sped up moves on as it would have.
        if (s.unit.host().userClock()->isBase())
            s.unit.setClock(QDateTime::currentDateTime().addMSecs(-s.phaseMs));
        else
            s.unit.skipClock(skipped);
    }
    s.unit.runUntil(std::max(target + ahead, s.unit.nowMs()));
    if (s.unit.takeDisplayChanged())
        s.frameDue = true;
    // What the rooms get and the clock's minute change with the minute, also
    // on a screen that does not redraw.
    if (const std::int64_t minute = s.unit.clockMinute(); minute != s.viewMinute) {
        s.viewMinute = minute;
        s.viewDue = true;
    }
}

void WebServer::Impl::flush(Session& s, std::int64_t wall, bool force)
{
    if (!force && wall - s.lastFrameWallMs < kMinFrameIntervalMs)
        return;
    // The unit tells of every change of its picture, rows and panel, so the
    // view needs a look only after one (or when a page asks for it).
    const bool lookAtView = s.frameDue || s.viewDue;
    if (s.frameDue) {
        s.frameDue = false;
        const QImage image = s.unit.displayImage();
        const QRect rect = ChangedRect(s.shown, image);
        if (!rect.isEmpty()) {
            const QByteArray bytes = frames.frame(image, rect);
            for (Connection* c : s.viewers) {
                if (c->closing || c->behind)
                    continue;
                if (c->link->unsent() > kBacklogBytes) {
                    c->behind = true;
                    c->link->askDrained();
                } else if (c->shown.cacheKey() == s.shown.cacheKey()) {
                    c->link->send(bytes, true);
                    c->shown = image;
                } else if (const QRect own = ChangedRect(c->shown, image); !own.isEmpty()) {
                    c->link->send(frames.frame(image, own), true);
                    c->shown = image;
                }
            }
            s.lastFrameWallMs = wall;
            s.shown = image;
        }
    }
    if (lookAtView) {
        s.viewDue = false;
        UnitView view = s.unit.view();
        const QByteArray state = EncodeState(view, &s.shownView);
        if (!state.isEmpty()) {
            for (Connection* c : s.viewers) {
                if (c->closing || c->behind)
                    continue;
                if (c->link->unsent() > kBacklogBytes) {
                    c->behind = true;
                    c->link->askDrained();
                    continue;
                }
                const QByteArray own = SameView(c->shownView, s.shownView) ? state : EncodeState(view, &c->shownView);
                if (!own.isEmpty())
                    sendText(*c, own);
                c->shownView = view;
            }
            s.shownView = std::move(view);
        }
    }
}

void WebServer::Impl::catchUp(Connection& c)
{
    Session& s = *c.session;
    const QImage image = s.unit.displayImage();
    if (const QRect rect = ChangedRect(c.shown, image); !rect.isEmpty()) {
        c.link->send(frames.frame(image, rect), true);
        c.shown = image;
    }
    UnitView view = s.unit.view();
    if (const QByteArray state = EncodeState(view, &c.shownView); !state.isEmpty())
        sendText(c, state);
    c.shownView = std::move(view);
}

void WebServer::Impl::drained(Link& link)
{
    const auto it = connections.find(&link);
    if (it == connections.end() || it->second->closing || !it->second->session)
        return;
    Connection& c = *it->second;
    if (c.behind) {
        c.behind = false;
        catchUp(c);
    }
    if (const auto format = std::exchange(c.pendingDownload, std::nullopt))
        download(c, *format);
}

void WebServer::Impl::opened(std::shared_ptr<Link> link)
{
    auto c = std::make_unique<Connection>();
    c->link = std::move(link);
    c->tokens = options.pressBurst;
    c->tokensAtMs = c->openedAtMs = now();
    Link* key = c->link.get();
    connections.emplace(key, std::move(c));
}

void WebServer::Impl::close(Connection& c, int code, const QString& reason)
{
    if (c.closing)
        return;
    c.closing = true;
    // A close reason holds at most 123 bytes.
    QString text = reason;
    while (text.toUtf8().size() > 123)
        text.chop(1);
    c.link->close(code, text);
}

void WebServer::Impl::dropped(Link& link)
{
    const auto it = connections.find(&link);
    if (it == connections.end())
        return;
    Connection* c = it->second.get();
    if (Session* s = c->session) {
        // A page that went away holds no key down: a press in progress is
        // cancelled, as the user never let the key go.
        run(*s, now());
        for (int k = 1; k <= 4; ++k)
            if (c->down[static_cast<std::size_t>(k - 1)])
                s->unit.cancelKey(k);
        s->viewers.erase(c);
        s->lastSeenWallMs = now();
    }
    connections.erase(it);
    updateFull();
}

void WebServer::Impl::message(Link& link, const QByteArray& bytes, bool binary)
{
    const auto it = connections.find(&link);
    if (it != connections.end()) {
        Connection& c = *it->second;
        if (!c.closing)
            binary ? onBinary(c, bytes) : onText(c, bytes);
    }
    link.handled(bytes.size());
}

void WebServer::Impl::onText(Connection& c, const QByteArray& text)
{
    const ParseResult r = ParseClientMessage(text);
    if (!r.message) {
        close(c, text.size() > kMaxMessageBytes ? kCloseTooBig : kCloseProtocolError, r.error);
        return;
    }
    if (const auto* h = std::get_if<HelloMessage>(&*r.message)) {
        if (c.session)
            return close(c, kCloseProtocolError, QStringLiteral("hello sent twice"));
        return hello(c, *h);
    }
    if (!c.session)
        return close(c, kCloseProtocolError, QStringLiteral("hello expected first"));
    if (c.uploadSize >= 0)
        return close(c, kCloseProtocolError, QStringLiteral("upload parts expected"));
    Session& s = *c.session;
    const std::int64_t wall = now();
    if (const auto* k = std::get_if<KeyMessage>(&*r.message)) {
        key(c, *k);
    } else if (std::holds_alternative<ResetMessage>(*r.message)) {
        run(s, wall);
        s.unit.reset();
        run(s, wall, kAnswerMs);
        s.viewDue = true;
        flush(s, wall, true);
    } else if (const auto* u = std::get_if<UploadMessage>(&*r.message)) {
        if (u->size > kMaxUploadBytes) {
            sendText(c, EncodeUploadResult(
                            false, {QStringLiteral("%1: soubor je větší než 1 MB; paměť se nezměnila").arg(u->name)}));
            return;
        }
        c.uploadSize = u->size;
        c.uploadName = u->name;
        c.upload.clear();
        if (u->size == 0)
            finishUpload(c);
    } else if (const auto* dl = std::get_if<DownloadMessage>(&*r.message)) {
        download(c, dl->format);
    } else if (const auto* cm = std::get_if<ClockMessage>(&*r.message)) {
        changeClock(c, *cm);
    }
}

void WebServer::Impl::download(Connection& c, DownloadFormat format)
{
    // A page that reads nothing gets no pile of downloads: the newest one
    // waits until the rest has gone.
    if (c.link->unsent() > kBacklogBytes) {
        c.pendingDownload = format;
        c.link->askDrained();
        return;
    }
    const ProgramMemory& memory = c.session->unit.memory();
    QByteArray data;
    if (format == DownloadFormat::State) {
        run(*c.session, now());
        data = c.session->unit.saveState();
    } else if (format == DownloadFormat::Json) {
        data = memdoc::ToJson(memory);
    } else if (format == DownloadFormat::Csv) {
        data = memdoc::ToCsv(memory);
    } else {
        const MemoryImage image = Encode(memory);
        data = QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
    }
    sendText(c, EncodeDownload(format, data));
}

void WebServer::Impl::key(Connection& c, const KeyMessage& m)
{
    Session& s = *c.session;
    const std::int64_t wall = now();
    if (m.down && !takeToken(c, wall))
        return close(c, kClosePolicy, QStringLiteral("too many presses"));
    c.down[static_cast<std::size_t>(m.key - 1)] = m.down;
    run(s, wall);
    if (m.cancel)
        s.unit.cancelKey(m.key);
    else
        s.unit.key(m.key, m.down);
    run(s, wall, kAnswerMs);
    s.viewDue = true;
    flush(s, wall, true);
}

bool WebServer::Impl::takeToken(Connection& c, std::int64_t wall)
{
    c.tokens = std::min<double>(options.pressBurst,
                                c.tokens + double(wall - c.tokensAtMs) * options.pressesPerSecond / 1000.0);
    c.tokensAtMs = wall;
    if (c.tokens < 1)
        return false;
    c.tokens -= 1;
    return true;
}

void WebServer::Impl::changeClock(Connection& c, const ClockMessage& m)
{
    // A change of the clock costs what a press costs.
    Session& s = *c.session;
    const std::int64_t wall = now();
    if (!takeToken(c, wall))
        return close(c, kClosePolicy, QStringLiteral("too many clock changes"));
    run(s, wall);
    s.unit.changeClock(m);
    run(s, wall, kAnswerMs);
    s.viewDue = true;
    flush(s, wall, true);
}

void WebServer::Impl::hello(Connection& c, const HelloMessage& m)
{
    const QString client = c.link->client();
    Session* s = shared;
    const bool clientFull = connectedFrom(client) >= sessionsPerClient();
    if (clientFull) {
        s = nullptr;
    } else if (!s) {
        const auto it = sessions.find(m.session);
        const bool known = it != sessions.end();
        if (known && it->second->failure.isEmpty()) {
            s = it->second.get();
        } else if (slotFree()) {
            if (int(sessions.size()) >= options.maxSessions) {
                // The unit without a tab for the longest time makes room; a
                // state directory keeps it.
                Session* oldest = oldestUnwatched();
                keepState(*oldest);
                sessions.erase(QString(oldest->token));
            }
            // A tab that comes back after its unit was dropped (or the
            // server restarted) gets the unit kept for it.
            if (!known) {
                if (auto kept = restoreState(m.session)) {
                    s = kept.get();
                    sessions.emplace(s->token, std::move(kept));
                }
            }
        }
        if (!s && slotFree()) {
            // Each new unit's clock is set a little behind the last one's (the
            // golden ratio's steps over kClockSpreadMs), so that their seconds
            // turn at different moments.
            const std::int64_t phase =
                std::int64_t(double(sessionsMade++) * 0.6180339887 * 1000) % 1000 * kClockSpreadMs / 1000;
            auto fresh = std::make_unique<Session>(NewSessionToken(), now(), phase);
            s = fresh.get();
            sessions.emplace(s->token, std::move(fresh));
        }
    } else if (!slotFree()) {
        s = nullptr;
    }
    if (s && !s->failure.isEmpty())
        return close(c, kCloseBadOperation, s->failure);
    if (!s) {
        sendText(c, EncodeFull());
        return close(c, kCloseFull, FullMessage());
    }
    const std::int64_t wall = now();
    // A unit that nobody watched catches up first, so its clock is right at
    // once; one that others watch sends them what is pending, so that all
    // its pages go on from the same picture.
    run(*s, wall);
    if (!s->viewers.empty()) {
        s->viewDue = true;
        flush(*s, wall, true);
    }
    c.session = s;
    s->viewers.insert(&c);
    welcome(c);
    updateFull();
}

void WebServer::Impl::welcome(Connection& c)
{
    Session& s = *c.session;
    const QImage image = s.unit.displayImage();
    UnitView view = s.unit.view();
    sendText(c, EncodeWelcome(s.token, shared != nullptr, image.size(), s.restored));
    s.restored = {}; // said once
    c.link->send(EncodeFrame(image, image.rect()), true);
    sendText(c, EncodeState(view, nullptr));
    if (s.viewers.size() == 1) {
        s.shown = image;
        s.shownView = view;
        s.frameDue = false;
    }
    c.shown = image;
    c.shownView = std::move(view);
}

QString WebServer::Impl::statePath(const QString& token) const
{
    return QDir(options.stateDir).filePath(token + state::kFileSuffix);
}

void WebServer::Impl::keepState(Session& s)
{
    if (options.stateDir.isEmpty() || !s.failure.isEmpty())
        return;
    if (const auto failure = MakePrivateDirectory(QFile::encodeName(options.stateDir).toStdString())) {
        Print(QStringLiteral("kv5 serve: %1: %2\n")
                  .arg(options.stateDir, QString::fromLocal8Bit(FailureReason(*failure))));
        return;
    }
    run(s, now());
    if (const auto error = WriteOutputFile(statePath(s.token), s.unit.saveState()))
        Print(QStringLiteral("kv5 serve: %1\n").arg(error->text()));
}

std::unique_ptr<Session> WebServer::Impl::restoreState(const QString& token)
{
    // The token is the page's: only one of the server's own form names a file.
    if (options.stateDir.isEmpty() || !IsSessionToken(token))
        return nullptr;
    const QString path = statePath(token);
    const QFileInfo file(path);
    if (!file.isFile() || file.lastModified().msecsTo(QDateTime::currentDateTime()) > options.keepMs)
        return nullptr;
    FileError readError;
    const std::optional<QByteArray> bytes = ReadInputFile(path, state::kMaxFileSize, readError);
    auto s = std::make_unique<Session>(token, now(), 0);
    const QString error = bytes ? s->unit.loadState(*bytes, path) : readError.text();
    if (!error.isEmpty()) {
        Print(QStringLiteral("kv5 serve: %1; the tab gets a new unit\n").arg(error));
        return nullptr;
    }
    s->originWallMs = now() - s->unit.nowMs();
    s->restored = file.lastModified();
    return s;
}

void WebServer::Impl::expireStates()
{
    if (options.stateDir.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QFileInfoList files =
        QDir(options.stateDir).entryInfoList({QStringLiteral("*") + state::kFileSuffix}, QDir::Files);
    for (const QFileInfo& f : files)
        if (IsSessionToken(f.completeBaseName()) && f.lastModified().msecsTo(now) > options.keepMs
            && sessions.find(f.completeBaseName()) == sessions.end())
            QFile::remove(f.filePath());
}

void WebServer::Impl::onBinary(Connection& c, const QByteArray& data)
{
    if (c.uploadSize < 0 || c.upload.size() + data.size() > c.uploadSize)
        return close(c, kCloseProtocolError, QStringLiteral("unexpected binary message"));
    c.upload += data;
    if (c.upload.size() == c.uploadSize)
        finishUpload(c);
}

void WebServer::Impl::finishUpload(Connection& c)
{
    const QString name = c.uploadName;
    const QByteArray bytes = std::exchange(c.upload, {});
    c.uploadSize = -1;
    QStringList errors;
    std::optional<ProgramMemory> memory;
    const QString lower = name.toLower();
    if (lower.endsWith(state::kFileSuffix)) {
        // A state replaces the whole unit, its time included.
        Session& s = *c.session;
        run(s, now());
        if (const QString problem = s.unit.loadState(bytes, name); !problem.isEmpty()) {
            sendText(c, EncodeUploadResult(false, {problem}));
            return;
        }
        const std::int64_t wall = now();
        s.originWallMs = wall - s.unit.nowMs();
        s.viewDue = true;
        sendText(c, EncodeUploadResult(true, {}));
        flush(s, wall, true);
        return;
    }
    if (lower.endsWith(QLatin1String(".bin"))) {
        if (bytes.size() > qsizetype(kMemoryFileSize))
            errors << QStringLiteral("%1: není paměť jednotky (memory.bin má %2 bajtů, soubor %3)")
                          .arg(name)
                          .arg(kMemoryFileSize)
                          .arg(bytes.size());
        else
            memory =
                Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    } else if (lower.endsWith(QLatin1String(".json")) || lower.endsWith(QLatin1String(".csv"))) {
        const memdoc::ReadResult r =
            lower.endsWith(QLatin1String(".json")) ? memdoc::ReadJson(bytes) : memdoc::ReadCsv(bytes);
        memory = r.memory;
        for (const memdoc::DocumentError& e : r.errors)
            errors << name + QLatin1Char(':') + e.text();
    } else {
        errors << QStringLiteral("%1: neznámý druh souboru (memory.bin, dokument .json nebo .csv)").arg(name);
    }
    if (!errors.isEmpty()) {
        sendText(c, EncodeUploadResult(false, errors));
        return;
    }
    Session& s = *c.session;
    const std::int64_t wall = now();
    run(s, wall);
    s.unit.setMemory(*memory);
    s.viewDue = true;
    sendText(c, EncodeUploadResult(true, {}));
    flush(s, wall, true);
}

} // namespace kv5::web
