// The server's session handling without a browser: real WebSocket clients
// on 127.0.0.1 (a free port), the wall clock under the test's control and
// the pacing ticks called by hand, so no test waits for time to pass.
#include "frontend/web/WebServer.h"

#include "firmware/LiveUnit.h"
#include "host/VirtualHost.h"
#include "state/StateFile.h"

#include "document/MemoryDocument.h"
#include "memory/MemoryFile.h"
#include "support/TempWorkingDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kv5::web {
namespace {

// The longest real time a wait may take before it gives up. Waits end as soon as their condition
// holds, and this limit has nothing to do with the test's own clock in m_now.
constexpr int kWaitMs = 5000;

// A page's side of the protocol, recording what the server sends.
class Client {
public:
    // Connects and waits until the handshake is settled. An empty origin becomes the server's own
    // address, as a page served by it would send. The handlers capture this, so a client must stay
    // where it was built; tests that keep several hold them by pointer.
    Client(quint16 port, const QString& origin = {}, const QString& path = QStringLiteral("/ws"))
        : socket(origin.isEmpty() ? QStringLiteral("http://127.0.0.1:%1").arg(port) : origin)
    {
        // The handlers are connected before open, so no early message is missed. Text that is not
        // a JSON object is kept as an empty object, which has no type and so matches no lookup.
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { texts.push_back(QJsonDocument::fromJson(t.toUtf8()).object()); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& b) { frames.push_back(b); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
        // A refused connection ends the wait as well, so opened says that the handshake was
        // settled, and closed says whether it went badly.
        opened =
            QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, kWaitMs);
    }

    // Takes the message by value to add the protocol version to it. Tests of malformed input
    // bypass this and write to the socket directly.
    void send(QJsonObject message)
    {
        message.insert(QStringLiteral("v"), 1);
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    // Runs the event loop while it waits, which the sockets need to move data. The result is false
    // when the time ran out, and the condition is free to include closed so that a dropped
    // connection does not cost the whole wait.
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }
    // The last message of a type, and how many came.
    QJsonObject last(const QString& type) const
    {
        // Searches from the newest message back. With none of that type the result is an empty
        // object, whose values read as false, zero or an empty string.
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            if (it->value(QLatin1String("type")).toString() == type)
                return *it;
        return {};
    }
    int count(const QString& type) const
    {
        return int(std::count_if(texts.begin(), texts.end(), [&type](const QJsonObject& o) {
            return o.value(QLatin1String("type")).toString() == type;
        }));
    }
    // The unit as the page would show it: every state message applied in order.
    QJsonObject view() const
    {
        // A later message replaces just the keys it carries. If the first state holds screen and
        // rows and the second holds screen alone, the view has the new screen with the old rows.
        QJsonObject v;
        for (const QJsonObject& o : texts)
            if (o.value(QLatin1String("type")).toString() == QLatin1String("state"))
                for (auto it = o.begin(); it != o.end(); ++it)
                    v.insert(it.key(), it.value());
        return v;
    }
    QString screen() const { return view().value(QLatin1String("screen")).toString(); }
    QString rows() const
    {
        QStringList out;
        for (const QJsonValue& r : view().value(QLatin1String("rows")).toArray())
            out << r.toString();
        return out.join(QLatin1Char('\n'));
    }
    // Says hello, with a token to ask for an earlier unit, and waits for the first state. Returns
    // false if the connection closed instead. The count covers the client's whole life, so this
    // proves something for the first hello of a connection only.
    bool hello(const QString& session = {})
    {
        QJsonObject m{{QStringLiteral("type"), QStringLiteral("hello")}};
        if (!session.isEmpty())
            m.insert(QStringLiteral("session"), session);
        send(m);
        return waitFor([this] { return count(QStringLiteral("state")) > 0 || closed; }) && !closed;
    }
    // Read from the recorded welcome, so it still works after the socket is closed or aborted.
    // Tests rely on that to ask for the unit again.
    QString token() const { return last(QStringLiteral("welcome")).value(QLatin1String("session")).toString(); }
    // The number goes out unchecked, which lets a test send a key that does not exist.
    void key(int k, bool down)
    {
        send({{QStringLiteral("type"), QStringLiteral("key")},
              {QStringLiteral("key"), k},
              {QStringLiteral("action"), down ? QStringLiteral("down") : QStringLiteral("up")}});
    }
    // A round trip: everything the server sent before its answer has arrived.
    QJsonObject download(const char* format)
    {
        // Messages on one WebSocket keep their order, so a new answer proves that the server has
        // read everything this client sent earlier. Counting first keeps an older download from
        // being taken for the answer. If the connection closes, the result is the previous
        // download or an empty object.
        const int before = count(QStringLiteral("download"));
        send({{QStringLiteral("type"), QStringLiteral("download")}, {QStringLiteral("format"), QLatin1String(format)}});
        waitFor([this, before] { return count(QStringLiteral("download")) > before || closed; });
        return last(QStringLiteral("download"));
    }
    QByteArray downloaded(const char* format)
    {
        // The data travels as Base64 inside the JSON. A missing answer decodes to an empty array,
        // which the size and content checks of the callers reject.
        return QByteArray::fromBase64(download(format).value(QLatin1String("data")).toString().toLatin1());
    }
    bool waitClosed()
    {
        return waitFor([this] { return closed; });
    }

    QWebSocket socket;
    // Kept in order of arrival, which last and view depend on.
    std::vector<QJsonObject> texts;
    std::vector<QByteArray> frames;
    bool opened = false;
    bool closed = false;
};

// One HTTP exchange on a socket of its own: the status, the head, and
// whether the server ended the connection.
struct RawAnswer {
    // Stays 0 when the connection failed or no status could be read.
    int status = 0;
    QByteArray head;
    bool closed = false;
    QByteArray header(const char* name) const
    {
        // The name asked for must be in lower case, since the received one is lowered before the
        // comparison. Trimming removes the carriage return that splitting at line feeds leaves
        // behind. The first match wins, and a missing header gives an empty array.
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == QByteArray(name))
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Sends the bytes exactly as given, so a request may be broken or unfinished. By default it waits
// for the end of the response head; with untilClosed it waits for the server to hang up, whatever
// was answered before.
RawAnswer Raw(quint16 port, const QByteArray& request, bool untilClosed = false)
{
    RawAnswer answer;
    QTcpSocket socket;
    QByteArray in;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { in += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { answer.closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kWaitMs))
        return answer;
    socket.write(request);
    (void)QTest::qWaitFor([&] { return answer.closed || (!untilClosed && in.contains("\r\n\r\n")); }, kWaitMs);
    in += socket.readAll();
    // The head may arrive shortly before the connection ends, so the close gets another 200 ms to
    // show. A connection kept alive uses up that time and leaves closed false.
    if (!untilClosed)
        (void)QTest::qWaitFor([&] { return answer.closed; }, 200);
    answer.head = in.left(in.indexOf("\r\n\r\n"));
    // "HTTP/1.1 404 Not Found" splits at the spaces and its second part becomes 404. With no
    // second part, value gives an empty array and the status is 0.
    const QList<QByteArray> first = answer.head.left(answer.head.indexOf("\r\n")).split(' ');
    answer.status = first.value(1).toInt();
    return answer;
}

// A handshake written out by hand, so that Host and Origin can be set apart from each other and a
// refusal's status and headers can be read, which the client class does not record.
QByteArray Upgrade(const QByteArray& path, const QByteArray& host, const QByteArray& origin)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host
           + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: "
           + origin + "\r\n\r\n";
}

class WebServerTest : public ::testing::Test {
protected:
    // Sets the port, tick interval and clock over whatever the caller passed, and leaves the other
    // options alone. The clock reads m_now through the fixture, so a server must not outlive it.
    // The check is an EXPECT because an ASSERT cannot stand in a function that returns a value.
    std::unique_ptr<WebServer> start(ServeOptions options = {})
    {
        // The system picks a free port, so tests have to ask the server for it after the start.
        options.port = 0;
        options.tickIntervalMs = 0;
        options.wallClockMs = [this] { return m_now; };
        auto server = std::make_unique<WebServer>(options);
        EXPECT_TRUE(server->start()) << server->errorText().toStdString();
        return server;
    }
    // Moves the wall clock on, ticking as the pacing timer would.
    void pass(WebServer& server, std::int64_t ms)
    {
        // Steps of 8 ms, the last one cut to fit: 100 ms makes twelve full steps and one of 4 ms.
        // The server therefore sees time move gradually, as it would under its timer, not in one
        // jump.
        for (const std::int64_t end = m_now + ms; m_now < end;) {
            m_now = std::min(end, m_now + 8);
            server.tick();
        }
        // Gives what the ticks sent a chance to leave, but does not promise it has reached a
        // client. Tests follow with waitFor or a download before they look.
        QCoreApplication::processEvents();
    }
    // A short press: down, 100 ms, up.
    void press(WebServer& server, Client& c, int k, std::int64_t holdMs = 100)
    {
        c.key(k, true);
        c.download("bin"); // the down has arrived
        // The clock stands still during the round trips, so the unit sees the key held for exactly
        // holdMs. In these tests 100 ms acts as a short press and 1200 ms as a long one.
        pass(server, holdMs);
        c.key(k, false);
        // Without this round trip a following pass could run before the release arrived, and the
        // press would grow longer.
        c.download("bin");
    }
    // Shared by every server a test starts, so time continues across a restart. It moves in pass,
    // or directly where a test wants time to go by without a tick.
    std::int64_t m_now = 1'000'000;
};

// Moves one unit to B1, drops its tab, and asks for it again by token. A client without a token
// has to start at A1, which shows that the first press touched one unit only.
TEST_F(WebServerTest, EachTabHasItsOwnUnitAndFindsItAgainWhenItReconnects)
{
    auto server = start();
    Client a(server->port());
    ASSERT_TRUE(a.opened);
    ASSERT_TRUE(a.hello());
    EXPECT_EQ(a.count(QStringLiteral("welcome")), 1);
    EXPECT_FALSE(a.last(QStringLiteral("welcome")).value(QLatin1String("shared")).toBool());
    ASSERT_FALSE(a.frames.empty()) << "the whole picture comes with the welcome";
    EXPECT_EQ(a.screen(), QStringLiteral("A1"));
    press(*server, a, 1);
    // The picture follows the release asynchronously, so the test waits for the screen instead of
    // reading it at once.
    EXPECT_TRUE(a.waitFor([&a] { return a.screen() == QLatin1String("B1"); }));
    const QString token = a.token();
    a.socket.close();
    ASSERT_TRUE(a.waitClosed());

    Client again(server->port());
    ASSERT_TRUE(again.hello(token));
    EXPECT_EQ(again.token(), token);
    EXPECT_EQ(again.screen(), QStringLiteral("B1"));
    Client other(server->port());
    ASSERT_TRUE(other.hello());
    EXPECT_NE(other.token(), token);
    EXPECT_EQ(other.screen(), QStringLiteral("A1"));
    // Three connections were made but two units exist, since the second connection took over the
    // first one's.
    EXPECT_EQ(server->sessionCount(), 2);
}

// The display itself tells the elapsed time: it stood at day 1 when the tab closed, so an
// unwatched gap of 3 s has to show as day 4.
TEST_F(WebServerTest, AUnitNobodyWatchesCatchesUpWhenItIsWatchedAgain)
{
    auto server = start();
    Client a(server->port());
    ASSERT_TRUE(a.hello());
    press(*server, a, 1);
    ASSERT_TRUE(a.waitFor([&a] { return a.rows().contains(QLatin1String("Mistnost: 1, Den: 1")); }));
    const QString token = a.token();
    a.socket.close();
    ASSERT_TRUE(a.waitClosed());
    m_now += 3000; // no tick runs it meanwhile: nobody watches
    Client b(server->port());
    // The rows are checked right after hello, with no tick in between, so the catching up has to
    // happen while the unit is being claimed and before its first state is sent.
    ASSERT_TRUE(b.hello(token));
    // B1 walks one pair a second: three seconds later, Thursday.
    EXPECT_TRUE(b.rows().contains(QLatin1String("Mistnost: 1, Den: 4"))) << b.rows().toStdString();
}

// Each case uses a connection of its own and must lose it with a stated reason. The owner stays
// connected throughout and shows at the end whether anything got through to its unit.
TEST_F(WebServerTest, MalformedUnknownOrOutOfOrderMessagesCloseTheConnectionAndChangeNothing)
{
    auto server = start();
    // The reason is a part of the close text, not the whole of it, so the wording around it may
    // change. The case before hello has helloFirst false because the missing hello is its very
    // point.
    struct Case {
        const char* what;
        bool helloFirst;
        std::function<void(Client&)> send;
        const char* reason;
    };
    const Case cases[] = {
        {"bad JSON", true, [](Client& c) { c.socket.sendTextMessage(QStringLiteral("{\"v\":1,")); }, "not JSON"},
        {"unknown type", true,
         [](Client& c) {
             c.send({{QStringLiteral("type"), QStringLiteral("shutdown")}});
         },
         "unknown message type"},
        {"key 5", true, [](Client& c) { c.key(5, true); }, "key is not"},
        {"binary without an upload", true, [](Client& c) { c.socket.sendBinaryMessage(QByteArray(8, 'x')); },
         "unexpected binary"},
        {"a second hello", true,
         [](Client& c) {
             c.send({{QStringLiteral("type"), QStringLiteral("hello")}});
         },
         "hello sent twice"},
        {"a key before hello", false, [](Client& c) { c.key(1, true); }, "hello expected first"},
    };
    Client owner(server->port());
    ASSERT_TRUE(owner.hello());
    for (const Case& c : cases) {
        Client client(server->port());
        if (c.helloFirst) {
            // The offender asks for the owner's unit by its token. A message wrongly acted on
            // would then be visible in the owner's view, not hidden in a unit of its own.
            ASSERT_TRUE(client.hello(owner.token())) << c.what;
        }
        c.send(client);
        ASSERT_TRUE(client.waitClosed()) << c.what;
        EXPECT_NE(client.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal) << c.what;
        EXPECT_TRUE(client.socket.closeReason().contains(QLatin1String(c.reason)))
            << c.what << ": " << client.socket.closeReason().toStdString();
    }
    // Time passes before the check so that a key wrongly taken as pressed could have its effect.
    // The panel line then still says that no key was the last one pressed.
    pass(*server, 200);
    EXPECT_EQ(owner.downloaded("bin").size(), kMemoryFileSize);
    EXPECT_EQ(owner.screen(), QStringLiteral("A1"));
    EXPECT_EQ(owner.view().value(QLatin1String("panel")).toArray().at(1).toString(),
              QStringLiteral("Poslední zmáč. tlač.: Žádná"));
}

TEST_F(WebServerTest, AMessageLargerThan64KBClosesTheConnection)
{
    auto server = start();
    Client c(server->port());
    ASSERT_TRUE(c.hello());
    // 70 * 1024 spaces are 71,680 bytes in UTF-8, past the limit of 65,536. They are not JSON
    // either, so the close code shows that the size decided.
    c.socket.sendTextMessage(QString(70 * 1024, QLatin1Char(' ')));
    ASSERT_TRUE(c.waitClosed());
    EXPECT_EQ(c.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

// Covers binary as well as text, sizes far beyond the limit, and a connection that has not said
// hello. A fresh client at the end shows that the server still accepts work.
TEST_F(WebServerTest, AnyMessageOver64KBIsClosedWith1009AndTheServerGoesOn)
{
    auto server = start();
    const std::pair<const char*, std::function<void(Client&)>> cases[] = {
        {"a 200 KB binary message", [](Client& c) { c.socket.sendBinaryMessage(QByteArray(200 * 1024, 'x')); }},
        {"a 1 MB text message", [](Client& c) { c.socket.sendTextMessage(QString(1024 * 1024, QLatin1Char('a'))); }},
        {"65 KB before hello", [](Client& c) { c.socket.sendTextMessage(QString(65 * 1024, QLatin1Char(' '))); }},
    };
    for (const auto& [what, send] : cases) {
        Client c(server->port());
        ASSERT_TRUE(c.opened) << what;
        // Comparing as string_view compares the characters; comparing the two pointers would not.
        // The skipped case must stay without a hello, or it would test the same state as the
        // others.
        if (std::string_view(what) != "65 KB before hello") {
            ASSERT_TRUE(c.hello()) << what;
        }
        send(c);
        ASSERT_TRUE(c.waitClosed()) << what;
        EXPECT_EQ(c.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData) << what;
    }
    Client after(server->port());
    EXPECT_TRUE(after.hello());
}

// An accepted page gets as far as its first state. A refused one is tried twice, as a WebSocket
// client and as a raw request, since the raw answer shows the HTTP status.
TEST_F(WebServerTest, APageFromAnotherOriginOrAnotherAddressIsRefused)
{
    ServeOptions options;
    options.allowedOrigins = {QStringLiteral("https://kv5.example.org")};
    auto server = start(options);
    struct Case {
        QString origin;
        QString path;
        bool accepted;
    };
    // The refused origins differ from the server's own by host, port, scheme, or host with the
    // right port, so a comparison that left one part out would fail a case. "null" is what
    // browsers send for an opaque origin. The last case has a good origin but a wrong path.
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1").arg(server->port()), QStringLiteral("/ws"), true},
        {QStringLiteral("https://kv5.example.org"), QStringLiteral("/ws"), true},
        {QStringLiteral("http://evil.example"), QStringLiteral("/ws"), false},
        {QStringLiteral("http://127.0.0.1:1"), QStringLiteral("/ws"), false},
        {QStringLiteral("https://127.0.0.1:%1").arg(server->port()), QStringLiteral("/ws"), false},
        {QStringLiteral("http://evil.example:%1").arg(server->port()), QStringLiteral("/ws"), false},
        {QStringLiteral("null"), QStringLiteral("/ws"), false},
        {QStringLiteral("http://127.0.0.1:%1").arg(server->port()), QStringLiteral("/other"), false},
    };
    for (const Case& c : cases) {
        Client client(server->port(), c.origin, c.path);
        if (c.accepted) {
            EXPECT_TRUE(client.hello()) << c.origin.toStdString();
        } else {
            // The result is not needed: this gives a welcome the chance to arrive, and the count
            // below shows that none did.
            client.hello();
            EXPECT_TRUE(client.waitClosed()) << c.origin.toStdString();
            EXPECT_EQ(client.count(QStringLiteral("welcome")), 0);
            // Refused at the handshake: never upgraded, and nothing echoes the origin.
            const RawAnswer raw = Raw(server->port(), Upgrade(c.path.toLatin1(), "127.0.0.1", c.origin.toLatin1()));
            // The wrong path gives 404 although its origin is acceptable; each wrong origin on the
            // right path gives 403.
            EXPECT_EQ(raw.status, c.path == QLatin1String("/ws") ? 403 : 404) << c.origin.toStdString();
            EXPECT_FALSE(raw.head.toLower().contains("access-control-allow-origin")) << raw.head.toStdString();
        }
    }
}

// One slot, held by a connected tab. The second tab gets a message it can show and a close code of
// its own, and a plain page request gets the same news over HTTP.
TEST_F(WebServerTest, PastMaxSessionsANewTabIsToldTheServerIsFull)
{
    ServeOptions options;
    options.maxSessions = 1;
    auto server = start(options);
    Client a(server->port());
    ASSERT_TRUE(a.hello());
    Client b(server->port());
    EXPECT_FALSE(b.hello());
    ASSERT_TRUE(b.waitClosed());
    // The code is the server's own and not one of Qt's named values, so both sides are compared as
    // integers.
    EXPECT_EQ(int(b.socket.closeCode()), kCloseFull);
    EXPECT_TRUE(b.last(QStringLiteral("full"))
                    .value(QLatin1String("message"))
                    .toString()
                    .contains(QStringLiteral("plno, zkuste později")));
    // The page itself says so too, with its status, and a strict policy.
    QNetworkAccessManager manager;
    // The caller owns the reply that get returns. It is declared after the manager and so
    // destroyed first, before the manager would delete it as a child.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server->url()))));
    ASSERT_TRUE(QTest::qWaitFor([&reply] { return reply->isFinished(); }, kWaitMs));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    EXPECT_TRUE(QString::fromUtf8(reply->readAll()).contains(QStringLiteral("plno, zkuste později")));
    EXPECT_TRUE(reply->rawHeader("Content-Security-Policy").startsWith("default-src 'none'"));
    // A tab that had a unit keeps it.
    a.socket.close();
    ASSERT_TRUE(a.waitClosed());
    Client again(server->port());
    // The limit must not count against a returning tab: its unit already has the one slot, so
    // nothing new is needed.
    EXPECT_TRUE(again.hello(a.token()));
}

// The key goes down and its release never comes. If the server left it held, the 5 s that pass
// afterwards would turn it into a long press.
TEST_F(WebServerTest, APageThatVanishesMidPressLeavesNoKeyDown)
{
    auto server = start();
    Client a(server->port());
    ASSERT_TRUE(a.hello());
    a.key(1, true);
    // Makes sure that the press has reached the unit; otherwise the abort could overtake it and
    // the test would prove nothing.
    a.download("bin");
    pass(*server, 100);
    // Abort drops the connection without the WebSocket closing handshake, as a crashed page or a
    // lost network would.
    a.socket.abort();
    // The server learns of the drop through its event loop. The clock moves after that, so the
    // following 5 s belong to the time without a tab.
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server->connectionCount() == 0; }, kWaitMs));
    m_now += 5000;
    Client b(server->port());
    ASSERT_TRUE(b.hello(a.token()));
    // The user never let the key go: no press of either kind happened.
    EXPECT_EQ(b.screen(), QStringLiteral("A1"));
    EXPECT_EQ(b.view().value(QLatin1String("panel")).toArray().at(2).toString(), QStringLiteral("Dlouhý stisk: NE"));
}

// Takes a unit to B1, where both a short and a long press would be noticed, then interrupts a
// press. The screen must stay at B1, and the next press must work as if the interrupted one had
// not been.
TEST_F(WebServerTest, APressThatIsCancelledOrLostCountsAsNoPressOfEitherKind)
{
    auto server = start();
    struct Case {
        const char* what;
        std::int64_t holdMs;
        bool drop; // the connection drops; else the page sends cancel
    };
    // The holds lie on both sides of a long press: 100 ms would count as short on release, and
    // 1500 ms is longer than the 1200 ms that opens B2 elsewhere.
    const Case cases[] = {
        {"cancel after 100 ms", 100, false}, {"cancel after 1.5 s", 1500, false}, {"drop after 1.5 s", 1500, true}};
    for (const Case& c : cases) {
        Client a(server->port());
        ASSERT_TRUE(a.hello()) << c.what;
        press(*server, a, 1); // B1, where a long press of Tl. 1 opens B2
        ASSERT_TRUE(a.waitFor([&a] { return a.screen() == QLatin1String("B1"); })) << c.what;
        a.key(1, true);
        a.download("bin");
        pass(*server, c.holdMs);
        if (c.drop) {
            a.socket.abort();
            ASSERT_TRUE(QTest::qWaitFor([&server] { return server->connectionCount() == 0; }, kWaitMs));
        } else {
            a.send({{QStringLiteral("type"), QStringLiteral("key")},
                    {QStringLiteral("key"), 1},
                    {QStringLiteral("action"), QStringLiteral("cancel")}});
            // The answer shows that the cancel has been handled before the clock moves on;
            // otherwise the next 300 ms would count as more holding.
            a.download("bin");
        }
        // Leaves the unit time to act on a release it should have ignored, so that a wrong screen
        // would show.
        pass(*server, 300);
        Client b(server->port());
        // The same token leads back to the unit under test, whether its first connection was
        // dropped or is still open.
        ASSERT_TRUE(b.hello(a.token())) << c.what;
        EXPECT_EQ(b.screen(), QStringLiteral("B1")) << c.what << ": neither a short nor a long press";
        // The next press is one of its own: a short ZPET back to A1.
        press(*server, b, 4);
        EXPECT_TRUE(b.waitFor([&b] { return b.screen() == QLatin1String("A1"); })) << c.what;
        b.socket.close();
        ASSERT_TRUE(b.waitClosed());
    }
}

// Requests go out as raw bytes, so they can carry a foreign Host, leave Host out, or stop in the
// middle. The error answers must carry the content policy too, not just the pages.
TEST_F(WebServerTest, RequestsAreBoundedAndAnsweredForTheirOwnHostOnly)
{
    ServeOptions options;
    // The entry with a leading dot stands for names below that domain, so "a.lab.example" passes.
    // The entry without a dot is a name by itself.
    options.allowedHosts = {QStringLiteral("kv5.example.org"), QStringLiteral(".lab.example")};
    auto server = start(options);
    const QByteArray port = QByteArray::number(server->port());
    // The final line break is the blank line that ends the head, so each header in extra has to
    // bring its own line end.
    const auto get = [](const QByteArray& target, const QByteArray& host, const QByteArray& extra = {}) {
        return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
    };
    struct Case {
        const char* what;
        QByteArray request;
        int status;
        QByteArray contentType;
    };
    // The long targets have over 9000 bytes against 8192, and the big headers over 17,000 against
    // 16,384. The unfinished variants never send a line end, so the server has to refuse while it
    // is still reading and cannot wait for the request to be complete.
    const Case cases[] = {
        {"the page", get("/", "127.0.0.1:" + port), 200, "text/html"},
        {"localhost", get("/app.js", "localhost:" + port), 200, "text/javascript"},
        {"an allowed name", get("/style.css", "kv5.example.org"), 200, "text/css"},
        {"a subdomain of an allowed one", get("/", "a.lab.example"), 200, "text/html"},
        {"a rebinding name", get("/", "evil.example:" + port), 421, "text/plain"},
        {"a rebinding WebSocket", Upgrade("/ws", "evil.example:" + port, "http://evil.example:" + port), 421,
         "text/plain"},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", 421, "text/plain"},
        {"an unknown address", get("/nothing", "127.0.0.1"), 404, "text/plain"},
        {"a request line over 8 KiB", get("/" + QByteArray(9000, 'a'), "127.0.0.1"), 414, "text/plain"},
        {"an unfinished request line over 8 KiB", "GET /" + QByteArray(9000, 'a'), 414, "text/plain"},
        {"headers over 16 KiB", get("/", "127.0.0.1", "X-Big: " + QByteArray(17000, 'b') + "\r\n"), 431, "text/plain"},
        {"an unfinished header over 16 KiB", "GET / HTTP/1.1\r\nX-Big: " + QByteArray(17000, 'b'), 431, "text/plain"},
        {"a body", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nabcd", 413, "text/plain"},
        {"the WebSocket without upgrade", get("/ws", "127.0.0.1"), 400, "text/plain"},
    };
    for (const Case& c : cases) {
        const RawAnswer a = Raw(server->port(), c.request);
        EXPECT_EQ(a.status, c.status) << c.what;
        // Compares the beginning, so a character set after the media type is allowed.
        EXPECT_TRUE(a.header("content-type").startsWith(c.contentType)) << c.what << ": " << a.head.toStdString();
        EXPECT_TRUE(a.header("content-security-policy").startsWith("default-src 'none'")) << c.what;
    }
    // A client that asks for Connection: close gets it.
    const RawAnswer closing = Raw(server->port(), get("/", "127.0.0.1", "Connection: close\r\n"));
    EXPECT_EQ(closing.status, 200);
    EXPECT_EQ(closing.header("connection"), QByteArray("close"));
    EXPECT_TRUE(closing.closed) << "the server ends the connection";
}

// The HTTP limits are tested in real time, shortened to 300 ms, because Raw does not move the
// test's clock. The wait for a hello goes by m_now and is tested with pass.
TEST_F(WebServerTest, AnUnfinishedRequestAnIdleConnectionAndAWebSocketWithoutHelloAreClosed)
{
    ServeOptions options;
    options.limits.requestTimeoutMs = 300;
    options.limits.keepAliveMs = 300;
    auto server = start(options);
    struct Case {
        const char* what;
        QByteArray request;
    };
    const Case cases[] = {
        {"half a request", "GET / HTTP/1.1\r\nHost: 127"},
        {"nothing at all", ""},
        {"a request, then nothing", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The third request is answered first, so waiting for a response head would end too early;
        // this waits for the connection to go.
        const RawAnswer a = Raw(server->port(), c.request, /*untilClosed=*/true);
        EXPECT_TRUE(a.closed) << c.what;
    }
    // A WebSocket that says nothing holds no slot, and goes after 5 s.
    Client silent(server->port());
    ASSERT_TRUE(silent.opened);
    // At 4000 ms the connection is still within its 5 s; the next 1500 ms bring it to 5500 ms and
    // past the limit.
    pass(*server, 4000);
    EXPECT_FALSE(silent.closed);
    pass(*server, 1500);
    ASSERT_TRUE(silent.waitClosed());
    EXPECT_EQ(silent.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // The connection was open all that time, yet no unit was made for it.
    EXPECT_EQ(server->sessionCount(), 0);
}

// Fills the three slots with units whose tabs have gone. New tabs then take them in order of age,
// until three tabs are connected and the next one is refused.
TEST_F(WebServerTest, TabsThatOpenedAndClosedNeverLockANewTabOut)
{
    ServeOptions options;
    options.maxSessions = 3;
    auto server = start(options);
    std::vector<QString> tokens;
    for (int i = 0; i < 3; ++i) {
        Client c(server->port());
        ASSERT_TRUE(c.hello());
        tokens.push_back(c.token());
        c.socket.close();
        ASSERT_TRUE(c.waitClosed());
        // The unit counts as free once the server has seen the close, so the next round must not
        // begin sooner.
        ASSERT_TRUE(QTest::qWaitFor([&server] { return server->connectionCount() == 0; }, kWaitMs));
        // Spaces the units a second apart, which makes it clear which one is the oldest.
        pass(*server, 1000);
    }
    // Every slot is taken by a unit without a tab: a new tab takes the oldest's.
    Client fresh(server->port());
    ASSERT_TRUE(fresh.hello());
    // The count stays at three because the new unit replaced the first one and was not added to
    // it.
    EXPECT_EQ(server->sessionCount(), 3);
    Client first(server->port());
    // The first token is gone, so this client gets a new unit as well. The oldest one left without
    // a tab is now the second, which is why the third token is still good below.
    ASSERT_TRUE(first.hello(tokens[0]));
    EXPECT_NE(first.token(), tokens[0]) << "the oldest unit was the one given away";
    Client last(server->port());
    ASSERT_TRUE(last.hello(tokens[2]));
    EXPECT_EQ(last.token(), tokens[2]);
    // Now all three slots have a tab: nobody's unit is taken.
    Client more(server->port());
    EXPECT_FALSE(more.hello());
    EXPECT_EQ(int(more.socket.closeCode()), kCloseFull);
}

TEST_F(WebServerTest, SilentSocketsAndOneClientsManyTabsDoNotFillTheServer)
{
    TempWorkingDir dir;
    ServeOptions options;
    // A memory file makes the tabs share one unit, so the limits are tested here on tabs and not
    // on units.
    options.memoryFile = dir.file(QStringLiteral("memory.bin"));
    options.maxSessions = 5;
    options.maxSessionsPerClient = 2;
    auto server = start(options);
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<Client>(server->port()));
        ASSERT_TRUE(silent.back()->opened);
    }
    Client a(server->port());
    ASSERT_TRUE(a.hello()) << "sockets that never said hello hold no slot";
    Client b(server->port());
    ASSERT_TRUE(b.hello());
    Client c(server->port());
    // Two of the five slots are taken, so it is the limit per client that refuses this one.
    EXPECT_FALSE(c.hello()) << "a third tab of the same client";
    EXPECT_EQ(int(c.socket.closeCode()), kCloseFull);
    // Ends the shared unit while the temporary directory still exists, as the file belongs there.
    EXPECT_TRUE(server->finish());
}


TEST_F(WebServerTest, AUnitNobodyWatchedForTheIdleTimeoutIsGone)
{
    ServeOptions options;
    options.idleTimeoutMs = 60'000;
    auto server = start(options);
    Client a(server->port());
    ASSERT_TRUE(a.hello());
    a.socket.close();
    ASSERT_TRUE(a.waitClosed());
    // The idle time begins when the server sees the tab go, so the clock must not move before
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server->connectionCount() == 0; }, kWaitMs));
    // 59 s is just inside the limit of 60 s, and the 2 s that follow make 61 s.
    pass(*server, 59'000);
    EXPECT_EQ(server->sessionCount(), 1);
    pass(*server, 2'000);
    EXPECT_EQ(server->sessionCount(), 0);
    Client b(server->port());
    // No state directory is set, so nothing of the old unit is kept and its token leads to a new
    // one.
    ASSERT_TRUE(b.hello(a.token()));
    EXPECT_NE(b.token(), a.token());
}

// Presses draw on an allowance: five at once, refilled by two a second. The test uses it up, lets
// one second pass, uses the two that came back, and then presses once more.
TEST_F(WebServerTest, PressesBeyondTheRateCloseTheConnection)
{
    ServeOptions options;
    options.pressBurst = 5;
    options.pressesPerSecond = 2;
    auto server = start(options);
    Client c(server->port());
    ASSERT_TRUE(c.hello());
    // Ten messages go out but five presses are counted: the releases do not draw on the allowance.
    for (int i = 0; i < 5; ++i) {
        c.key(4, true);
        c.key(4, false);
    }
    // Shows that the server has read all ten messages, so a connection it meant to close would
    // have been seen to close.
    c.download("bin");
    EXPECT_FALSE(c.closed) << "the burst is allowed";
    pass(*server, 1000); // two more
    for (int i = 0; i < 2; ++i) {
        c.key(4, true);
        c.key(4, false);
    }
    c.download("bin");
    EXPECT_FALSE(c.closed);
    // The eighth press. The clock has not moved since the refill was used, so nothing is left for
    // it.
    c.key(4, true);
    ASSERT_TRUE(c.waitClosed());
    EXPECT_EQ(c.socket.closeReason(), QStringLiteral("too many presses"));
}

class Upload {
public:
    // Announces the file, then sends its bytes. A negative size stands for the real one; another
    // value lets a test announce more than it sends.
    static void Send(Client& c, const QString& name, const QByteArray& bytes, qint64 size = -1)
    {
        c.send({{QStringLiteral("type"), QStringLiteral("upload")},
                {QStringLiteral("name"), name},
                {QStringLiteral("size"), size < 0 ? bytes.size() : size}});
        // Pieces of 32 KiB stay below the 64 KB that a single message may have. An empty file
        // sends no piece at all.
        for (qsizetype at = 0; at < bytes.size(); at += 32 * 1024)
            c.socket.sendBinaryMessage(bytes.mid(at, 32 * 1024));
    }
    // The caller counts the results before it sends, because an answer could otherwise be counted
    // as an old one. After a close or a timeout this gives the previous result or an empty object.
    static QJsonObject Result(Client& c, int before)
    {
        c.waitFor([&c, before] { return c.count(QStringLiteral("upload-result")) > before || c.closed; });
        return c.last(QStringLiteral("upload-result"));
    }
};

QByteArray ReadFile(const QString& path)
{
    // A file that cannot be opened reads as empty, so the caller has to check for that before
    // using it.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each refused file must leave the memory as it was, byte for byte. The accepted one is compared
// with what the document library makes of the same bytes, in all three formats.
TEST_F(WebServerTest, UploadsUseTheDocumentReadersAndChangeNothingOnAnError)
{
    auto server = start();
    Client c(server->port());
    ASSERT_TRUE(c.hello());
    const QByteArray week = ReadFile(QStringLiteral(KV5_SOURCE_DIR "/examples/week.json"));
    ASSERT_FALSE(week.isEmpty());
    const QByteArray empty = c.downloaded("bin");

    struct Refused {
        QString name;
        QByteArray bytes;
        qint64 size;
        const char* message;
    };
    QByteArray damaged = week;
    // Replaces every 06:00 in the example, giving a file that is still sound JSON but holds an
    // hour out of range.
    damaged.replace("\"06:00\"", "\"24:00\"");
    // The first entry announces 2 MB and sends nothing, so the refusal must come from the
    // announced size. The others reach the server in full, with their real size, and fail for
    // their type, length or content.
    const Refused refused[] = {
        {QStringLiteral("big.json"), {}, 2 * 1024 * 1024, "větší než 1 MB"},
        {QStringLiteral("notes.txt"), QByteArray("hello"), -1, "neznámý druh souboru"},
        {QStringLiteral("long.bin"), QByteArray(5000, '\0'), -1, "4976"},
        {QStringLiteral("week.json"), damaged, -1, "hour 24 is outside 0–23"},
        {QStringLiteral("week.csv"), QByteArray("format,kv5-memory/2\n"), -1, "week.csv:"},
    };
    for (const Refused& r : refused) {
        const int before = c.count(QStringLiteral("upload-result"));
        Upload::Send(c, r.name, r.bytes, r.size);
        const QJsonObject result = Upload::Result(c, before);
        // The default is true, so an answer without the field fails the check and does not pass
        // for a refusal.
        EXPECT_FALSE(result.value(QLatin1String("ok")).toBool(true)) << r.name.toStdString();
        const QJsonArray errors = result.value(QLatin1String("errors")).toArray();
        // Stops the test if the list is empty, because the next check reads its first entry.
        ASSERT_FALSE(errors.isEmpty()) << r.name.toStdString();
        EXPECT_TRUE(errors.at(0).toString().startsWith(r.name + QLatin1Char(':')))
            << errors.at(0).toString().toStdString();
        // The list is searched as UTF-8 JSON text, so the message may stand in any entry.
        EXPECT_TRUE(QJsonDocument(errors).toJson().contains(r.message)) << r.name.toStdString();
        EXPECT_FALSE(c.closed) << "a refused upload leaves the connection open";
        EXPECT_EQ(c.downloaded("bin"), empty) << r.name.toStdString() << " changed the memory";
    }

    const int before = c.count(QStringLiteral("upload-result"));
    Upload::Send(c, QStringLiteral("week.json"), week);
    EXPECT_TRUE(Upload::Result(c, before).value(QLatin1String("ok")).toBool());
    const memdoc::ReadResult expected = memdoc::ReadJson(week);
    ASSERT_TRUE(expected.memory);
    EXPECT_EQ(c.downloaded("json"), memdoc::ToJson(*expected.memory));
    EXPECT_EQ(c.downloaded("csv"), memdoc::ToCsv(*expected.memory));
    // The binary download has to be the encoded image itself, with nothing added before or after
    // it.
    const MemoryImage image = Encode(*expected.memory);
    EXPECT_EQ(c.downloaded("bin"), QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
    EXPECT_EQ(c.download("bin").value(QLatin1String("name")).toString(), QStringLiteral("memory.bin"));
}

// Counts the frames over a still picture, then makes one small change and reads the rectangle from
// the frame's header.
TEST_F(WebServerTest, FramesGoOutOnlyWhenThePictureChangesAndHoldOnlyTheChange)
{
    auto server = start();
    Client c(server->port());
    ASSERT_TRUE(c.hello());
    press(*server, c, 1);
    press(*server, c, 1, 1200);
    ASSERT_TRUE(c.waitFor([&c] { return c.screen() == QLatin1String("B2"); }));
    pass(*server, 100);
    // The round trip brings in the frames already on their way, so the count taken next is a
    // settled one.
    c.download("bin");
    const std::size_t frames = c.frames.size();
    pass(*server, 3000); // B2 shows no clock: nothing changes
    c.download("bin");
    EXPECT_EQ(c.frames.size(), frames);
    press(*server, c, 3); // PROGRAM +1: row 5 only
    c.download("bin");
    ASSERT_GT(c.frames.size(), frames);
    const QByteArray& frame = c.frames.back();
    // Reads two bytes, low byte first: 0x24 and 0x00 give 36. Going through uchar keeps a byte
    // above 127 from turning negative.
    const auto u16 = [&frame](int at) { return int(uchar(frame.at(at))) | int(uchar(frame.at(at + 1))) << 8; };
    const QRect rect(u16(2), u16(4), u16(6), u16(8));
    // Rows 5 (the program) to 7 (the labels it brings), 9 pixels each.
    EXPECT_GE(rect.top(), 4 * 9);
    // Row 7 ends at pixel 62, as the rows count from zero, so a bottom edge within 63 leaves out
    // row 8 and below.
    EXPECT_LE(rect.bottom(), 7 * 9);
    // The first frame carried the whole picture, so a frame with just a change has to be smaller.
    EXPECT_LT(frame.size(), c.frames.front().size());
}

// Two tabs take turns with the keys, and each has to see what the other did. The last press
// changes the program memory, which is then followed into the file.
TEST_F(WebServerTest, ASharedUnitIsDrivenByEveryTabAndSavedAsTheEmulatorSavesIt)
{
    TempWorkingDir dir;
    ServeOptions options;
    options.memoryFile = dir.file(QStringLiteral("memory.bin"));
    auto server = start(options);
    // One program at a time holds the file.
    {
        ServeOptions second = options;
        // With a free port of its own, the second server can fail over the file alone and not over
        // the address.
        second.port = 0;
        WebServer other(second);
        EXPECT_FALSE(other.start());
        EXPECT_TRUE(other.errorText().contains(QLatin1String("process"))) << other.errorText().toStdString();
    }
    Client a(server->port());
    Client b(server->port());
    ASSERT_TRUE(a.hello());
    // This token was not given by the server. With a shared unit it makes no difference: the tab
    // joins the one unit and the welcome says so.
    ASSERT_TRUE(b.hello(QStringLiteral("0123456789abcdef0123456789abcdef")));
    EXPECT_TRUE(b.last(QStringLiteral("welcome")).value(QLatin1String("shared")).toBool());
    press(*server, a, 1);
    EXPECT_TRUE(b.waitFor([&b] { return b.screen() == QLatin1String("B1"); }));
    press(*server, b, 1, 1200);
    EXPECT_TRUE(a.waitFor([&a] { return a.screen() == QLatin1String("B2"); }));
    press(*server, a, 3);
    EXPECT_TRUE(b.waitFor([&b] { return b.rows().contains(QLatin1String("Nastaveny program: 1")); }));
    // The presses took less than a second of the test's clock, so the change is still waiting to
    // be saved.
    EXPECT_FALSE(QFile::exists(options.memoryFile));
    // Takes the clock past the second within which a change is saved.
    pass(*server, 1100);
    const std::optional<ProgramMemory> saved = Load(options.memoryFile);
    ASSERT_TRUE(saved) << "saved within a second of the change";
    EXPECT_EQ(saved->lAssignment(1, 1), 1);
    EXPECT_TRUE(server->finish());
}

// The change is made and then its save is blocked, before a second has passed on the test's clock.
// finish has to report the failure and still leave the data somewhere.
TEST_F(WebServerTest, ASharedMemoryThatCannotBeSavedAtTheEndGoesToARescueFile)
{
    TempWorkingDir dir;
    ServeOptions options;
    options.memoryFile = dir.file(QStringLiteral("memory.bin"));
    auto server = start(options);
    Client a(server->port());
    ASSERT_TRUE(a.hello());
    press(*server, a, 1);
    press(*server, a, 1, 1200);
    press(*server, a, 3); // program 1 for room 1 on Monday: a change
    ASSERT_TRUE(a.waitFor([&a] { return a.rows().contains(QLatin1String("Nastaveny program: 1")); }));
    // A directory where the file should go: no save can replace it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("memory.bin")));
    // False tells the caller that the memory did not reach its own file, even though a rescue file
    // was written.
    EXPECT_FALSE(server->finish());
    // The end of the rescue name is left open with a wildcard. The one match is then loaded to
    // show that it holds the change.
    const QStringList rescues = QDir(dir.path()).entryList({QStringLiteral("memory.bin.rescue-*")}, QDir::Files);
    ASSERT_EQ(rescues.size(), 1) << dir.entries().join(QLatin1Char(' ')).toStdString();
    const std::optional<ProgramMemory> rescued = Load(dir.file(rescues.first()));
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescued->lAssignment(1, 1), 1);
}

TEST_F(WebServerTest, AnUploadWithManyErrorsListsTheFirstHundredAndTheirCount)
{
    auto server = start();
    Client c(server->port());
    ASSERT_TRUE(c.hello());
    // The format line is valid, so the errors come from the rows below it and not from the header.
    QByteArray csv = "format,kv5-memory/1\n";
    for (int i = 0; i < 400; ++i)
        csv += "nonsense,row," + QByteArray::number(i) + "\n";
    const int before = c.count(QStringLiteral("upload-result"));
    Upload::Send(c, QStringLiteral("bad.csv"), csv);
    const QJsonObject result = Upload::Result(c, before);
    EXPECT_FALSE(result.value(QLatin1String("ok")).toBool(true));
    // The list stops at the limit while the total goes on counting, so the page can say how many
    // errors it does not show.
    EXPECT_EQ(result.value(QLatin1String("errors")).toArray().size(), kMaxListedErrors);
    EXPECT_GT(result.value(QLatin1String("total")).toInt(), kMaxListedErrors);
}

} // namespace
} // namespace kv5::web

// --- Save states -------------------------------------------------------------

namespace kv5::web {
namespace {

// Adds a temporary directory that belongs to the fixture. Servers are local to the test, so the
// directory outlives them and a second server can find what the first one left.
class ServerStates : public WebServerTest {
protected:
    // Gives the same settings on each call, so a server started later in a test works on the same
    // directory.
    ServeOptions withStates()
    {
        ServeOptions o;
        o.stateDir = dir.file(QStringLiteral("states"));
        o.idleTimeoutMs = 60000;
        return o;
    }
    TempWorkingDir dir;
};

// Follows one token through two ways of losing its unit from memory: first the idle timeout, then
// the end of the server. Each time the welcome must say that the unit was restored.
TEST_F(ServerStates, ATabFindsItsUnitAfterTheIdleTimeoutAndAfterARestart)
{
    auto server = start(withStates());
    Client a(server->port());
    ASSERT_TRUE(a.hello());
    EXPECT_FALSE(a.last(QStringLiteral("welcome")).contains(QLatin1String("restored")));
    press(*server, a, 1);
    ASSERT_TRUE(a.waitFor([&a] { return a.screen() == QLatin1String("B1"); }));
    const QString token = a.token();
    a.socket.close();
    ASSERT_TRUE(a.waitClosed());
    ASSERT_TRUE(a.waitFor([&server] { return server->connectionCount() == 0; }));
    // 62 s go by without a tab against a timeout of 60 s.
    pass(*server, 61000 + 1000); // dropped: kept in the state directory
    EXPECT_EQ(server->sessionCount(), 0);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("states/%1.kv5state").arg(token))));

    Client b(server->port());
    // The session count was zero just before, so the unit can come from its file only.
    ASSERT_TRUE(b.hello(token));
    EXPECT_EQ(b.token(), token);
    EXPECT_EQ(b.screen(), QStringLiteral("B1"));
    EXPECT_TRUE(b.last(QStringLiteral("welcome")).contains(QLatin1String("restored")));
    press(*server, b, 4); // ZPET
    ASSERT_TRUE(b.waitFor([&b] { return b.screen() == QLatin1String("A1"); }));
    b.socket.close();
    ASSERT_TRUE(b.waitClosed());
    // The unit has no tab but has not timed out yet, so it is finish that has to write it.
    EXPECT_TRUE(server->finish());
    // The first server is gone before the next one starts, as in a real restart.
    server.reset();

    // Another server on the same directory: the tab's unit is where it was.
    auto next = start(withStates());
    Client c(next->port());
    ASSERT_TRUE(c.hello(token));
    EXPECT_EQ(c.token(), token);
    // A1 is where the tab left it later on. B1 here would mean that the file from the idle timeout
    // had not been replaced.
    EXPECT_EQ(c.screen(), QStringLiteral("A1"));
    EXPECT_TRUE(c.last(QStringLiteral("welcome")).contains(QLatin1String("restored")));
    // A token the server never gave, or one of another form, gets a new unit.
    Client d(next->port());
    // The right length and form, but no kept file has this name, so the client must not get the
    // token it asked for.
    ASSERT_TRUE(d.hello(QString(32, QLatin1Char('a'))));
    EXPECT_NE(d.token(), QString(32, QLatin1Char('a')));
    EXPECT_FALSE(d.last(QStringLiteral("welcome")).contains(QLatin1String("restored")));
}

// Three files are laid out before the server starts: one old and named like a token, one recent
// and named so too, and one old under another name. Only the first may go.
TEST_F(ServerStates, KeptUnitsOlderThanTheKeepTimeGo)
{
    ServeOptions o = withStates();
    // The server has not run yet, so the test has to make the directory itself.
    QDir().mkpath(o.stateDir);
    const QString old = QDir(o.stateDir).filePath(QString(32, QLatin1Char('b')) + QStringLiteral(".kv5state"));
    const QString young = QDir(o.stateDir).filePath(QString(32, QLatin1Char('c')) + QStringLiteral(".kv5state"));
    const QString other = QDir(o.stateDir).filePath(QStringLiteral("notes.kv5state"));
    for (const QString& path : {old, young, other}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // The age is read from the modification time, so two files are set back eight days and the
    // third keeps the present one.
    for (const QString& path : {old, other}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-8), QFileDevice::FileModificationTime));
    }
    // The clearing has to be done by the time start returns, as the checks follow at once.
    auto server = start(o);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_TRUE(QFile::exists(other)) << "only the server's own files go";
    // A kept file that is no state gives the tab a new unit, and says why.
    Client c(server->port());
    ASSERT_TRUE(c.hello(QString(32, QLatin1Char('c'))));
    EXPECT_EQ(c.screen(), QStringLiteral("A1"));
    // The file exists but holds a single letter, so the unit cannot be restored and the tab gets a
    // token of its own.
    EXPECT_NE(c.token(), QString(32, QLatin1Char('c')));
}

// Saves a unit on B1, moves it on to A1, and loads the saved bytes into the same session. This
// works without a state directory, since the page keeps the file.
TEST_F(ServerStates, APageSavesItsUnitAndLoadsItBack)
{
    auto server = start();
    Client c(server->port());
    ASSERT_TRUE(c.hello());
    press(*server, c, 1);
    ASSERT_TRUE(c.waitFor([&c] { return c.screen() == QLatin1String("B1"); }));
    const QJsonObject saved = c.download("state");
    EXPECT_EQ(saved.value(QLatin1String("name")).toString(), QStringLiteral("kv5.kv5state"));
    const QByteArray bytes = QByteArray::fromBase64(saved.value(QLatin1String("data")).toString().toLatin1());
    // The K ends the hexadecimal escape, so the string is the byte 0x89 followed by three letters.
    ASSERT_TRUE(bytes.startsWith("\x89KV5"));
    // Taken before the next press, so the restored rows can be compared with the ones that were
    // saved.
    const QString rowsThen = c.rows();
    press(*server, c, 4);
    ASSERT_TRUE(c.waitFor([&c] { return c.screen() == QLatin1String("A1"); }));

    int before = c.count(QStringLiteral("upload-result"));
    Upload::Send(c, QStringLiteral("kv5.kv5state"), bytes);
    EXPECT_TRUE(Upload::Result(c, before).value(QLatin1String("ok")).toBool());
    // The new picture may arrive after the result, so the test waits for it.
    EXPECT_TRUE(c.waitFor([&c] { return c.screen() == QLatin1String("B1"); }));
    EXPECT_EQ(c.rows(), rowsThen);
    // A damaged one is refused by its name and field, and nothing changes.
    QByteArray damaged = bytes;
    // Turns over one bit and leaves the length alone, so the checksum has to notice the damage.
    // The exclusive or works on int, hence the cast back.
    damaged[100] = static_cast<char>(damaged[100] ^ 1);
    before = c.count(QStringLiteral("upload-result"));
    Upload::Send(c, QStringLiteral("old.kv5state"), damaged);
    const QJsonObject refused = Upload::Result(c, before);
    EXPECT_FALSE(refused.value(QLatin1String("ok")).toBool());
    // The error begins with the name the page sent, not with the one the state was saved under.
    EXPECT_TRUE(refused.value(QLatin1String("errors"))
                    .toArray()
                    .first()
                    .toString()
                    .startsWith(QStringLiteral("old.kv5state: checksum")));
    EXPECT_EQ(c.screen(), QStringLiteral("B1"));
}

} // namespace
} // namespace kv5::web

// --- States across front ends ---------------------------------------------------

namespace kv5::web {
namespace {

// The window's unit: a live unit in its main loop, on a virtual host here.
// Runs `inLoop` inside a pump of the loop at 3 s and ends there.
void InWindowLoop(const std::function<void(LiveUnit&)>& inLoop)
{
    // Time is virtual here as well: the calls below are planned for given milliseconds and the
    // host runs through them without real waiting.
    VirtualEventHost host;
    host.setProcessQtEvents(false);
    LiveUnit unit(host);
    unit.startUp();
    // A short press of 100 ms on key 1, which takes the unit from A1 to B1 before the caller looks
    // at it.
    host.at(1000, [&unit] { unit.keyDown(1); });
    host.at(1100, [&unit] { unit.keyUp(1); });
    host.at(3000, [&] {
        // An ASSERT inside the callback returns from the callback only, so the program is still
        // ended below and the loop cannot run on.
        inLoop(unit);
        host.endProgram(0);
    });
    // The main loop goes round until the program is ended, so this call returns after the callback
    // at 3 s has run.
    host.runUntilEnded([&unit] { unit.runMainLoop(); });
}

// Carries a state both ways between the two front ends: from the loop into serve as an upload, and
// from serve as a download into a second loop.
TEST_F(ServerStates, AWindowsStateLoadsInServeAndServesInTheWindow)
{
    QByteArray fromWindow;
    QStringList windowRows;
    InWindowLoop([&](LiveUnit& unit) {
        // encodeState gives back an error, so a false result means that the bytes were written.
        ASSERT_FALSE(state::encodeState(unit.saveState(), fromWindow));
        windowRows = unit.rows();
    });
    // A failed ASSERT in the callback would not have stopped this test, so the captured rows are
    // checked here before the state is used.
    ASSERT_TRUE(windowRows.join(QLatin1Char('\n')).contains(QLatin1String("PRIRAZENE PROGRAMY")));

    auto server = start();
    Client c(server->port());
    ASSERT_TRUE(c.hello());
    const int before = c.count(QStringLiteral("upload-result"));
    Upload::Send(c, QStringLiteral("window.kv5state"), fromWindow);
    ASSERT_TRUE(Upload::Result(c, before).value(QLatin1String("ok")).toBool());
    EXPECT_TRUE(c.waitFor([&c] { return c.screen() == QLatin1String("B1"); }));
    EXPECT_TRUE(c.rows().contains(QLatin1String("Mistnost: 1, Den: 3"))) << c.rows().toStdString();

    // And back: serve's unit on B2, in the window's loop.
    press(*server, c, 1, 1200);
    ASSERT_TRUE(c.waitFor([&c] { return c.screen() == QLatin1String("B2"); }));
    const QByteArray fromServe = c.downloaded("state");
    InWindowLoop([&](LiveUnit& unit) {
        state::UnitState s;
        ASSERT_FALSE(state::decodeState(fromServe, {}, s));
        // An empty text means that the state was accepted; anything else is the reason it was not.
        // The load happens inside the running main loop, as it would in the window.
        ASSERT_EQ(unit.loadState(s), QString());
        EXPECT_EQ(unit.screenName(), QStringLiteral("B2"));
        EXPECT_TRUE(unit.rows().join(QLatin1Char('\n')).contains(QLatin1String("NASTAV. MIST. / DNE / PROG.")));
    });
}

} // namespace
} // namespace kv5::web
