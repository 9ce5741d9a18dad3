// The memory document's readers take time linear in the document's size,
// error positions included. Each document is read at four sizes, each twice
// the one before, beside Qt's own JSON parse of the same text (the baseline,
// itself linear; for CSV, Qt's split of the text into lines); the summary prints the reader's time per byte at each size
// and its ratio to the baseline. Linear means those stay flat as the size
// doubles; the old error positions grew with the size (a second per 5000
// errors on one long line).
//
//  - KeysOnLongLines: unknown keys, 4000 to a 60 KB line, every one an error
//    whose column is counted (the quadratic case of the old positions);
//  - Padded: a complete document padded with blank lines up to the size;
//  - CsvRows: a CSV document of unknown rows, each an error.
#include "document/MemoryDocument.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

#include <cstdio>
#include <map>
#include <string>

namespace {

using kv5::memdoc::ReadCsv;
using kv5::memdoc::ReadJson;

constexpr int kSizes[] = {1, 2, 4, 8};

// `units` unknown keys, 4000 to a line.
QByteArray KeysOnLongLines(int units)
{
    QByteArray text = "{\"format\": \"kv5-memory/1\",\n";
    for (int i = 0; i < units * 2000; ++i) {
        text += "\"k" + QByteArray::number(i) + "\":0,";
        if (i % 4000 == 3999)
            text += '\n';
    }
    return text + "\"end\": 0}\n";
}

QByteArray Padded(int units)
{
    QByteArray text = kv5::memdoc::ToJson(kv5::ProgramMemory{});
    text.insert(1, QByteArray(units * 1000000, '\n'));
    return text;
}

QByteArray CsvRows(int units)
{
    QByteArray text = "format,kv5-memory/1\n";
    for (int i = 0; i < units * 2000; ++i)
        text += "x" + QByteArray::number(i) + ",1,2\n";
    return text;
}

struct Timing {
    double reader = 0; // seconds per run
    double baseline = 0;
    qsizetype bytes = 0;
};
std::map<std::string, std::map<int, Timing>>& Timings()
{
    static std::map<std::string, std::map<int, Timing>> t;
    return t;
}

template <QByteArray (*Make)(int), bool kCsv>
void Read(benchmark::State& state, const char* name)
{
    const int units = static_cast<int>(state.range(0));
    const QByteArray text = Make(units);
    std::size_t errors = 0;
    for (auto _ : state) {
        const auto result = kCsv ? ReadCsv(text) : ReadJson(text);
        errors = result.errors.size();
        benchmark::DoNotOptimize(errors);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["errors"] = static_cast<double>(errors);
    Timings()[name][units].bytes = text.size(); // the times come from the reporter
}

template <QByteArray (*Make)(int)>
void QtParse(benchmark::State& state)
{
    const QByteArray text = Make(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_KeysOnLongLines(benchmark::State& s) { Read<KeysOnLongLines, false>(s, "KeysOnLongLines"); }
void BM_Padded(benchmark::State& s) { Read<Padded, false>(s, "Padded"); }
void BM_CsvRows(benchmark::State& s) { Read<CsvRows, true>(s, "CsvRows"); }
void BM_QtParse_KeysOnLongLines(benchmark::State& s) { QtParse<KeysOnLongLines>(s); }
void BM_QtParse_Padded(benchmark::State& s) { QtParse<Padded>(s); }
// For CSV the baseline is Qt's split of the text into its lines.
void BM_QtParse_CsvRows(benchmark::State& state)
{
    const QByteArray text = CsvRows(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.split('\n'));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int size : kSizes)
        b->Arg(size);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_KeysOnLongLines)->Apply(Sizes);
BENCHMARK(BM_QtParse_KeysOnLongLines)->Apply(Sizes);
BENCHMARK(BM_Padded)->Apply(Sizes);
BENCHMARK(BM_QtParse_Padded)->Apply(Sizes);
BENCHMARK(BM_CsvRows)->Apply(Sizes);
BENCHMARK(BM_QtParse_CsvRows)->Apply(Sizes);

// Collects each run's time per iteration for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.find('/');
            std::string base = name.substr(3, slash - 3);
            const int size = std::stoi(name.substr(slash + 1));
            const double seconds = run.GetAdjustedRealTime() / 1e3; // milliseconds
            const bool qt = base.starts_with("QtParse_");
            if (qt)
                base = base.substr(8);
            Timing& t = Timings()[base][size];
            (qt ? t.baseline : t.reader) = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Summary()
{
    std::printf("Reader time per byte, and its ratio to the baseline on the same text (Qt's JSON parse;\n"
                "for CSV, Qt's split into lines), at each size:\n");
    for (const auto& [name, bySize] : Timings()) {
        std::printf("  %-16s", name.c_str());
        for (const auto& [size, t] : bySize)
            if (t.bytes > 0)
                std::printf("  x%d: %6.1f ns/B (%5.2fx)", size, t.reader * 1e9 / static_cast<double>(t.bytes),
                            t.baseline > 0 ? t.reader / t.baseline : 0.0);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    Summary();
    benchmark::Shutdown();
    return 0;
}
