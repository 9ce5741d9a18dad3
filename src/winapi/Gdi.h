#pragma once
// Drawing surfaces and bitmaps: a small stand-in for the handful of GDI calls
// the LCD and the picture filter make.
//
// Handles are 32-bit numbers; 0 means none. A bitmap is a device-dependent
// 32-bit image (bytes blue, green, red, reserved per pixel, rows top-down). A
// surface (memory device context) always has exactly one bitmap selected: a
// new one starts with a 1 x 1 stock bitmap, and SelectObject hands back the
// one it replaces. A bitmap deleted while selected into a surface goes when
// that surface lets go of it, so nothing dangles and nothing leaks. Tests read
// LiveSurfaceCount() and LiveBitmapCount() to see that objects were released.

#include <QImage>
#include <cstdint>
#include <cstring>

namespace kv5::gdi {

using HGDIOBJ = std::uint32_t;
using HDC = std::uint32_t;
using HBITMAP = std::uint32_t;

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t DIB_RGB_COLORS = 0;
inline constexpr std::uint32_t BI_RGB = 0;

// Surfaces.
HDC CreateCompatibleDC(HDC reference);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int DeleteDC(HDC dc);
// Copies a w x h rectangle unchanged; only SRCCOPY is supported. The
// rectangle is clipped to both bitmaps. Returns non-zero on success.
inline int BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int srcX, int srcY,
                  std::uint32_t rop);

// Bitmaps.
HBITMAP CreateBitmap32(int width, int height, QRgb fill = 0xFF000000);
HBITMAP CreateBitmapFromImage(const QImage& image);
int DeleteObject(HGDIOBJ object);
// Sets a bitmap's size, keeping the pixels that still fit at the top left and
// filling the rest with `fill`. The handle stays the same.
bool ResizeBitmap(HBITMAP bitmap, int width, int height, QRgb fill);
bool FillBitmap(HBITMAP bitmap, QRgb colour);
// The bitmap's size; 0 x 0 for a handle that is not a bitmap.
QSize BitmapSize(HBITMAP bitmap);
// A read-only view of the bitmap's pixels (no copy); valid until the bitmap is
// changed in size or deleted. Null for a handle that is not a bitmap.
QImage BitmapView(HBITMAP bitmap);
// One pixel as 0xRRGGBB (reserved byte dropped); 0 outside the bitmap.
QRgb BitmapPixel(HBITMAP bitmap, int x, int y);
// Raw access to the pixel words (B, G, R, reserved in memory), top-down.
std::uint32_t* BitmapBits(HBITMAP bitmap);

// The bitmap selected into a surface, 0 if the handle is not a surface.
HBITMAP SelectedBitmap(HDC dc);

int LiveSurfaceCount();
int LiveBitmapCount();

// The bitmap record; 24 bytes, as the 32-bit platform lays it out.
struct BITMAP {
    std::int32_t bmType;
    std::int32_t bmWidth;
    std::int32_t bmHeight;
    std::int32_t bmWidthBytes;
    std::uint16_t bmPlanes;
    std::uint16_t bmBitsPixel;
    std::uint32_t bmBits; // always 0: a device-dependent bitmap has no visible bits
};
static_assert(sizeof(BITMAP) == 24);

// Fills `out` with up to `size` bytes of the object's record. For a bitmap
// the record is a BITMAP. Returns the number of bytes written, 0 on failure;
// with `out` null, the size of the record.
int GetObjectA(HGDIOBJ object, int size, void* out);

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight; // negative: rows top-down
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// Device-independent pixel transfer for 32-bit uncompressed layouts (top-down
// with a negative biHeight, bottom-up with a positive one), `lines` rows from
// scan line `start` counted from the layout's first row. The header's width
// must equal the bitmap's. Return the number of rows copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits,
              BITMAPINFO* info, std::uint32_t usage);
int SetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, const void* bits,
              const BITMAPINFO* info, std::uint32_t usage);

// ---- Inside BitBlt ----------------------------------------------------------

namespace detail {

// The two surfaces of the last checked copy between different bitmaps, with
// their bitmaps' pixels and sizes. Every change that could move, resize,
// reselect or free a bitmap resets it to all zero, where no rectangle fits.
struct BlitPair {
    HDC dest = 0;
    HDC src = 0;
    std::uint32_t* to = nullptr;
    int toWidth = 0;
    int toHeight = 0;
    const std::uint32_t* from = nullptr;
    int fromWidth = 0;
    int fromHeight = 0;
};
extern BlitPair lastBlit;

// BitBlt with every check: handles, raster operation, clipping, overlap.
int CheckedBitBlt(HDC dest, int x, int y, int w, int h, HDC src, int srcX, int srcY,
                  std::uint32_t rop);

// 0 <= at and at + extent <= limit with extent > 0, without overflow.
inline bool Inside(int at, int extent, int limit)
{
    return at >= 0 && extent > 0 && extent <= limit - at;
}

} // namespace detail

// Inline, because the LCD copies every character cell with it: a copy
// between the same two surfaces as the last one, with nothing changed since
// and the rectangle inside both bitmaps, goes straight to the pixels; the
// compiler then knows the cell's size at the call. Every other call takes
// every check.
inline int BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int srcX, int srcY,
                  std::uint32_t rop)
{
    const detail::BlitPair& p = detail::lastBlit;
    if (dest != p.dest || src != p.src || rop != SRCCOPY || !detail::Inside(x, w, p.toWidth)
        || !detail::Inside(y, h, p.toHeight) || !detail::Inside(srcX, w, p.fromWidth)
        || !detail::Inside(srcY, h, p.fromHeight))
        return detail::CheckedBitBlt(dest, x, y, w, h, src, srcX, srcY, rop);
    const auto toStride = static_cast<std::size_t>(p.toWidth);
    const auto fromStride = static_cast<std::size_t>(p.fromWidth);
    std::uint32_t* to = p.to + static_cast<std::size_t>(y) * toStride + static_cast<std::size_t>(x);
    const std::uint32_t* from =
        p.from + static_cast<std::size_t>(srcY) * fromStride + static_cast<std::size_t>(srcX);
    // A cell's nine rows, known at the call, become straight moves.
#pragma GCC unroll 16
    for (int row = 0; row < h; ++row, to += toStride, from += fromStride)
        std::memcpy(to, from, static_cast<std::size_t>(w) * 4);
    return 1;
}

} // namespace kv5::gdi
