// The windowing stand-ins: window handles and owners, system metrics, icon
// image decoding, the choice of image from a group, and WM_SETICON.
#include "winapi/User32.h"

#include <QDialog>
#include <QIcon>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kv5::user32 {
namespace {

// Appends the value low byte first whatever the host's byte order, as the resource formats need.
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
QByteArray IconImage(int w, int h, int bpp, const std::vector<QRgb>& palette,
                     const std::vector<quint32>& pixels, const std::vector<int>& mask)
{
    QByteArray out;
    PutU32(out, 40);
    PutU32(out, static_cast<quint32>(w));
    // The header's height counts the colour rows and the mask rows together, so an image 2 pixels
    // high stores 4.
    PutU32(out, static_cast<quint32>(2 * h));
    PutU16(out, 1);
    PutU16(out, static_cast<quint16>(bpp));
    // These six zero words bring the header to its 40 bytes; among them are the compression at
    // offset 16 and the colour count at offset 32.
    for (int i = 0; i < 6; ++i)
        PutU32(out, 0);
    // The colour table is written at full length, 1 << bpp entries of four bytes, because the
    // header's colour count of 0 means just that. Entries beyond `palette` are black; at 4 bits
    // the table takes 64 bytes.
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i) {
            const QRgb c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
            out.append(static_cast<char>(qBlue(c)));
            out.append(static_cast<char>(qGreen(c)));
            out.append(static_cast<char>(qRed(c)));
            out.append('\0');
        }
    // Rows are padded to whole 32-bit words. Dividing before multiplying does the rounding: 3
    // pixels at 8 bits give (24 + 31) / 32 * 4 = 4 bytes, and 2 pixels at 32 bits give 8.
    const int colourRow = (w * bpp + 31) / 32 * 4;
    const int maskRow = (w + 31) / 32 * 4;
    // The format stores the bottom row first, while `pixels` starts at the top, so the rows are
    // walked backwards.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(colourRow, '\0');
        for (int x = 0; x < w; ++x) {
            const quint32 v = pixels[y * w + x];
            if (bpp == 32) {
                qToLittleEndian(v, row.data() + 4 * x); // B, G, R, A in memory
            } else {
                const int perByte = 8 / bpp;
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit, x = 2 is shifted by 5. At 8 bits the
                // shift is 0.
                const int shift = 8 - bpp * (x % perByte + 1);
                row[x / perByte] = static_cast<char>(row[x / perByte] | (v << shift));
            }
        }
        out += row;
    }
    // The mask follows all the colour rows, also bottom row first, with one bit per pixel and the
    // leftmost pixel in bit 0x80.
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

// The same 3 × 2 picture is built at each depth, so only the packing of the indices and the table
// length differ. Three pixels leave part of a byte unused at 1 and 4 bits, which exercises the row
// padding.
TEST(DecodeIconImage, PaletteImagesTakeTheirOpacityFromTheMask)
{
    for (int bpp : {1, 4, 8}) {
        SCOPED_TRACE(bpp);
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
    // The mask passed below is all 0, which alone would make every pixel opaque. The third word
    // must still come out transparent, so the alpha bytes decide here.
    const std::vector<quint32> withAlpha{0x800000FF, 0xFFFF0000, 0x00000000, 0xFF00FF00};
    const QImage a = DecodeIconImage(IconImage(2, 2, 32, {}, withAlpha, {0, 0, 0, 0}));
    ASSERT_EQ(a.size(), QSize(2, 2));
    EXPECT_EQ(a.pixel(0, 0), qRgba(0, 0, 255, 0x80)) << "the mask is ignored where alpha is given";
    EXPECT_EQ(a.pixel(1, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(a.pixel(0, 1)), 0);

    // No word has an alpha byte other than 0. Taken literally the image would be invisible, so the
    // mask must decide: the first and last pixels become opaque, the other two transparent.
    const std::vector<quint32> noAlpha{0x000000FF, 0x00FF0000, 0x00000000, 0x0000FF00};
    const QImage m = DecodeIconImage(IconImage(2, 2, 32, {}, noAlpha, {0, 1, 1, 0}));
    ASSERT_EQ(m.size(), QSize(2, 2));
    EXPECT_EQ(m.pixel(0, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(m.pixel(1, 0)), 0);
    EXPECT_EQ(m.pixel(1, 1), qRgba(0, 255, 0, 255));
}

TEST(DecodeIconImage, RejectsWhatIsNoIconImage)
{
    const QByteArray good = IconImage(2, 2, 4, {0, kBlue}, {1, 1, 1, 1}, {0, 0, 0, 0});
    // The unchanged image must decode first; otherwise the rejections below could have some cause
    // other than the single change each case makes.
    ASSERT_FALSE(DecodeIconImage(good).isNull());
    struct Case {
        const char* what;
        int offset; // a 32-bit field to overwrite, or -1 to cut the data
        quint32 value;
    };
    // Each case spoils one field of a good 2 × 2 image at 4 bits. That depth holds 16 colours, so
    // 17 is the first count too many. The whole image is 40 + 64 + 8 + 8 = 120 bytes, and the last
    // case leaves 119.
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
    // The bit count is a 16-bit field at offset 14, so it cannot go in the table above, whose
    // cases overwrite 32 bits.
    QByteArray bits24 = good;
    qToLittleEndian<quint16>(24, bits24.data() + 14);
    EXPECT_TRUE(DecodeIconImage(bits24).isNull()) << "24 bits per pixel";
    EXPECT_TRUE(DecodeIconImage(QByteArray()).isNull());
}

// Writes a group directory: a 6-byte header with the type and the entry count, then 14 bytes per
// entry. `type` is 1 for icons; the tests pass 2 to get a cursor group.
QByteArray GroupBytes(const std::vector<IconGroupEntry>& entries, quint16 type = 1)
{
    QByteArray out;
    PutU16(out, 0);
    PutU16(out, type);
    PutU16(out, static_cast<quint16>(entries.size()));
    for (const auto& e : entries) {
        // Width and height have one byte each, so 256 & 0xFF is stored as 0.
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
    // Two entries need 6 + 14 + 14 = 34 bytes. With 33 the first entry is still complete, yet the
    // parser must return nothing rather than a partial list.
    EXPECT_TRUE(ParseIconGroup(GroupBytes(entries).left(6 + 14 + 13)).empty()) << "cut short";
    EXPECT_TRUE(ParseIconGroup(QByteArray()).empty());
}

TEST(IconGroup, BestEntryIsTheNearestSizeThenTheLargerThenTheDeepest)
{
    // The layout of the program's own groups: 32/4, 16/4, 48/8, 32/8, 16/8, 48/32, 32/32, 16/32.
    std::vector<IconGroupEntry> group;
    const int layout[8][2] = {{32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8}, {48, 32}, {32, 32}, {16, 32}};
    // The position in `layout` is the index that BestIconEntry returns, so reordering the sizes
    // changes the expected numbers below.
    for (const auto& [size, bpp] : layout)
        group.push_back({size, size, bpp == 4 ? 16 : 0, bpp, 0, 0});
    struct Case {
        int cx, cy, expected;
    };
    // Distance is the width difference plus the height difference. For 48 × 16, size 16 is 32 + 0
    // off, size 32 is 16 + 16 and size 48 is 0 + 32, so the tie goes to 48. For 20 × 20, size 16
    // is 8 off and size 32 is 24, so the smaller one wins.
    const Case cases[] = {
        {32, 32, 6}, {16, 16, 7}, {48, 48, 5}, // exact sizes, 32 bits
        {24, 24, 6},                            // as far from 16 as from 32: the larger
        {20, 20, 7}, {40, 40, 5}, {64, 64, 5}, {1, 1, 7},
        {48, 16, 5},                            // every size 32 off: the largest
    };
    for (const Case& c : cases)
        EXPECT_EQ(BestIconEntry(group, c.cx, c.cy), c.expected) << c.cx << "x" << c.cy;

    // Both entries match exactly, so depth alone decides and the 8-bit one at index 1 wins. An
    // empty group gives -1, which is no valid index.
    const std::vector<IconGroupEntry> paletteOnly{{16, 16, 16, 4, 0, 0}, {16, 16, 0, 8, 0, 0}};
    EXPECT_EQ(BestIconEntry(paletteOnly, 16, 16), 1);
    EXPECT_EQ(BestIconEntry({}, 32, 32), -1);
}

TEST(Windows, HandlesAreStableAndGoWithTheWidget)
{
    EXPECT_EQ(WindowHandle(nullptr), 0u);
    auto widget = std::make_unique<QWidget>();
    const HWND h = WindowHandle(widget.get());
    EXPECT_NE(h, 0u);
    EXPECT_EQ(WindowHandle(widget.get()), h);
    EXPECT_EQ(WindowFromHandle(h), widget.get());
    QWidget other;
    EXPECT_NE(WindowHandle(&other), h);
    // Destroys the widget while `h` is still held: a stale handle must look up as null and have no
    // owner, not lead to freed memory.
    widget.reset();
    EXPECT_EQ(WindowFromHandle(h), nullptr);
    EXPECT_EQ(GetWindow(h, GW_OWNER), 0u);
    EXPECT_EQ(WindowFromHandle(0), nullptr);
}

TEST(Windows, TheOwnerIsTheParentsWindowForWindowsOnly)
{
    QWidget main;
    QWidget* child = new QWidget(&main);
    // The dialog's parent is the child widget, but its owner must be the top-level window that
    // contains that child.
    QDialog* dialog = new QDialog(child); // a window over a child of main
    const HWND hMain = WindowHandle(&main);
    EXPECT_EQ(GetWindow(WindowHandle(dialog), GW_OWNER), hMain);
    EXPECT_EQ(GetWindow(WindowHandle(child), GW_OWNER), 0u) << "a child widget has a parent, no owner";
    EXPECT_EQ(GetWindow(hMain, GW_OWNER), 0u);
    EXPECT_EQ(GetWindow(WindowHandle(dialog), 5), 0u) << "only GW_OWNER is supported";
}

// Builds the chain c → b → a by hand; none of the three widgets has a parent, so each owner found
// here comes from SetWindowOwner.
TEST(Windows, ExplicitOwnersOverrideTheParentAndNeverFormACycle)
{
    QWidget a, b, c;
    const HWND ha = WindowHandle(&a), hb = WindowHandle(&b), hc = WindowHandle(&c);
    EXPECT_TRUE(SetWindowOwner(hc, hb));
    EXPECT_TRUE(SetWindowOwner(hb, ha));
    EXPECT_EQ(GetWindow(hc, GW_OWNER), hb);
    EXPECT_EQ(GetWindow(hb, GW_OWNER), ha);
    EXPECT_FALSE(SetWindowOwner(ha, hc)) << "a would own itself through b and c";
    EXPECT_FALSE(SetWindowOwner(ha, ha));
    // Refused calls must leave the earlier state alone, here no owner.
    EXPECT_EQ(GetWindow(ha, GW_OWNER), 0u);
    EXPECT_FALSE(SetWindowOwner(ha, 0x12345678));
    // Owner 0 is accepted and removes the owner set before.
    EXPECT_TRUE(SetWindowOwner(hc, 0));
    EXPECT_EQ(GetWindow(hc, GW_OWNER), 0u);
    {
        // The widget dies at the end of this block, while `a` still names it as owner.
        QWidget gone;
        const HWND hg = WindowHandle(&gone);
        EXPECT_TRUE(SetWindowOwner(ha, hg));
    }
    EXPECT_EQ(GetWindow(ha, GW_OWNER), 0u) << "an owner that is gone is no owner";
}

TEST(SystemMetrics, IconSizesAndTheTestHook)
{
    const int large = GetSystemMetrics(SM_CXICON);
    const int small = GetSystemMetrics(SM_CXSMICON);
    EXPECT_GT(small, 0);
    EXPECT_GT(large, small);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), large);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), small);
    EXPECT_EQ(GetSystemMetrics(0), 0) << "SM_CXSCREEN is not provided";

    // An override applies to one metric only: after the icon width is set to 48, the icon height
    // still reads as before.
    SetSystemMetricForTest(SM_CXICON, 48);
    SetSystemMetricForTest(SM_CYSMICON, 20);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 48);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), large);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), 20);
    // Overrides outlast the test that sets them unless cleared, so they would change the sizes
    // later tests see.
    ClearSystemMetricsForTest();
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), large);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), small);
}

// A load that fails returns handle 0, and FindIcon gives a null pointer for that handle.
TEST(LoadImage, MissingGroupsAndUnsupportedLoadsGiveNoIcon)
{
    // This suite's program holds no icon resources.
    EXPECT_EQ(LoadImageA(ProgramInstance(), "AAA", IMAGE_ICON, 32, 32, LR_SHARED), 0u);
    EXPECT_EQ(LoadImageA(ProgramInstance(), nullptr, IMAGE_ICON, 32, 32, LR_SHARED), 0u);
    EXPECT_EQ(FindIcon(0), nullptr);
}

// The record of sent messages is shared by the whole process. It is emptied before and after each
// test, because the tests compare the complete list and must not leave entries for others.
class SetIconMessage : public ::testing::Test {
protected:
    void SetUp() override { ClearSentMessages(); }
    void TearDown() override { ClearSentMessages(); }
};

TEST_F(SetIconMessage, UnknownWindowsAndMessagesChangeNothingButAreRecorded)
{
    QWidget w;
    const HWND h = WindowHandle(&w);
    EXPECT_EQ(SendMessageA(0x10FFFFFF, WM_SETICON, ICON_BIG, 0x20000001), 0);
    EXPECT_EQ(SendMessageA(h, WM_SETICON, 2, 0x20000001), 0) << "ICON_SMALL2 is for reading only";
    EXPECT_EQ(SendMessageA(h, 0x0010, 0, 0), 0);
    EXPECT_EQ(IconsOf(h).big, 0u);
    EXPECT_EQ(IconsOf(h).small, 0u);
    // The record holds all three messages in sending order with their arguments unchanged,
    // including those that had no effect.
    const std::vector<SentMessage> expected{{0x10FFFFFF, WM_SETICON, ICON_BIG, 0x20000001},
                                            {h, WM_SETICON, 2, 0x20000001},
                                            {h, 0x0010, 0, 0}};
    EXPECT_EQ(SentMessages(), expected);
}

// No icon is loaded for these handle values, so the test relies on WM_SETICON storing the number
// it is given. The big and small icons are kept apart: the second big icon returns the first, not
// the small one sent in between.
TEST_F(SetIconMessage, EachRoleKeepsItsIconAndReturnsThePreviousOne)
{
    QWidget w;
    const HWND h = WindowHandle(&w);
    EXPECT_EQ(SendMessageA(h, WM_SETICON, ICON_BIG, 0x20000007), 0);
    EXPECT_EQ(SendMessageA(h, WM_SETICON, ICON_SMALL, 0x20000008), 0);
    EXPECT_EQ(SendMessageA(h, WM_SETICON, ICON_BIG, 0x20000009), 0x20000007);
    EXPECT_EQ(IconsOf(h).big, 0x20000009u);
    EXPECT_EQ(IconsOf(h).small, 0x20000008u);
    // Handle 0 takes the icon away and still returns the one that was set.
    EXPECT_EQ(SendMessageA(h, WM_SETICON, ICON_SMALL, 0), 0x20000008);
    EXPECT_EQ(IconsOf(h).small, 0u);
}

} // namespace
} // namespace kv5::user32
