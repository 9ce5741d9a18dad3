// kv5 run's speed, in the unit's seconds per wall second.
//
// Every screen: ten minutes of the unit on each of A1, B1, B2, B3 and B4
// through the session, every 1 ms pass of the firmware run, beside the same
// time on a bare virtual pump-and-sleep loop (the host with the unit's three
// timers and nothing else, called through the host interface as the
// firmware calls it). The bare loop is the floor: a pass of a screen adds
// its own work to it, which on B2 to B4 is three row writes to the LCD.
// Goals: an hour of the unit well under a second on every screen, a day in
// under 20 s; the ratio to the bare loop shows what each screen's own work
// costs (A1 and B1 read the clock and no more).
//
// A script on B2: 10 000 presses of "PROGRAM +1", each followed by a 50 ms
// wait, parsed and run as `kv5 run` runs it (goal: at least 300 x real
// time), beside the same unit time spent on the bare B2 loop.
//
// A week on every screen: `wait 7d` on each of A1 .. B4 through the script
// runner, as `kv5 run` runs it, with the passes that change nothing skipped
// (goal: at most 1 s each), beside a day of the same with every pass run
// (--no-skip), and the week that makes at that speed.
//
// Run: bench/bench_tool_run. The lines after the table give the speeds and
// the ratios.

#include "BenchMain.h"
#include "host/VirtualHost.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "script/Session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace kv5::script {
namespace {

constexpr int kPresses = 10000;
constexpr std::int64_t kScreenRunMs = 10 * 60 * 1000;

struct Speed {
    double unitSeconds = 0;
    double wallSeconds = 0;
    double ratio() const { return wallSeconds > 0 ? unitSeconds / wallSeconds : 0; }
    template <class Work>
    void measure(std::int64_t unitMs, Work&& work)
    {
        const auto from = std::chrono::steady_clock::now();
        work();
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        unitSeconds += static_cast<double>(unitMs) / 1000.0;
    }
};

// --- Every screen against the bare loop ------------------------------------

// The fastest of the rounds: each round measures the bare loop and every
// screen one after the other, so a load on the machine that comes and goes
// meets them alike, and the best round of each is its speed.
double g_bareBest = 0;
std::array<double, 5> g_screenBest{}; // A1 .. B4

// Brings a session from A1 to `screen` (1 A1 .. 5 B4); B3 and B4 on a program
// that room 1 runs on Monday.
void GoTo(Session& unit, int screen)
{
    const auto press = [&](int key, std::int64_t ms) {
        unit.press(key, ms);
        unit.advance(1 + ms + kAnswerMs);
    };
    if (screen >= 2)
        press(1, kShortPressMs);
    if (screen >= 3)
        press(1, kDefaultHoldMs);
    if (screen >= 4) {
        press(3, kShortPressMs);
        press(1, kDefaultHoldMs);
    }
    if (screen >= 5)
        press(1, kDefaultHoldMs);
}

double BareLoopSpeed()
{
    VirtualEventHost host(DefaultStart());
    // Set up as a session sets up its host: no Qt events of its own.
    host.setProcessQtEvents(false);
    // As many timers as the unit has (the LCD's two, the long press), all off.
    std::array<std::unique_ptr<HostTimer>, 3> timers;
    for (auto& t : timers) {
        t = host.createTimer();
        t->setInterval(1000);
    }
    // Called through the interface, as the firmware calls its host.
    EventHost* loop = &host;
    benchmark::DoNotOptimize(loop);
    Speed speed;
    speed.measure(kScreenRunMs, [&] {
        for (std::int64_t ms = 0; ms < kScreenRunMs; ++ms) {
            loop->pumpEvents();
            loop->sleep(1);
        }
    });
    benchmark::DoNotOptimize(host.pumpCount());
    return speed.ratio();
}

double ScreenSpeed(int screen)
{
    Session unit(DefaultStart(), {}, false);
    GoTo(unit, screen);
    if (unit.screen() != screen)
        return 0;
    Speed speed;
    speed.measure(kScreenRunMs, [&] { unit.advance(kScreenRunMs); });
    return speed.ratio();
}

void BM_EveryScreenAndTheBareLoop(benchmark::State& state)
{
    for (auto _ : state) {
        g_bareBest = std::max(g_bareBest, BareLoopSpeed());
        for (int s = 1; s <= 5; ++s)
            g_screenBest[s - 1] = std::max(g_screenBest[s - 1], ScreenSpeed(s));
    }
    for (int s = 1; s <= 5; ++s) {
        if (g_screenBest[s - 1] == 0)
            state.SkipWithError("a session did not reach its screen");
        state.counters[ScreenName(s).toStdString() + "_of_bare"] = g_screenBest[s - 1] / g_bareBest;
    }
}
BENCHMARK(BM_EveryScreenAndTheBareLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- A week on every screen ------------------------------------------------

// The keys that bring a script from A1 to `screen`, as GoTo presses them.
QByteArray ScriptTo(int screen)
{
    QByteArray text;
    if (screen >= 2)
        text += "press 1\n";
    if (screen >= 3)
        text += "hold 1\n";
    if (screen >= 4)
        text += "press 3\nhold 1\n";
    if (screen >= 5)
        text += "hold 1\n";
    return text + "expect screen " + ScreenName(screen).toLatin1() + "\n";
}

std::array<double, 5> g_weekSkipped{};  // wall seconds of `wait 7d`, the best run
std::array<double, 5> g_dayEveryPass{}; // wall seconds of `wait 24h` with --no-skip

double ScriptSeconds(const QByteArray& text, bool skipIdle, bool& failed)
{
    const auto parsed = ParseScript(text);
    const auto& commands = std::get<std::vector<Command>>(parsed);
    RunOptions options;
    options.skipIdle = skipIdle;
    const auto from = std::chrono::steady_clock::now();
    const ScriptResult r = RunScript(QStringLiteral("bench"), commands, options);
    failed = failed || r.status != 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_WeekOnEveryScreen(benchmark::State& state)
{
    bool failed = false;
    for (auto _ : state)
        for (int s = 1; s <= 5; ++s) {
            const double week = ScriptSeconds(ScriptTo(s) + "wait 7d\n", true, failed);
            g_weekSkipped[s - 1] = g_weekSkipped[s - 1] == 0 ? week : std::min(g_weekSkipped[s - 1], week);
        }
    for (int s = 1; s <= 5; ++s)
        g_dayEveryPass[s - 1] = ScriptSeconds(ScriptTo(s) + "wait 24h\n", false, failed);
    if (failed)
        state.SkipWithError("a script failed");
    for (int s = 1; s <= 5; ++s)
        state.counters[ScreenName(s).toStdString() + "_week_s"] = g_weekSkipped[s - 1];
}
BENCHMARK(BM_WeekOnEveryScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- A script on B2 ------------------------------------------------------------

QByteArray B2Script()
{
    QByteArray text = "press 1\nhold 1\nexpect screen B2\n";
    for (int i = 0; i < kPresses; ++i)
        text += "press 3\nwait 50ms\n";
    return text;
}

Speed g_script;
Speed g_bareB2;
std::int64_t g_scriptUnitMs = 0;

void BM_ScriptOnB2(benchmark::State& state)
{
    const auto parsed = ParseScript(B2Script());
    const auto& commands = std::get<std::vector<Command>>(parsed);
    for (auto _ : state) {
        const auto from = std::chrono::steady_clock::now();
        const ScriptResult r = RunScript(QStringLiteral("bench"), commands, RunOptions{});
        g_script.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        g_script.unitSeconds += static_cast<double>(r.unitMs) / 1000.0;
        g_scriptUnitMs = r.unitMs;
        if (r.status != 0)
            state.SkipWithError("the script failed");
    }
    state.counters["unit_s_per_wall_s"] = g_script.ratio();
}
BENCHMARK(BM_ScriptOnB2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same unit time on B2 with no key pressed and no script, every pass run.
void BM_BareB2Loop(benchmark::State& state)
{
    for (auto _ : state) {
        Session unit(DefaultStart(), {}, false);
        GoTo(unit, 3);
        g_bareB2.measure(g_scriptUnitMs, [&] { unit.advance(g_scriptUnitMs); });
    }
    state.counters["unit_s_per_wall_s"] = g_bareB2.ratio();
}
BENCHMARK(BM_BareB2Loop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace kv5::script

int main(int argc, char** argv)
{
    using namespace kv5::script;
    return kv5::bench::RunWithQt(argc, argv, nullptr, [] {
        std::printf("the bare virtual pump-and-sleep loop: %.0f x real time\n", g_bareBest);
        for (int s = 1; s <= 5; ++s) {
            const double r = g_screenBest[s - 1];
            std::printf("%s: %.0f x real time, %.0f %% of the bare loop; an hour of the unit in %.3f s, "
                        "a day in %.1f s\n",
                        qPrintable(ScreenName(s)), r, g_bareBest > 0 ? 100.0 * r / g_bareBest : 0.0,
                        r > 0 ? 3600.0 / r : 0.0, r > 0 ? 86400.0 / r : 0.0);
        }
        for (int s = 1; s <= 5; ++s) {
            const double day = g_dayEveryPass[s - 1];
            std::printf("%s: wait 7d in %.3f s with idle passes skipped (goal <= 1 s); every pass run: "
                        "a day in %.1f s, a week in %.1f s; %.0f x faster\n",
                        qPrintable(ScreenName(s)), g_weekSkipped[s - 1], day, 7 * day,
                        g_weekSkipped[s - 1] > 0 ? 7 * day / g_weekSkipped[s - 1] : 0.0);
        }
        std::printf("kv5 run on B2, 10000 presses and waits: %.0f x real time (goal >= 300 x); "
                    "a minute of the unit in %.3f s\n",
                    g_script.ratio(), g_script.ratio() > 0 ? 60.0 / g_script.ratio() : 0.0);
        std::printf("the bare B2 loop over the same time, every pass run: %.0f x real time; the script "
                    "(idle passes skipped) runs at %.0f %% of it\n",
                    g_bareB2.ratio(), g_bareB2.ratio() > 0 ? 100.0 * g_script.ratio() / g_bareB2.ratio() : 0.0);
    });
}
