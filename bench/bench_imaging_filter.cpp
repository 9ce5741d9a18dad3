// FilterPicture beside its own error diffusion, at 1920 x 1080 and at
// 4096 x 4096. Every repetition is one call, timed on its own, and the
// summary gives the minimum and the median of the repetitions:
//
//   - the whole call starts as a real one does: the module's pixel buffers
//     were cut back by the call before, and the bitmap holds a fresh copy of
//     the picture (written while the clock is stopped);
//   - the diffusion step alone runs over buffers already read, as it does
//     inside the call, from a new Diffusion to the last row.
//
// Goals: the whole call within 1.3 x its diffusion step, and the diffusion at
// most 6 ns a pixel. The event host is the virtual one with Qt's event
// handling off, so the filter's H + 3 pumps cost next to nothing.

#include "host/EventHost.h"
#include "host/VirtualHost.h"
#include "imaging/mFilterG.h"
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRepetitions = 25;

// A gradient with noise: every grey level occurs, and neighbours differ.
std::vector<std::uint32_t> MakePicture(int width, int height)
{
    std::vector<std::uint32_t> p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto level = [&](int base) { return static_cast<std::uint32_t>(std::clamp(base + noise(random), 0, 255)); };
            const int base = (x * 255 / width + y * 255 / height) / 2;
            p[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                0xFF000000u | level(base) << 16 | level(base) << 8 | level(base);
        }
    return p;
}

const std::vector<std::uint32_t>& Picture(int width, int height)
{
    static std::map<std::pair<int, int>, std::vector<std::uint32_t>> pictures;
    auto [it, added] = pictures.try_emplace({width, height});
    if (added)
        it->second = MakePicture(width, height);
    return it->second;
}

std::int64_t Pixels(const benchmark::State& state) { return state.range(0) * state.range(1); }

void BM_FilterPicture(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<std::uint32_t>& picture = Picture(width, height);
    kv5::VirtualEventHost host;
    host.setProcessQtEvents(false);
    kv5::ScopedRoutineHost scoped(host);
    QImage bitmap(width, height, QImage::Format_RGB32);
    std::int32_t progress = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(bitmap.bits(), picture.data(), picture.size() * 4);
        state.ResumeTiming();
        kv5::FilterPicture(bitmap, 15, progress);
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    if (progress != 100 || !host.messageBoxes().empty())
        state.SkipWithError("the filter did not run to the end");
    state.SetItemsProcessed(state.iterations() * Pixels(state));
}

void BM_Diffusion(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    kv5::filter::GreyTable grey;
    kv5::filter::BuildGreyTable(grey);
    kv5::filter::WeightTable weights;
    kv5::filter::BuildWeightTable(weights);
    const std::vector<std::uint32_t>& source = Picture(width, height);
    std::vector<std::uint32_t> result(source);
    const std::int32_t mean = kv5::filter::MeanGrey(source);
    for (auto _ : state) {
        kv5::filter::Diffusion diffusion(width, height, grey, weights);
        diffusion.begin(mean, 15);
        for (int y = 1; y <= height; ++y) {
            const std::size_t first = static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width);
            diffusion.row(y, source.data() + first, result.data() + first);
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Pixels(state));
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Register(const char* name, void (*function)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, function)
        ->Args({1920, 1080})
        ->Args({4096, 4096})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ComputeStatistics("min", Min)
        ->ReportAggregatesOnly(true);
}

// Keeps the minimum and the median of every benchmark's repetitions, in
// seconds per call, by name and size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double min = 0;
        double median = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred)
                continue;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Figures& f = figures[{run.run_name.function_name, run.run_name.args}];
            if (run.aggregate_name == "min")
                f.min = seconds;
            else if (run.aggregate_name == "median")
                f.median = seconds;
        }
    }

    std::map<std::pair<std::string, std::string>, Figures> figures;
};

void PrintSummary(const RatioReporter& reporter)
{
    std::printf("\n");
    for (const char* size : {"1920/1080", "4096/4096"}) {
        const auto call = reporter.figures.find({"BM_FilterPicture", size});
        const auto diffusion = reporter.figures.find({"BM_Diffusion", size});
        if (call == reporter.figures.end() || diffusion == reporter.figures.end())
            continue;
        int width = 0, height = 0;
        std::sscanf(size, "%d/%d", &width, &height);
        const double pixels = static_cast<double>(width) * height;
        const RatioReporter::Figures& c = call->second;
        const RatioReporter::Figures& d = diffusion->second;
        std::printf("%d x %d\n", width, height);
        std::printf("  FilterPicture    min %7.2f ms  median %7.2f ms  (%5.2f ns/pixel at the median)\n", c.min * 1e3,
                    c.median * 1e3, c.median / pixels * 1e9);
        std::printf("  diffusion step   min %7.2f ms  median %7.2f ms  (%5.2f ns/pixel at the median)\n", d.min * 1e3,
                    d.median * 1e3, d.median / pixels * 1e9);
        const double ratio = c.median / d.median;
        std::printf("  whole call / diffusion: %.2f x at the median, %.2f x at the minimum"
                    "  (goal 1.3 x: %s)\n",
                    ratio, c.min / d.min, ratio <= 1.3 ? "met" : "NOT met");
        const double perPixel = d.median / pixels * 1e9;
        std::printf("  diffusion %.2f ns/pixel  (goal 6 ns: %s)\n", perPixel, perPixel <= 6 ? "met" : "NOT met");
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register("BM_FilterPicture", BM_FilterPicture);
    Register("BM_Diffusion", BM_Diffusion);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
