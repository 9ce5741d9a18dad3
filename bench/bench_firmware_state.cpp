// Save states and the rewind history against their goals:
//   - saving a unit (its state and the file's bytes) and loading one, each
//     at most 1 ms; against the memory.bin image alone, measured here too;
//   - a state file of at most 16 KiB;
//   - the rewind history of 10 minutes at most 2 MB;
//   - a moment 10 minutes back restored in at most 100 ms.
// The summary prints each figure beside its goal.

#include "BenchMain.h"
#include "firmware/RewindHistory.h"
#include "firmware/SteppedUnit.h"
#include "state/StateFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

namespace kv5 {
namespace {

// A unit a few presses into a session, on B3 with a program of its own.
struct Busy {
    Busy()
    {
        unit.startUp();
        unit.changeMemory([](ProgramMemory& m) {
            for (int room = 1; room <= kRooms; ++room)
                for (int day = 1; day <= kDays; ++day)
                    m.lAssignment(room, day) = (room * day) % 100;
        });
        for (const auto& [k, hold] : {std::pair{1, 50}, {1, 1100}, {1, 1100}, {3, 50}, {3, 50}}) {
            unit.press(k, hold);
            unit.run(hold + 30);
        }
        unit.run(100);
    }
    SteppedUnit unit{QDateTime(QDate(2024, 1, 1), QTime(12, 0))};
};

struct Figures {
    double saveUs = 0;
    double loadUs = 0;
    double memoryImageUs = 0;
    qsizetype fileBytes = 0;
    std::size_t historyBytes = 0;
    double rewindMs = 0;
} g_figures;

double PerIterationUs(const benchmark::State& state, std::chrono::steady_clock::duration spent)
{
    return std::chrono::duration<double, std::micro>(spent).count() / static_cast<double>(state.iterations());
}

void BM_SaveState(benchmark::State& state)
{
    Busy busy;
    QByteArray bytes;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (state::encodeState(busy.unit.saveState(), bytes))
            state.SkipWithError("the state cannot be written");
        benchmark::DoNotOptimize(bytes.data());
    }
    g_figures.saveUs = PerIterationUs(state, std::chrono::steady_clock::now() - start);
    g_figures.fileBytes = bytes.size();
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_LoadState(benchmark::State& state)
{
    Busy busy;
    QByteArray bytes;
    (void)state::encodeState(busy.unit.saveState(), bytes);
    SteppedUnit unit(QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    unit.startUp();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        state::UnitState loaded;
        if (state::decodeState(bytes, {}, loaded) || !unit.loadState(loaded).isEmpty())
            state.SkipWithError("the state cannot be loaded");
    }
    g_figures.loadUs = PerIterationUs(state, std::chrono::steady_clock::now() - start);
    if (unit.rows() != busy.unit.rows())
        state.SkipWithError("the loaded unit shows other rows");
}

// What only the memory cost to keep before: its 4976-byte image.
void BM_MemoryImageOnly(benchmark::State& state)
{
    Busy busy;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        MemoryImage image = Encode(busy.unit.memory());
        benchmark::DoNotOptimize(image.data());
    }
    g_figures.memoryImageUs = PerIterationUs(state, std::chrono::steady_clock::now() - start);
}

// Ten minutes of a session with a press every few seconds, recorded as the
// window records it; then the moment just after the oldest state it needs.
void BM_RewindTenMinutes(benchmark::State& state)
{
    SteppedUnit unit(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    VirtualEventHost& host = unit.host();
    unit.startUp();
    RewindHistory history;
    unit.addInputListener([&](const Kv5Unit::Input& in) {
        if (in.kind == Kv5Unit::Input::Kind::KeyDown || in.kind == Kv5Unit::Input::Kind::KeyUp)
            history.addKey(host.nowMs(), in.key, in.kind == Kv5Unit::Input::Kind::KeyDown);
    });
    std::mt19937 rng(3);
    const std::int64_t end = 10 * 60 * 1000 + 5000;
    for (std::int64_t t = 100; t < end; t += std::uniform_int_distribution<int>(500, 4000)(rng)) {
        const int k = std::uniform_int_distribution<int>(1, 4)(rng);
        const int hold = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 1100 : 80;
        host.at(t, [&, k] { unit.inputNow({Kv5Unit::Input::Kind::KeyDown, k}); });
        host.at(t + hold, [&, k] { unit.inputNow({Kv5Unit::Input::Kind::KeyUp, k}); });
    }
    while (host.nowMs() < end) {
        if (history.stateDue(host.nowMs()))
            history.addState(unit.saveState());
        unit.run(1);
    }
    g_figures.historyBytes = history.bytes();
    // The worst moment: ten minutes back and just before the next state,
    // which replays the whole interval of 10 s.
    const std::int64_t first = *history.firstMs();
    const std::int64_t back = std::max(first, end - 10 * 60 * 1000);
    const std::int64_t moment = first + (back - first) / 10000 * 10000 + 9999;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto then = history.stateAt(moment);
        if (!then)
            state.SkipWithError("the moment is not in the history");
        benchmark::DoNotOptimize(then);
    }
    g_figures.rewindMs = PerIterationUs(state, std::chrono::steady_clock::now() - start) / 1000.0;
    state.counters["history_bytes"] = static_cast<double>(history.bytes());
}

BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryImageOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewindTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

void Summary()
{
    const Figures& f = g_figures;
    std::printf("save a state:          %8.1f us (goal at most 1000 us; %.0fx the memory image alone, %.2f us)\n",
                f.saveUs, f.memoryImageUs > 0 ? f.saveUs / f.memoryImageUs : 0.0, f.memoryImageUs);
    std::printf("load a state:          %8.1f us (goal at most 1000 us)\n", f.loadUs);
    std::printf("a state file:          %8lld bytes (goal at most 16384)\n", static_cast<long long>(f.fileBytes));
    std::printf("10 minutes of history: %8zu bytes (goal at most 2000000)\n", f.historyBytes);
    std::printf("10 minutes back:       %8.1f ms (goal at most 100 ms)\n", f.rewindMs);
}

} // namespace
} // namespace kv5

int main(int argc, char** argv) { return kv5::bench::RunWithQt(argc, argv, nullptr, kv5::Summary); }
