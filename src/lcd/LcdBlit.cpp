/*
 * Copies a block of 32-bit pixels from one surface to another, after trimming it to the part that
 * both surfaces hold.
 */
#include "internal/LcdBlit.h"

namespace kv5::lcd {

void CopyClippedRect(Surface to, int x, int y, int w, int h, Surface from, int srcX, int srcY)
{
    if (!to.bits || !from.bits)
        return;
    // Cutting the source's left edge moves the target too: srcX -2, x 5, w 6 become 0, 7, 4.
    if (srcX < 0) {
        x -= srcX;
        w += srcX;
        srcX = 0;
    }
    if (srcY < 0) {
        y -= srcY;
        h += srcY;
        srcY = 0;
    }
    if (x < 0) {
        srcX -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        srcY -= y;
        h += y;
        y = 0;
    }
    w = std::min(w, std::min(from.width - srcX, to.width - x));
    h = std::min(h, std::min(from.height - srcY, to.height - y));
    if (w <= 0 || h <= 0)
        return;
    // The strides count pixels, not bytes, as they advance 32-bit pointers.
    std::uint32_t* out = to.bits + static_cast<std::size_t>(y) * to.stride + static_cast<std::size_t>(x);
    const std::uint32_t* in = from.bits + static_cast<std::size_t>(srcY) * from.stride + static_cast<std::size_t>(srcX);
    for (int row = 0; row < h; ++row, out += to.stride, in += from.stride)
        std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
}

} // namespace kv5::lcd
