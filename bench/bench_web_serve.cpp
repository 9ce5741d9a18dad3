// kv5 serve under load, on loopback only: the server runs as its own process
// (`kv5 serve --listen 127.0.0.1:0`, a free port) and this program opens the
// tabs as WebSocket clients, so the server's CPU time and memory are its own
// (read from /proc). Every loop is bounded in count and time.
//
// Reported, each against its goal and beside the idle server measured in the
// same run:
// - 500 sessions on A1: the server's cores in use (goal at most 1) and the
//   traffic per session (goal at most 2 KB/s);
// - with 100 sessions open: a key release to the changed picture arriving at
//   this client, 50th and 99th percentile (goal p99 at most 20 ms);
// - the memory of an idle session: the server's resident size with 500
//   sessions less the one with none, per session (goal at most 2 MB).
//
// Run: bench/bench_web_serve. The lines after the table give the figures.

#include "BenchMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLoadSessions = 500;
constexpr int kLatencySessions = 100;
constexpr int kLatencyPresses = 100;
constexpr int kMeasureMs = 10'000;

// The server process and what /proc says of it.
class Server {
public:
    Server()
    {
        m_process.setProgram(QStringLiteral(KV5_TOOL));
        // The units it keeps when it ends go to a folder of the benchmark's own.
        m_process.setArguments({QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                QStringLiteral("--max-sessions"), QString::number(kLoadSessions + 10),
                                QStringLiteral("--state-dir"), m_states.path()});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        static const QRegularExpression address(QStringLiteral("open http://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray out;
        QTest::qWaitFor([&] {
            out += m_process.readAllStandardOutput();
            const auto m = address.match(QString::fromUtf8(out));
            if (m.hasMatch())
                port = m.captured(1).toUShort();
            return port != 0 || m_process.state() == QProcess::NotRunning;
        }, 10'000);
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
        QObject::connect(&socket, &QWebSocket::connected, [this] {
            socket.sendTextMessage(QStringLiteral(R"({"v":1,"type":"hello"})"));
        });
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
                                   .arg(k).arg(down ? QLatin1String("down") : QLatin1String("up")));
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
    QTest::qWaitFor([&tabs] { return std::all_of(tabs.begin(), tabs.end(), [](const auto& t) { return t->ready; }); },
                    30'000);
    return tabs;
}

struct Figures {
    double idleCores = 0;
    double loadCores = 0;
    double bytesPerSessionSecond = 0;
    double idleBytesPerSession = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    int latencySamples = 0;
    int sessions = 0;
};
Figures g;

double CoresOver(const Server& server, int ms)
{
    const double cpu0 = server.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(ms);
    return (server.cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

void BM_FiveHundredSessionsOnA1(benchmark::State& state)
{
    for (auto _ : state) {
        Server server;
        if (!server.port) {
            state.SkipWithError("kv5 serve did not start");
            return;
        }
        QTest::qWait(1000);
        g.idleCores = CoresOver(server, 3000);
        const double rss0 = server.residentBytes();
        auto tabs = OpenTabs(server.port, kLoadSessions);
        g.sessions = int(std::count_if(tabs.begin(), tabs.end(), [](const auto& t) { return t->ready; }));
        QTest::qWait(2000);
        for (auto& t : tabs)
            t->bytes = 0;
        QElapsedTimer wall;
        wall.start();
        g.loadCores = CoresOver(server, kMeasureMs);
        qint64 bytes = 0;
        for (auto& t : tabs)
            bytes += t->bytes;
        g.bytesPerSessionSecond = double(bytes) / kLoadSessions / (double(wall.nsecsElapsed()) / 1e9);
        g.idleBytesPerSession = (server.residentBytes() - rss0) / kLoadSessions;
        state.counters["cores"] = g.loadCores;
        state.counters["B/s/session"] = g.bytesPerSessionSecond;
        state.counters["MB/session"] = g.idleBytesPerSession / 1e6;
    }
}
BENCHMARK(BM_FiveHundredSessionsOnA1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReleaseToPicture(benchmark::State& state)
{
    for (auto _ : state) {
        Server server;
        if (!server.port) {
            state.SkipWithError("kv5 serve did not start");
            return;
        }
        auto tabs = OpenTabs(server.port, kLatencySessions);
        Tab& tab = *tabs.front();
        std::vector<double> ms;
        for (int i = 0; i < kLatencyPresses; ++i) {
            // A1 -> B1 with Tl. 1: the release opens B1, whose first frame is timed.
            tab.key(1, true);
            QTest::qWait(60);
            const qint64 sent = tab.clock.nsecsElapsed();
            tab.key(1, false);
            if (WaitUntil([&tab, sent] { return tab.screen == QLatin1String("B1") && tab.screenAtNs > sent; }, 2000)
                && tab.frameAtNs > sent)
                ms.push_back(double(tab.frameAtNs - sent) / 1e6);
            // Back to A1 with ZPET (Tl. 4).
            tab.key(4, true);
            QTest::qWait(60);
            tab.key(4, false);
            QTest::qWaitFor([&tab] { return tab.screen == QLatin1String("A1"); }, 2000);
            QTest::qWait(80);
        }
        std::sort(ms.begin(), ms.end());
        g.latencySamples = int(ms.size());
        if (!ms.empty()) {
            g.p50Ms = ms[ms.size() / 2];
            g.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        }
        state.counters["p50_ms"] = g.p50Ms;
        state.counters["p99_ms"] = g.p99Ms;
    }
}
BENCHMARK(BM_ReleaseToPicture)->Iterations(1)->Unit(benchmark::kSecond);

void Summary()
{
    const auto verdict = [](bool ok) { return ok ? "within the goal" : "OVER THE GOAL"; };
    std::printf("kv5 serve, %d sessions on A1 (%d connected): %.3f cores (goal <= 1; the idle server %.3f), "
                "ratio to one core %.3f: %s\n",
                kLoadSessions, g.sessions, g.loadCores, g.idleCores, g.loadCores / 1.0, verdict(g.loadCores <= 1.0));
    std::printf("  traffic %.0f B/s per session (goal <= 2048 B/s), ratio %.3f: %s\n", g.bytesPerSessionSecond,
                g.bytesPerSessionSecond / 2048.0, verdict(g.bytesPerSessionSecond <= 2048.0));
    std::printf("  memory %.2f MB per idle session (goal <= 2 MB), ratio %.3f: %s\n", g.idleBytesPerSession / 1e6,
                g.idleBytesPerSession / 2e6, verdict(g.idleBytesPerSession <= 2e6));
    std::printf("kv5 serve, %d sessions open: key release to changed picture p50 %.2f ms, p99 %.2f ms over %d presses "
                "(goal p99 <= 20 ms), ratio %.3f: %s\n",
                kLatencySessions, g.p50Ms, g.p99Ms, g.latencySamples, g.p99Ms / 20.0, verdict(g.p99Ms <= 20.0));
}

} // namespace

int main(int argc, char** argv) { return kv5::bench::RunWithQt(argc, argv, nullptr, Summary); }
