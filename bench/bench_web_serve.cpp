// kv5 serve under load and under attack, on loopback only: the server runs
// as its own process (`kv5 serve --listen 127.0.0.1:0`, a free port) and this
// program opens the tabs as WebSocket clients, so the server's CPU time and
// memory are its own (read from /proc). Every loop is bounded in count and time.
//
// Each figure is measured for this build's kv5 and, when KV5_BASELINE_TOOL
// names another kv5 (an earlier build), for that one in the same run:
// - 500 sessions on A1: a key release to the changed picture arriving at
//   this client, 50th and 99th percentile (goal p99 at most 20 ms);
// - 2000 idle sessions on A1: the server's cores (goal at most 1) and its
//   resident memory per session (goal at most 2 MB);
// - a client that sends downloads and never reads: the growth of the
//   server's resident memory (goal at most 4 MB);
// - 1000 half-open requests: a connected tab's release-to-picture p99
//   (goal at most 20 ms).
//
// Run: KV5_BASELINE_TOOL=/path/to/old/kv5 bench/bench_web_serve.

#include "BenchMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kIdleSessions = 2000;
constexpr int kLatencySessions = 500;
constexpr int kLatencyPresses = 100;
constexpr int kMeasureMs = 10'000;
constexpr int kHalfOpen = 1000;

// The server process and what /proc says of it.
class Server {
public:
    Server(const QString& tool, int sessions)
    {
        m_process.setProgram(tool);
        QStringList arguments{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--max-sessions"), QString::number(sessions + 10)};
        // The units it keeps when it ends go to a folder of the benchmark's own
        // (the earlier server kept none).
        if (tool == QLatin1String(KV5_TOOL))
            arguments << QStringLiteral("--state-dir") << m_states.path();
        // This build's server bounds its connections; the earlier one had no such option.
        if (tool == QLatin1String(KV5_TOOL))
            arguments << QStringLiteral("--max-connections") << QString::number(sessions + 100);
        m_process.setArguments(arguments);
        // What a service gets by default: a soft limit of 1024 open files
        // (this program raised its own, which a child would inherit).
        m_process.setChildProcessModifier([] {
            rlimit r{};
            getrlimit(RLIMIT_NOFILE, &r);
            r.rlim_cur = std::min<rlim_t>(r.rlim_max, 1024);
            setrlimit(RLIMIT_NOFILE, &r);
        });
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        static const QRegularExpression address(QStringLiteral("open http://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray out;
        (void)QTest::qWaitFor(
            [&] {
                out += m_process.readAllStandardOutput();
                const auto m = address.match(QString::fromUtf8(out));
                if (m.hasMatch())
                    port = m.captured(1).toUShort();
                return port != 0 || m_process.state() == QProcess::NotRunning;
            },
            10'000);
    }
    ~Server()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // User and system time so far, in seconds.
    double cpuSeconds() const
    {
        QFile f(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        const double ticks = double(sysconf(_SC_CLK_TCK));
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    // Resident memory in bytes.
    double residentBytes() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
        return 0;
    }
    quint16 port = 0;

private:
    QTemporaryDir m_states;
    QProcess m_process;
};

// One tab.
struct Tab {
    explicit Tab(quint16 port) : socket(QStringLiteral("http://127.0.0.1:%1").arg(port))
    {
        QObject::connect(&socket, &QWebSocket::connected,
                         [this] { socket.sendTextMessage(QStringLiteral(R"({"v":1,"type":"hello"})")); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) {
            bytes += t.toUtf8().size();
            ready = true;
            if (t.contains(QLatin1String("\"screen\""))) {
                screen = QJsonDocument::fromJson(t.toUtf8()).object().value(QLatin1String("screen")).toString();
                screenAtNs = clock.nsecsElapsed();
            }
        });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& b) {
            bytes += b.size();
            frameAtNs = clock.nsecsElapsed();
        });
        clock.start();
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
    void key(int k, bool down)
    {
        socket.sendTextMessage(QStringLiteral(R"({"v":1,"type":"key","key":%1,"action":"%2"})")
                                   .arg(k)
                                   .arg(down ? QLatin1String("down") : QLatin1String("up")));
    }
    QWebSocket socket;
    QElapsedTimer clock;
    qint64 bytes = 0;
    bool ready = false;
    QString screen;
    qint64 frameAtNs = 0;
    qint64 screenAtNs = 0;
};

// Runs the event loop until `done` holds or `ms` pass. Unlike QTest::qWaitFor,
// which sleeps 10 ms between its looks, it handles each message as it
// arrives, so the times the tabs record are the arrival times.
template <class Done>
bool WaitUntil(Done done, int ms)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    look.start(0);
    loop.exec();
    return done();
}

std::vector<std::unique_ptr<Tab>> OpenTabs(quint16 port, int n)
{
    std::vector<std::unique_ptr<Tab>> tabs;
    for (int i = 0; i < n; ++i)
        tabs.push_back(std::make_unique<Tab>(port));
    (void)QTest::qWaitFor(
        [&tabs] { return std::all_of(tabs.begin(), tabs.end(), [](const auto& t) { return t->ready; }); }, 60'000);
    return tabs;
}

struct Figures {
    double p50Ms = 0, p99Ms = 0;
    int latencySamples = 0;
    double idleCores = 0, bytesPerSession = 0;
    int idleConnected = 0;
    double neverReadingGrowth = 0;
    double halfOpenP99Ms = 0;
    int halfOpenSamples = 0;
};
Figures g[2]; // this build, the baseline
QString g_tools[2];

double CoresOver(const Server& server, int ms)
{
    const double cpu0 = server.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(ms);
    return (server.cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

// Presses Tl. 1 (A1 -> B1) and Tl. 4 (back) `presses` times; the times from
// each release that opened B1 to its picture, sorted.
std::vector<double> ReleaseToPicture(Tab& tab, int presses)
{
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        tab.key(1, true);
        QTest::qWait(60);
        const qint64 sent = tab.clock.nsecsElapsed();
        tab.key(1, false);
        if (WaitUntil([&tab, sent] { return tab.screen == QLatin1String("B1") && tab.screenAtNs > sent; }, 2000)
            && tab.frameAtNs > sent)
            ms.push_back(double(tab.frameAtNs - sent) / 1e6);
        tab.key(4, true);
        QTest::qWait(60);
        tab.key(4, false);
        (void)QTest::qWaitFor([&tab] { return tab.screen == QLatin1String("A1"); }, 2000);
        QTest::qWait(80);
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

double Percentile(const std::vector<double>& sorted, int p)
{
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * std::size_t(p) / 100)];
}

int Which(const benchmark::State& state) { return int(state.range(0)); }

void BM_ReleaseToPicture500(benchmark::State& state)
{
    const int w = Which(state);
    for (auto _ : state) {
        Server server(g_tools[w], kLatencySessions);
        if (!server.port)
            return state.SkipWithError("kv5 serve did not start");
        auto tabs = OpenTabs(server.port, kLatencySessions);
        QTest::qWait(1000);
        const std::vector<double> ms = ReleaseToPicture(*tabs.front(), kLatencyPresses);
        g[w].latencySamples = int(ms.size());
        g[w].p50Ms = Percentile(ms, 50);
        g[w].p99Ms = Percentile(ms, 99);
        state.counters["p99_ms"] = g[w].p99Ms;
    }
}

void BM_IdleSessions2000(benchmark::State& state)
{
    const int w = Which(state);
    for (auto _ : state) {
        Server server(g_tools[w], kIdleSessions);
        if (!server.port)
            return state.SkipWithError("kv5 serve did not start");
        QTest::qWait(1000);
        const double rss0 = server.residentBytes();
        auto tabs = OpenTabs(server.port, kIdleSessions);
        g[w].idleConnected = int(std::count_if(tabs.begin(), tabs.end(), [](const auto& t) { return t->ready; }));
        QTest::qWait(2000);
        g[w].idleCores = CoresOver(server, kMeasureMs);
        g[w].bytesPerSession = (server.residentBytes() - rss0) / std::max(1, g[w].idleConnected);
        state.counters["cores"] = g[w].idleCores;
    }
}

// A socket that sends a hello and then download requests, and reads nothing.
void NeverRead(quint16 port, int ms)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return void(::close(fd));
    const QByteArray handshake = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                                 + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                                   "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:"
                                 + QByteArray::number(port) + "\r\n\r\n";
    const auto frame = [](const QByteArray& text) {
        return QByteArray(1, char(0x81)) + char(0x80 | text.size()) + QByteArray(4, '\0') + text;
    };
    ::send(fd, handshake.constData(), std::size_t(handshake.size()), MSG_NOSIGNAL);
    QTest::qWait(200);
    QByteArray flood = frame(R"({"v":1,"type":"hello"})");
    const QByteArray download = frame(R"({"v":1,"type":"download","format":"bin"})");
    for (int i = 0; i < 1000; ++i)
        flood += download;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    QElapsedTimer t;
    t.start();
    for (qsizetype at = 0; t.elapsed() < ms;) {
        const ssize_t n = ::send(fd, flood.constData() + at, std::size_t(flood.size() - at), MSG_NOSIGNAL);
        if (n <= 0) {
            QTest::qWait(10);
            continue;
        }
        at += n;
        if (at == flood.size())
            at = flood.indexOf(download);
    }
    ::close(fd);
}

void BM_NeverReadingClient(benchmark::State& state)
{
    const int w = Which(state);
    for (auto _ : state) {
        Server server(g_tools[w], 10);
        if (!server.port)
            return state.SkipWithError("kv5 serve did not start");
        QTest::qWait(1000);
        const double rss0 = server.residentBytes();
        double peak = rss0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] { peak = std::max(peak, server.residentBytes()); });
        look.start(50);
        NeverRead(server.port, 5000);
        peak = std::max(peak, server.residentBytes());
        g[w].neverReadingGrowth = peak - rss0;
        state.counters["MB"] = g[w].neverReadingGrowth / 1e6;
    }
}

void BM_HalfOpenRequests(benchmark::State& state)
{
    const int w = Which(state);
    for (auto _ : state) {
        Server server(g_tools[w], 10);
        if (!server.port)
            return state.SkipWithError("kv5 serve did not start");
        auto tabs = OpenTabs(server.port, 1);
        std::vector<int> sockets;
        for (int i = 0; i < kHalfOpen; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(server.port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            sockets.push_back(fd);
        }
        QTest::qWait(300);
        for (int fd : sockets)
            ::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        QTest::qWait(500);
        const std::vector<double> ms = ReleaseToPicture(*tabs.front(), 30);
        for (int fd : sockets)
            ::close(fd);
        g[w].halfOpenSamples = int(ms.size());
        g[w].halfOpenP99Ms = Percentile(ms, 99);
        state.counters["p99_ms"] = g[w].halfOpenP99Ms;
    }
}

void Summary()
{
    const auto verdict = [](bool ok) { return ok ? "within the goal" : "OVER THE GOAL"; };
    const bool baseline = !g_tools[1].isEmpty();
    const auto before = [baseline](const char* format, double value) {
        static char text[128];
        if (!baseline)
            return "";
        std::snprintf(text, sizeof text, format, value);
        return static_cast<const char*>(text);
    };
    std::printf("kv5 serve, %d sessions: key release to changed picture p50 %.2f ms, p99 %.2f ms over %d presses "
                "(goal p99 <= 20 ms): %s%s\n",
                kLatencySessions, g[0].p50Ms, g[0].p99Ms, g[0].latencySamples, verdict(g[0].p99Ms <= 20.0),
                before("; before: p99 %.2f ms", g[1].p99Ms));
    std::printf("kv5 serve, %d idle sessions (%d connected): %.3f cores (goal <= 1): %s%s\n", kIdleSessions,
                g[0].idleConnected, g[0].idleCores, verdict(g[0].idleCores <= 1.0),
                before("; before: %.3f cores", g[1].idleCores));
    if (baseline)
        std::printf("  (before: %d of %d connected)\n", g[1].idleConnected, kIdleSessions);
    std::printf("  memory %.2f MB per session (goal <= 2 MB): %s%s\n", g[0].bytesPerSession / 1e6,
                verdict(g[0].bytesPerSession <= 2e6), before("; before: %.2f MB", g[1].bytesPerSession / 1e6));
    std::printf("kv5 serve, a client that never reads: resident memory +%.2f MB (goal <= 4 MB): %s%s\n",
                g[0].neverReadingGrowth / 1e6, verdict(g[0].neverReadingGrowth <= 4e6),
                before("; before: +%.2f MB", g[1].neverReadingGrowth / 1e6));
    std::printf(
        "kv5 serve, %d half-open requests: a tab's release to picture p99 %.2f ms over %d presses (goal <= 20 ms): "
        "%s%s\n",
        kHalfOpen, g[0].halfOpenP99Ms, g[0].halfOpenSamples,
        verdict(g[0].halfOpenP99Ms <= 20.0 && g[0].halfOpenSamples > 0),
        before("; before: p99 %.2f ms", g[1].halfOpenP99Ms));
    if (baseline)
        std::printf("  (before: %d of 30 presses answered)\n", g[1].halfOpenSamples);
}

} // namespace

int main(int argc, char** argv)
{
    // The client side needs a descriptor per tab.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
    g_tools[0] = QStringLiteral(KV5_TOOL);
    g_tools[1] = qEnvironmentVariable("KV5_BASELINE_TOOL");
    const int runs = g_tools[1].isEmpty() ? 1 : 2;
    for (auto* b : {benchmark::RegisterBenchmark("BM_ReleaseToPicture500", BM_ReleaseToPicture500),
                    benchmark::RegisterBenchmark("BM_IdleSessions2000", BM_IdleSessions2000),
                    benchmark::RegisterBenchmark("BM_NeverReadingClient", BM_NeverReadingClient),
                    benchmark::RegisterBenchmark("BM_HalfOpenRequests", BM_HalfOpenRequests)})
        b->DenseRange(0, runs - 1)->Iterations(1)->Unit(benchmark::kSecond);
    return kv5::bench::RunWithQt(argc, argv, nullptr, Summary);
}
