// The CPU cost of one pass of screens B2 and B3 (pump, refresh test, two row
// writes and a soft-key write to a real LCD), with the 1 ms sleep that paces
// the loop left out, beside one bare event pump with nothing pending.
// Goal: a pass costs under 5 % of the millisecond it is paced by.
//
// Run: bench/bench_controller_pass. The lines after the table give each
// pass's CPU time as a share of 1 ms and against the bare pump.

#include "BenchMain.h"
#include "firmware/Kv5Controller.h"
#include "firmware/LiveUnit.h"
#include "frontend/qt/QtEventHost.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

namespace kv5 {
namespace {

// The Qt host without its sleep: a pass then costs only its own work.
class NoSleepHost final : public EventHost {
public:
    void pumpEvents() override { m_qt.pumpEvents(); }
    void sleep(int) override {}
    QTime timeOfDay() override { return m_qt.timeOfDay(); }
    std::unique_ptr<HostTimer> createTimer() override { return m_qt.createTimer(); }
    MsgResult messageBox(const QString&, MsgButtons, MsgIcon, const QString&) override { return MsgResult::None; }
    void endProgram(int exitCode) override { m_qt.endProgram(exitCode); }

private:
    QtEventHost m_qt;
};

struct Firmware {
    NoSleepHost host;
    LiveUnit unit{host};
    Kv5Controller& ctl = unit.controller();

    explicit Firmware(std::int32_t screen)
    {
        unit.startUp();
        ctl.bRefresh = False16;
        ctl.lAssignment(1, 1) = 12;
        ctl.tSlots(12, 1) = TimeSlot{6, 30, 21, True16};
        ctl.lProgram = 12;
        ctl.lSlot = 1;
        ctl.lState = screen;
        ctl.StartScreen();
    }
};

void BM_BarePump(benchmark::State& state)
{
    for (auto _ : state)
        QCoreApplication::processEvents();
}
BENCHMARK(BM_BarePump);

void RunPasses(benchmark::State& state, std::int32_t screen)
{
    Firmware fw(screen);
    for (auto _ : state) {
        if (!fw.ctl.RunPass())
            state.SkipWithError("the screen was left");
    }
}

void BM_PassB2(benchmark::State& state) { RunPasses(state, 3); }
BENCHMARK(BM_PassB2);

void BM_PassB3(benchmark::State& state) { RunPasses(state, 4); }
BENCHMARK(BM_PassB3);

// The console table, then each pass against the bare pump of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_cpuSeconds[run.benchmark_name()] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto pump = m_cpuSeconds.find("BM_BarePump");
        if (pump == m_cpuSeconds.end() || pump->second <= 0)
            return;
        for (const char* name : {"BM_PassB2", "BM_PassB3"}) {
            const auto pass = m_cpuSeconds.find(name);
            if (pass == m_cpuSeconds.end())
                continue;
            std::printf("%s: %.2f %% of the 1 ms pacing (goal < 5 %%), %.1f x the bare pump\n", name,
                        pass->second / 1e-3 * 100.0, pass->second / pump->second);
        }
    }

private:
    std::map<std::string, double> m_cpuSeconds; // CPU seconds per iteration
};

} // namespace
} // namespace kv5

int main(int argc, char** argv)
{
    kv5::RatioReporter reporter;
    return kv5::bench::RunWithQt(argc, argv, &reporter);
}
