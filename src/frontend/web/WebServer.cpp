#include "frontend/web/WebServer.h"

#include "base/ErrorLine.h"
#include "base/RuntimeError.h"
#include "document/MemoryDocument.h"
#include "frontend/web/WebUnit.h"
#include "memory/MemoryFile.h"
#include "storage/MemoryLock.h"
#include "storage/MemoryRescue.h"
#include "storage/MemorySaver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace kv5::web {

namespace {

// The unit gets a key event 1 ms after it arrives and 3 ms more to answer
// it, so the frame that goes out at once already shows the answer.
constexpr std::int64_t kAnswerMs = 4;
// Catching up runs at most this much unit time; beyond it the unit's clock
// is set instead (a shared unit that nobody watched for hours).
constexpr std::int64_t kMaxCatchUpMs = 30 * 60 * 1000;
constexpr std::int64_t kSweepMs = 1000;
constexpr auto kCloseTryAgainLater = static_cast<QWebSocketProtocol::CloseCode>(kCloseFull);

const QByteArray kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

QByteArray Resource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

} // namespace

struct Session {
    Session(QString t, std::int64_t wall, const QString& memoryFile = {})
        : token(std::move(t)), unit(QDateTime::currentDateTime(), memoryFile), originWallMs(wall - unit.nowMs())
    {
    }
    QString token;
    WebUnit unit;
    // The wall clock when the unit's time was 0.
    std::int64_t originWallMs;
    std::set<struct Connection*> viewers;
    std::int64_t lastSeenWallMs = 0;
    std::int64_t lastFrameWallMs = -kMinFrameIntervalMs;
    bool frameDue = false;
    bool viewDue = true;
    QString failure; // the firmware's run-time error that ended the unit
    QImage shown;
    UnitView shownView;
};

struct Connection {
    std::unique_ptr<QWebSocket> socket;
    Session* session = nullptr;
    bool closing = false;
    std::array<bool, 4> down{};
    double tokens = 0;
    std::int64_t tokensAtMs = 0;
    qint64 uploadSize = -1; // an upload in progress: its size
    QString uploadName;
    QByteArray upload;
};

struct WebServer::Impl {
    WebServer* q;
    ServeOptions options;
    QHttpServer http;
    QElapsedTimer clock;
    QTimer timer;
    QString error;
    quint16 port = 0;
    std::map<QString, std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<Connection>> connections;
    std::int64_t lastSweepMs = 0;
    // The shared unit's file.
    MemoryLock lock;
    std::unique_ptr<MemorySaver> saver;
    Session* shared = nullptr;

    std::int64_t now() const { return options.wallClockMs ? options.wallClockMs() : clock.elapsed(); }
    bool full(bool newSession) const
    {
        return shared ? int(connections.size()) > options.maxSessions
                      : newSession && int(sessions.size()) >= options.maxSessions;
    }

    void routes();
    void accept();
    void onText(Connection& c, const QString& text);
    void onBinary(Connection& c, const QByteArray& data);
    void hello(Connection& c, const HelloMessage& m);
    void key(Connection& c, const KeyMessage& m);
    void finishUpload(Connection& c);
    void close(Connection& c, QWebSocketProtocol::CloseCode code, const QString& reason);
    void dropped(Connection* c);
    bool originAllowed(const QWebSocket& s) const;

    // Runs the session's unit up to the wall clock (catching up as needed),
    // `ahead` ms beyond it; a run-time error of its firmware ends the session.
    void run(Session& s, std::int64_t wall, std::int64_t ahead = 0);
    void advance(Session& s, std::int64_t wall, std::int64_t ahead);
    // Sends what changed to the session's viewers; `force` ignores the frame rate.
    void flush(Session& s, std::int64_t wall, bool force = false);
    void welcome(Connection& c);
    void send(Session& s, const QByteArray& text, bool binary);
};

WebServer::WebServer(ServeOptions options, QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->options = std::move(options);
    d->clock.start();
    d->routes();
    connect(&d->http, &QAbstractHttpServer::newWebSocketConnection, this, [this] { d->accept(); });
    connect(&d->timer, &QTimer::timeout, this, &WebServer::tick);
    d->timer.setTimerType(Qt::PreciseTimer);
}

WebServer::~WebServer()
{
    for (auto& c : d->connections)
        c->socket->disconnect();
}

QString WebServer::errorText() const { return d->error; }
quint16 WebServer::port() const { return d->port; }

QString WebServer::url() const
{
    QString host = d->options.address.toString();
    if (d->options.address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/").arg(host).arg(d->port);
}

int WebServer::sessionCount() const { return int(d->sessions.size()); }

int WebServer::connectionCount() const
{
    return int(std::count_if(d->connections.begin(), d->connections.end(),
                             [](const auto& c) { return c->session != nullptr; }));
}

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
                WriteErrorLine(QStringLiteral("%1; another program may write the memory file too").arg(d->lock.problem()));
            RemoveLeftoverTempFiles(path);
            s = std::make_unique<Session>(NewSessionToken(), d->now(), path);
        } catch (const RuntimeError& e) {
            d->error = e.info().Description;
            return false;
        }
        d->shared = s.get();
        d->saver = std::make_unique<MemorySaver>(s->unit.host(), [this] { d->shared->unit.saveMemoryFile(); });
        d->saver->setFailureHandler([](const QString& message) {
            Print(QStringLiteral("kv5 serve: %1; trying again every second\n").arg(message));
        });
        d->saver->setRecoveryHandler([path] {
            Print(QStringLiteral("kv5 serve: %1 saved again\n").arg(MemoryPathText(path)));
        });
        s->unit.addMemoryListener([this] { d->saver->memoryChanged(); });
        d->sessions.emplace(s->token, std::move(s));
    }
    d->port = d->http.listen(d->options.address, d->options.port);
    if (d->port == 0) {
        d->error = QStringLiteral("cannot listen on %1:%2").arg(d->options.address.toString()).arg(d->options.port);
        return false;
    }
    if (d->options.tickIntervalMs > 0)
        d->timer.start(d->options.tickIntervalMs);
    return true;
}

bool WebServer::finish()
{
    d->timer.stop();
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
        std::erase_if(d->sessions, [this, wall](const auto& entry) {
            const Session& s = *entry.second;
            return &s != d->shared && s.viewers.empty()
                   && (!s.failure.isEmpty() || wall - s.lastSeenWallMs > d->options.idleTimeoutMs);
        });
    }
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
        s.failure = QStringLiteral("the unit raised run-time error %1: %2").arg(e.info().Number).arg(e.info().Description);
        Print(QStringLiteral("kv5 serve: %1\n").arg(s.failure));
        const std::set<Connection*> viewers = s.viewers;
        for (Connection* c : viewers)
            close(*c, QWebSocketProtocol::CloseCodeBadOperation, s.failure);
    }
}

void WebServer::Impl::advance(Session& s, std::int64_t wall, std::int64_t ahead)
{
    std::int64_t target = wall - s.originWallMs;
    if (target - s.unit.nowMs() > kMaxCatchUpMs) {
        // Too far behind to run it all: the unit skips the rest, and its
        // clock is set to the wall clock's.
        s.originWallMs += target - s.unit.nowMs() - kMaxCatchUpMs;
        target = wall - s.originWallMs;
        s.unit.runUntil(target);
        s.unit.setClock(QDateTime::currentDateTime());
    }
    s.unit.runUntil(std::max(target + ahead, s.unit.nowMs()));
    if (s.unit.takeDisplayChanged())
        s.frameDue = true;
}

void WebServer::Impl::send(Session& s, const QByteArray& bytes, bool binary)
{
    for (Connection* c : s.viewers)
        if (!c->closing)
            binary ? c->socket->sendBinaryMessage(bytes) : c->socket->sendTextMessage(QString::fromUtf8(bytes));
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
            send(s, EncodeFrame(image, rect), true);
            s.lastFrameWallMs = wall;
            s.shown = image;
        }
    }
    if (lookAtView) {
        s.viewDue = false;
        UnitView view = s.unit.view();
        const QByteArray state = EncodeState(view, &s.shownView);
        if (!state.isEmpty()) {
            send(s, state, false);
            s.shownView = std::move(view);
        }
    }
}

void WebServer::Impl::routes()
{
    const auto page = [this](const char* file, const char* mime) {
        return [this, file, mime](const QHttpServerRequest&) {
            QHttpServerResponse r(QByteArray(mime), Resource(QStringLiteral(":/web/") + QLatin1String(file)));
            return r;
        };
    };
    http.route(QStringLiteral("/"), [this](const QHttpServerRequest&) {
        if (full(true)) {
            QByteArray body = Resource(QStringLiteral(":/web/full.html"));
            body.replace("@MESSAGE@", FullMessage().toUtf8());
            return QHttpServerResponse("text/html; charset=utf-8", body,
                                       QHttpServerResponse::StatusCode::ServiceUnavailable);
        }
        return QHttpServerResponse("text/html; charset=utf-8", Resource(QStringLiteral(":/web/index.html")));
    });
    // Qt 6.4 upgrades a request only when a route took it without
    // answering: this one answers plain requests alone.
    http.route(QStringLiteral("/ws"), [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
            responder.write(QHttpServerResponder::StatusCode::BadRequest);
    });
    http.route(QStringLiteral("/favicon.ico"), [](const QHttpServerRequest&) {
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
    });
    http.route(QStringLiteral("/app.js"), page("app.js", "text/javascript; charset=utf-8"));
    http.route(QStringLiteral("/style.css"), page("style.css", "text/css; charset=utf-8"));
    http.afterRequest([](QHttpServerResponse&& r) {
        r.setHeader("Content-Security-Policy", kCsp);
        r.setHeader("X-Content-Type-Options", "nosniff");
        r.setHeader("Referrer-Policy", "no-referrer");
        r.setHeader("Cache-Control", "no-store");
        return std::move(r);
    });
}

bool WebServer::Impl::originAllowed(const QWebSocket& s) const
{
    const QString origin = s.origin();
    if (options.allowedOrigins.contains(origin))
        return true;
    const QUrl url(origin);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    // The page's own address, as the browser reached it (the Host header)
    // or as the server listens.
    const QString authority = url.authority();
    const QString host = QString::fromLatin1(s.request().rawHeader("Host"));
    if (!host.isEmpty() && authority.compare(host, Qt::CaseInsensitive) == 0)
        return true;
    return QUrl(q->url()).authority() == authority;
}

void WebServer::Impl::accept()
{
    while (http.hasPendingWebSocketConnections()) {
        auto c = std::make_unique<Connection>();
        c->socket = http.nextPendingWebSocketConnection();
        Connection* raw = c.get();
        QWebSocket* socket = raw->socket.get();
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        raw->tokens = options.pressBurst;
        raw->tokensAtMs = now();
        connections.push_back(std::move(c));
        QObject::connect(socket, &QWebSocket::textMessageReceived, q, [this, raw](const QString& t) { onText(*raw, t); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, q, [this, raw](const QByteArray& b) { onBinary(*raw, b); });
        QObject::connect(socket, &QWebSocket::disconnected, q, [this, raw] { dropped(raw); });
        if (socket->requestUrl().path() != QLatin1String("/ws"))
            close(*raw, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown address"));
        else if (!originAllowed(*socket))
            close(*raw, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("origin not allowed"));
    }
}

void WebServer::Impl::close(Connection& c, QWebSocketProtocol::CloseCode code, const QString& reason)
{
    if (c.closing)
        return;
    c.closing = true;
    // A close reason holds at most 123 bytes.
    QString text = reason;
    while (text.toUtf8().size() > 123)
        text.chop(1);
    c.socket->close(code, text);
}

void WebServer::Impl::dropped(Connection* c)
{
    if (Session* s = c->session) {
        // A page that went away holds no key down: its keys come up now.
        run(*s, now());
        for (int k = 1; k <= 4; ++k)
            if (c->down[static_cast<std::size_t>(k - 1)])
                s->unit.key(k, false);
        s->viewers.erase(c);
        s->lastSeenWallMs = now();
    }
    const auto it = std::find_if(connections.begin(), connections.end(), [c](const auto& p) { return p.get() == c; });
    if (it != connections.end()) {
        (*it)->socket->disconnect();
        (*it)->socket.release()->deleteLater();
        connections.erase(it);
    }
}

void WebServer::Impl::onText(Connection& c, const QString& text)
{
    if (c.closing)
        return;
    const ParseResult r = ParseClientMessage(text.toUtf8());
    if (!r.message) {
        close(c, text.size() > kMaxMessageBytes ? QWebSocketProtocol::CloseCodeTooMuchData
                                                : QWebSocketProtocol::CloseCodeProtocolError, r.error);
        return;
    }
    if (const auto* h = std::get_if<HelloMessage>(&*r.message)) {
        if (c.session)
            return close(c, QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("hello sent twice"));
        return hello(c, *h);
    }
    if (!c.session)
        return close(c, QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("hello expected first"));
    if (c.uploadSize >= 0)
        return close(c, QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("upload parts expected"));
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
            c.socket->sendTextMessage(QString::fromUtf8(EncodeUploadResult(
                false, {QStringLiteral("%1: soubor je větší než 1 MB; paměť se nezměnila").arg(u->name)})));
            return;
        }
        c.uploadSize = u->size;
        c.uploadName = u->name;
        c.upload.clear();
        if (u->size == 0)
            finishUpload(c);
    } else if (const auto* dl = std::get_if<DownloadMessage>(&*r.message)) {
        const ProgramMemory& memory = s.unit.memory();
        QByteArray data;
        if (dl->format == DownloadFormat::Json) {
            data = memdoc::ToJson(memory);
        } else if (dl->format == DownloadFormat::Csv) {
            data = memdoc::ToCsv(memory);
        } else {
            const MemoryImage image = Encode(memory);
            data = QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
        }
        c.socket->sendTextMessage(QString::fromUtf8(EncodeDownload(dl->format, data)));
    }
}

void WebServer::Impl::key(Connection& c, const KeyMessage& m)
{
    Session& s = *c.session;
    const std::int64_t wall = now();
    if (m.down) {
        c.tokens = std::min<double>(options.pressBurst,
                                    c.tokens + double(wall - c.tokensAtMs) * options.pressesPerSecond / 1000.0);
        c.tokensAtMs = wall;
        if (c.tokens < 1)
            return close(c, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many presses"));
        c.tokens -= 1;
    }
    c.down[static_cast<std::size_t>(m.key - 1)] = m.down;
    run(s, wall);
    s.unit.key(m.key, m.down);
    run(s, wall, kAnswerMs);
    s.viewDue = true;
    flush(s, wall, true);
}

void WebServer::Impl::hello(Connection& c, const HelloMessage& m)
{
    Session* s = shared;
    if (!s) {
        const auto it = sessions.find(m.session);
        if (it != sessions.end() && it->second->failure.isEmpty()) {
            s = it->second.get();
        } else if (!full(true)) {
            auto fresh = std::make_unique<Session>(NewSessionToken(), now());
            s = fresh.get();
            sessions.emplace(s->token, std::move(fresh));
        }
    } else if (full(false)) {
        s = nullptr;
    }
    if (s && !s->failure.isEmpty())
        return close(c, QWebSocketProtocol::CloseCodeBadOperation, s->failure);
    if (!s) {
        c.socket->sendTextMessage(QString::fromUtf8(EncodeFull()));
        return close(c, kCloseTryAgainLater, FullMessage());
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
}

void WebServer::Impl::welcome(Connection& c)
{
    Session& s = *c.session;
    const QImage image = s.unit.displayImage();
    c.socket->sendTextMessage(QString::fromUtf8(EncodeWelcome(s.token, shared != nullptr, image.size())));
    c.socket->sendBinaryMessage(EncodeFrame(image, image.rect()));
    c.socket->sendTextMessage(QString::fromUtf8(EncodeState(s.unit.view(), nullptr)));
    if (s.viewers.size() == 1) {
        s.shown = image;
        s.shownView = s.unit.view();
        s.frameDue = false;
    }
}

void WebServer::Impl::onBinary(Connection& c, const QByteArray& data)
{
    if (c.closing)
        return;
    if (c.uploadSize < 0 || c.upload.size() + data.size() > c.uploadSize)
        return close(c, QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("unexpected binary message"));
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
    if (lower.endsWith(QLatin1String(".bin"))) {
        if (bytes.size() > qsizetype(kMemoryFileSize))
            errors << QStringLiteral("%1: není paměť jednotky (memory.bin má %2 bajtů, soubor %3)")
                          .arg(name).arg(kMemoryFileSize).arg(bytes.size());
        else
            memory = Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    } else if (lower.endsWith(QLatin1String(".json")) || lower.endsWith(QLatin1String(".csv"))) {
        const memdoc::ReadResult r = lower.endsWith(QLatin1String(".json")) ? memdoc::ReadJson(bytes) : memdoc::ReadCsv(bytes);
        memory = r.memory;
        for (const memdoc::DocumentError& e : r.errors)
            errors << name + QLatin1Char(':') + e.text();
    } else {
        errors << QStringLiteral("%1: neznámý druh souboru (memory.bin, dokument .json nebo .csv)").arg(name);
    }
    if (!errors.isEmpty()) {
        c.socket->sendTextMessage(QString::fromUtf8(EncodeUploadResult(false, errors)));
        return;
    }
    Session& s = *c.session;
    const std::int64_t wall = now();
    run(s, wall);
    s.unit.setMemory(*memory);
    s.viewDue = true;
    c.socket->sendTextMessage(QString::fromUtf8(EncodeUploadResult(true, {})));
    flush(s, wall, true);
}

} // namespace kv5::web
