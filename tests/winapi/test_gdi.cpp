// The drawing stand-ins: surfaces and their selected bitmap, release of
// deleted bitmaps, rectangle copies with clipping, the bitmap record and the
// 32-bit pixel transfers.

#include "winapi/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace kv5::gdi {
namespace {

// A bitmap whose pixel at (x, y) is `base + y * 16 + x`, so that each pixel
// tells where it came from.
HBITMAP Numbered(int width, int height, std::uint32_t base)
{
    // The caller owns the handle and has to delete it; the tests do so once the surface holding it
    // is gone or has another bitmap selected.
    const HBITMAP b = CreateBitmap32(width, height);
    std::uint32_t* bits = BitmapBits(b);
    // Rows lie top first with no padding between them. A step of 16 per row keeps x and y in
    // separate hex digits while the width is at most 16: with base 0x100000, pixel (2, 1) holds
    // 0x100012.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bits[y * width + x] = base + static_cast<std::uint32_t>(y * 16 + x);
    return b;
}

// Copies the pixels out row by row from the top, so the result is a snapshot that later drawing
// into the bitmap does not change. The width is widened before the multiplication, so the count is
// worked out in size_t.
std::vector<std::uint32_t> Pixels(HBITMAP b)
{
    const QSize size = BitmapSize(b);
    const std::uint32_t* bits = BitmapBits(b);
    return {bits, bits + static_cast<std::size_t>(size.width()) * size.height()};
}

TEST(GdiSurfaces, LiveCountFollowsCreateAndDelete)
{
    // Counts are compared with this starting value, so surfaces that are alive before the test do
    // not matter.
    const int before = LiveSurfaceCount();
    const HDC a = CreateCompatibleDC(0);
    const HDC b = CreateCompatibleDC(0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(LiveSurfaceCount(), before + 2);
    EXPECT_NE(DeleteDC(a), 0);
    EXPECT_EQ(LiveSurfaceCount(), before + 1);
    EXPECT_EQ(DeleteDC(a), 0); // already gone
    // Handle 0 is refused like a deleted one, and neither refusal may lower the count checked
    // next.
    EXPECT_EQ(DeleteDC(0), 0);
    EXPECT_EQ(LiveSurfaceCount(), before + 1);
    DeleteDC(b);
    EXPECT_EQ(LiveSurfaceCount(), before);
}

// Follows one surface through a chain of selections: each successful call returns the bitmap
// selected just before it, which is what lets a caller restore the earlier state.
TEST(GdiSurfaces, SelectObjectHandsBackWhatItReplaces)
{
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP first = CreateBitmap32(2, 2);
    const HBITMAP second = CreateBitmap32(3, 3);
    // A new surface already has a 1 x 1 bitmap selected, so even the first SelectObject has
    // something to hand back.
    const HBITMAP stock = SelectedBitmap(dc);
    EXPECT_NE(stock, 0u);
    EXPECT_EQ(BitmapSize(stock), QSize(1, 1));

    EXPECT_EQ(SelectObject(dc, first), stock);
    EXPECT_EQ(SelectObject(dc, second), first);
    EXPECT_EQ(SelectedBitmap(dc), second);
    // Neither a non-bitmap nor a non-surface changes anything.
    EXPECT_EQ(SelectObject(dc, 0), 0u);
    // A surface's handle is a live handle of the wrong kind, so being non-zero and alive is not
    // enough for an object to be selected.
    EXPECT_EQ(SelectObject(dc, dc), 0u);
    EXPECT_EQ(SelectObject(0, first), 0u);
    EXPECT_EQ(SelectedBitmap(dc), second);
    // Restoring the stock bitmap is how a surface is handed back clean.
    EXPECT_EQ(SelectObject(dc, stock), second);

    // With the stock bitmap back in the surface, neither test bitmap is selected any more, so both
    // deletions below take effect at once.
    DeleteDC(dc);
    DeleteObject(first);
    DeleteObject(second);
}

// Deleting a selected bitmap succeeds but only marks it; its pixels stay readable until the
// surface drops it. The cases are the two ways of dropping it.
TEST(GdiSurfaces, BitmapDeletedWhileSelectedGoesWhenTheSurfaceLetsGo)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*letGo)(HDC dc, HGDIOBJ previous);
    };
    const Case cases[] = {
        {"surface deleted", [](HDC dc, HGDIOBJ) { DeleteDC(dc); }},
        {"previous object selected back",
         [](HDC dc, HGDIOBJ previous) {
             // This selection is what releases the bitmap here; the DeleteDC after it just removes
             // the surface.
             SelectObject(dc, previous);
             DeleteDC(dc);
         }},
    };
    for (const Case& c : cases) {
        // Taken before the surface is made, yet the count is later expected to be just one higher:
        // a surface's stock bitmap does not add to it.
        const int bitmaps = LiveBitmapCount();
        const HDC dc = CreateCompatibleDC(0);
        const HBITMAP b = CreateBitmap32(4, 4, 0x123456);
        const HGDIOBJ previous = SelectObject(dc, b);
        EXPECT_NE(DeleteObject(b), 0) << c.name;
        // Still there while the surface holds it, but it can be selected no more.
        EXPECT_EQ(LiveBitmapCount(), bitmaps + 1) << c.name;
        EXPECT_EQ(SelectedBitmap(dc), b) << c.name;
        EXPECT_EQ(BitmapPixel(b, 1, 1), 0x123456u) << c.name;
        // The first deletion already counts, so a second one fails although the pixels still
        // exist.
        EXPECT_EQ(DeleteObject(b), 0) << c.name;
        c.letGo(dc, previous);
        EXPECT_EQ(LiveBitmapCount(), bitmaps) << c.name;
        // Once the bitmap is really gone, its handle gives an empty size.
        EXPECT_EQ(BitmapSize(b), QSize(0, 0)) << c.name;
    }
}

// The counterpart of the delayed deletion: with no surface holding the bitmap, DeleteObject lowers
// the count right away.
TEST(GdiSurfaces, BitmapNotSelectedGoesAtOnceAndStockStays)
{
    const int bitmaps = LiveBitmapCount();
    const HBITMAP b = CreateBitmap32(2, 2);
    EXPECT_EQ(LiveBitmapCount(), bitmaps + 1);
    EXPECT_NE(DeleteObject(b), 0);
    EXPECT_EQ(LiveBitmapCount(), bitmaps);

    const HDC dc = CreateCompatibleDC(0);
    EXPECT_EQ(DeleteObject(SelectedBitmap(dc)), 0); // the stock bitmap is never deleted
    DeleteDC(dc);
}

// --- BitBlt ----------------------------------------------------------------------

TEST(GdiBitBlt, CopiesTheRectangleClippedToBothBitmaps)
{
    // The two bitmaps differ in width and height, so a clip against the wrong one, or a row step
    // taken from the wrong one, gives a different picture.
    constexpr int kSrcW = 4, kSrcH = 3, kDstW = 5, kDstH = 4;
    // The bases differ too, so a pixel's value tells which bitmap it came from.
    constexpr std::uint32_t kSrcBase = 0x100000, kDstBase = 0x200000;
    struct Case {
        const char* name;
        int x, y, w, h, srcX, srcY;
    };
    // Clipping on one side shifts the other. For "negative source", the source x is -1 + dx and y
    // is -2 + dy, so only dx 1 to 3 with dy 2 remain: source pixels (0, 0) to (2, 0) land at (2,
    // 3) to (4, 3).
    const Case cases[] = {
        {"inside both", 1, 1, 2, 2, 1, 0},
        {"whole source", 0, 0, kSrcW, kSrcH, 0, 0},
        {"past the source's right and bottom", 0, 0, 9, 9, 2, 1},
        {"past the destination's right and bottom", 3, 2, 4, 4, 0, 0},
        {"negative destination", -2, -1, 4, 3, 0, 0},
        {"negative source", 1, 1, 4, 3, -1, -2},
        {"wholly outside the destination", 6, 0, 2, 2, 0, 0},
        {"wholly outside the source", 0, 0, 2, 2, 4, 0},
        {"empty", 0, 0, 0, 3, 0, 0},
    };
    // Each case both as the first copy between its surfaces and as one that
    // follows a copy between the same surfaces (the pair already looked up).
    for (const bool followsACopy : {false, true})
    for (const Case& c : cases) {
        // Each case gets new bitmaps and surfaces, so one case's copy cannot show up in the next.
        const HBITMAP src = Numbered(kSrcW, kSrcH, kSrcBase);
        const HBITMAP dst = Numbered(kDstW, kDstH, kDstBase);
        const HDC s = CreateCompatibleDC(0);
        const HDC d = CreateCompatibleDC(0);
        const HGDIOBJ sPrev = SelectObject(s, src);
        const HGDIOBJ dPrev = SelectObject(d, dst);
        // This copy changes pixel (0, 0) of the destination, so it has to come before the expected
        // pixels are taken from it.
        if (followsACopy)
            BitBlt(d, 0, 0, 1, 1, s, 0, 0, SRCCOPY);

        // Each destination pixel in the rectangle takes the source pixel at
        // the same offset when both exist; every other pixel stays.
        std::vector<std::uint32_t> expected = Pixels(dst);
        // The expectation is worked out pixel by pixel with plain bounds tests, independently of
        // how BitBlt clips its rectangle.
        for (int dy = 0; dy < c.h; ++dy)
            for (int dx = 0; dx < c.w; ++dx) {
                const int tx = c.x + dx, ty = c.y + dy, fx = c.srcX + dx, fy = c.srcY + dy;
                if (tx >= 0 && ty >= 0 && tx < kDstW && ty < kDstH && fx >= 0 && fy >= 0
                    && fx < kSrcW && fy < kSrcH)
                    expected[ty * kDstW + tx] = kSrcBase + static_cast<std::uint32_t>(fy * 16 + fx);
            }

        // A copy that is clipped away completely, or is empty, still reports success.
        EXPECT_NE(BitBlt(d, c.x, c.y, c.w, c.h, s, c.srcX, c.srcY, SRCCOPY), 0) << c.name;
        EXPECT_EQ(Pixels(dst), expected) << c.name << (followsACopy ? ", after a copy" : "");

        // Selecting the old bitmaps back frees the numbered ones, so they go as soon as they are
        // deleted.
        SelectObject(s, sPrev);
        SelectObject(d, dPrev);
        DeleteDC(s);
        DeleteDC(d);
        DeleteObject(src);
        DeleteObject(dst);
    }
}

// A copy repeated between the same two surfaces sees every change made
// between the two copies.
TEST(GdiBitBlt, RepeatedCopySeesWhatChangedSinceTheLastOne)
{
    struct Case {
        const char* name;
        // Changes the surfaces; returns what the repeated 2 x 2 copy from
        // (0, 0) to (1, 1) must return, and the bitmap it must land in.
        std::function<std::pair<int, HBITMAP>(HDC d, HDC s, HBITMAP dst)> change;
        // Holds fewer than four values when the target is too small to have all of those pixels.
        std::vector<std::uint32_t> expectedCorner; // pixels (1, 1), (2, 1), (1, 2), (2, 2)
    };
    // In a numbered bitmap the pixel at (1, 1) is base + 17, so a corner of dst0 + 17, + 18, + 33,
    // + 34 means the repeated copy wrote nothing.
    const std::uint32_t src0 = 0x100000, dst0 = 0x200000, other0 = 0x300000;
    const Case cases[] = {
        {"nothing", [](HDC, HDC, HBITMAP dst) { return std::pair{1, dst}; },
         {src0, src0 + 1, src0 + 16, src0 + 17}},
        {"destination made 2 x 2",
         [](HDC, HDC, HBITMAP dst) {
             // Only (1, 1) of the 2 x 2 copy still fits in the smaller bitmap, so one source pixel
             // is expected.
             ResizeBitmap(dst, 2, 2, 0);
             return std::pair{1, dst};
         },
         {src0}},
        {"another destination bitmap selected",
         [&](HDC d, HDC, HBITMAP) {
             const HBITMAP other = Numbered(4, 4, other0);
             // The selection has to come before the deletion: the surface then keeps the bitmap
             // alive for the copy and for reading the corner afterwards.
             SelectObject(d, other);
             DeleteObject(other); // goes when the surface lets go of it
             return std::pair{1, other};
         },
         {src0, src0 + 1, src0 + 16, src0 + 17}},
        {"source surface deleted",
         [](HDC, HDC s, HBITMAP dst) {
             // The repeated copy is then given a dead source handle: it must return 0 and leave
             // the destination's own pixels.
             DeleteDC(s);
             return std::pair{0, dst};
         },
         {dst0 + 17, dst0 + 18, dst0 + 33, dst0 + 34}},
        {"source surface deleted and new surfaces made",
         [](HDC d, HDC s, HBITMAP dst) {
             DeleteDC(s);
             const HDC fresh = CreateCompatibleDC(0);
             const HBITMAP other = Numbered(4, 4, other0);
             SelectObject(fresh, other);
             EXPECT_NE(fresh, s) << "a handle's number is not used again";
             // The fresh surface is copied from once: it is the last checked pair.
             BitBlt(d, 3, 3, 1, 1, fresh, 0, 0, SRCCOPY);
             DeleteDC(fresh);
             DeleteObject(other);
             return std::pair{0, dst};
         },
         {dst0 + 17, dst0 + 18, dst0 + 33, dst0 + 34}},
        {"source bitmap made 1 x 1",
         [](HDC, HDC s, HBITMAP dst) {
             // Source (0, 0) is the one pixel left and lands at (1, 1); the other three corner
             // pixels keep the destination's values.
             ResizeBitmap(SelectedBitmap(s), 1, 1, 0);
             return std::pair{1, dst};
         },
         {src0, dst0 + 18, dst0 + 33, dst0 + 34}},
        {"another source bitmap selected",
         [&](HDC, HDC s, HBITMAP dst) {
             const HBITMAP other = Numbered(4, 4, other0);
             SelectObject(s, other);
             // The source surface still holds the bitmap, so its pixels can be copied until that
             // surface is deleted.
             DeleteObject(other);
             return std::pair{1, dst};
         },
         {other0, other0 + 1, other0 + 16, other0 + 17}},
        {"destination bitmap also selected into a third surface and written there",
         [](HDC, HDC, HBITMAP dst) {
             const HDC third = CreateCompatibleDC(0);
             const HGDIOBJ previous = SelectObject(third, dst);
             // One row of four pixels in a value that none of the numbered bitmaps contains.
             std::vector<std::uint32_t> row(4, 0x400000);
             BITMAPINFO info{};
             info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 64, 0, 0, 0, 0};
             // Writes row 2 of the destination, counted from the top because the header's height
             // is negative. The repeated copy must then put source pixels back over (1, 2) and (2,
             // 2).
             SetDIBits(third, dst, 2, 1, row.data(), &info, DIB_RGB_COLORS);
             SelectObject(third, previous);
             DeleteDC(third);
             return std::pair{1, dst};
         },
         {src0, src0 + 1, src0 + 16, src0 + 17}},
    };
    for (const Case& c : cases) {
        const HBITMAP src = Numbered(4, 4, src0);
        const HBITMAP dst = Numbered(4, 4, dst0);
        const HDC s = CreateCompatibleDC(0);
        const HDC d = CreateCompatibleDC(0);
        SelectObject(s, src);
        SelectObject(d, dst);
        // The first copy goes to (0, 0), outside the corner that is checked, so the corner shows
        // the work of the second copy alone.
        ASSERT_EQ(BitBlt(d, 0, 0, 1, 1, s, 3, 3, SRCCOPY), 1) << c.name;
        const auto [result, target] = c.change(d, s, dst);
        EXPECT_EQ(BitBlt(d, 1, 1, 2, 2, s, 0, 0, SRCCOPY), result) << c.name;
        // The size is read after the change, as a case may have resized the target or put another
        // bitmap in its place.
        const QSize size = BitmapSize(target);
        std::vector<std::uint32_t> corner;
        // Covers rows and columns 1 and 2, cut to the bitmap: a 2 x 2 target gives min(3, 2) = 2
        // and so just pixel (1, 1).
        for (int y = 1; y < std::min(3, size.height()); ++y)
            for (int x = 1; x < std::min(3, size.width()); ++x)
                corner.push_back(BitmapBits(target)[y * size.width() + x]);
        EXPECT_EQ(corner, c.expectedCorner) << c.name;
        // Some cases have deleted this surface already; a second DeleteDC then returns 0 and does
        // nothing. Surfaces go before bitmaps here because the bitmaps are still selected in them.
        DeleteDC(s);
        DeleteDC(d);
        DeleteObject(src);
        DeleteObject(dst);
    }
}

// The same surface is source and destination, so the order in which pixels are moved matters.
// Going right, a plain left-to-right copy would put 17 from (1, 1) over the 18 at (2, 1) before
// that is read, and (3, 1) would get 17 too.
TEST(GdiBitBlt, OverlappingCopyWithinOneBitmapReadsTheOriginal)
{
    struct Case {
        const char* name;
        int dx, dy; // where the 3 x 3 block at (1, 1) goes
    };
    // The four directions need different orders: moving down calls for the bottom row first, and
    // moving right within a row for the rightmost pixel first, unless the block is buffered.
    for (const Case& c : {Case{"down and right", 2, 2}, Case{"up and left", 0, 0},
                          Case{"right", 2, 1}, Case{"down", 1, 2}}) {
        const HBITMAP b = Numbered(5, 5, 0);
        const std::vector<std::uint32_t> original = Pixels(b);
        const HDC dc = CreateCompatibleDC(0);
        const HGDIOBJ previous = SelectObject(dc, b);
        BitBlt(dc, c.dx, c.dy, 3, 3, dc, 1, 1, SRCCOPY);
        std::vector<std::uint32_t> expected = original;
        // The expected block is built from the snapshot taken before the copy, so it cannot pick
        // up pixels the copy has overwritten.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                expected[(c.dy + y) * 5 + c.dx + x] = original[(1 + y) * 5 + 1 + x];
        EXPECT_EQ(Pixels(b), expected) << c.name;
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(b);
    }
}

TEST(GdiBitBlt, RefusesWhatItCannotDo)
{
    const HBITMAP b = CreateBitmap32(2, 2, 0x010203);
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(dc, b);
    // A raster operation other than SRCCOPY makes the call return 0, even with valid surfaces and
    // a rectangle that fits.
    EXPECT_EQ(BitBlt(dc, 0, 0, 1, 1, dc, 1, 1, 0x00EE0086 /* SRCPAINT */), 0);
    EXPECT_EQ(BitBlt(dc, 0, 0, 1, 1, 0, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(BitmapPixel(b, 0, 0), 0x010203u);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(b);
}

// --- The bitmap record -------------------------------------------------------------

TEST(GdiGetObject, FillsTheBitmapRecord)
{
    const HBITMAP b = CreateBitmap32(100, 40);
    BITMAP record{};
    // The record has the 32-bit Windows layout: four 4-byte fields, two 2-byte fields and a 4-byte
    // bits field, 24 bytes in all.
    EXPECT_EQ(GetObjectA(b, sizeof record, &record), 24);
    EXPECT_EQ(record.bmType, 0);
    EXPECT_EQ(record.bmWidth, 100);
    EXPECT_EQ(record.bmHeight, 40);
    // 100 pixels of 4 bytes each.
    EXPECT_EQ(record.bmWidthBytes, 400);
    EXPECT_EQ(record.bmPlanes, 1);
    EXPECT_EQ(record.bmBitsPixel, 32);
    // The record gives no address for the pixels; the tests reach them through BitmapBits.
    EXPECT_EQ(record.bmBits, 0u);
    // With a null buffer the call writes nothing and returns the size a caller has to provide.
    EXPECT_EQ(GetObjectA(b, 0, nullptr), 24);

    // A shorter buffer takes the first bytes only.
    std::int32_t words[3] = {-1, -1, -1};
    // Eight bytes hold the type and the width; the third word keeps its -1, which shows that
    // nothing was written past the given size.
    EXPECT_EQ(GetObjectA(b, 8, words), 8);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 100);
    EXPECT_EQ(words[2], -1);
    DeleteObject(b);
}

TEST(GdiGetObject, FailsForWhatIsNoBitmapAndLeavesTheRecord)
{
    const HBITMAP gone = CreateBitmap32(3, 3);
    DeleteObject(gone);
    const HDC dc = CreateCompatibleDC(0);
    // Zero, a deleted bitmap, a live handle of another kind and a number that names no object all
    // have to fail alike.
    for (const HGDIOBJ handle : {HGDIOBJ{0}, gone, dc, HGDIOBJ{0x7FFFFFFF}}) {
        // Distinct non-zero values, so that a failing call which cleared or partly filled the
        // record would be noticed.
        BITMAP record{7, 8, 9, 10, 11, 12, 13};
        EXPECT_EQ(GetObjectA(handle, sizeof record, &record), 0) << handle;
        EXPECT_EQ(record.bmWidth, 8) << handle;
        EXPECT_EQ(record.bmHeight, 9) << handle;
    }
    DeleteDC(dc);
}

// --- Pixel transfers ------------------------------------------------------------------

BITMAPINFO Header32(int width, int height)
{
    // Clearing the structure first leaves the image size at 0, which is allowed for uncompressed
    // BI_RGB data. A negative height means rows from the top, a positive one rows from the bottom.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

TEST(GdiDIBits, TopDownReadGivesRowsFromTheTopWithEveryByte)
{
    // The numbering only adds small amounts to the base, so the top byte stays 0xA5 in each pixel
    // and a read that cleared it would fail the comparison.
    const HBITMAP b = Numbered(3, 2, 0xA5000000u); // reserved byte 0xA5
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(dc, b); // read while selected, as the filter does
    BITMAPINFO info = Header32(3, -2);
    std::vector<std::uint32_t> buffer(6, 0);
    EXPECT_EQ(GetDIBits(dc, b, 0, 2, buffer.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(buffer, (std::vector<std::uint32_t>{0xA5000000u, 0xA5000001u, 0xA5000002u,
                                                   0xA5000010u, 0xA5000011u, 0xA5000012u}));
    // Byte order in memory: blue, green, red, reserved.
    const std::uint32_t pixel = 0xA5102030u;
    unsigned char bytes[4];
    // Copying the bytes out shows the order the host stores them in: the low byte 0x30 comes
    // first, as on a little-endian machine.
    std::memcpy(bytes, &pixel, 4);
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[3], 0xA5);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(b);
}

TEST(GdiDIBits, BottomUpLayoutAndPartialRanges)
{
    // Base 0 makes the row readable from the value: 0x10 and 0x11 are row 1, 0x20 and 0x21 are row
    // 2.
    const HBITMAP b = Numbered(2, 3, 0);
    const HDC dc = CreateCompatibleDC(0);
    struct Case {
        const char* name;
        int height;
        std::uint32_t start, lines;
        int copied;
        std::vector<std::uint32_t> expected;
    };
    // The return value is the number of rows copied, not the number asked for: starting at row 2
    // of 3 and asking for 5 lines gives 1. A start at the end gives 0.
    const Case cases[] = {
        {"bottom-up, all rows", 3, 0, 3, 3, {0x20, 0x21, 0x10, 0x11, 0x00, 0x01}},
        {"top-down, from row 1", -3, 1, 2, 2, {0x10, 0x11, 0x20, 0x21}},
        {"top-down, more lines than rows", -3, 2, 5, 1, {0x20, 0x21}},
        {"start past the end", -3, 3, 1, 0, {}},
    };
    for (const Case& c : cases) {
        BITMAPINFO info = Header32(2, c.height);
        // Six pixels hold the largest case, three rows of two; the filler differs from all bitmap
        // values.
        std::vector<std::uint32_t> buffer(6, 0xEEEEEEEEu);
        EXPECT_EQ(GetDIBits(dc, b, c.start, c.lines, buffer.data(), &info, DIB_RGB_COLORS),
                  c.copied)
            << c.name;
        // Drops the part of the buffer the case does not describe, so that just the copied rows
        // are compared.
        buffer.resize(c.expected.size());
        EXPECT_EQ(buffer, c.expected) << c.name;
    }
    DeleteDC(dc);
    DeleteObject(b);
}

TEST(GdiDIBits, SetWritesTheWholeBitmapTopDown)
{
    const HBITMAP b = CreateBitmap32(2, 2);
    const HDC dc = CreateCompatibleDC(0);
    const BITMAPINFO info = Header32(2, -2);
    // The first and last pixels share a colour but differ in the top byte, so the checks can tell
    // the stored value from the colour alone.
    const std::vector<std::uint32_t> rows = {0x01A0C0FFu, 0x02000000u, 0x03000000u, 0x04A0C0FFu};
    EXPECT_EQ(SetDIBits(dc, b, 0, 2, rows.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(Pixels(b), rows); // the reserved byte included
    // BitmapPixel returns the colour without the reserved byte: 0x01A0C0FF reads as 0xA0C0FF.
    EXPECT_EQ(BitmapPixel(b, 0, 0), 0xA0C0FFu);
    EXPECT_EQ(BitmapPixel(b, 1, 1), 0xA0C0FFu);
    DeleteDC(dc);
    DeleteObject(b);
}

// Each case spoils one thing in an otherwise fitting request, so a refusal can be put down to that
// one thing. Both directions have to refuse it and leave their target as it was.
TEST(GdiDIBits, RefusesAHeaderThatDoesNotDescribeTheBitmap)
{
    const HBITMAP b = CreateBitmap32(2, 2, 0x0A0B0C);
    const HDC dc = CreateCompatibleDC(0);
    struct Case {
        const char* name;
        BITMAPINFO info;
        std::uint32_t usage;
    };
    BITMAPINFO wrongWidth = Header32(3, -2);
    BITMAPINFO wrongHeight = Header32(2, -3);
    BITMAPINFO noHeight = Header32(2, 0);
    BITMAPINFO bits24 = Header32(2, -2);
    bits24.bmiHeader.biBitCount = 24;
    BITMAPINFO compressed = Header32(2, -2);
    compressed.bmiHeader.biCompression = 3;
    BITMAPINFO shortHeader = Header32(2, -2);
    shortHeader.bmiHeader.biSize = 12;
    const Case cases[] = {
        {"wrong width", wrongWidth, DIB_RGB_COLORS},
        {"wrong height", wrongHeight, DIB_RGB_COLORS},
        {"no height", noHeight, DIB_RGB_COLORS},
        {"24 bits", bits24, DIB_RGB_COLORS},
        {"compressed", compressed, DIB_RGB_COLORS},
        {"short header", shortHeader, DIB_RGB_COLORS},
        {"palette colours", Header32(2, -2), 1},
    };
    for (const Case& c : cases) {
        // A copy for each case keeps the table's own header out of the calls.
        BITMAPINFO info = c.info;
        // Six pixels are enough for the largest size the headers claim, 3 x 2 or 2 x 3, so even a
        // call that wrongly accepted one would stay inside the buffer.
        std::vector<std::uint32_t> buffer(6, 0x55u);
        EXPECT_EQ(GetDIBits(dc, b, 0, 2, buffer.data(), &info, c.usage), 0) << c.name;
        EXPECT_EQ(buffer, std::vector<std::uint32_t>(6, 0x55u)) << c.name;
        // The buffer still holds 0x55, so a write that got through would show as a changed pixel
        // in the next check.
        EXPECT_EQ(SetDIBits(dc, b, 0, 2, buffer.data(), &info, c.usage), 0) << c.name;
        EXPECT_EQ(BitmapPixel(b, 0, 0), 0x0A0B0Cu) << c.name;
    }
    // This header fits a 2 x 2 bitmap, so the refusal below comes from the zero bitmap handle.
    const BITMAPINFO fine = Header32(2, -2);
    EXPECT_EQ(SetDIBits(dc, 0, 0, 2, std::vector<std::uint32_t>(4).data(), &fine, DIB_RGB_COLORS), 0);
    DeleteDC(dc);
    DeleteObject(b);
}

} // namespace
} // namespace kv5::gdi
