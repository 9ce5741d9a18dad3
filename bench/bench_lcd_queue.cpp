// The LCD's command queue: how fast a queue of 10,000 commands drains, in
// commands per timer tick, and what one command costs in CPU time beside the
// bare queue operations, one CHive Add plus one Item(1) and Remove(1).
//
//   bench_lcd_queue [--benchmark_filter=...]
//
// Each run queues the commands behind one typed write on the emulator's
// 50 x 8 display and drains them on the virtual clock of the tests' event
// host, one pump per virtual millisecond, with Qt's own event handling off.
// The CPU time per command therefore holds the queueing, one pump of the
// virtual host, the processor's tick and the command itself.

#include "BenchMain.h"
#include "collection/CHive.h"
#include "host/EventHost.h"
#include "host/VirtualHost.h"
#include "imaging/Picture.h"
#include "lcd/LcdModel.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kCommands = 10000;

enum Kind : int { kSpeedChanges = 0, kWritesAtOnce = 1, kClears = 2 };

struct Display {
    kv5::VirtualEventHost host;
    kv5::LcdModel lcd{host};
    Display()
    {
        host.setProcessQtEvents(false);
        lcd.setDesignMode(true);
        lcd.UserControl_InitProperties();
        lcd.setTotalCols(50);
        lcd.setTotalRows(8);
        lcd.setDesignMode(false);
        lcd.setCharset(kv5::Picture::fromResource(101));
    }
};

void Queue(kv5::LcdModel& lcd, Kind kind, int i)
{
    switch (kind) {
    case kSpeedChanges: lcd.setWriteSpeed(static_cast<std::int16_t>(1 + i % 2)); break;
    case kWritesAtOnce: {
        // Each round over the eight rows changes their text, so that every
        // write draws its row (a row that already shows its text is not
        // drawn again).
        static const QString texts[2] = {QStringLiteral("Program 12, mistnost 3"),
                                         QStringLiteral("Program 13, mistnost 4")};
        lcd.WriteText(texts[(i / 8) % 2], 1, static_cast<std::int16_t>(1 + i % 8));
        break;
    }
    case kClears: lcd.Clear(); break;
    }
}

void BM_DrainQueue(benchmark::State& state)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    Display d;
    std::int64_t ticks = 0;
    std::int64_t commands = 0;
    for (auto _ : state) {
        d.lcd.setWriteSpeed(1);
        d.lcd.WriteText(QStringLiteral("x"), 0, 1); // typed: the rest is queued
        int queued = kCommands;
        if (kind == kWritesAtOnce) {
            d.lcd.setWriteSpeed(0); // queued first, so that the writes are drawn at once
            --queued;
        }
        for (int i = 0; i < queued; ++i)
            Queue(d.lcd, kind, i);
        commands += d.lcd.QueuedCommandCount();
        while (!d.lcd.IsProcessingCommands())
            d.host.runFor(1);
        const std::int64_t start = d.host.nowMs();
        while (d.lcd.IsProcessingCommands() || d.lcd.IsTyping())
            d.host.runFor(1);
        // The ticks of the processor, the last one finding the queue empty.
        ticks += d.host.nowMs() - start;
    }
    state.counters["commands_per_tick"] = static_cast<double>(commands) / static_cast<double>(ticks);
    state.counters["cpu_per_command"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(commands);
}

// The bare queue: kCommands Adds of a command text, then Item(1) and
// Remove(1) until it is empty, as the control uses it.
void BM_HiveAddRemove(benchmark::State& state)
{
    kv5::CHive hive;
    const kv5::Variant first = kv5::Variant::fromInteger(1);
    const QString command = QStringLiteral("0") + QChar(0xFF) + QStringLiteral("Program 12") + QChar(0xFE)
                            + QStringLiteral("1") + QChar(0xFE) + QStringLiteral("3") + QChar(0xFE)
                            + QStringLiteral("1");
    std::int64_t commands = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCommands; ++i)
            hive.Add(kv5::Variant::fromText(command));
        while (hive.Count() > 0) {
            benchmark::DoNotOptimize(hive.Item(first));
            hive.Remove(first);
        }
        commands += kCommands;
    }
    state.counters["cpu_per_command"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(commands);
}

BENCHMARK(BM_DrainQueue)->Arg(kSpeedChanges)->Arg(kWritesAtOnce)->Arg(kClears)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiveAddRemove)->Unit(benchmark::kMillisecond);

// Keeps the figures of each run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            Figures& f = m_runs[run.run_name.str()];
            if (!median && (run.run_type != Run::RT_Iteration || f.fromMedian))
                continue;
            f.fromMedian = median;
            f.cpuPerCommand = run.counters.at("cpu_per_command");
            const auto rate = run.counters.find("commands_per_tick");
            f.perTick = rate == run.counters.end() ? 0 : static_cast<double>(rate->second);
        }
    }

    void PrintSummary() const
    {
        const auto hive = m_runs.find("BM_HiveAddRemove");
        if (hive == m_runs.end())
            return;
        const char* names[] = {"speed changes", "writes drawn at once", "clears"};
        for (int k = 0; k < 3; ++k) {
            const auto run = m_runs.find("BM_DrainQueue/" + std::to_string(k));
            if (run == m_runs.end())
                continue;
            std::printf("%-22s %.3f commands per tick, %7.0f ns CPU per command = %6.1fx one "
                        "Add + Remove(1) (%.0f ns)\n",
                        names[k], run->second.perTick, run->second.cpuPerCommand * 1e9,
                        run->second.cpuPerCommand / hive->second.cpuPerCommand, hive->second.cpuPerCommand * 1e9);
        }
    }

private:
    struct Figures {
        double cpuPerCommand = 0;
        double perTick = 0;
        bool fromMedian = false;
    };
    std::map<std::string, Figures> m_runs;
};

} // namespace

int main(int argc, char** argv)
{
    SummaryReporter reporter;
    return kv5::bench::RunWithQt(argc, argv, &reporter, [&] { reporter.PrintSummary(); });
}
