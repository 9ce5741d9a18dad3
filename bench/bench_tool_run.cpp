// kv5 run on screen B2: a script of 10 000 presses of "PROGRAM +1", each
// followed by a 50 ms wait, parsed and run as `kv5 run` runs it, with every
// 1 ms pass of the firmware run. Reported: the unit's seconds per wall
// second (goal: at least 300, a minute of the unit in under 0.2 s), beside
// the same unit time spent on the bare B2 loop through the session, which
// is the floor the script machinery adds to.
//
// Run: bench/bench_tool_run. The lines after the table give both speeds.

#include "BenchMain.h"
#include "frontend/tool/Script.h"
#include "frontend/tool/ScriptRunner.h"
#include "frontend/tool/Session.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace kv5::tool {
namespace {

constexpr int kPresses = 10000;

QByteArray B2Script()
{
    QByteArray text = "press 1\nhold 1\nexpect screen B2\n";
    for (int i = 0; i < kPresses; ++i)
        text += "press 3\nwait 50ms\n";
    return text;
}

struct Speed {
    double unitSeconds = 0;
    double wallSeconds = 0;
    double ratio() const { return wallSeconds > 0 ? unitSeconds / wallSeconds : 0; }
};
Speed g_script;
Speed g_bareLoop;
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

// The same unit time on B2 with no key pressed and no script.
void BM_BareB2Loop(benchmark::State& state)
{
    for (auto _ : state) {
        Session unit(DefaultStart());
        unit.press(1, 100);
        unit.advance(200);
        unit.press(1, 1500);
        unit.advance(1600);
        const auto from = std::chrono::steady_clock::now();
        unit.advance(g_scriptUnitMs);
        g_bareLoop.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        g_bareLoop.unitSeconds += static_cast<double>(g_scriptUnitMs) / 1000.0;
    }
    state.counters["unit_s_per_wall_s"] = g_bareLoop.ratio();
}
BENCHMARK(BM_BareB2Loop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace kv5::tool

int main(int argc, char** argv)
{
    using namespace kv5::tool;
    return kv5::bench::RunWithQt(argc, argv, nullptr, [] {
        std::printf("kv5 run on B2, 10000 presses and waits: %.0f x real time (goal >= 300 x); "
                    "a minute of the unit in %.3f s\n",
                    g_script.ratio(), g_script.ratio() > 0 ? 60.0 / g_script.ratio() : 0.0);
        std::printf("the bare B2 loop over the same time: %.0f x real time; the script runs at %.0f %% of it\n",
                    g_bareLoop.ratio(), g_bareLoop.ratio() > 0 ? 100.0 * g_script.ratio() / g_bareLoop.ratio() : 0.0);
    });
}
