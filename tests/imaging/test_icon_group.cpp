// Icon groups: icon image decoding and the choice of image from a group.
#include "imaging/IconGroup.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <vector>

namespace kv5 {
namespace {

// Tests icon decoding from bytes built in memory, so each case controls every header field, pixel
// and mask bit. PutU16 and PutU32 append little-endian fields; IconImage uses them to build one
// image and GroupBytes to build a group directory. Those bytes go to DecodeIconImage and
// ParseIconGroup, while BestIconEntry gets entry lists directly. The LoadIconGroup tests at the
// end run the whole path by group name and compare the result with PNG fixtures. The tests share
// no changing state, so their order does not matter.
void PutU16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void PutU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// An icon image in resource form. `pixels` holds palette indices (1, 4 and 8
// bits) or 0xAARRGGBB words (32 bits), top row first; `mask` is 1 for
// transparent, top row first.
QByteArray IconImage(int w, int h, int bpp, const std::vector<QRgb>& palette, const std::vector<quint32>& pixels,
                     const std::vector<int>& mask)
{
    // The header is 40 bytes: 4 + 4 + 4 + 2 + 2 + 6 * 4. The rejection test overwrites fields by
    // their offset in it, so adding or moving a field here breaks its table.
    QByteArray out;
    PutU32(out, 40);
    PutU32(out, static_cast<quint32>(w));
    // The stored height counts the colour rows and the mask rows together: an image 2 pixels high
    // stores 4.
    PutU32(out, static_cast<quint32>(2 * h));
    PutU16(out, 1);
    PutU16(out, static_cast<quint16>(bpp));
    for (int i = 0; i < 6; ++i)
        PutU32(out, 0);
    // The table is always full length, 1 << bpp entries, with black after the given colours. Four
    // bits give 16 entries of 4 bytes, 64 in all, stored blue, green, red, zero; the alpha of a
    // QRgb is dropped.
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i) {
            const QRgb c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
            out.append(static_cast<char>(qBlue(c)));
            out.append(static_cast<char>(qGreen(c)));
            out.append(static_cast<char>(qRed(c)));
            out.append('\0');
        }
    // Rows are padded to whole 32-bit words: 3 pixels of 4 bits are 12 bits, (12 + 31) / 32 = 1
    // word, so 4 bytes.
    const int colourRow = (w * bpp + 31) / 32 * 4;
    const int maskRow = (w + 31) / 32 * 4;
    // Rows are stored bottom row first, while `pixels` has the top row first, hence the downward
    // count.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(colourRow, '\0');
        for (int x = 0; x < w; ++x) {
            const quint32 v = pixels[y * w + x];
            if (bpp == 32) {
                qToLittleEndian(v, row.data() + 4 * x); // B, G, R, A in memory
            } else {
                const int perByte = 8 / bpp;
                // The leftmost pixel takes the highest bits: at 4 bits x = 0 shifts by 4 and x = 1
                // by 0; at 1 bit x = 2 shifts by 5. An index of 1 << bpp or more would spill out
                // of its own bits.
                const int shift = 8 - bpp * (x % perByte + 1);
                row[x / perByte] = static_cast<char>(row[x / perByte] | (v << shift));
            }
        }
        out += row;
    }
    // The mask follows the colours for every depth, 32 bits included, also bottom row first and
    // highest bit leftmost: x = 2 sets 0x20.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        for (int x = 0; x < w; ++x)
            if (mask[y * w + x])
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out += row;
    }
    return out;
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

TEST(DecodeIconImage, PaletteImagesTakeTheirOpacityFromTheMask)
{
    for (int bpp : {1, 4, 8}) {
        SCOPED_TRACE(bpp);
        // The two rows differ in both colours and mask, so a decoder that swapped them would fail.
        // Pixel (2, 1) is red under the mask, which shows that the mask alone hides it.
        const QByteArray data = IconImage(3, 2, bpp, {0, kRed}, {1, 0, 1, 0, 1, 1}, {0, 1, 0, 0, 0, 1});
        const QImage image = DecodeIconImage(data);
        ASSERT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255)); // top row first
        EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
        EXPECT_EQ(image.pixel(2, 0), qRgba(255, 0, 0, 255));
        EXPECT_EQ(image.pixel(0, 1), qRgba(0, 0, 0, 255)); // opaque black
        EXPECT_EQ(image.pixel(1, 1), qRgba(255, 0, 0, 255));
        EXPECT_EQ(qAlpha(image.pixel(2, 1)), 0);
    }
}

TEST(DecodeIconImage, ThirtyTwoBitImagesUseTheirAlphaOrElseTheMask)
{
    // With an all-zero mask every pixel would be opaque, so the 0x80 and 0 expected below can only
    // come from the alpha bytes.
    const std::vector<quint32> withAlpha{0x800000FF, 0xFFFF0000, 0x00000000, 0xFF00FF00};
    const QImage a = DecodeIconImage(IconImage(2, 2, 32, {}, withAlpha, {0, 0, 0, 0}));
    ASSERT_EQ(a.size(), QSize(2, 2));
    EXPECT_EQ(a.pixel(0, 0), qRgba(0, 0, 255, 0x80)) << "the mask is ignored where alpha is given";
    EXPECT_EQ(a.pixel(1, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(a.pixel(0, 1)), 0);

    // Every alpha byte is 0 here. Taken literally that would hide the whole image, so the mask
    // decides instead.
    const std::vector<quint32> noAlpha{0x000000FF, 0x00FF0000, 0x00000000, 0x0000FF00};
    const QImage m = DecodeIconImage(IconImage(2, 2, 32, {}, noAlpha, {0, 1, 1, 0}));
    ASSERT_EQ(m.size(), QSize(2, 2));
    EXPECT_EQ(m.pixel(0, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(m.pixel(1, 0)), 0);
    EXPECT_EQ(m.pixel(1, 1), qRgba(0, 255, 0, 255));
}

TEST(DecodeIconImage, RejectsWhatIsNoIconImage)
{
    // The untouched image must decode first; otherwise the rejections below would prove nothing.
    const QByteArray good = IconImage(2, 2, 4, {0, kBlue}, {1, 1, 1, 1}, {0, 0, 0, 0});
    ASSERT_FALSE(DecodeIconImage(good).isNull());
    struct Case {
        const char* what;
        int offset; // a 32-bit field to overwrite, or -1 to cut the data
        quint32 value;
    };
    // Each case spoils one thing in a valid image. The 17 exceeds the 16 colours that 4 bits can
    // index.
    const Case cases[] = {
        {"header size below 40", 0, 12},
        {"width 0", 4, 0},
        {"odd doubled height", 8, 3},
        {"height 0", 8, 0},
        {"compressed", 16, 1},
        {"more colours than the bit count holds", 32, 17},
        {"cut short", -1, 0},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        if (c.offset < 0)
            bad.chop(1);
        else
            qToLittleEndian(c.value, bad.data() + c.offset);
        EXPECT_TRUE(DecodeIconImage(bad).isNull()) << c.what;
    }
    QByteArray bits24 = good;
    // The bit count is a 16-bit field, so the type is given explicitly; a 32-bit write would also
    // overwrite the start of the compression field at 16. The data stays long enough: 24 bits need
    // 40 + 2 * 8 + 2 * 4 = 64 bytes and `good` has 120.
    qToLittleEndian<quint16>(24, bits24.data() + 14);
    EXPECT_TRUE(DecodeIconImage(bits24).isNull()) << "24 bits per pixel";
    EXPECT_TRUE(DecodeIconImage(QByteArray()).isNull());
}

// Writes a 6-byte header (zero, type, count) and then 14 bytes for each entry. Type 1 marks icons
// and 2 cursors.
QByteArray GroupBytes(const std::vector<IconGroupEntry>& entries, quint16 type = 1)
{
    QByteArray out;
    PutU16(out, 0);
    PutU16(out, type);
    PutU16(out, static_cast<quint16>(entries.size()));
    for (const auto& e : entries) {
        // Width and height have one byte each, so 256 & 0xFF is stored as 0, which the parser must
        // turn back into 256.
        out.append(static_cast<char>(e.width & 0xFF));
        out.append(static_cast<char>(e.height & 0xFF));
        out.append(static_cast<char>(e.colourCount));
        out.append('\0');
        PutU16(out, 1);
        PutU16(out, static_cast<quint16>(e.bitCount));
        PutU32(out, e.bytes);
        PutU16(out, e.id);
    }
    return out;
}

TEST(IconGroup, ParsesEntriesAndRejectsOtherData)
{
    const std::vector<IconGroupEntry> entries{{32, 32, 16, 4, 744, 1}, {256, 256, 0, 32, 9, 2}};
    const auto parsed = ParseIconGroup(GroupBytes(entries));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].width, 32);
    EXPECT_EQ(parsed[0].colourCount, 16);
    EXPECT_EQ(parsed[0].bitCount, 4);
    EXPECT_EQ(parsed[0].bytes, 744u);
    EXPECT_EQ(parsed[0].id, 1);
    EXPECT_EQ(parsed[1].width, 256) << "a stored 0 stands for 256";
    EXPECT_EQ(parsed[1].height, 256);

    EXPECT_TRUE(ParseIconGroup(GroupBytes(entries, 2)).empty()) << "a cursor group";
    // This keeps 33 of 34 bytes. One byte missing from the second entry empties the whole result;
    // the intact first entry is not returned.
    EXPECT_TRUE(ParseIconGroup(GroupBytes(entries).left(6 + 14 + 13)).empty()) << "cut short";
    EXPECT_TRUE(ParseIconGroup(QByteArray()).empty());
}

TEST(IconGroup, BestEntryIsTheNearestSizeThenTheLargerThenTheDeepest)
{
    // The layout of the program's own groups: 32/4, 16/4, 48/8, 32/8, 16/8, 48/32, 32/32, 16/32.
    std::vector<IconGroupEntry> group;
    const int layout[8][2] = {{32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8}, {48, 32}, {32, 32}, {16, 32}};
    for (const auto& [size, bpp] : layout)
        group.push_back({size, size, bpp == 4 ? 16 : 0, bpp, 0, 0});
    // `expected` is a position in `group`, counted from 0, not an image id.
    struct Case {
        int cx, cy, expected;
    };
    // For 40 x 40 the 32 and 48 sizes are equally far off, so the larger wins, and of its entries
    // 2 and 5 the deeper one, 5.
    const Case cases[] = {
        {32, 32, 6}, {16, 16, 7}, {48, 48, 5},                         // exact sizes, 32 bits
        {24, 24, 6},                                                   // as far from 16 as from 32: the larger
        {20, 20, 7}, {40, 40, 5}, {64, 64, 5}, {1, 1, 7}, {48, 16, 5}, // every size 32 off: the largest
    };
    for (const Case& c : cases)
        EXPECT_EQ(BestIconEntry(group, c.cx, c.cy), c.expected) << c.cx << "x" << c.cy;

    // Size ties here, so depth alone decides: 8 bits at position 1 beat 4 bits at position 0.
    const std::vector<IconGroupEntry> paletteOnly{{16, 16, 16, 4, 0, 0}, {16, 16, 0, 8, 0, 0}};
    EXPECT_EQ(BestIconEntry(paletteOnly, 16, 16), 1);
    EXPECT_EQ(BestIconEntry({}, 32, 32), -1);
}

} // namespace
} // namespace kv5

namespace kv5 {
namespace {

// The images of group "AAA" by number: 6/7/8 are the 32-bit 48, 32 and 16.
constexpr std::uint16_t k48x32Bit = 6;
// The first number in the name is the size and the second the bits per pixel. Image numbers are
// one above the positions in the layout tested earlier: position 6, 32/32, is image 7.
constexpr std::uint16_t k32x32Bit = 7;
constexpr std::uint16_t k16x32Bit = 8;

// A file that cannot be read gives a null image, which the caller must check. The fixed format
// matters because QImage comparison also compares formats.
QImage Fixture(const QString& name)
{
    return QImage(QStringLiteral(KV5_SOURCE_DIR "/tests/imaging/fixtures/") + name)
        .convertToFormat(QImage::Format_ARGB32);
}

// The icons the loader made before it was built on Qt's own types, as PNG
// files named by size and image number: the same image is chosen for each
// size and made into the same pixels.
TEST(LoadIconGroup, GivesTheImagesItGaveBefore)
{
    struct Case {
        int size;
        std::uint16_t image;
    };
    // Size 24 has no image of its own: the tie between 16 and 32 goes to image 7, and the fixture
    // read is icon-AAA-24-image7.png.
    const Case cases[] = {{16, k16x32Bit}, {24, k32x32Bit}, {32, k32x32Bit}, {48, k48x32Bit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto icon = LoadIconGroup(QStringLiteral("AAA"), c.size, c.size);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->imageId, c.image);
        const QImage expected = Fixture(QStringLiteral("icon-AAA-%1-image%2.png").arg(c.size).arg(c.image));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(icon->image.convertToFormat(QImage::Format_ARGB32), expected);
    }
}

TEST(LoadIconGroup, NamesIgnoreCaseAndNumberedGroupsHoldTheSameImages)
{
    const auto upper = LoadIconGroup(QStringLiteral("AAA"), 32, 32);
    const auto lower = LoadIconGroup(QStringLiteral("aaa"), 32, 32);
    const auto one = LoadIconGroup(QStringLiteral("#1"), 32, 32);
    ASSERT_TRUE(upper && lower && one);
    EXPECT_EQ(lower->image, upper->image) << "resource names do not depend on case";
    EXPECT_EQ(one->image, upper->image) << "group 1 holds the same images";
    EXPECT_EQ(LoadIconGroup(QStringLiteral("AAA"), 40, 40)->image.size(), QSize(40, 40))
        << "made to the size asked for";
}

TEST(LoadIconGroup, MissingGroupsAndSizesGiveNoIcon)
{
    // In turn: an unknown name, a # without a number, a number with no group, and an empty name.
    for (const char* name : {"BBB", "#x", "#7", ""})
        EXPECT_FALSE(LoadIconGroup(QString::fromLatin1(name), 32, 32)) << name;
    // Width and height are each tried with the other valid, so both must be checked for being
    // above zero.
    EXPECT_FALSE(LoadIconGroup(QStringLiteral("AAA"), 0, 32));
    EXPECT_FALSE(LoadIconGroup(QStringLiteral("AAA"), 32, -1));
}

} // namespace
} // namespace kv5
