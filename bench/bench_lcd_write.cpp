// Writing a row and clearing the grid of the 50 x 8 LCD, each beside a plain
// memcpy of the same number of pixel bytes, with the ratios printed at the end.
//
//   bench_lcd_write [--benchmark_filter=...]
//
// A row is 50 cells of 6 x 9 pixels at 4 bytes: 10,800 bytes; the grid is 8
// rows: 86,400 bytes. Goals: a row write within 4x its memcpy, and one cell
// copy (a 6 x 9 rectangle copy between the character-set surface and the
// display's, through the drawing stand-in) at most 12 ns.
//
// Also the repaint of the whole control at a fractional device-pixel ratio
// (1.5, where the picture is scaled to fill the box) against one at ratio 2
// (a plain enlargement): goal at most 2x.

#include "BenchMain.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "host/VirtualHost.h"
#include "imaging/Picture.h"
#include "lcd/LcdModel.h"
#include "lcd/internal/LcdBlit.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCols = 50;
constexpr int kRows = 8;
constexpr std::size_t kRowBytes = std::size_t{kCols} * 6 * 9 * 4;
constexpr std::size_t kGridBytes = kRowBytes * kRows;

// The emulator window's display: 50 x 8 with the light-blue character set.
struct Display {
    kv5::VirtualEventHost host; // writes at speed 0 start no timer
    kv5::LcdModel lcd{host};
    Display()
    {
        lcd.setDesignMode(true);
        lcd.UserControl_InitProperties();
        lcd.setTotalCols(kCols);
        lcd.setTotalRows(kRows);
        lcd.setDesignMode(false);
        lcd.setCharset(kv5::Picture::fromResource(101));
    }
};

void BM_WriteTextRow(benchmark::State& state)
{
    Display display;
    // Two different full rows, so that every write changes every cell.
    const QString texts[2] = {
        QStringLiteral("RIDICI JEDNOTKA KV5 - program 12, mistnost 3: 21C"),
        QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789!?()[]{}<>+-*/"),
    };
    int i = 0;
    for (auto _ : state) {
        display.lcd.WriteText(texts[i], 0, 1, 1);
        i ^= 1;
    }
    benchmark::DoNotOptimize(display.lcd.DisplayBitmap());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRowBytes));
}

void BM_ClearGrid(benchmark::State& state)
{
    Display display;
    for (auto _ : state)
        display.lcd.Clear();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGridBytes));
}

void Memcpy(benchmark::State& state, std::size_t bytes)
{
    std::vector<char> from(bytes, 'x');
    std::vector<char> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The floor of a row write: the same 50 glyph copies of 9 rows of 24 bytes,
// from the character-set bitmap into the display bitmap, inline and without
// a call, a bounds check or a character per cell. Far more, shorter stores than
// one memcpy of the same bytes.
void BM_GlyphRowsInline(benchmark::State& state)
{
    Display display;
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789!?()[]{}<>+-*/");
    const auto* charset = reinterpret_cast<const std::uint32_t*>(display.lcd.Charset()->bitmap().constBits());
    const int charsetWidth = display.lcd.Charset()->widthPixels();
    auto* screen = reinterpret_cast<std::uint32_t*>(const_cast<QImage&>(display.lcd.DisplayBitmap()).bits());
    const int screenWidth = display.lcd.DisplayImage().width();
    for (auto _ : state) {
        for (int c = 0; c < kCols; ++c) {
            const std::uint32_t* from = charset + 6 * (text[c].unicode() - 32);
            std::uint32_t* to = screen + 6 * c;
            for (int y = 0; y < 9; ++y)
                std::memcpy(to + y * screenWidth, from + y * charsetWidth, 24);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRowBytes));
}

// One glyph copy per cell of a row, through the LCD's rectangle copy between
// the character set and a display image of 301 x 72. The time is per row of
// 50 copies; the summary divides it by 50.
void BM_CellCopies(benchmark::State& state)
{
    const kv5::PictureRef charset = kv5::Picture::fromResource(101);
    QImage screen(6 * kCols + 1, 9 * kRows, QImage::Format_RGB32);
    const kv5::lcd::Surface to = kv5::lcd::WritableSurface(screen);
    const kv5::lcd::Surface from = kv5::lcd::ReadableSurface(charset->bitmap());
    int code = 33;
    for (auto _ : state) {
        for (int c = 0; c < kCols; ++c)
            kv5::lcd::CopyRect(to, 6 * c, 9, 6, 9, from, 6 * (code + c - 32), 0);
        code = code == 33 ? 65 : 33;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRowBytes));
}

void BM_MemcpyRow(benchmark::State& state) { Memcpy(state, kRowBytes); }
void BM_MemcpyGrid(benchmark::State& state) { Memcpy(state, kGridBytes); }

BENCHMARK(BM_WriteTextRow);
BENCHMARK(BM_GlyphRowsInline);
// One paint of the whole control into an image of its box at `ratio`.
void PaintAt(benchmark::State& state, double ratio)
{
    Display display;
    for (int r = 1; r <= kRows; ++r)
        display.lcd.WriteText(QStringLiteral("Row %1: RIDICI JEDNOTKA KV5 0123456789").arg(r), 0,
                              static_cast<std::int16_t>(r));
    QImage shown(static_cast<int>(301 * ratio), static_cast<int>(72 * ratio), QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    kv5::kaLCDDisplay widget(display.lcd);
    for (auto _ : state) {
        widget.render(&shown);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void BM_PaintAtRatio2(benchmark::State& state) { PaintAt(state, 2.0); }
void BM_PaintAtRatio1_5(benchmark::State& state) { PaintAt(state, 1.5); }

BENCHMARK(BM_CellCopies);
BENCHMARK(BM_PaintAtRatio2);
BENCHMARK(BM_PaintAtRatio1_5);
BENCHMARK(BM_MemcpyRow);
BENCHMARK(BM_ClearGrid);
BENCHMARK(BM_MemcpyGrid);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_times[name] = run.GetAdjustedRealTime();
                m_fromMedian[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !m_fromMedian[name])
                m_times[name] = run.GetAdjustedRealTime();
        }
    }

    void PrintRatio(const char* what, const std::string& subject, const std::string& baseline, double goal,
                    const char* baselineName = "its memcpy") const
    {
        const auto s = m_times.find(subject);
        const auto b = m_times.find(baseline);
        if (s == m_times.end() || b == m_times.end() || b->second <= 0)
            return;
        const double ratio = s->second / b->second;
        std::printf("%-44s %6.2fx %s", what, ratio, baselineName);
        if (goal > 0)
            std::printf("  (goal %.0fx: %s)", goal, ratio <= goal ? "met" : "NOT met");
        std::printf("\n");
    }

    // Time per call of a benchmark whose iteration makes `calls` calls, in ns.
    void PrintPerCall(const char* what, const std::string& subject, int calls, double goalNs) const
    {
        const auto s = m_times.find(subject);
        if (s == m_times.end())
            return;
        const double ns = s->second / calls; // the benchmarks report in ns
        std::printf("%-44s %6.2f ns  (goal %.0f ns: %s)\n", what, ns, goalNs, ns <= goalNs ? "met" : "NOT met");
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, bool> m_fromMedian;
};

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    return kv5::bench::RunWithQt(argc, argv, &reporter, [&] {
        reporter.PrintRatio("WriteText of a 50-column row:", "BM_WriteTextRow", "BM_MemcpyRow", 4);
        reporter.PrintPerCall("One cell copy through CopyRect:", "BM_CellCopies", kCols, 12);
        reporter.PrintRatio("Its 450 row copies alone, inline:", "BM_GlyphRowsInline", "BM_MemcpyRow", 0);
        reporter.PrintRatio("Clear of the 50 x 8 grid:", "BM_ClearGrid", "BM_MemcpyGrid", 0);
        reporter.PrintRatio("Repaint at ratio 1.5:", "BM_PaintAtRatio1_5", "BM_PaintAtRatio2", 2, "the one at ratio 2");
    });
}
