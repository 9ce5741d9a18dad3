// CHive against the standard containers, in one run:
//  - key lookup, Add and Remove by key for 100000 text keys, beside std::map
//    with a case-insensitive comparator (the collection's default CompareMode
//    also ignores case); probes differ from the stored keys in case;
//  - the LCD's queue use (Add a command, Item(1), Remove(1)) for 10000
//    commands, beside std::deque.
// A summary at the end prints each CHive time as a multiple of its baseline.
#include "collection/CHive.h"
#include "collection/GuidKey.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kv5::CHive;
using kv5::Variant;

// Each keyed benchmark handles this many keys per iteration and reports the same number as items,
// so the rates of CHive and the map compare directly.
constexpr int KeyCount = 100000;
constexpr int CommandCount = 10000;

// Two keys that differ only in case compare as neither less, so the map treats "Room7" and "rOOM7"
// as one key and a probe finds its stored form.
struct CaseInsensitiveLess {
    bool operator()(const QString& a, const QString& b) const
    {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }
};
using CaseInsensitiveMap = std::map<QString, int, CaseInsensitiveLess>;

// Keys like "Room7-Prog0042-k13", unique without case, in random order, and
// the same keys with the case of every letter flipped at random for lookups.
struct Keys {
    // storedVariants follows stored index by index, and probeVariants follows probes. Converting
    // the text here keeps the cost of making a Variant out of the keyed loops.
    std::vector<QString> stored;
    std::vector<QString> probes;
    std::vector<Variant> storedVariants;
    std::vector<Variant> probeVariants;

    Keys()
    {
        // The fixed seed gives the same keys, order and case flips on each run, so figures from
        // separate runs stay comparable.
        std::mt19937 rng(5);
        // The first two numbers alone make a key unique, since i % 8 and i / 8 together determine
        // i. For i = 343 they are 7 and 42, and 343 % 97 is 52, giving "Room7-Prog00042-k52".
        for (int i = 0; i < KeyCount; ++i)
            stored.push_back(
                QStringLiteral("Room%1-Prog%2-k%3").arg(i % 8).arg(i / 8, 5, 10, QLatin1Char('0')).arg(i % 97));
        std::shuffle(stored.begin(), stored.end(), rng);
        for (const QString& k : stored) {
            QString p = k;
            // p is a copy, so the stored key keeps its case. Digits and hyphens stay as they are
            // and draw no random number.
            for (QChar& c : p)
                if (c.isLetter() && (rng() & 1))
                    c = c.isUpper() ? c.toLower() : c.toUpper();
            probes.push_back(p);
        }
        // A second shuffle keeps the lookups from following the order of insertion. It has to come
        // before probeVariants is filled, or the two probe lists would differ in order.
        std::shuffle(probes.begin(), probes.end(), rng);
        for (const QString& k : stored)
            storedVariants.push_back(Variant::fromText(k));
        for (const QString& p : probes)
            probeVariants.push_back(Variant::fromText(p));
    }
};

const Keys& keys()
{
    // Built on the first call and then shared, so both containers are filled and probed with
    // identical data.
    static const Keys k;
    return k;
}

void fill(CHive& hive)
{
    const Keys& k = keys();
    // The value comes first and the key second, the reverse of the map's emplace below.
    for (int i = 0; i < KeyCount; ++i)
        hive.Add(Variant::fromLong(i), k.storedVariants[i]);
}

void fill(CaseInsensitiveMap& map)
{
    const Keys& k = keys();
    // emplace would silently drop a key already present; because the keys are unique without case,
    // the map ends up with all KeyCount entries.
    for (int i = 0; i < KeyCount; ++i)
        map.emplace(k.stored[i], i);
}

void setItems(benchmark::State& state, int perIteration) { state.SetItemsProcessed(state.iterations() * perIteration); }

// --- lookup by key ----------------------------------------------------------

void HiveLookup(benchmark::State& state)
{
    CHive hive;
    fill(hive);
    const Keys& k = keys();
    for (auto _ : state) {
        for (const Variant& probe : k.probeVariants)
            benchmark::DoNotOptimize(hive.Item(probe));
    }
    // Checked once after the loop, so the timed part holds nothing but lookups. It relies on a
    // failed Item() leaving an entry in Errors().
    if (hive.Errors()->Count() != 0)
        state.SkipWithError("a key was not found");
    setItems(state, KeyCount);
}

void MapLookup(benchmark::State& state)
{
    CaseInsensitiveMap map;
    fill(map);
    const Keys& k = keys();
    std::size_t found = 0;
    for (auto _ : state) {
        for (const QString& probe : k.probes) {
            const auto it = map.find(probe);
            // Adds 1 for a hit and 0 for a miss. The total runs over all iterations, so 10
            // iterations must end at 1000000.
            found += it != map.end();
            benchmark::DoNotOptimize(it);
        }
    }
    if (found != static_cast<std::size_t>(KeyCount) * state.iterations())
        state.SkipWithError("a key was not found");
    setItems(state, KeyCount);
}

// --- Add by key -------------------------------------------------------------

void HiveAdd(benchmark::State& state)
{
    for (auto _ : state) {
        // Held by pointer so that the collection can be destroyed at a chosen point, while the
        // clock is stopped.
        auto hive = std::make_unique<CHive>();
        fill(*hive);
        benchmark::DoNotOptimize(hive->Count());
        state.PauseTiming(); // releasing the collection is not adding
        hive.reset();
        state.ResumeTiming();
    }
    setItems(state, KeyCount);
}

void MapAdd(benchmark::State& state)
{
    for (auto _ : state) {
        CaseInsensitiveMap map;
        fill(map);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        // The map itself is destroyed at the end of the loop body, after timing resumes. Clearing
        // it here frees the nodes off the clock and leaves only an empty map to destroy.
        map.clear();
        state.ResumeTiming();
    }
    setItems(state, KeyCount);
}

// --- Remove by key ----------------------------------------------------------

// Times the removal of every key from a full container; filling it and
// releasing it are not timed.
template <typename Container, typename Probe, typename Erase>
void timeRemoval(benchmark::State& state, const std::vector<Probe>& probes, Erase erase)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto container = std::make_unique<Container>();
        fill(*container);
        state.ResumeTiming();
        // The probes are a permutation of the stored keys, so each removal must succeed and the
        // container ends empty. A repeated probe would make the callers' erase report an error.
        for (const Probe& probe : probes)
            erase(*container, probe);
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    setItems(state, KeyCount);
}

void HiveRemove(benchmark::State& state)
{
    timeRemoval<CHive>(state, keys().probeVariants, [&](CHive& hive, const Variant& probe) {
        if (hive.Remove(probe) == 0)
            state.SkipWithError("a key was not found");
    });
}

void MapRemove(benchmark::State& state)
{
    timeRemoval<CaseInsensitiveMap>(state, keys().probes, [&](CaseInsensitiveMap& map, const QString& probe) {
        if (map.erase(probe) == 0)
            state.SkipWithError("a key was not found");
    });
}

// --- queue use --------------------------------------------------------------

const std::vector<QString>& commands()
{
    // The lambda runs once, on the first call. For i = 9 the command is "T2,10,9"; the last number
    // keeps the commands distinct.
    static const std::vector<QString> list = [] {
        std::vector<QString> c;
        for (int i = 0; i < CommandCount; ++i)
            c.push_back(QStringLiteral("T%1,%2,%3").arg(i % 8 + 1).arg(i % 50 + 1).arg(i));
        return c;
    }();
    return list;
}

void HiveQueue(benchmark::State& state)
{
    const std::vector<QString>& cmds = commands();
    for (auto _ : state) {
        CHive queue;
        for (const QString& c : cmds)
            queue.Add(Variant::fromText(c));
        std::size_t chars = 0;
        // Removing item 1 moves the next command to position 1, so the loop reads the commands in
        // the order they were added until none is left.
        while (queue.Count() > 0) {
            // Summing the lengths makes use of each text read, and DoNotOptimize on the sum keeps
            // the reads from being removed.
            chars += queue.Item(Variant::fromInteger(1)).toString().size();
            queue.Remove(Variant::fromInteger(1));
        }
        benchmark::DoNotOptimize(chars);
    }
    setItems(state, CommandCount);
}

// The same with identifiers that cost nothing to make, to show what the
// system's GUIDs cost in the queue.
void HiveQueueCheapGuids(benchmark::State& state)
{
    // The named local lives until HiveQueue returns, so the counting source covers the whole run.
    kv5::ScopedGuidSource counting(kv5::ScopedGuidSource::counting());
    HiveQueue(state);
}

void DequeQueue(benchmark::State& state)
{
    const std::vector<QString>& cmds = commands();
    for (auto _ : state) {
        std::deque<QString> queue;
        for (const QString& c : cmds)
            queue.push_back(c);
        std::size_t chars = 0;
        while (!queue.empty()) {
            chars += queue.front().size();
            queue.pop_front();
        }
        benchmark::DoNotOptimize(chars);
    }
    setItems(state, CommandCount);
}

BENCHMARK(HiveLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(MapLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(HiveAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(MapAdd)->Unit(benchmark::kMillisecond);
// A fixed count stops the library from adding iterations until the timed part alone is long
// enough; each one would also pay for an untimed refill of 100000 keys.
BENCHMARK(HiveRemove)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MapRemove)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(HiveQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(HiveQueueCheapGuids)->Unit(benchmark::kMillisecond);
BENCHMARK(DequeQueue)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Failed runs and aggregates are left out, and with repetitions the last one wins.
        // function_name omits suffixes such as the iteration count, so it matches the plain names
        // in printRatios.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        // These names must match the registered functions. DequeQueue is the baseline of both
        // queue variants.
        const std::pair<const char*, const char*> pairs[] = {{"HiveLookup", "MapLookup"},
                                                             {"HiveAdd", "MapAdd"},
                                                             {"HiveRemove", "MapRemove"},
                                                             {"HiveQueue", "DequeQueue"},
                                                             {"HiveQueueCheapGuids", "DequeQueue"}};
        std::printf("\nCHive time as a multiple of its baseline (same work, same run):\n");
        for (const auto& [hive, base] : pairs) {
            const auto h = m_times.find(hive);
            const auto b = m_times.find(base);
            // A pair is skipped when either side was filtered out on the command line or failed.
            // Both times are in milliseconds, so 30 against 12 prints 2.50.
            if (h != m_times.end() && b != m_times.end() && b->second > 0)
                std::printf("  %-20s / %-11s = %8.2f\n", hive, base, h->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the flags it knows from argv, so whatever remains is reported as
    // unrecognized and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
