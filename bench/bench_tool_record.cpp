// kv5 run of a 10-minute walk through the five screens, with and without
// --record (an animation at scale 2): the same script, parsed and run as
// `kv5 run` runs it. Reported: the time a user waits for each and their
// ratio (goal: recording adds at most 20 %, a ratio of 1.20 or less), and
// the processor time of both (the frames are compressed by a thread of
// their own, beside the run).
//
// Run: bench/bench_tool_record. The lines after the table give the ratios.
// The runs alternate, and the fastest of each kind counts.

#include "BenchMain.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace kv5::script {
namespace {

// One lap of about 30 s: A1, B1's walk, B2 (a program up), B3 (a slot used,
// a degree up), B4 (an hour up) and back; 20 laps.
QByteArray Walk()
{
    const QByteArray lap = "wait 4s\npress 1\nwait 8s\nhold 1\nwait 1s\npress 3\nwait 1s\n"
                           "hold 1\nwait 1s\npress 2\nwait 500ms\npress 3\nwait 1s\n"
                           "hold 1\nwait 1s\npress 1\nwait 1s\nhold 2\nwait 1s\nhold 2\nwait 1s\n"
                           "hold 2\nwait 2s\npress 4\n";
    QByteArray text;
    for (int i = 0; i < 20; ++i)
        text += lap;
    return text + "expect screen A1\n";
}

// The fastest of the runs of each kind: the machine's other work only ever
// adds to a run, so the minimum is the run's own cost.
struct Timing {
    double best = 0;
    void add(double seconds) { best = best == 0 ? seconds : std::min(best, seconds); }
};
Timing g_plain;
Timing g_recorded;
Timing g_plainCpu;
Timing g_recordedCpu;
std::int64_t g_unitMs = 0;
std::int64_t g_gifBytes = 0;

void RunWalk(const std::vector<Command>& commands, const RunOptions& options, benchmark::State& state, Timing& wall,
             Timing& cpu)
{
    const auto from = std::chrono::steady_clock::now();
    const std::clock_t cpuFrom = std::clock();
    const ScriptResult r = RunScript(QStringLiteral("walk"), commands, options);
    cpu.add(static_cast<double>(std::clock() - cpuFrom) / CLOCKS_PER_SEC);
    wall.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
    g_unitMs = r.unitMs;
    if (r.status != 0)
        state.SkipWithError("the walk failed");
}

// Each iteration runs the walk without and with --record, one after the
// other, so that both meet the same load of the machine.
void BM_WalkWithAndWithoutRecord(benchmark::State& state)
{
    const auto parsed = ParseScript(Walk());
    const auto& commands = std::get<std::vector<Command>>(parsed);
    QTemporaryDir dir;
    RunOptions recorded;
    recorded.recordFile = dir.filePath(QStringLiteral("walk.gif"));
    for (auto _ : state) {
        RunWalk(commands, RunOptions{}, state, g_plain, g_plainCpu);
        RunWalk(commands, recorded, state, g_recorded, g_recordedCpu);
    }
    g_gifBytes = QFileInfo(recorded.recordFile).size();
    state.counters["plain_s"] = g_plain.best;
    state.counters["recorded_s"] = g_recorded.best;
}
// 30 of each: on a shared machine the fastest of fewer runs still varies by a third.
constexpr int kRuns = 30;
BENCHMARK(BM_WalkWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

} // namespace
} // namespace kv5::script

int main(int argc, char** argv)
{
    using namespace kv5::script;
    return kv5::bench::RunWithQt(argc, argv, nullptr, [] {
        const double ratio = g_plain.best > 0 ? g_recorded.best / g_plain.best : 0;
        std::printf("kv5 run of a %.1f-minute walk: %.3f s, with --record %.3f s (%lld bytes of GIF; "
                    "the fastest of %d runs each)\n",
                    static_cast<double>(g_unitMs) / 60000.0, g_plain.best, g_recorded.best,
                    static_cast<long long>(g_gifBytes), kRuns);
        std::printf("recording costs %.2f x the plain run's time (goal <= 1.20 x): %+.0f %%\n", ratio,
                    100.0 * (ratio - 1.0));
        std::printf("processor time: %.3f s, with --record %.3f s (%.2f x)\n", g_plainCpu.best, g_recordedCpu.best,
                    g_plainCpu.best > 0 ? g_recordedCpu.best / g_plainCpu.best : 0);
    });
}
