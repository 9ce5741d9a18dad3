// Export then import gives the same 4976 bytes, for random images (every
// byte random, so nearly every value is damaged) and for crafted ones at the
// edges of each field's stored width.
#include "document/MemoryDocument.h"
#include "support/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>

namespace kv5::testing {
namespace {

using Writer = std::function<QByteArray(const ProgramMemory&)>;
using Reader = std::function<memdoc::ReadResult(QByteArrayView, memdoc::ReadOptions)>;

// Pairs a writer with the reader of the same form, so that the tests below run unchanged for JSON
// and CSV.
struct Form {
    const char* name;
    Writer write;
    Reader read;
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

const Form kForms[] = {
    {"json", memdoc::ToJson, memdoc::ReadJson},
    {"csv", memdoc::ToCsv, memdoc::ReadCsv},
};

class RoundTrip : public ::testing::TestWithParam<Form> {
protected:
    // The image exported and imported with --allow-damaged, as bytes again.
    static MemoryImage Through(const Form& form, const MemoryImage& image)
    {
        const QByteArray text = form.write(DecodeImage(image));
        const memdoc::ReadResult r = form.read(text, {.allowDamaged = true});
        EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors.front().text().toStdString());
        // A failed read gives a zero image, so the caller's comparison fails as well for an image
        // with any byte set.
        return r.memory ? Encode(*r.memory) : MemoryImage{};
    }
};

TEST_P(RoundTrip, RandomImagesComeBackByteForByte)
{
    // The fixed seed gives both forms the same images and makes a failing image number repeatable.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 40; ++i) {
        const MemoryImage image = RandomImage(rng);
        ASSERT_EQ(Through(GetParam(), image), image) << "image " << i;
    }
}

// Random images with about one value in eight set and the rest zero, so
// that programs are left out of the document and must come back as zero.
TEST_P(RoundTrip, SparseImagesComeBackByteForByte)
{
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> keep(0, 7);
    for (int i = 0; i < 40; ++i) {
        MemoryImage image = RandomImage(rng);
        // Works on byte pairs: the temperature, the flag, and hour with minute are one pair each,
        // an assignment is two. A program has 24 pairs, so with 7 in 8 cleared about 4 programs in
        // 100 end up empty.
        for (std::size_t at = 0; at < image.size(); at += 2)
            if (keep(rng) != 0)
                image[at] = image[at + 1] = 0;
        ASSERT_EQ(Through(GetParam(), image), image) << "image " << i;
    }
}

struct Crafted {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

// A slot starts at 224 + 6 * ((slot - 1) * 99 + program - 1), with the temperature at +2 and the
// flag at +4, so 791 is slot 8 of program 99, the last one. Offset 220 is the last assignment.
// Numbers are little-endian: 0xFE, 0xFF is -2.
const Crafted kCrafted[] = {
    {"used flag 1", 224 + 4, {0x01, 0x00}},
    {"used flag -2", 224 + 4, {0xFE, 0xFF}},
    {"used flag 32767", 224 + 6 * 50 + 4, {0xFF, 0x7F}},
    {"used flag -32768", 224 + 6 * 98 + 4, {0x00, 0x80}},
    {"hour and minute 255", 224 + 6 * 791, {0xFF, 0xFF}},
    {"hour 24 minute 60", 224 + 6 * 7, {24, 60}},
    {"temperature -1", 224 + 2, {0xFF, 0xFF}},
    {"temperature -32768", 224 + 6 * 3 + 2, {0x00, 0x80}},
    {"temperature 32767", 224 + 6 * 3 + 2, {0xFF, 0x7F}},
    {"assignment -1", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"assignment 100", 220, {100, 0, 0, 0}},
    {"assignment INT32_MIN", 4, {0, 0, 0, 0x80}},
    {"assignment INT32_MAX", 8, {0xFF, 0xFF, 0xFF, 0x7F}},
    {"every byte 0xFF", 0, std::vector<std::uint8_t>(kMemoryFileSize, 0xFF)},
};

TEST_P(RoundTrip, CraftedDamagedImagesComeBackByteForByte)
{
    for (const Crafted& c : kCrafted) {
        MemoryImage image{};
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_EQ(Through(GetParam(), image), image) << c.name;
    }
}

TEST_P(RoundTrip, AMemoryWithinItsRangesNeedsNoAllowDamaged)
{
    std::mt19937 rng(5);
    ProgramMemory memory;
    for (std::int32_t& a : memory.lAssignment.items())
        a = std::uniform_int_distribution<std::int32_t>(0, 99)(rng);
    // Both ends of a range can come up: % 51 gives 0 to 50. ToBool16 yields the two flag values
    // that need no option.
    for (TimeSlot& s : memory.tSlots.items())
        s = {static_cast<std::uint8_t>(rng() % 24), static_cast<std::uint8_t>(rng() % 60),
             static_cast<std::int16_t>(rng() % 51), ToBool16(rng() % 2 == 0)};
    const memdoc::ReadResult r = GetParam().read(GetParam().write(memory), {});
    ASSERT_TRUE(r.memory);
    EXPECT_EQ(*r.memory, memory);
}

TEST_P(RoundTrip, AFreshMemoryIsAShortDocumentThatReadsBackAsZero)
{
    const QByteArray text = GetParam().write(ProgramMemory{});
    // A CSV without programs needs 11 lines: the format row, two headers and eight rooms. One
    // listed program would add eight rows and exceed the limit.
    EXPECT_LE(text.count('\n'), 16) << text.toStdString();
    const memdoc::ReadResult r = GetParam().read(text, {});
    ASSERT_TRUE(r.memory);
    EXPECT_EQ(Encode(*r.memory), MemoryImage{});
}

INSTANTIATE_TEST_SUITE_P(Forms, RoundTrip, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryJson, ListsOnlyProgramsWithANonZeroByteInNumberOrder)
{
    ProgramMemory memory;
    memory.tSlots(10, 8).Minute = 1;
    memory.tSlots(7, 1).Used = True16;
    const QByteArray json = memdoc::ToJson(memory);
    // Two programs with eight slots each. Minute 1 alone, in a slot that is not used, is enough to
    // list program 10.
    EXPECT_EQ(json.count("\"start\""), 16);
    // As text "10" sorts before "7", so this catches keys ordered as strings.
    EXPECT_LT(json.indexOf("\"7\": ["), json.indexOf("\"10\": ["));
}

} // namespace
} // namespace kv5::testing
