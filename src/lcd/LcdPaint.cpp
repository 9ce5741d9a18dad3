#include "internal/LcdPaint.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv5::lcd {

namespace {

// Device coordinates of a whole pixel edge may come out a hair off after the
// ratio's round trip (1 / 1.25 is not exact in binary).
constexpr double kEdgeTolerance = 1e-6;

bool IsWhole(double ratio) { return std::abs(ratio - std::round(ratio)) < kEdgeTolerance; }

} // namespace

QImage EnlargeByWholePixels(const QImage& image, int n)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    // Whole-pixel replication by hand: no scaler's rounding can blur an edge.
    QImage out(source.width() * n, source.height() * n, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y / n));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = in[x / n];
    }
    return out;
}

namespace {

// One output pixel along an axis: the source pixel it starts in and the
// share (0..256) of it in the output pixel; the rest comes from the next one.
struct Tap {
    int index;
    int first;
};

// Enlarging by a whole n and averaging the area each output pixel covers is
// the same as averaging the source over that area directly, for any n: an
// output pixel spans source / target < 1 source pixels, so it meets at most
// two of them.
std::vector<Tap> Taps(int source, int target)
{
    std::vector<Tap> taps(static_cast<std::size_t>(target));
    const double step = static_cast<double>(source) / target;
    for (int p = 0; p < target; ++p) {
        const double start = p * step;
        const double end = start + step;
        const int i = std::min(source - 1, static_cast<int>(start));
        const double inFirst = std::min(end, i + 1.0) - start;
        taps[static_cast<std::size_t>(p)] = {i, static_cast<int>(std::lround(256.0 * inFirst / step))};
    }
    return taps;
}

// `share` / 256 of a and the rest of b, two channels at a time.
inline QRgb Mix(QRgb a, QRgb b, int share)
{
    if (share >= 256 || a == b)
        return a;
    const std::uint32_t w = static_cast<std::uint32_t>(share), v = 256 - w;
    const std::uint32_t rb = ((a & 0xFF00FFu) * w + (b & 0xFF00FFu) * v + 0x800080u) >> 8;
    const std::uint32_t g = ((a & 0x00FF00u) * w + (b & 0x00FF00u) * v + 0x008000u) >> 8;
    return 0xFF000000u | (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

} // namespace

QImage SharpBilinear(const QImage& image, const QSize& size)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const std::vector<Tap> xs = Taps(source.width(), size.width());
    const std::vector<Tap> ys = Taps(source.height(), size.height());
    const int lastX = source.width() - 1;
    const int lastY = source.height() - 1;
    const std::size_t width = static_cast<std::size_t>(size.width());
    // Across first: every source row to the output's width, then down.
    std::vector<QRgb> wide(static_cast<std::size_t>(source.height()) * width);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* line = wide.data() + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            const Tap t = xs[x];
            line[x] = Mix(in[t.index], in[std::min(t.index + 1, lastX)], t.first);
        }
    }
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const Tap t = ys[static_cast<std::size_t>(y)];
        const QRgb* row0 = wide.data() + t.index * width;
        const QRgb* row1 = wide.data() + std::min(t.index + 1, lastY) * width;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (t.first >= 256) {
            std::copy(row0, row0 + width, line);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x)
            line[x] = Mix(row0[x], row1[x], t.first);
    }
    return out;
}

void PaintDisplayImage(QPainter& painter, const QImage& image, const QRect& exposed, const QSize& controlSize)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform device = painter.deviceTransform();
    const double ratio = device.m11();
    const bool plainScale = device.type() <= QTransform::TxScale && device.m22() == ratio && ratio > 0;
    if (!plainScale || IsWhole(ratio)) {
        const QRect area = exposed & image.rect();
        painter.drawImage(area, image, area);
        return;
    }

    // The whole device pixels inside the control's box.
    const QPointF origin = device.map(QPointF(0, 0));
    const QPointF end = device.map(QPointF(controlSize.width(), controlSize.height()));
    const int left = static_cast<int>(std::ceil(origin.x() - kEdgeTolerance));
    const int top = static_cast<int>(std::ceil(origin.y() - kEdgeTolerance));
    const int right = static_cast<int>(std::floor(end.x() + kEdgeTolerance));
    const int bottom = static_cast<int>(std::floor(end.y() + kEdgeTolerance));
    const QSize box(std::max(right - left, image.width()), std::max(bottom - top, image.height()));

    painter.save();
    // A device pixel that the box covers only in part gets the gap colour
    // (the top-left pixel of the image is gap: a gap row over a gap column).
    painter.fillRect(QRect(QPoint(0, 0), controlSize), image.pixelColor(0, 0));
    // Draw in device pixels: undo the device's scale and offset.
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    painter.drawImage(QPoint(left, top), SharpBilinear(image, box));
    painter.restore();
}

} // namespace kv5::lcd
