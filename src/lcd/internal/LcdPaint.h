#pragma once
// Painting the LCD's display image. At a whole device-pixel ratio (1, 2, 3)
// the image is scaled by it without smoothing: every dot a sharp square. At a
// fractional ratio (1.25, 1.5, a 150 % desktop) it fills the control's box by
// "sharp bilinear" scaling: every dot keeps its place and its inside, and only
// the one device pixel across each dot edge is blended.

class QImage;
class QPainter;
class QRect;
class QSize;

namespace kv5::lcd {

// Paints `image` into a control of `controlSize` (logical pixels, the image's
// own size at ratio 1); `exposed` is the area to repaint at a whole ratio.
void PaintDisplayImage(QPainter& painter, const QImage& image, const QRect& exposed, const QSize& controlSize);

// `image` with every pixel an n x n square (n >= 1), as 32-bit RGB.
QImage EnlargeByWholePixels(const QImage& image, int n);

// `image` scaled to `size` (each side at least the image's) as nearest-
// neighbour enlargement to a whole multiple followed by an area-averaging
// reduction would give it, as 32-bit RGB.
QImage SharpBilinear(const QImage& image, const QSize& size);

} // namespace kv5::lcd
