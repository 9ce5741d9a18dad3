// The picture filter: its worked examples, its failures, its re-entry guard,
// its progress reports, and the large-picture sum.

#include "base/RuntimeError.h"
#include "host/EventHost.h"
#include "host/VirtualHost.h"
#include "imaging/Picture.h"
#include "imaging/mFilterG.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kv5 {
namespace {

using filter::kBlack;
using filter::kLightBlue;

// Equal colour bytes make the grey level exact: (100 + 100 + 100) / 3 is 100 again. Grey(100) is
// 0xFF646464. The level must be 0 to 255, or it spills into the neighbouring bytes.
std::uint32_t Grey(int level, std::uint32_t reserved = 0xFF)
{
    const auto g = static_cast<std::uint32_t>(level);
    return reserved << 24 | g << 16 | g << 8 | g;
}

// A 32-bit bitmap holding `pixels` (rows top-down); a null image when it
// has no pixels.
class Bitmap {
public:
    Bitmap(int width, int height, const std::vector<std::uint32_t>& pixels = {})
        : m_image(width, height, QImage::Format_RGB32), m_width(width), m_height(height)
    {
        // A new QImage has undefined contents. The fill gives every pixel a value when `pixels` is
        // left out or is shorter than the picture.
        m_image.fill(0xFF000000u);
        // RGB32 rows are 4 bytes a pixel with no padding between them, so one copy can run on
        // across the rows. The copy is not bounded by the image: `pixels` must not hold more than
        // width * height values.
        if (!m_image.isNull())
            std::copy(pixels.begin(), pixels.end(), reinterpret_cast<std::uint32_t*>(m_image.bits()));
    }

    // The filter and event handlers may put another image in here. The stored width and height do
    // not follow, so pixels() and pattern() hold only while the size is the one given at
    // construction.
    QImage& image() { return m_image; }
    std::vector<std::uint32_t> pixels() const
    {
        // A null image has no bits to read, even where one of the stored sides is not 0.
        if (m_image.isNull())
            return {};
        const auto* bits = reinterpret_cast<const std::uint32_t*>(m_image.constBits());
        return {bits, bits + static_cast<std::size_t>(m_width) * m_height};
    }
    // 'L' for light blue, 'B' for black, '?' for anything else, rows split by '/'.
    std::string pattern() const
    {
        std::string out;
        const std::vector<std::uint32_t> p = pixels();
        for (int y = 0; y < m_height; ++y) {
            if (y > 0)
                out += '/';
            for (int x = 0; x < m_width; ++x) {
                // The top byte is masked off, so the pattern tells the colours alone; the test of
                // the reserved bytes looks at that byte separately.
                const std::uint32_t c = p[static_cast<std::size_t>(y) * m_width + x] & filter::kColourBytes;
                out += c == kLightBlue ? 'L' : c == kBlack ? 'B' : '?';
            }
        }
        return out;
    }

private:
    QImage m_image;
    int m_width;
    int m_height;
};

class FilterTest : public ::testing::Test {
protected:
    // FilterPicture takes no host as a parameter, so the scoped object makes this one the host it
    // pumps and shows its messages on. Qt's own events are switched off, which leaves only what a
    // test puts in with at().
    FilterTest() : m_scoped(host) { host.setProcessQtEvents(false); }

    VirtualEventHost host;

private:
    // Must stay declared after `host`: members are built in order and destroyed in reverse, so the
    // host exists for as long as this refers to it.
    ScopedRoutineHost m_scoped;
};

// --- The worked example, pixel by pixel ------------------------------------

TEST(FilterTables, WeightsTruncateTowardZero)
{
    filter::WeightTable weights;
    filter::BuildWeightTable(weights);
    struct Case {
        int e;
        // The order is x+1 and x+2 in the same row with 8/32 and 4/32, then x-2 to x+2 in the row
        // below with 2, 4, 8, 4 and 2 / 32.
        filter::Weights expected;
    };
    // -155 * 8 / 32 is -38.75 and gives -38; rounding down would give -39. An error of -3 gives at
    // most -0.75, so all its shares are 0 and it is lost. The table starts at the error
    // -kMaxError, hence the offset in the index.
    for (const Case& c : {Case{-155, {-38, -19, -9, -19, -38, -19, -9}}, Case{75, {18, 9, 4, 9, 18, 9, 4}},
                          Case{-255, {-63, -31, -15, -31, -63, -31, -15}}, Case{-3, {0, 0, 0, 0, 0, 0, 0}}})
        EXPECT_EQ(weights[static_cast<std::size_t>(c.e + filter::kMaxError)], c.expected) << "e = " << c.e;
}

// The grey and weight tables, built as a call builds them.
struct Tables {
    filter::GreyTable grey;
    filter::WeightTable weights;
    Tables()
    {
        filter::BuildGreyTable(grey);
        filter::BuildWeightTable(weights);
    }
};

// The mean sums the pixels in blocks; pictures that end inside a block, on a
// block's end and short of one agree with the table's levels summed one by one.
TEST(FilterTables, MeanIsTheTruncatedMeanOfTheTableLevels)
{
    const Tables t;
    // A fixed seed, so that a failure comes back with the same pixels on the next run.
    std::mt19937 random(7);
    // In blocks of 4096 pixels these are a lone pixel, one short of a block, exactly one, and
    // three with 17 pixels left over.
    for (const std::size_t count : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{3 * 4096 + 17}}) {
        std::vector<std::uint32_t> pixels(count);
        for (std::uint32_t& p : pixels)
            p = static_cast<std::uint32_t>(random());
        std::int64_t sum = 0;
        for (const std::uint32_t p : pixels)
            sum += filter::GreyOf(t.grey, p);
        EXPECT_EQ(filter::MeanGrey(pixels), sum / static_cast<std::int64_t>(count)) << count << " pixels";
    }
    // Every level is the greatest one, over two whole blocks and one pixel more: a block's sum
    // that overflowed or a lost last pixel would move the mean away from 255.
    const std::vector<std::uint32_t> white(4096 * 2 + 1, 0xFFFFFFFFu);
    EXPECT_EQ(filter::MeanGrey(white), 255);
}

TEST(FilterDiffusion, FourPixelRowCarriesTheErrorsOfTheExample)
{
    const Tables t;
    filter::Diffusion d(4, 1, t.grey, t.weights);
    // The mean is 100 and the divisor 15. A pixel that equals the mean is not below it, so the
    // first one comes out light and leaves the error 100 - 255.
    d.begin(100, 15);

    EXPECT_EQ(d.pixel(1, 1, Grey(100)), kLightBlue); // v = 100, e = -155
    EXPECT_EQ(d.current(2), -38);
    EXPECT_EQ(d.current(3), -19);
    EXPECT_EQ(d.pixel(2, 1, Grey(100)), kBlack); // v = 100 - 25 = 75, e = 75
    // The shares add to what is already there: -19 from the first pixel and 75 * 8 / 32 = 18 from
    // the second. Scaled by 10 / 15, the -1 that is left is cut to 0, so the third pixel keeps its
    // 100.
    EXPECT_EQ(d.current(3), -1);
    EXPECT_EQ(d.current(4), 9);
    EXPECT_EQ(d.pixel(3, 1, Grey(100)), kLightBlue); // v = 100 + 0, e = -155
    // 9 from the second pixel and -38 from the third. The last pixel then takes -29 * 10 / 15 =
    // -19.
    EXPECT_EQ(d.current(4), -29);
    EXPECT_EQ(d.pixel(4, 1, Grey(100)), kBlack); // v = 100 - 19 = 81
    // A single row has no row below to spread into.
    for (int x = 1; x <= 4; ++x)
        EXPECT_EQ(d.next(x), 0) << x;
}

TEST(FilterDiffusion, FirstOfTwoRowsSpreadsIntoTheNextRow)
{
    const Tables t;
    filter::Diffusion d(4, 2, t.grey, t.weights);
    d.begin(100, 15);
    for (int x = 1; x <= 4; ++x)
        d.pixel(x, 1, Grey(100));
    // e = -155, 75, -155, 81 spread with 2, 4, 8, 4, 2 / 32 to x-2 ... x+2.
    EXPECT_EQ(d.next(1), -38 + 9 - 9);
    // The terms stand in the order of the pixels they come from, 1 to 4; a pixel more than two
    // columns away gives nothing. The last one has e = 81 and gives 81 * 2 / 32 = 5 here.
    EXPECT_EQ(d.next(2), -19 + 18 - 19 + 5);
    EXPECT_EQ(d.next(3), -9 + 9 - 38 + 10);
    EXPECT_EQ(d.next(4), 4 - 19 + 20);
    // The row below becomes the current one, and its place is cleared. Without the clearing, the
    // errors of row 1 would be added again in row 3.
    d.endRow();
    EXPECT_EQ(d.current(1), -38);
    EXPECT_EQ(d.next(1), 0);
}

// --- Whole pictures ----------------------------------------------------------

struct PictureCase {
    const char* name;
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    std::string expected;
};

std::vector<std::uint32_t> Filled(int count, std::uint32_t pixel)
{
    return std::vector<std::uint32_t>(static_cast<std::size_t>(count), pixel);
}

TEST_F(FilterTest, PicturesComeOutAsTheExamplesSay)
{
    // The second row of the two starts with the errors -38, -15, -28 and 5 from the first. Pixel 1
    // is 100 - 25 = 75, black; pixel 2 has 3 left and is 102, light; pixel 3 has -57 and is 62,
    // black; pixel 4 has 1, which is cut to 0, and is light at 100. In the black picture negative
    // errors are clamped to 0, and 0 is not below the mean of 0. In the white one each error is 0.
    const std::vector<PictureCase> cases = {
        {"four pixels of grey 100", 4, 1, Filled(4, Grey(100)), "LBLB"},
        {"two such rows", 4, 2, Filled(8, Grey(100)), "LBLB/BLBL"},
        {"one pixel, equal to its mean", 1, 1, {Grey(77)}, "L"},
        {"all black: nothing is below a mean of 0", 3, 2, Filled(6, Grey(0)), "LLL/LLL"},
        {"all white", 3, 2, Filled(6, Grey(255)), "LLL/LLL"},
    };
    for (const PictureCase& c : cases) {
        Bitmap bitmap(c.width, c.height, c.pixels);
        std::int32_t progress = 0;
        FilterPicture(bitmap.image(), 15, progress);
        EXPECT_EQ(bitmap.pattern(), c.expected) << c.name;
        EXPECT_EQ(progress, 100) << c.name;
    }
    EXPECT_TRUE(host.messageBoxes().empty());
}

TEST_F(FilterTest, ReservedBytesAreWrittenBackUnchanged)
{
    // Six different top bytes, over levels both near and far from the mean, so that light and
    // black pixels are each written over them.
    const std::vector<std::uint32_t> pixels = {Grey(100, 0x00), Grey(100, 0x12), Grey(100, 0xAB),
                                               Grey(100, 0xFF), Grey(3, 0x7F),   Grey(250, 0x80)};
    Bitmap bitmap(3, 2, pixels);
    std::int32_t progress = 0;
    FilterPicture(bitmap.image(), 15, progress);
    const std::vector<std::uint32_t> after = bitmap.pixels();
    // Each pixel must have been recoloured first: on an untouched picture the comparison of the
    // top bytes would hold without showing anything.
    ASSERT_EQ(bitmap.pattern().find('?'), std::string::npos);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(after[i] >> 24, pixels[i] >> 24) << "pixel " << i;
}

// An event handler that gives the bitmap another size during the call: the
// result no longer fits it and is not written.
TEST_F(FilterTest, ABitmapResizedDuringTheCallIsNotWritten)
{
    Bitmap bitmap(4, 1, Filled(4, Grey(100)));
    QImage& image = bitmap.image();
    // Due at 0, so it runs in the first pump inside FilterPicture. `image` refers to the very
    // object the filter was given, which is how the size changes under the running call.
    host.at(0, [&] {
        image = QImage(2, 2, QImage::Format_RGB32);
        image.fill(Grey(100));
    });
    std::int32_t progress = 0;
    FilterPicture(image, 15, progress);
    // The call still goes on to its end and reports 100; the changed size is not treated as a
    // failure, and no message is shown.
    EXPECT_EQ(progress, 100);
    // Ends the test here if the size is wrong, before the loops read pixels outside the image.
    ASSERT_EQ(image.size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(image.pixel(x, y), Grey(100)) << x << ", " << y;
    EXPECT_TRUE(host.messageBoxes().empty());
}

// A picture of fewer bits per pixel is filtered as its 32-bit form.
TEST_F(FilterTest, OtherFormatsAreFilteredAsThirtyTwoBits)
{
    QImage grey(4, 1, QImage::Format_Grayscale8);
    grey.fill(100);
    std::int32_t progress = 0;
    FilterPicture(grey, 15, progress);
    // The caller's image itself changes format: an 8-bit grey one could not hold the light blue.
    ASSERT_EQ(grey.format(), QImage::Format_RGB32);
    const QRgb lightBlue = 0xFF000000u | kLightBlue;
    const QRgb black = 0xFF000000u | kBlack;
    // The same LBLB as the worked example of four pixels of grey 100.
    EXPECT_EQ(grey.pixel(0, 0), lightBlue);
    EXPECT_EQ(grey.pixel(1, 0), black);
    EXPECT_EQ(grey.pixel(2, 0), lightBlue);
    EXPECT_EQ(grey.pixel(3, 0), black);
}

TEST_F(FilterTest, PixelBuffersHoldThePictureOnlyDuringTheCall)
{
    Bitmap bitmap(10, 3, Filled(30, Grey(90)));
    std::pair<std::size_t, std::size_t> during{};
    // Read from inside the call, as the buffers are already back at their resting size when
    // FilterPicture returns.
    host.at(0, [&] { during = filter::PixelBufferBytes(); });
    std::int32_t progress = 0;
    FilterPicture(bitmap.image(), 15, progress);
    // 10 * 3 pixels of 4 bytes are 120 bytes in each of the two buffers.
    EXPECT_EQ(during, std::make_pair(std::size_t{120}, std::size_t{120}));
    EXPECT_EQ(filter::PixelBufferBytes(), std::make_pair(std::size_t{16}, std::size_t{16}));
}

// --- Failures ------------------------------------------------------------------

TEST_F(FilterTest, FailuresShowFilterErrorAndLeaveThePictureAsItWas)
{
    Bitmap valid(4, 2, Filled(8, Grey(100)));
    Bitmap empty(0, 0);
    Bitmap noRows(5, 0);
    Bitmap noColumns(0, 5);
    QImage null;
    // No progress report has this value, so finding it afterwards shows that the call wrote no
    // progress at all.
    constexpr std::int32_t kUntouched = -7;
    struct Case {
        const char* name;
        QImage* bitmap;
        std::int32_t divisor;
        std::int32_t progressAfter; // the last value written before the failure
    };
    // The pictures without pixels fail before the first report. The divisor 0 comes with a valid
    // picture, so that call gets through the reports 3 and 10 and fails only then.
    const Case cases[] = {
        {"no pixels", &empty.image(), 15, kUntouched},
        {"no rows", &noRows.image(), 15, kUntouched},
        {"no columns", &noColumns.image(), 15, kUntouched},
        {"a null image", &null, 15, kUntouched},
        {"divisor 0", &valid.image(), 0, 10},
    };
    const std::vector<std::uint32_t> before = valid.pixels();
    for (const Case& c : cases) {
        // The host keeps every box of the test, so each case counts from where the one before it
        // ended.
        const std::size_t boxes = host.messageBoxes().size();
        std::int32_t progress = kUntouched;
        FilterPicture(*c.bitmap, c.divisor, progress);
        ASSERT_EQ(host.messageBoxes().size(), boxes + 1) << c.name;
        const VirtualEventHost::MessageBoxCall& box = host.messageBoxes().back();
        EXPECT_EQ(box.text, QStringLiteral("Filter Error")) << c.name;
        EXPECT_EQ(box.buttons, MsgButtons::OK) << c.name;
        EXPECT_EQ(box.icon, MsgIcon::None) << c.name;
        EXPECT_EQ(box.caption, ApplicationTitle()) << c.name;
        EXPECT_EQ(progress, c.progressAfter) << c.name;
        // Matters most for divisor 0, the one case that is given this picture: the failure comes
        // after the work has begun, and still no pixel may have changed.
        EXPECT_EQ(valid.pixels(), before) << c.name;
        EXPECT_EQ(filter::PixelBufferBytes(), std::make_pair(std::size_t{16}, std::size_t{16})) << c.name;

        // Nothing is left held: the next call runs normally.
        Bitmap later(4, 1, Filled(4, Grey(100)));
        std::int32_t laterProgress = 0;
        FilterPicture(later.image(), 15, laterProgress);
        EXPECT_EQ(later.pattern(), "LBLB") << c.name;
        EXPECT_EQ(laterProgress, 100) << c.name;
        EXPECT_EQ(host.messageBoxes().size(), boxes + 1) << c.name;
    }
}

TEST_F(FilterTest, HandledFailureLeavesNoCurrentError)
{
    Bitmap empty(0, 0);
    std::int32_t progress = 0;
    FilterPicture(empty.image(), 15, progress);
    // Shows that the failure did happen. Without it, an error number of 0 would also fit a call
    // that met no error.
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_EQ(Err().Number, 0);
}

// --- Re-entry and progress ------------------------------------------------------

TEST_F(FilterTest, CallMadeThroughTheEventPumpReturnsAtOnce)
{
    // An all-black picture turns all light blue, which a second pass would
    // break up again: filtering it twice shows.
    const std::vector<std::uint32_t> pixels = Filled(8, Grey(0));
    Bitmap once(4, 2, pixels);
    Bitmap twice(4, 2, pixels);
    std::int32_t progress = 0;
    FilterPicture(once.image(), 15, progress);
    FilterPicture(twice.image(), 15, progress);
    // Now all pixels equal their mean. The first stays light, but light blue is darker than 255,
    // so it leaves a negative error that pulls the next pixel below the mean.
    FilterPicture(twice.image(), 15, progress);
    ASSERT_EQ(once.pattern(), "LLLL/LLLL");
    ASSERT_NE(twice.pattern(), once.pattern());

    Bitmap picture(4, 2, pixels);
    Bitmap other(4, 2, pixels);
    std::int32_t nestedProgress = -1;
    std::int32_t otherProgress = -1;
    // Runs in the first pump of the outer call. One nested call has the same picture and one
    // another picture, as the guard holds for the routine and not for a single image. Their own
    // progress variables show that they return before any report.
    host.at(0, [&] {
        FilterPicture(picture.image(), 15, nestedProgress);
        FilterPicture(other.image(), 15, otherProgress);
    });
    const int pumps = host.pumpCount();
    FilterPicture(picture.image(), 15, progress);

    EXPECT_EQ(picture.pattern(), once.pattern());
    EXPECT_EQ(other.pixels(), std::vector<std::uint32_t>(pixels));
    EXPECT_EQ(nestedProgress, -1);
    EXPECT_EQ(otherProgress, -1);
    // Two rows and three pumps besides. A nested call that got as far as working would add pumps
    // of its own.
    EXPECT_EQ(host.pumpCount() - pumps, 2 + 3); // H + 3: the nested calls pumped nothing
    EXPECT_TRUE(host.messageBoxes().empty());
}

// Records the progress value at every pump.
class ProgressHost final : public EventHost {
public:
    // Keeps a reference, not a copy, so each pump sees the value the filter has written by then.
    // The variable must outlive the host.
    explicit ProgressHost(const std::int32_t& progress) : m_progress(progress) {}
    void pumpEvents() override { seen.push_back(m_progress); }
    void sleep(int) override {}
    QTime timeOfDay() override { return {}; }
    std::unique_ptr<HostTimer> createTimer() override { return nullptr; }
    MsgResult messageBox(const QString&, MsgButtons, MsgIcon, const QString&) override
    {
        // Counted, so that a run that ended in a Filter Error cannot pass as a good one.
        ++boxes;
        return MsgResult::OK;
    }
    void endProgram(int) override {}

    std::vector<std::int32_t> seen;
    int boxes = 0;

private:
    const std::int32_t& m_progress;
};

TEST(FilterProgress, ReportsThreeTenOnePerRowAndAHundred)
{
    struct Case {
        int height;
        std::vector<std::int32_t> expected;
    };
    // The row values fit 10 + 90 * y / height, cut to a whole number: for height 4 they are 32.5,
    // 55, 77.5 and 100, seen as 32, 55, 77 and 100. The last row already gives 100, and the end of
    // the call reports it once more. Each list has height + 3 entries, one for each pump.
    const Case cases[] = {
        {1, {3, 10, 100, 100}},
        {3, {3, 10, 40, 70, 100, 100}},
        {4, {3, 10, 32, 55, 77, 100, 100}},
        {7, {3, 10, 22, 35, 48, 61, 74, 87, 100, 100}},
    };
    for (const Case& c : cases) {
        std::int32_t progress = 0;
        // Made after `progress`, which it refers to, and before the scope that makes it the
        // filter's host.
        ProgressHost host(progress);
        ScopedRoutineHost scoped(host);
        Bitmap bitmap(2, c.height, Filled(2 * c.height, Grey(128)));
        FilterPicture(bitmap.image(), 15, progress);
        EXPECT_EQ(host.seen, c.expected) << "height " << c.height;
        EXPECT_EQ(host.boxes, 0);
    }
}

// --- Agreement with the steps as written ---------------------------------------

// The steps done literally: divisions where the text divides, bounds tested
// where it tests them, error rows indexed from 1.
std::vector<std::uint32_t> Literally(int w, int h, const std::vector<std::uint32_t>& src, std::int32_t divisor)
{
    auto grey = [](std::uint32_t p) {
        return static_cast<std::int32_t>(((p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF)) / 3);
    };
    std::int64_t sum = 0;
    for (const std::uint32_t p : src)
        sum += grey(p);
    // Divides by the number of pixels, so `src` must not be empty. The sum is cut only here, after
    // all levels are added in 64 bits.
    const auto mean = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(src.size()));
    std::vector<std::uint32_t> out = src;
    // One element more than the width, as columns count from 1 and element 0 stays unused. Both
    // rows start at zero: nothing comes in from above the picture.
    std::vector<std::int32_t> current(static_cast<std::size_t>(w) + 1), next(current.size());
    for (int y = 1; y <= h; ++y) {
        for (int x = 1; x <= w; ++x) {
            std::uint32_t& pixel = out[static_cast<std::size_t>((y - 1) * w + x - 1)];
            // At most seven shares meet in one pixel: 8 and 4 from its own row and 2, 4, 8, 4 and
            // 2 from the row above. With errors of 255 they are cut to 63 + 31 + 15 + 31 + 63 + 31
            // + 15 = 249, so the product with 10 below stays far inside 32 bits.
            EXPECT_LE(std::abs(current.at(x)), filter::kMaxAccumulated);
            // The product comes before the division: -38 * 10 / 15 is -25, while 10 / 15 taken
            // first would be 0 and drop every error.
            std::int32_t v = grey(pixel) + current.at(x) * 10 / divisor;
            // Clamped before the comparison and before the error is taken, which keeps e within
            // -255 to 255. What goes beyond the range is dropped and not passed on.
            v = std::clamp(v, 0, 255);
            const bool light = !(v < mean);
            pixel = (pixel & 0xFF000000u) | (light ? kLightBlue : kBlack);
            const std::int32_t e = v - (light ? 255 : 0);
            // Each share is divided and cut by itself, so up to seven remainders are lost for one
            // pixel. A share that would fall outside the picture is dropped, not given to the
            // other neighbours.
            if (x < w)
                current.at(x + 1) += e * 8 / 32;
            if (x < w - 1)
                current.at(x + 2) += e * 4 / 32;
            if (y < h) {
                // Column x - 2 must be at least 1. Here at() would not catch a wrong bound, since
                // element 0 exists.
                if (x >= 3)
                    next.at(x - 2) += e * 2 / 32;
                if (x >= 2)
                    next.at(x - 1) += e * 4 / 32;
                next.at(x) += e * 8 / 32;
                if (x < w)
                    next.at(x + 1) += e * 4 / 32;
                if (x < w - 1)
                    next.at(x + 2) += e * 2 / 32;
            }
        }
        // The assignment also throws out what the finished row left in `current`; `next` has to be
        // zeroed before it collects for the row after.
        current = next;
        std::fill(next.begin(), next.end(), 0);
    }
    return out;
}

TEST_F(FilterTest, AgreesWithTheStepsDoneLiterally)
{
    // In pictures one to three pixels wide or high the shares fall off several edges at once, and
    // the larger ones also have pixels that keep all their shares.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 3}, {7, 5}, {33, 17}};
    // With 1 the errors count tenfold and mostly end in the clamp; a negative divisor turns their
    // direction round. With the two limits of the type the quotient is always 0, so each pixel is
    // compared with the mean unchanged.
    const std::int32_t divisors[] = {
        1, -1, 2, 3, 15, -15, 1000, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
    std::mt19937 random(20240601);
    for (const auto& [w, h] : sizes)
        for (const std::int32_t divisor : divisors)
            for (const bool harsh : {false, true}) {
                // Harsh pictures are black and white only: the largest errors.
                std::vector<std::uint32_t> src(static_cast<std::size_t>(w) * h);
                // Random top bytes are part of both kinds of picture, and the comparison below
                // takes whole pixels, so it covers the bytes that must be kept too.
                for (std::uint32_t& p : src)
                    p = harsh ? Grey(random() % 2 ? 255 : 0, random() % 256) : static_cast<std::uint32_t>(random());
                Bitmap bitmap(w, h, src);
                std::int32_t progress = 0;
                FilterPicture(bitmap.image(), divisor, progress);
                EXPECT_EQ(bitmap.pixels(), Literally(w, h, src, divisor))
                    << w << " x " << h << ", divisor " << divisor << (harsh ? ", harsh" : "");
            }
    EXPECT_TRUE(host.messageBoxes().empty());
}

// 1031 x 509 pixels take 2,099,116 bytes a buffer, past the 2 MiB from which
// the buffers are mappings of their own; the pixel count is no multiple of
// the mean's blocks either.
TEST_F(FilterTest, PictureInMappedBuffersAgreesWithTheStepsDoneLiterallyAndIsGivenBack)
{
    constexpr int kW = 1031, kH = 509;
    std::mt19937 random(20240602);
    std::vector<std::uint32_t> src(std::size_t{kW} * kH);
    for (std::uint32_t& p : src)
        p = static_cast<std::uint32_t>(random());
    Bitmap bitmap(kW, kH, src);
    std::pair<std::size_t, std::size_t> during{};
    // Asks for the sizes in the first pump, while the call holds both buffers.
    host.at(0, [&] { during = filter::PixelBufferBytes(); });
    std::int32_t progress = 0;
    FilterPicture(bitmap.image(), 15, progress);
    EXPECT_EQ(bitmap.pixels(), Literally(kW, kH, src, 15));
    EXPECT_EQ(during, std::make_pair(src.size() * 4, src.size() * 4));
    EXPECT_EQ(filter::PixelBufferBytes(), std::make_pair(std::size_t{16}, std::size_t{16}));
    EXPECT_TRUE(host.messageBoxes().empty());
}

// --- A picture whose grey levels add up past the 32-bit range -------------------

TEST_F(FilterTest, WhitePictureOfMoreThan2To31GreyLevelsIsFiltered)
{
    // 2902 x 2902 = 8,421,604 white pixels: their grey levels add up to
    // 2,147,509,020, past 2,147,483,647.
    constexpr int kSide = 2902;
    // Made without a pixel list, then filled in place, so no vector of 8.4 million values is
    // needed.
    Bitmap bitmap(kSide, kSide);
    bitmap.image().fill(0xFFFFFFFFu);
    std::int32_t progress = 0;
    FilterPicture(bitmap.image(), 15, progress);
    // A sum that failed on overflow would show the Filter Error box here.
    EXPECT_TRUE(host.messageBoxes().empty());
    EXPECT_EQ(progress, 100);
    const auto* bits = reinterpret_cast<const std::uint32_t*>(bitmap.image().constBits());
    // Grey(0) supplies the top byte 0xFF of the white pixels, which the filter has to keep.
    const auto lightBlue = Grey(0) | kLightBlue;
    EXPECT_TRUE(std::all_of(bits, bits + std::size_t{kSide} * kSide, [&](std::uint32_t p) { return p == lightBlue; }));
}

// --- The pixels the filter gave before it worked on Qt's images ------------------

// A picture with every kind of grey level and error in it.
QImage Pattern(int width, int height)
{
    // Fixed formulas, with a different one for each colour. The stored results for 64 x 48 belong
    // to exactly these pixels, so a change here calls for new fixtures.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * x + y * 5) % 256, ((x ^ y) * 7) % 256));
    return image;
}

QImage Fixture(const char* name)
{
    // Converted because a PNG may load in another format, and QImages of different formats compare
    // as unequal. A file that cannot be read gives a null image, which the test checks for.
    return QImage(QStringLiteral(KV5_SOURCE_DIR "/tests/imaging/fixtures/") + QLatin1String(name))
        .convertToFormat(QImage::Format_RGB32);
}

TEST_F(FilterTest, GivesThePixelsItGaveBefore)
{
    struct Case {
        const char* name;
        QImage picture;
        std::int32_t divisor;
        const char* fixture;
    };
    const Case cases[] = {
        {"a pattern, divisor 15", Pattern(64, 48), 15, "filter-64x48-d15.png"},
        {"a pattern, divisor 7", Pattern(64, 48), 7, "filter-64x48-d7.png"},
        {"character set 101", Picture::fromResource(101)->toImage(), 15, "filter-charset101-d15.png"},
    };
    for (const Case& c : cases) {
        // The filter works on this image of its own; the picture in the table stays as it was, as
        // QImage copies its data before a write when it is shared.
        QImage bitmap = c.picture.convertToFormat(QImage::Format_RGB32);
        // Tells a picture that could not be loaded apart from a filter that gives wrong pixels.
        ASSERT_FALSE(bitmap.isNull()) << c.name;
        std::int32_t progress = 0;
        FilterPicture(bitmap, c.divisor, progress);
        const QImage expected = Fixture(c.fixture);
        ASSERT_FALSE(expected.isNull()) << c.name;
        EXPECT_EQ(bitmap, expected) << c.name;
    }
    EXPECT_TRUE(host.messageBoxes().empty());
}

} // namespace
} // namespace kv5
