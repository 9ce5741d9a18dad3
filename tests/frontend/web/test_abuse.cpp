// kv5 serve against hostile clients, on loopback only: the server runs as its
// own process (so that its resident memory is its own), a well-behaved tab
// stays connected throughout, and each attack is bounded in count and time.
// After each attack the tab must still get every answer, its unit must be as
// it left it (nothing of the attacker reached it), and the server's resident
// memory must come back to within 10 MB of where it was.
#include "memory/MemoryFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the real kv5 serve as a child process and puts load on it over loopback while one ordinary
// client goes on using it. Serve starts the process and reads its port from standard output; Tab
// speaks the page's protocol through QWebSocket, and RawSocket sends the bytes built by Handshake
// and Frame. For each of its tests AbuseTest starts a new server: SetUp brings the tab to B1 and
// records its memory and the server's resident size, the body applies the load, and
// expectUnharmed, called last, compares with those records. Waits run Qt's event loop, which the
// tab's socket needs to deliver its messages.
constexpr int kWaitMs = 5000;
constexpr double kMB = 1024.0 * 1024.0;
// AddressSanitizer keeps freed memory in quarantine and adds its shadow, so
// a sanitized server's resident memory says nothing of what it holds: there
// the bounds on it are not checked, everything else is.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeans = false;
#else
constexpr bool kResidentMemoryMeans = true;
#endif

class Serve {
public:
    // Returns when the port is known, the process has ended or 15 s have passed. A port still 0
    // means that the server did not come up, so callers check it before they connect.
    explicit Serve(const QStringList& extra = {}, int descriptorLimit = 0)
    {
        m_process.setProgram(QStringLiteral(KV5_TOOL));
        m_process.setArguments(
            QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + extra);
        // The modifier runs in the child between fork and exec, so the limit binds the server
        // alone and the test keeps its own descriptors.
        if (descriptorLimit > 0)
            m_process.setChildProcessModifier([descriptorLimit] {
                const rlimit r{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
                setrlimit(RLIMIT_NOFILE, &r);
            });
        m_process.start();
        // The closing slash is part of the pattern so that a line read in two pieces cannot give a
        // cut port: "…:80" does not match yet, "…:8080/" does.
        static const QRegularExpression address(QStringLiteral("open http://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray out;
        (void)QTest::qWaitFor(
            [&] {
                // Output may arrive in pieces, so it is gathered and the whole of it is searched
                // again at each poll.
                out += m_process.readAllStandardOutput();
                if (const auto m = address.match(QString::fromUtf8(out)); m.hasMatch())
                    port = m.captured(1).toUShort();
                return port != 0 || m_process.state() == QProcess::NotRunning;
            },
            15'000);
    }
    ~Serve()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // Resident memory in bytes. The kernel gives the figure in kB behind a label of six
    // characters, so "VmRSS: 20480 kB" becomes 20480 * 1024 = 20971520. A status file that cannot
    // be read gives 0, which would meet any upper bound; expectUnharmed therefore checks running()
    // as well.
    double rss() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
        return 0;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    quint16 port = 0;

private:
    QProcess m_process;
};

// The well-behaved tab.
class Tab {
public:
    // Connects with the server's own address as origin, says hello once the socket is up and
    // returns when the first screen, a "full" or a disconnect arrives, or the time is up. The
    // handlers are connected before open() so that no early message is missed.
    explicit Tab(quint16 port) : socket(QStringLiteral("http://127.0.0.1:%1").arg(port))
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) {
            const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
            const QString type = o.value(QLatin1String("type")).toString();
            if (type == QLatin1String("welcome"))
                token = o.value(QLatin1String("session")).toString();
            // A state message carries only what changed, so one without a screen leaves the last
            // known screen in place.
            if (type == QLatin1String("state") && o.contains(QLatin1String("screen")))
                screen = o.value(QLatin1String("screen")).toString();
            if (type == QLatin1String("download")) {
                ++downloads;
                memory = QByteArray::fromBase64(o.value(QLatin1String("data")).toString().toLatin1());
            }
            if (type == QLatin1String("full"))
                full = true;
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        if (QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, kWaitMs)
            && !closed)
            socket.sendTextMessage(QStringLiteral(R"({"v":1,"type":"hello"})"));
        // Being connected is not enough: ready needs a screen, so a tab that was turned away as
        // full or cut off is not ready.
        ready = QTest::qWaitFor([this] { return !screen.isEmpty() || full || closed; }, kWaitMs) && !screen.isEmpty();
    }
    // A download's round trip; false when it never came.
    bool roundTrip(double* ms = nullptr)
    {
        // Success is a count above this one, not merely some download seen, so an answer to an
        // earlier request that has already been counted cannot pass for this one.
        const int before = downloads;
        QElapsedTimer t;
        t.start();
        socket.sendTextMessage(QStringLiteral(R"({"v":1,"type":"download","format":"bin"})"));
        const bool ok = QTest::qWaitFor([this, before] { return downloads > before || closed; }, kWaitMs) && !closed;
        // The time is stored on failure too, and it includes the polling of qWaitFor, so it is an
        // upper bound on the server's own delay.
        if (ms)
            *ms = double(t.nsecsElapsed()) / 1e6;
        return ok;
    }
    // One short press: down, 120 ms, up, 120 ms, so the call takes about a quarter of a second and
    // the server sees two separate events.
    void press(int k)
    {
        for (const char* action : {"down", "up"}) {
            socket.sendTextMessage(
                QStringLiteral(R"({"v":1,"type":"key","key":%1,"action":"%2"})").arg(k).arg(QLatin1String(action)));
            QTest::qWait(120);
        }
    }
    QWebSocket socket;
    QString token, screen;
    QByteArray memory;
    int downloads = 0;
    bool ready = false, closed = false, full = false;
};

// A plain socket that the test fills and never reads.
class RawSocket {
public:
    // The receive buffer is set before connect because TCP settles its window scaling in the
    // handshake. With a small buffer the server soon has nowhere to put its answers when nobody
    // reads them.
    explicit RawSocket(quint16 port, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Switched only after connect, which thus blocks and gives a final result; from here on
        // send and recv return at once.
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawSocket() { ::close(m_fd); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    // Writes what the kernel takes now; the bytes taken.
    qint64 write(const QByteArray& bytes)
    {
        // The server may have closed its end already. MSG_NOSIGNAL turns the SIGPIPE that would
        // kill the test into an error, and an error counts as 0 bytes, the same as a full buffer.
        const ssize_t n = ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
        return n < 0 ? 0 : n;
    }
    // What has arrived so far, without waiting.
    QByteArray read()
    {
        ended();
        return m_in;
    }
    // True when the server has ended the connection (what came before is kept).
    bool ended()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_in.append(buffer, n);
        // 0 is an orderly close. Of the errors, those that only mean "nothing yet" leave the
        // connection open, while others, such as a reset, count as its end.
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    bool connected = false;

private:
    int m_fd = -1;
    QByteArray m_in;
};

QByteArray Handshake(quint16 port, const QByteArray& host = {}, const QByteArray& origin = {})
{
    // An empty host stands for the server's own address, and an empty origin leaves the header out
    // altogether, as a client that is not a browser would.
    const QByteArray h = host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host;
    return "GET /ws HTTP/1.1\r\nHost: " + h
           + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           + (origin.isEmpty() ? QByteArray() : "Origin: " + origin + "\r\n") + "\r\n";
}

// A client's text frame (masked with a zero key, as small messages are).
QByteArray Frame(const QByteArray& text)
{
    QByteArray f;
    f.append(char(0x81));
    // The mask bit and the length share this byte, so text may be at most 125 bytes; longer frames
    // need another header. The 22 bytes of the plain hello give 0x80 | 22 = 0x96.
    f.append(char(0x80 | text.size()));
    f.append(4, '\0');
    return f + text;
}

class AbuseTest : public ::testing::Test {
protected:
    // The tab before the attack: connected, on B1, its memory known.
    void SetUp() override
    {
        ASSERT_TRUE(server.port) << "kv5 serve did not start";
        tab = std::make_unique<Tab>(server.port);
        ASSERT_TRUE(tab->ready);
        tab->press(1);
        ASSERT_TRUE(QTest::qWaitFor([this] { return tab->screen == QLatin1String("B1"); }, kWaitMs));
        ASSERT_TRUE(tab->roundTrip());
        memoryBefore = tab->memory;
        // Half a second of quiet lets the work of connecting die down before the resident size is
        // taken as the baseline.
        QTest::qWait(500);
        rssBefore = server.rss();
    }
    // After the attack: every answer comes, nothing reached the tab's unit,
    // and the memory is back near where it was.
    void expectUnharmed(const char* what)
    {
        std::vector<double> ms(20);
        for (double& m : ms)
            ASSERT_TRUE(tab->roundTrip(&m)) << what << ": the tab got no answer";
        std::sort(ms.begin(), ms.end());
        // With 20 sorted samples the median printed is the eleventh and the p99 is simply the
        // slowest. Both are for information; no bound is set on them.
        std::printf("%s: the tab's round trips p50 %.2f ms, p99 %.2f ms\n", what, ms[ms.size() / 2], ms.back());
        EXPECT_EQ(tab->screen, QStringLiteral("B1")) << what;
        EXPECT_EQ(tab->memory, memoryBefore) << what << ": the tab's memory changed";
        EXPECT_TRUE(server.running()) << what;
        if (!kResidentMemoryMeans)
            return;
        // Memory is given back with some delay after connections close, so the bound is polled for
        // up to 10 s instead of being read once.
        const bool settled = QTest::qWaitFor([this] { return server.rss() <= rssBefore + 10 * kMB; }, 10'000);
        EXPECT_TRUE(settled) << what << ": resident memory " << server.rss() / kMB << " MB, before " << rssBefore / kMB
                             << " MB";
    }
    // Declared before tab, so the tab is destroyed first and the server outlives its client. The
    // 20 sessions are few enough for the slot test to go through them several times.
    Serve server{{QStringLiteral("--max-sessions"), QStringLiteral("20")}};
    std::unique_ptr<Tab> tab;
    QByteArray memoryBefore;
    double rssBefore = 0;
};

TEST_F(AbuseTest, AClientThatNeverReadsCostsAFewMegabytesWhateverItSends)
{
    RawSocket s(server.port, 4096);
    ASSERT_TRUE(s.connected);
    s.write(Handshake(server.port, {}, "http://127.0.0.1:" + QByteArray::number(server.port)));
    QTest::qWait(300);
    QByteArray flood = Frame(R"({"v":1,"type":"hello"})");
    const QByteArray download = Frame(R"({"v":1,"type":"download","format":"json"})");
    for (int i = 0; i < 2000; ++i)
        flood += download;
    qint64 sent = 0;
    double peak = 0;
    QElapsedTimer t;
    t.start();
    // Ends after 3 s or 16 MB, whichever comes first. A write may stop in the middle of a frame,
    // so at remembers the exact byte to go on from; otherwise the server would see broken frames.
    // One pass is 28 + 2000 * 47 = 94028 bytes, and later passes start at 28, behind the hello.
    for (qsizetype at = 0; t.elapsed() < 3000 && sent < 16 * kMB;) {
        const qint64 n = s.write(flood.mid(at));
        sent += n;
        at = (at + n) % flood.size();
        if (at == 0)
            at = flood.indexOf(download); // the hello once only
        // A full socket gets 20 ms to drain; otherwise the event loop only runs once and the
        // writing goes on.
        QTest::qWait(n == 0 ? 20 : 0);
        peak = std::max(peak, server.rss());
    }
    std::printf("never reading: %.1f MB sent, the server's resident memory grew by at most %.1f MB\n",
                double(sent) / kMB, (peak - rssBefore) / kMB);
    if (kResidentMemoryMeans) {
        EXPECT_LE(peak, rssBefore + 8 * kMB);
    }
    expectUnharmed("a client that never reads");
}

// Even sockets send an endless request line, odd ones an endless header, and neither ever sends a
// line end. Forty rounds of 64 KB offer 2.5 MB on each socket, 25 MB in all, so a server that kept
// it would break the 10 MB bound.
TEST_F(AbuseTest, BigRequestLinesAndHeadersAreRefusedEarly)
{
    std::vector<std::unique_ptr<RawSocket>> sockets;
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 10; ++i) {
        sockets.push_back(std::make_unique<RawSocket>(server.port));
        sockets.back()->write(i % 2 ? QByteArray("GET / HTTP/1.1\r\nX-Big: ") : QByteArray("GET /"));
    }
    double peak = 0;
    for (int round = 0; round < 40; ++round) {
        for (auto& s : sockets)
            s->write(chunk);
        peak = std::max(peak, server.rss());
        QTest::qWait(10);
    }
    int refused = 0;
    for (auto& s : sockets) {
        const QByteArray answer = s->read();
        refused += answer.startsWith("HTTP/1.1 414") || answer.startsWith("HTTP/1.1 431");
    }
    EXPECT_EQ(refused, 10);
    if (kResidentMemoryMeans) {
        EXPECT_LE(peak, rssBefore + 10 * kMB);
    }
    sockets.clear();
    expectUnharmed("big request lines and headers");
}

// A hundred tabs pass through 20 slots. Each gets 5 ms of event loop for its hello and then drops
// the connection without a closing handshake, so a slot held for each of them would leave none for
// the late tab.
TEST_F(AbuseTest, SlotsGrabbedByTabsThatSayHelloAndGoDoNotLockANewTabOut)
{
    for (int i = 0; i < 100; ++i) {
        QWebSocket grab(QStringLiteral("http://127.0.0.1:%1").arg(server.port));
        grab.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port)));
        ASSERT_TRUE(QTest::qWaitFor([&grab] { return grab.state() == QAbstractSocket::ConnectedState; }, kWaitMs));
        grab.sendTextMessage(QStringLiteral(R"({"v":1,"type":"hello"})"));
        QTest::qWait(5);
        grab.abort();
    }
    Tab late(server.port);
    EXPECT_TRUE(late.ready) << "a new tab got a slot";
    EXPECT_FALSE(late.full);
    expectUnharmed("slot grabbing");
}

TEST_F(AbuseTest, ARebindingHostAForeignOriginAndAnotherSchemeNeverReachAUnit)
{
    const QByteArray port = QByteArray::number(server.port);
    // Sent in one write with the handshake, before any answer, so that a connection taken by
    // mistake would find the reset waiting and the tab's unit could show the harm.
    const QByteArray reset = Frame(R"({"v":1,"type":"hello"})") + Frame(R"({"v":1,"type":"reset"})");
    struct Case {
        QByteArray host, origin, status;
    };
    // In the first case host and origin agree with each other, so only the check of the host can
    // refuse it. The others use the server's own host and differ in the origin alone.
    const Case cases[] = {
        {"evil.example:" + port, "http://evil.example:" + port, "421"},
        {{}, "http://evil.example", "403"},
        {{}, "https://127.0.0.1:" + port, "403"},
        {{}, "null", "403"},
    };
    for (const Case& c : cases) {
        RawSocket s(server.port);
        s.write(Handshake(server.port, c.host, c.origin) + reset);
        (void)QTest::qWaitFor([&s] { return s.ended(); }, kWaitMs);
        const QByteArray answer = s.read();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + c.status))
            << c.origin.toStdString() << ": " << answer.left(80).toStdString();
        EXPECT_FALSE(answer.toLower().contains("access-control-allow-origin"));
    }
    expectUnharmed("a rebinding host and foreign origins");
}

// Stands outside the fixture because it needs a server with a descriptor limit of its own.
TEST(AbuseDescriptors, AtTheDescriptorLimitNewConnectionsAreRefusedAtOnceAndTheServerStaysUsable)
{
    Serve server({}, 200);
    ASSERT_TRUE(server.port);
    Tab tab(server.port);
    ASSERT_TRUE(tab.ready);
    std::vector<std::unique_ptr<RawSocket>> halfOpen;
    for (int i = 0; i < 1000; ++i) {
        halfOpen.push_back(std::make_unique<RawSocket>(server.port));
        // The request has no closing empty line, so the server must go on waiting for the rest and
        // the connection holds its descriptor.
        halfOpen.back()->write("GET / HTTP/1.1\r\n");
    }
    QTest::qWait(500);
    const int refused = int(std::count_if(halfOpen.begin(), halfOpen.end(), [](const auto& s) { return s->ended(); }));
    // Each connection held costs the server a descriptor, so with 200 of them at least 800 of the
    // 1000 must have ended.
    EXPECT_GE(refused, 1000 - 200) << "connections beyond the limit end at once";
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tab.roundTrip()) << "the connected tab is answered";
    halfOpen.clear();
    Tab after(server.port);
    EXPECT_TRUE(after.ready) << "once they are gone, a new tab connects";
}

} // namespace
