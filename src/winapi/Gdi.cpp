/*
 * Keeps GDI-style bitmaps and drawing surfaces in plain memory, as 32-bit pixels in one registry
 * that handles index. A surface has no pixels of its own: a copy goes from surface to selected
 * bitmap to pixel buffer, and is clipped to both bitmaps. Selection counts decide when a deleted
 * bitmap is really freed. The last pair of copied bitmaps is cached with raw pointers, so code
 * that moves or frees pixels or changes a selection must clear that cache. Nothing here locks the
 * registry, so calls must not overlap between threads.
 */
#include "winapi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv5::gdi {

namespace detail {
// Holds raw pixel pointers and sizes from the last checked copy between two different bitmaps;
// they are good only until ForgetBlitPair clears them.
BlitPair lastBlit;
} // namespace detail

namespace {

// Every change that could move, resize, reselect or free a bitmap ends the
// inline copy's shortcut until the next checked copy.
void ForgetBlitPair() { detail::lastBlit = detail::BlitPair{}; }

enum class Kind : std::uint8_t { Free, Bitmap, Surface };

struct Object {
    Kind kind = Kind::Free;
    // Bitmap
    int width = 0;
    int height = 0;
    // Rows lie top first without padding: pixel (x, y) is at y * width + x.
    std::vector<std::uint32_t> pixels;
    int selectedIn = 0;        // number of surfaces that hold it
    // Set when a bitmap is deleted while selected. From then on SelectObject refuses it, and the
    // last deselect destroys it.
    bool deletePending = false;
    // Surface
    HBITMAP selected = 0;
};

// Handle h lives at index h; index 0 is never used, so 0 means none. Handles
// are never reused, so a stale handle never names a newer object.
struct Registry {
    std::vector<Object> objects = std::vector<Object>(1);
    int surfaces = 0;
    // The stock bitmap is not counted: stock() allocates it directly, and DeleteObject refuses to
    // delete it.
    int bitmaps = 0;
    HBITMAP stockBitmap = 0;

    // Growing `objects` can move every Object, so a pointer or reference to one must be fetched
    // again after this call. The pixel buffers themselves stay where they are.
    HGDIOBJ allocate(Kind kind)
    {
        ForgetBlitPair();
        const HGDIOBJ h = static_cast<HGDIOBJ>(objects.size());
        objects.emplace_back();
        objects[h].kind = kind;
        return h;
    }

    void release(HGDIOBJ h)
    {
        ForgetBlitPair();
        // The slot is emptied but stays in the vector, which is what keeps its handle from being
        // given out again.
        objects[h] = Object{};
    }

    Object* get(HGDIOBJ h, Kind kind)
    {
        // A freed slot has kind Free, so a stale handle fails here just like 0, a number out of
        // range or a handle of the other kind.
        if (h == 0 || h >= objects.size() || objects[h].kind != kind)
            return nullptr;
        return &objects[h];
    }

    HBITMAP stock()
    {
        if (stockBitmap == 0) {
            stockBitmap = allocate(Kind::Bitmap);
            Object& o = objects[stockBitmap];
            o.width = o.height = 1;
            o.pixels.assign(1, 0xFF000000u);
        }
        return stockBitmap;
    }

    void destroyBitmap(HBITMAP h)
    {
        release(h);
        --bitmaps;
    }

    // A surface lets go of a bitmap; a bitmap deleted meanwhile goes now.
    void deselect(HBITMAP h)
    {
        Object* b = get(h, Kind::Bitmap);
        if (!b)
            return;
        --b->selectedIn;
        // A bitmap selected into two surfaces and then deleted survives the first deselect (2 to
        // 1) and goes at the second (1 to 0).
        if (b->selectedIn == 0 && b->deletePending)
            destroyBitmap(h);
    }
};

// Inlined into every call: BitBlt runs once per character cell.
[[gnu::always_inline]] inline Registry& reg()
{
    static Registry r;
    return r;
}

Object* bitmapObject(HBITMAP h) { return reg().get(h, Kind::Bitmap); }

} // namespace

HDC CreateCompatibleDC(HDC /*reference*/)
{
    Registry& r = reg();
    // Fetched before the surface is allocated, and both are then reached by index, because either
    // call can move the objects. Each new surface starts with the stock bitmap, so it has a valid
    // selection from the start.
    const HBITMAP stock = r.stock();
    const HDC dc = r.allocate(Kind::Surface);
    r.objects[dc].selected = stock;
    r.objects[stock].selectedIn++;
    ++r.surfaces;
    return dc;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    Registry& r = reg();
    Object* s = r.get(dc, Kind::Surface);
    Object* b = r.get(object, Kind::Bitmap);
    // A bitmap that waits for deletion is refused even where it is already selected, so its count
    // can only fall.
    if (!s || !b || b->deletePending)
        return 0;
    const HBITMAP previous = s->selected;
    if (previous == object)
        return previous;
    ForgetBlitPair();
    b->selectedIn++;
    s->selected = object;
    // This comes last because it may destroy the previous bitmap. The handle returned then names
    // nothing any more.
    r.deselect(previous);
    return previous;
}

int DeleteDC(HDC dc)
{
    Registry& r = reg();
    Object* s = r.get(dc, Kind::Surface);
    if (!s)
        return 0;
    // Read before the release, which wipes the surface's slot.
    const HBITMAP selected = s->selected;
    r.release(dc);
    --r.surfaces;
    r.deselect(selected);
    return 1;
}

HBITMAP SelectedBitmap(HDC dc)
{
    Object* s = reg().get(dc, Kind::Surface);
    return s ? s->selected : 0;
}

namespace {

// Copies a w x h block between bitmaps that are not the same. Character
// cells are 6 or 7 pixels wide; their rows get fixed-size copies that the
// compiler turns into a few moves instead of a library call per row.
template <int W>
[[gnu::always_inline]] inline void CopyFixed(std::uint32_t* to, std::size_t toStride, const std::uint32_t* from,
               std::size_t fromStride, int h)
{
    for (int row = 0; row < h; ++row, from += fromStride, to += toStride)
        std::memcpy(to, from, W * 4);
}

[[gnu::always_inline]] inline void CopyBlock(std::uint32_t* to, std::size_t toStride, const std::uint32_t* from,
               std::size_t fromStride, int w, int h)
{
    switch (w) {
    case 6: CopyFixed<6>(to, toStride, from, fromStride, h); return;
    case 7: CopyFixed<7>(to, toStride, from, fromStride, h); return;
    default:
        for (int row = 0; row < h; ++row, from += fromStride, to += toStride)
            std::memcpy(to, from, static_cast<std::size_t>(w) * 4);
    }
}

} // namespace

int detail::CheckedBitBlt(HDC dest, int x, int y, int w, int h, HDC src, int srcX, int srcY,
                          std::uint32_t rop)
{
    Registry& r = reg();
    if (rop != SRCCOPY)
        return 0;
    Object* ds = r.get(dest, Kind::Surface);
    Object* ss = r.get(src, Kind::Surface);
    if (!ds || !ss)
        return 0;
    Object* d = r.get(ds->selected, Kind::Bitmap);
    Object* s = r.get(ss->selected, Kind::Bitmap);
    if (!d || !s)
        return 0;
    // Stores whole bitmaps, not the clipped rectangle, so the entry fits later copies at other
    // positions. A copy within one bitmap is left out because its row order matters.
    if (s != d)
        lastBlit = {dest, src, d->pixels.data(), d->width, d->height, s->pixels.data(), s->width,
                    s->height};
    // Clip the rectangle to the source and the destination.
    if (srcX < 0) { x -= srcX; w += srcX; srcX = 0; }
    if (srcY < 0) { y -= srcY; h += srcY; srcY = 0; }
    // Each cut shifts the other origin by the same amount: x = -3, srcX = 0, w = 7 becomes x = 0,
    // srcX = 3, w = 4. The source cuts come first; these only raise srcX, so it stays at 0 or
    // above.
    if (x < 0) { srcX -= x; w += x; x = 0; }
    if (y < 0) { srcY -= y; h += y; y = 0; }
    w = std::min(w, std::min(s->width - srcX, d->width - x));
    h = std::min(h, std::min(s->height - srcY, d->height - y));
    // An origin beyond the edge gives a negative size, such as 10 - 12 = -2. Nothing is copied,
    // but the call still counts as a success.
    if (w <= 0 || h <= 0)
        return 1;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    const std::size_t fromStride = static_cast<std::size_t>(s->width);
    const std::size_t toStride = static_cast<std::size_t>(d->width);
    const std::uint32_t* from = s->pixels.data() + srcY * fromStride + srcX;
    std::uint32_t* to = d->pixels.data() + y * toStride + x;
    if (s != d) {
        CopyBlock(to, toStride, from, fromStride, w, h);
    } else if (y > srcY) {
        // Same bitmap, destination below the source: copy bottom rows first.
        for (int row = h - 1; row >= 0; --row)
            std::memmove(to + row * toStride, from + row * fromStride, rowBytes);
    } else {
        // Moving rows 1 to 3 up to 0 to 2 reads row 1 before it is overwritten. With y equal to
        // srcY the overlap lies within a row, which memmove handles.
        for (int row = 0; row < h; ++row)
            std::memmove(to + row * toStride, from + row * fromStride, rowBytes);
    }
    return 1;
}

HBITMAP CreateBitmap32(int width, int height, QRgb fill)
{
    if (width < 0 || height < 0)
        return 0;
    Registry& r = reg();
    const HBITMAP h = r.allocate(Kind::Bitmap);
    Object& o = r.objects[h];
    o.width = width;
    o.height = height;
    // The alpha byte is forced to opaque whatever `fill` holds. A width or height of 0 is allowed
    // and gives an empty buffer.
    o.pixels.assign(static_cast<std::size_t>(width) * height, fill | 0xFF000000u);
    ++r.bitmaps;
    return h;
}

HBITMAP CreateBitmapFromImage(const QImage& image)
{
    if (image.isNull())
        return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const HBITMAP h = CreateBitmap32(rgb.width(), rgb.height());
    Object* o = bitmapObject(h);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(o->pixels.data() + static_cast<std::size_t>(y) * o->width,
                    rgb.constScanLine(y), static_cast<std::size_t>(o->width) * 4);
    return h;
}

int DeleteObject(HGDIOBJ object)
{
    Registry& r = reg();
    Object* b = r.get(object, Kind::Bitmap);
    if (!b || object == r.stockBitmap || b->deletePending)
        return 0;
    // A bitmap still selected somewhere is only marked: the call reports success, yet the bitmap
    // stays readable and counted until its last surface lets go.
    if (b->selectedIn > 0)
        b->deletePending = true;
    else
        r.destroyBitmap(object);
    return 1;
}

bool ResizeBitmap(HBITMAP bitmap, int width, int height, QRgb fill)
{
    Object* o = bitmapObject(bitmap);
    if (!o || width < 0 || height < 0)
        return false;
    // With an unchanged size the pixels stay untouched, `fill` is ignored and pointers into the
    // bitmap remain good.
    if (o->width == width && o->height == height)
        return true;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, fill | 0xFF000000u);
    // The top left part is kept: from 4 x 2 to 3 x 5, two rows of 3 pixels are copied and the
    // three rows below show `fill`.
    const int keepW = std::min(width, o->width);
    const int keepH = std::min(height, o->height);
    for (int y = 0; y < keepH; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * width,
                    o->pixels.data() + static_cast<std::size_t>(y) * o->width,
                    static_cast<std::size_t>(keepW) * 4);
    o->pixels = std::move(pixels);
    o->width = width;
    o->height = height;
    ForgetBlitPair();
    return true;
}

bool FillBitmap(HBITMAP bitmap, QRgb colour)
{
    Object* o = bitmapObject(bitmap);
    if (!o)
        return false;
    // Written in place, so the cached copy pointers stay right and need no clearing.
    std::fill(o->pixels.begin(), o->pixels.end(), colour | 0xFF000000u);
    return true;
}

QSize BitmapSize(HBITMAP bitmap)
{
    Object* o = bitmapObject(bitmap);
    return o ? QSize(o->width, o->height) : QSize(0, 0);
}

QImage BitmapView(HBITMAP bitmap)
{
    Object* o = bitmapObject(bitmap);
    if (!o || o->width == 0 || o->height == 0)
        return {};
    // The image shares the bitmap's pixels without a copy, so it must not be used after the bitmap
    // is resized or destroyed.
    return QImage(reinterpret_cast<const uchar*>(o->pixels.data()), o->width, o->height,
                  o->width * 4, QImage::Format_RGB32);
}

QRgb BitmapPixel(HBITMAP bitmap, int x, int y)
{
    Object* o = bitmapObject(bitmap);
    if (!o || x < 0 || y < 0 || x >= o->width || y >= o->height)
        return 0;
    // The alpha byte is removed, so a black pixel and a position outside the bitmap both give 0.
    return o->pixels[static_cast<std::size_t>(y) * o->width + x] & 0x00FFFFFFu;
}

std::uint32_t* BitmapBits(HBITMAP bitmap)
{
    Object* o = bitmapObject(bitmap);
    // The pointer is good until the bitmap is resized or destroyed; writes through it change the
    // bitmap directly.
    return o ? o->pixels.data() : nullptr;
}

int LiveSurfaceCount() { return reg().surfaces; }
int LiveBitmapCount() { return reg().bitmaps; }

int GetObjectA(HGDIOBJ object, int size, void* out)
{
    Object* o = bitmapObject(object);
    if (!o)
        return 0;
    // Without a buffer the call answers how many bytes one needs, whatever `size` says. A smaller
    // buffer gets only the first `size` bytes of the struct.
    if (!out)
        return static_cast<int>(sizeof(BITMAP));
    if (size <= 0)
        return 0;
    BITMAP bm{0, o->width, o->height, o->width * 4, 1, 32, 0};
    const int n = std::min(size, static_cast<int>(sizeof(BITMAP)));
    std::memcpy(out, &bm, static_cast<std::size_t>(n));
    return n;
}

namespace {

// Maps buffer row i of a transfer to a bitmap row, or -1 when the header does
// not describe a 32-bit uncompressed layout of this bitmap.
struct Transfer {
    Object* bitmap = nullptr;
    bool topDown = true;
    int first = 0;
    int count = 0;

    // Bottom-up buffers count from the last row: with height 10 and first = 2, buffer row 0 is
    // bitmap row 7.
    int row(int i) const { return topDown ? first + i : bitmap->height - 1 - (first + i); }
};

Transfer prepare(HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, const BITMAPINFO* info)
{
    Transfer t;
    Object* o = bitmapObject(bitmap);
    if (!o || !info)
        return t;
    const BITMAPINFOHEADER& bh = info->bmiHeader;
    // A larger header is accepted, but the width must match exactly, since the transfers use the
    // bitmap's width as the buffer's stride.
    if (bh.biSize < sizeof(BITMAPINFOHEADER) || bh.biBitCount != 32 || bh.biCompression != BI_RGB
        || bh.biWidth != o->width || bh.biHeight == 0)
        return t;
    // Widened before the sign change, because the lowest 32-bit value has no positive counterpart
    // in 32 bits.
    const long long rows = bh.biHeight < 0 ? -static_cast<long long>(bh.biHeight) : bh.biHeight;
    if (rows != o->height || start >= static_cast<std::uint64_t>(rows))
        return t;
    t.bitmap = o;
    t.topDown = bh.biHeight < 0;
    t.first = static_cast<int>(start);
    t.count = static_cast<int>(std::min<long long>(lines, rows - start));
    return t;
}

} // namespace

int GetDIBits(HDC /*dc*/, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits,
              BITMAPINFO* info, std::uint32_t usage)
{
    if (usage != DIB_RGB_COLORS)
        return 0;
    const Transfer t = prepare(bitmap, start, lines, info);
    if (!t.bitmap || !bits)
        return 0;
    auto* out = static_cast<std::uint32_t*>(bits);
    const std::size_t w = static_cast<std::size_t>(t.bitmap->width);
    // Scan line `start` lands at the beginning of `bits`, so the buffer needs room for `count`
    // rows, not for the whole bitmap.
    for (int i = 0; i < t.count; ++i)
        std::memcpy(out + i * w, t.bitmap->pixels.data() + t.row(i) * w, w * 4);
    return t.count;
}

int SetDIBits(HDC /*dc*/, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, const void* bits,
              const BITMAPINFO* info, std::uint32_t usage)
{
    if (usage != DIB_RGB_COLORS)
        return 0;
    const Transfer t = prepare(bitmap, start, lines, info);
    if (!t.bitmap || !bits)
        return 0;
    const auto* in = static_cast<const std::uint32_t*>(bits);
    const std::size_t w = static_cast<std::size_t>(t.bitmap->width);
    // Alpha bytes are stored as the caller supplies them, unlike in the fills. The buffer is not
    // reallocated, so cached pointers stay right.
    for (int i = 0; i < t.count; ++i)
        std::memcpy(t.bitmap->pixels.data() + t.row(i) * w, in + i * w, w * 4);
    return t.count;
}

} // namespace kv5::gdi
