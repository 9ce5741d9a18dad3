#pragma once
// mFilterG: the picture filter of graphic mode.
//
// FilterPicture rewrites a bitmap in place as a two-colour picture, black and
// the LCD's light blue, by Burkes error diffusion:
//
//                 X   8   4
//         2   4   8   4   2        (out of 32)
//
// The threshold is the picture's own mean grey level; the diffused error is
// damped by the caller's divisor when it is read. While it works, the routine
// pumps the window's events once per row, and a call that arrives through
// those pumps returns at once without effect.

#include <QImage>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kv5 {

// Filters `bitmap` in place (see above). `progress` receives 3, 10, one value
// per row rising to 100, and a final 100, each followed by an event pump. Any
// failure (no pixels, a divisor of 0, no memory, an overflow) shows the
// message box "Filter Error" and leaves the bitmap unchanged; progress keeps
// the last value written. A null image is a bitmap with no pixels; one that
// is not 32 bits per pixel becomes Format_RGB32 first. When the event pumps
// change the bitmap's size, the result is not written.
void FilterPicture(QImage& bitmap, std::int32_t divisor, std::int32_t& progress);

// The working parts of FilterPicture, open to tests and benchmarks.
namespace filter {

// Pixel words of the 32-bit layout: blue in the low byte, then green, red and
// the reserved byte.
inline constexpr std::uint32_t kLightBlue = 0x00A0C0FFu; // red 160, green 192, blue 255
inline constexpr std::uint32_t kBlack = 0x00000000u;
inline constexpr std::uint32_t kColourBytes = 0x00FFFFFFu;

// grey[s] = s / 3, the grey level of a pixel whose blue + green + red is s.
using GreyTable = std::array<std::int32_t, 766>;
void BuildGreyTable(GreyTable& grey);

inline std::int32_t GreyOf(const GreyTable& grey, std::uint32_t pixel)
{
    return grey[(pixel & 0xFFu) + ((pixel >> 8) & 0xFFu) + ((pixel >> 16) & 0xFFu)];
}

// For each error e = -255 ... 255 (at index e + 255) the seven Burkes shares
// e*8/32, e*4/32 (same row, x+1, x+2) and e*2/32, e*4/32, e*8/32, e*4/32,
// e*2/32 (next row, x-2 ... x+2), each truncated toward zero.
inline constexpr std::int32_t kMaxError = 255;
using Weights = std::array<std::int32_t, 7>;
using WeightTable = std::array<Weights, 2 * kMaxError + 1>;
void BuildWeightTable(WeightTable& weights);

// The largest magnitude an error accumulator can reach before it is read: a
// cell gets the x+1 and x+2 shares of the two pixels to its left and one
// next-row share from each of the five pixels above it, each at most the
// share of an error of 255.
inline constexpr std::int32_t kMaxAccumulated =
    255 * 8 / 32 + 255 * 4 / 32 + (255 * 2 / 32 + 255 * 4 / 32 + 255 * 8 / 32 + 255 * 4 / 32 + 255 * 2 / 32);

// The mean grey level of the pixels (the grey table's levels), truncated.
// The sum is kept in 64 bits, so any picture that fits in memory has a mean.
// No pixels raises division by zero.
std::int32_t MeanGrey(std::span<const std::uint32_t> pixels);

// The error diffusion over one picture of width x height pixels, row by row.
// Columns x and rows y count from 1.
class Diffusion {
public:
    // Both error rows, all 0. The tables must outlive the diffusion.
    Diffusion(std::int32_t width, std::int32_t height, const GreyTable& grey, const WeightTable& weights);

    // Sets the threshold and the damping before the first row. A divisor of
    // 0 raises division by zero.
    void begin(std::int32_t mean, std::int32_t divisor);

    // One pixel: its grey level plus the damped error, clamped to 0 ... 255,
    // against the mean (equal counts light), and the remaining error spread to
    // the neighbours that exist. Returns kLightBlue or kBlack.
    std::uint32_t pixel(std::int32_t x, std::int32_t y, std::uint32_t source);

    // Every pixel of row y from `source` into the colour bytes of `result`
    // (the reserved bytes are kept), then endRow().
    void row(std::int32_t y, const std::uint32_t* source, std::uint32_t* result);

    // The next row's errors become the current ones; the next row is 0 again.
    void endRow();

    std::int32_t current(std::int32_t x) const { return m_current[cell(x)]; }
    std::int32_t next(std::int32_t x) const { return m_next[cell(x)]; }

private:
    // The error rows carry two spare cells at each end, so that the shares
    // for columns outside the picture land there and need no bounds test in
    // the pixel loop; nothing ever reads them as a column's error.
    static constexpr std::size_t kPad = 2;
    static std::size_t cell(std::int32_t x) { return static_cast<std::size_t>(x - 1) + kPad; }

    // What becomes of a pixel whose grey level plus damped error is u: its
    // colour, and the shares of its remaining error (the row of the weight
    // table, with the two same-row shares at hand). Built per call for every
    // u that can occur, so that clamp, threshold and error need no work per
    // pixel.
    struct Outcome {
        std::int16_t right1; // w1
        std::int16_t right2; // w2
        std::uint16_t weightRow;
        std::uint16_t light;
    };
    struct Kernel;
    Kernel kernel();
    template <bool RowBelow>
    static std::uint32_t step(const Kernel& k, std::size_t c, std::uint32_t source, std::ptrdiff_t& error,
                              std::ptrdiff_t& pending);
    template <bool RowBelow>
    static void run(const Kernel& k, std::size_t width, const std::uint32_t* source, std::uint32_t* result);

    std::int32_t m_width;
    std::int32_t m_height;
    const GreyTable& m_grey;
    const WeightTable& m_weights;
    // (error * 10) / divisor for every error a cell can hold, at index
    // error + kMaxAccumulated: the damping looked up instead of divided.
    // Kept pointer-sized, so that the value indexes the outcomes as it is.
    std::array<std::ptrdiff_t, 2 * kMaxAccumulated + 1> m_damped{};
    std::vector<Outcome> m_outcomes; // from u = m_lowestU on
    std::int32_t m_lowestU = 0;
    std::vector<std::int32_t> m_current;
    std::vector<std::int32_t> m_next;
};

// The bytes the two module-wide pixel buffers hold now (source, result).
std::pair<std::size_t, std::size_t> PixelBufferBytes();

} // namespace filter
} // namespace kv5
