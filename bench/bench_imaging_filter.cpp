// FilterPicture on a full-HD picture beside a plain two-colour pass over the
// same pixels (grey level of each pixel against a fixed threshold, one of two
// colours written). Prints pixels per second of both and their ratio.
//
// The event host is the virtual one with Qt's event handling off, so the
// filter's 1083 pumps cost next to nothing.

#include "EventHost.h"
#include "Gdi.h"
#include "VirtualHost.h"
#include "mFilterG.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::int64_t kPixels = std::int64_t{kWidth} * kHeight;

// A gradient with noise: every grey level occurs, and neighbours differ.
const std::vector<std::uint32_t>& Picture()
{
    static const std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> p(static_cast<std::size_t>(kPixels));
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> noise(-40, 40);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                auto level = [&](int base) {
                    return static_cast<std::uint32_t>(std::clamp(base + noise(random), 0, 255));
                };
                const int base = (x * 255 / kWidth + y * 255 / kHeight) / 2;
                p[static_cast<std::size_t>(y) * kWidth + x] =
                    0xFF000000u | level(base) << 16 | level(base) << 8 | level(base);
            }
        return p;
    }();
    return pixels;
}

void BM_FilterPicture(benchmark::State& state)
{
    kv5::VirtualEventHost host;
    host.setProcessQtEvents(false);
    kv5::ScopedRoutineHost scoped(host);
    const kv5::gdi::HBITMAP bitmap = kv5::gdi::CreateBitmap32(kWidth, kHeight);
    std::int32_t progress = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(kv5::gdi::BitmapBits(bitmap), Picture().data(), Picture().size() * 4);
        state.ResumeTiming();
        kv5::FilterPicture(bitmap, 15, progress);
        benchmark::DoNotOptimize(kv5::gdi::BitmapBits(bitmap));
    }
    if (progress != 100 || !host.messageBoxes().empty())
        state.SkipWithError("the filter did not run to the end");
    kv5::gdi::DeleteObject(bitmap);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// The error diffusion alone, on buffers already filled: what FilterPicture
// spends beyond it is the mean, the three bitmap transfers and the two fresh
// pixel buffers of every call.
void BM_DiffusionRows(benchmark::State& state)
{
    kv5::filter::GreyTable grey;
    kv5::filter::BuildGreyTable(grey);
    kv5::filter::WeightTable weights;
    kv5::filter::BuildWeightTable(weights);
    const std::vector<std::uint32_t>& source = Picture();
    std::vector<std::uint32_t> result(source.size());
    for (auto _ : state) {
        kv5::filter::Diffusion diffusion(kWidth, kHeight, grey, weights);
        diffusion.begin(127, 15);
        for (int y = 1; y <= kHeight; ++y) {
            const std::size_t first = static_cast<std::size_t>(y - 1) * kWidth;
            diffusion.row(y, source.data() + first, result.data() + first);
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_PlainTwoColourPass(benchmark::State& state)
{
    kv5::filter::GreyTable grey;
    kv5::filter::BuildGreyTable(grey);
    const std::vector<std::uint32_t>& source = Picture();
    std::vector<std::uint32_t> result(source.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < source.size(); ++i)
            result[i] = kv5::filter::GreyOf(grey, source[i]) < 128 ? kv5::filter::kBlack
                                                                    : kv5::filter::kLightBlue;
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

BENCHMARK(BM_FilterPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiffusionRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTwoColourPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime()
                    / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto plain = reporter.seconds.find("BM_PlainTwoColourPass");
    if (plain != reporter.seconds.end()) {
        std::printf("\n");
        for (const char* name : {"BM_FilterPicture", "BM_DiffusionRows", "BM_PlainTwoColourPass"}) {
            const auto it = reporter.seconds.find(name);
            if (it != reporter.seconds.end())
                std::printf("%-22s %8.1f Mpixel/s  %6.2f x the plain pass's time\n", name,
                            static_cast<double>(kPixels) / it->second / 1e6,
                            it->second / plain->second);
        }
        std::printf("goal: FilterPicture within 3 x the plain pass\n");
    }
    benchmark::Shutdown();
    return 0;
}
