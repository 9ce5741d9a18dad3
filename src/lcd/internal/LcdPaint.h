#pragma once
// Painting the LCD's display image so that every dot keeps one size on the
// screen. At a whole device-pixel ratio (1, 2, 3) the image is scaled by it,
// without smoothing. At a fractional ratio (1.25, 1.5, a 150 % desktop) no
// whole number of device pixels per image pixel fills the box exactly, and a
// plain scale would make some dots one device pixel wider than others; the
// image is then drawn at the largest whole multiple that fits the control's
// box, on whole device pixels, centred on the gap colour.

class QImage;
class QPainter;
class QRect;
class QSize;

namespace kv5::lcd {

// Paints `image` into a control of `controlSize` (logical pixels, the image's
// own size at ratio 1); `exposed` is the area to repaint at a whole ratio.
void PaintDisplayImage(QPainter& painter, const QImage& image, const QRect& exposed,
                       const QSize& controlSize);

// `image` with every pixel an n x n square (n >= 1), as 32-bit RGB.
QImage EnlargeByWholePixels(const QImage& image, int n);

// The whole multiple of the image drawn in a box of `boxWidth` x `boxHeight`
// device pixels: at least 1.
int WholeScaleFor(int boxWidth, int boxHeight, const QSize& imageSize);

} // namespace kv5::lcd
