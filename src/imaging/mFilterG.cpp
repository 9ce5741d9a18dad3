#include "imaging/mFilterG.h"

#include "os/AnonymousMemory.h"

#include "base/RuntimeError.h"
#include "host/EventHost.h"

#include <QString>
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>


namespace kv5 {

// Pixel words are read as blue in the low byte, as the bitmaps store them.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::int32_t kOutOfMemory = 7;
constexpr std::int32_t kDivisionByZero = 11;
const QString kSource = QStringLiteral("mFilterG");

// A pixel buffer whose words are left as they come when it is sized, since
// every call overwrites all of them. A large one is a mapping of its own,
// asked for huge pages and populated in one go, so that its first touch does
// not fault page by page; cutting it back gives the mapping to the system.
class PixelBuffer {
public:
    explicit PixelBuffer(std::size_t count) { resizeForOverwrite(count); }
    ~PixelBuffer() { release(); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // Raises std::bad_alloc when the memory is not there; the buffer is then empty.
    void resizeForOverwrite(std::size_t count)
    {
        release();
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t))
            throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(std::uint32_t);
        if (bytes < kMapFrom) {
            m_data = new std::uint32_t[count];
        } else {
            std::size_t length = 0;
            void* p = MapAnonymousMemory(bytes, length);
            if (p == nullptr)
                throw std::bad_alloc();
            m_data = static_cast<std::uint32_t*>(p);
            m_mapped = length;
        }
        m_count = count;
    }

    std::uint32_t* data() { return m_data; }
    std::span<const std::uint32_t> pixels() const { return {m_data, m_count}; }
    std::size_t bytes() const { return m_count * sizeof(std::uint32_t); }

private:
    static constexpr std::size_t kMapFrom = kHugePageBytes;

    void release()
    {
        if (m_mapped != 0)
            UnmapAnonymousMemory(m_data, m_mapped);
        else
            delete[] m_data;
        m_data = nullptr;
        m_count = 0;
        m_mapped = 0;
    }

    std::uint32_t* m_data = nullptr;
    std::size_t m_count = 0;
    std::size_t m_mapped = 0; // bytes of the mapping; 0 for one from the heap
};

// What all calls share: the busy flag, the two pixel buffers, the grey table
// and the bitmap header. The buffers start, and end every call, at 2 x 2
// pixels.
struct ModuleState {
    bool busy = false;
    PixelBuffer source{4};
    PixelBuffer result{4};
    filter::GreyTable grey{};
};

ModuleState& Module()
{
    static ModuleState state;
    return state;
}

// A cut that cannot get its 16 bytes leaves the buffer empty, which the next
// call sizes anyway.
void CutTo2x2(PixelBuffer& buffer)
{
    try {
        buffer.resizeForOverwrite(4);
    } catch (const std::bad_alloc&) {}
}

// One call from the busy flag on: whatever the call ends with (done, a
// run-time error, or the program ending inside a pump), the buffers are cut
// back and the flag cleared.
class Call {
public:
    explicit Call(ModuleState& module) : m_module(module) { m_module.busy = true; }
    ~Call()
    {
        CutTo2x2(m_module.source);
        CutTo2x2(m_module.result);
        m_module.busy = false;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    ModuleState& m_module;
};

void ReportProgress(std::int32_t& progress, std::int32_t value)
{
    progress = value;
    RoutineHost().pumpEvents();
}

// The routine's 32-bit figure of the picture's bytes, H * ((W * 32 + 31) /
// 32) * 4; a picture too large for it is an overflow.
void CheckImageBytes(std::int32_t width, std::int32_t height)
{
    const std::int64_t imageBytes = std::int64_t{height} * ((std::int64_t{width} * 32 + 31) / 32) * 4;
    if (imageBytes > std::numeric_limits<std::int32_t>::max())
        RaiseError(err::Overflow, kSource);
}

// The bitmap's rows into `to`, W words each, top-down: in one copy when the
// image's rows have no gaps between them, as 32-bit rows never have.
void ReadRows(const QImage& bitmap, std::uint32_t* to)
{
    const auto rowBytes = static_cast<std::size_t>(bitmap.width()) * 4;
    if (static_cast<std::size_t>(bitmap.bytesPerLine()) == rowBytes) {
        std::memcpy(to, bitmap.constBits(), rowBytes * static_cast<std::size_t>(bitmap.height()));
        return;
    }
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(to + static_cast<std::size_t>(y) * bitmap.width(), bitmap.constScanLine(y), rowBytes);
}

// `from` back into the bitmap's rows, the same way.
void WriteRows(QImage& bitmap, const std::uint32_t* from)
{
    const auto rowBytes = static_cast<std::size_t>(bitmap.width()) * 4;
    if (static_cast<std::size_t>(bitmap.bytesPerLine()) == rowBytes) {
        std::memcpy(bitmap.bits(), from, rowBytes * static_cast<std::size_t>(bitmap.height()));
        return;
    }
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(bitmap.scanLine(y), from + static_cast<std::size_t>(y) * bitmap.width(), rowBytes);
}

// Steps 2 to 9 of the filter; every failure is a run-time error.
void Filter(ModuleState& m, QImage& bitmap, std::int32_t divisor, std::int32_t& progress)
{
    // The pixel words are 32 bits: a picture in another format is taken as
    // its 32-bit form. A null image has no pixels.
    if (bitmap.depth() != 32 && !bitmap.isNull())
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    CheckImageBytes(width, height);
    if (width <= 0 || height <= 0)
        RaiseError(err::SubscriptOutOfRange, kSource); // no size for the buffers
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Not zero-filled: both reads below overwrite every word.
    m.result.resizeForOverwrite(pixels);
    m.source.resizeForOverwrite(pixels);
    ReadRows(bitmap, m.result.data());
    ReadRows(bitmap, m.source.data());

    filter::BuildGreyTable(m.grey);
    filter::WeightTable weights;
    filter::BuildWeightTable(weights);

    filter::Diffusion diffusion(width, height, m.grey, weights);

    ReportProgress(progress, 3);

    const std::int32_t mean = filter::MeanGrey(m.source.pixels());
    ReportProgress(progress, 10);

    diffusion.begin(mean, divisor);
    for (std::int32_t y = 1; y <= height; ++y) {
        const std::size_t first = static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width);
        diffusion.row(y, m.source.data() + first, m.result.data() + first);
        // In 64 bits, so that a picture of more than 23 million rows does not
        // overflow where the value itself is at most 100.
        ReportProgress(progress, static_cast<std::int32_t>(10 + std::int64_t{y} * 90 / height));
    }

    ReportProgress(progress, 100);

    // The pumps may have given the bitmap another size; then the result no
    // longer fits it and is not written.
    if (bitmap.width() != width || bitmap.height() != height || bitmap.depth() != 32)
        return;
    WriteRows(bitmap, m.result.data());
}

} // namespace

void FilterPicture(QImage& bitmap, std::int32_t divisor, std::int32_t& progress)
{
    ModuleState& m = Module();
    if (m.busy)
        return;
    Call call(m);
    try {
        try {
            Filter(m, bitmap, divisor, progress);
        } catch (const std::bad_alloc&) {
            RaiseError(kOutOfMemory, kSource, QStringLiteral("Out of memory"));
        }
    } catch (const RuntimeError&) {
        // The failure is handled here and goes no further: the box is the
        // whole report, and the current error is cleared as the handler ends.
        // The box comes while the call still holds its busy flag, so a call made while the box is open returns at once.
        RoutineHost().messageBox(QStringLiteral("Filter Error"), MsgButtons::OK, MsgIcon::None);
        ClearError();
    }
}

namespace filter {

void BuildGreyTable(GreyTable& grey)
{
    for (std::size_t s = 0; s < grey.size(); ++s)
        grey[s] = static_cast<std::int32_t>(s / 3);
}

void BuildWeightTable(WeightTable& weights)
{
    // Shares of 32, in the order of Weights.
    constexpr std::array<std::int32_t, 7> kShares{8, 4, 2, 4, 8, 4, 2};
    for (std::int32_t e = -kMaxError; e <= kMaxError; ++e) {
        Weights& w = weights[static_cast<std::size_t>(e + kMaxError)];
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = e * kShares[i] / 32; // C++ division truncates toward zero
    }
}

namespace {

// s / 3 for every s = blue + green + red (0 ... 765) as a multiply and a
// shift, which the compiler can do for many pixels at once where a table
// look-up cannot be; the same quotients as the grey table.
constexpr std::uint32_t GreyByMultiply(std::uint32_t s) { return (s * 43691u) >> 17; }
static_assert([] {
    for (std::uint32_t s = 0; s <= 765; ++s)
        if (GreyByMultiply(s) != s / 3)
            return false;
    return true;
}());

constexpr std::uint32_t ColourSum(std::uint32_t p) { return (p & 0xFFu) + ((p >> 8) & 0xFFu) + ((p >> 16) & 0xFFu); }

// A block of pixels summed in 32 bits (at most 4096 x 255), with a fixed
// trip count so that the loop is vectorised.
constexpr std::size_t kMeanBlock = 4096;
std::uint32_t BlockGreySum(const std::uint32_t* p)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kMeanBlock; ++i)
        sum += GreyByMultiply(ColourSum(p[i]));
    return sum;
}

} // namespace

std::int32_t MeanGrey(std::span<const std::uint32_t> pixels)
{
    if (pixels.empty())
        RaiseError(kDivisionByZero, kSource, QStringLiteral("Division by zero"));
    std::int64_t sum = 0;
    std::size_t i = 0;
    for (; i + kMeanBlock <= pixels.size(); i += kMeanBlock)
        sum += BlockGreySum(pixels.data() + i);
    for (; i < pixels.size(); ++i)
        sum += GreyByMultiply(ColourSum(pixels[i]));
    return static_cast<std::int32_t>(sum / static_cast<std::int64_t>(pixels.size()));
}

Diffusion::Diffusion(std::int32_t width, std::int32_t height, const GreyTable& grey, const WeightTable& weights)
    : m_width(width), m_height(height), m_grey(grey), m_weights(weights),
      m_current(static_cast<std::size_t>(width) + 2 * kPad, 0), m_next(static_cast<std::size_t>(width) + 2 * kPad, 0)
{}

void Diffusion::begin(std::int32_t mean, std::int32_t divisor)
{
    if (divisor == 0)
        RaiseError(kDivisionByZero, kSource, QStringLiteral("Division by zero"));
    // |error * 10| <= 2490, so neither the product nor the quotient overflows.
    for (std::int32_t e = -kMaxAccumulated; e <= kMaxAccumulated; ++e)
        m_damped[static_cast<std::size_t>(e + kMaxAccumulated)] = e * 10 / divisor;
    const auto [lowest, highest] = std::minmax_element(m_damped.begin(), m_damped.end());
    m_lowestU = static_cast<std::int32_t>(*lowest);
    m_outcomes.resize(static_cast<std::size_t>(255 + *highest - *lowest + 1));
    for (std::size_t i = 0; i < m_outcomes.size(); ++i) {
        const std::int32_t v = std::clamp(m_lowestU + static_cast<std::int32_t>(i), 0, 255);
        const bool light = v >= mean; // equal to the mean counts light
        const std::int32_t e = v - (light ? 255 : 0);
        const auto row = static_cast<std::size_t>(e + kMaxError);
        // |w1| <= 63 and |w2| <= 31: they fit the narrow fields.
        m_outcomes[i] = {static_cast<std::int16_t>(m_weights[row][0]), static_cast<std::int16_t>(m_weights[row][1]),
                         static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(light ? 1 : 0)};
    }
}

// What a pixel step reads and writes, copied into locals for the length of a
// row so that the compiler keeps them in registers.
struct Diffusion::Kernel {
    const GreyTable* grey;
    const std::ptrdiff_t* damped; // at error 0
    const Outcome* outcomes;      // at u = 0
    const Weights* weights;
    std::int32_t* current;
    std::int32_t* next;
};

Diffusion::Kernel Diffusion::kernel()
{
    return {&m_grey,
            m_damped.data() + kMaxAccumulated,
            m_outcomes.data() - m_lowestU,
            m_weights.data(),
            m_current.data(),
            m_next.data()};
}

// Steps a to f for the pixel at error cell c. `error` and `pending` hold
// current[c] and current[c + 1] on entry and current[c + 1] and current[c + 2]
// on return: a row carries them from pixel to pixel in registers, so that no
// pixel waits for reading back what the one before it has just stored. The
// error rows are still written as the steps describe.
template <bool RowBelow>
inline std::uint32_t Diffusion::step(const Kernel& k, std::size_t c, std::uint32_t source, std::ptrdiff_t& error,
                                     std::ptrdiff_t& pending)
{
    assert(error >= -kMaxAccumulated && error <= kMaxAccumulated);
    const Outcome* atGrey = k.outcomes + GreyOf(*k.grey, source); // off the error's path
    const Outcome& o = atGrey[k.damped[error]];
    error = pending + o.right1;
    pending = k.current[c + 2] + o.right2;
    k.current[c + 1] = static_cast<std::int32_t>(error);
    k.current[c + 2] = static_cast<std::int32_t>(pending);
    if constexpr (RowBelow) {
        const Weights& w = k.weights[o.weightRow];
        std::int32_t* below = k.next + c;
        below[-2] += w[2];
        below[-1] += w[3];
        below[0] += w[4];
        below[1] += w[5];
        below[2] += w[6];
    }
    // kLightBlue or kBlack by a mask: a branch here would follow the picture.
    return kLightBlue & (0u - o.light);
}

template <bool RowBelow>
void Diffusion::run(const Kernel& k, std::size_t width, const std::uint32_t* source, std::uint32_t* result)
{
    std::ptrdiff_t error = k.current[kPad];
    std::ptrdiff_t pending = k.current[kPad + 1];
    for (std::size_t i = 0; i < width; ++i)
        result[i] = (result[i] & ~kColourBytes) | step<RowBelow>(k, i + kPad, source[i], error, pending);
}

std::uint32_t Diffusion::pixel(std::int32_t x, std::int32_t y, std::uint32_t source)
{
    const Kernel k = kernel();
    const std::size_t c = cell(x);
    std::ptrdiff_t error = m_current[c];
    std::ptrdiff_t pending = m_current[c + 1];
    return y < m_height ? step<true>(k, c, source, error, pending) : step<false>(k, c, source, error, pending);
}

void Diffusion::row(std::int32_t y, const std::uint32_t* source, std::uint32_t* result)
{
    const Kernel k = kernel();
    const auto width = static_cast<std::size_t>(m_width);
    if (y < m_height)
        run<true>(k, width, source, result);
    else
        run<false>(k, width, source, result);
    endRow();
}

void Diffusion::endRow()
{
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0);
}

std::pair<std::size_t, std::size_t> PixelBufferBytes()
{
    const ModuleState& m = Module();
    return {m.source.bytes(), m.result.bytes()};
}

} // namespace filter
} // namespace kv5
