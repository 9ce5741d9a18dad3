#pragma once
// The rectangle copy of the LCD's drawing: a w x h block of pixel words from
// one 32-bit image into another, clipped to both images. A character cell is
// copied with it; the cell's size is known at the call, so the copy of a cell
// that lies inside both images becomes straight moves.

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kv5::lcd {

// The pixel words of a 32-bit image, taken once for a run of copies: they
// stay valid while the image is not changed in size, copied or freed.
struct Surface {
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // words per row
};

inline Surface WritableSurface(QImage& image)
{
    if (image.isNull())
        return {};
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
            static_cast<std::size_t>(image.bytesPerLine()) / 4};
}

inline Surface ReadableSurface(const QImage& image)
{
    if (image.isNull())
        return {};
    return {const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(image.constBits())), image.width(),
            image.height(), static_cast<std::size_t>(image.bytesPerLine()) / 4};
}

// 0 <= at and at + extent <= limit with extent > 0, without overflow.
inline bool Inside(int at, int extent, int limit) { return at >= 0 && extent > 0 && extent <= limit - at; }

// The copy of a rectangle that does not lie inside both images: clipped to
// both first. Out of line, so that the copy of a cell inside both stays small
// enough to be inlined with its size.
void CopyClippedRect(Surface to, int x, int y, int w, int h, Surface from, int srcX, int srcY);

// Copies the w x h rectangle of `from` at (srcX, srcY) to (x, y) of `to`,
// clipped to both; the two are different images.
[[gnu::always_inline]] inline void CopyRect(const Surface& to, int x, int y, int w, int h, const Surface& from,
                                            int srcX, int srcY)
{
    if (!Inside(x, w, to.width) || !Inside(y, h, to.height) || !Inside(srcX, w, from.width)
        || !Inside(srcY, h, from.height)) {
        CopyClippedRect(to, x, y, w, h, from, srcX, srcY);
        return;
    }
    std::uint32_t* out = to.bits + static_cast<std::size_t>(y) * to.stride + static_cast<std::size_t>(x);
    const std::uint32_t* in = from.bits + static_cast<std::size_t>(srcY) * from.stride + static_cast<std::size_t>(srcX);
    // A cell's nine rows, known at the call, become straight moves.
#pragma GCC unroll 16
    for (int row = 0; row < h; ++row, out += to.stride, in += from.stride)
        std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
}

} // namespace kv5::lcd
