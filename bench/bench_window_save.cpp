// The debounced save under a burst: 100 presses of "TEPLOTA +1" on screen B3
// within a second, on the virtual clock with the real window and firmware,
// and the saves of memory.bin they cause (goal: at most 2). Also the cost of
// one such burst, saves included.

#include "BenchMain.h"
#include "firmware/Kv5Controller.h"
#include "frontend/window/frmKv5.h"
#include "host/VirtualHost.h"
#include "storage/MemorySaver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace kv5 {
namespace {

constexpr int kPresses = 100;
constexpr int kPitchMs = 8; // down, 4 ms held, up: 800 ms for the burst

struct BurstResult {
    int saves = 0;
    bool reachedB3 = false;
    QByteArray file;
};

BurstResult RunBurst()
{
    VirtualEventHost host;
    frmKv5 form(host);
    Kv5Controller& ctl = form.Controller();
    BurstResult result;
    std::int64_t t = 100;
    const auto press = [&](int k, int holdMs) {
        host.at(t, [&ctl, k] { ctl.cmdT_MouseDown(k); });
        host.at(t + holdMs, [&ctl, k] { ctl.cmdT_MouseUp(k); });
        t += holdMs + 40;
    };
    press(1, 40);   // B1
    press(1, 1200); // B2
    press(1, 1200); // B3: room 1, Monday runs program 1
    host.at(t, [&] { result.reachedB3 = ctl.lState == Kv5Controller::B3; });
    for (int i = 0; i < kPresses; ++i) {
        const std::int64_t down = t + 100 + i * kPitchMs;
        host.at(down, [&ctl] { ctl.cmdT_MouseDown(3); });
        host.at(down + kPitchMs / 2, [&ctl] { ctl.cmdT_MouseUp(3); });
    }
    const std::int64_t end = t + 100 + kPresses * kPitchMs + 1500;
    host.at(end, [&] {
        result.saves = form.Saver().saveCount();
        host.endProgram(0);
    });
    host.runUntilEnded([&] { form.Form_Load(); });
    QFile file(QStringLiteral("memory.bin"));
    if (file.open(QIODevice::ReadOnly))
        result.file = file.readAll();
    return result;
}

void BM_BurstOfPressesOnB3(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    BurstResult result;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray memory(static_cast<int>(kMemoryFileSize), '\0');
        memory[0] = 1; // program 1 for room 1, Monday
        QFile file(QStringLiteral("memory.bin"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(memory);
        file.close();
        state.ResumeTiming();
        result = RunBurst();
    }
    QDir::setCurrent(old);
    if (!result.reachedB3)
        state.SkipWithError("the presses did not reach screen B3");
    state.counters["saves"] = result.saves;
    // 100 steps of 0..50 from 0: 100 mod 51 = 49 degrees in slot 1 of program 1.
    const bool saved = result.file.size() == static_cast<int>(kMemoryFileSize)
                       && static_cast<unsigned char>(result.file.at(224 + 2)) == 49;
    std::printf("burst of %d presses on B3: %d saves (goal at most 2), memory.bin %s\n", kPresses, result.saves,
                saved ? "holds the last value" : "DOES NOT hold the last value");
}

BENCHMARK(BM_BurstOfPressesOnB3)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace kv5

int main(int argc, char** argv) { return kv5::bench::RunWithQt(argc, argv); }
