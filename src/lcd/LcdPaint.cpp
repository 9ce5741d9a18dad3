#include "internal/LcdPaint.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>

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

int WholeScaleFor(int boxWidth, int boxHeight, const QSize& imageSize)
{
    if (imageSize.isEmpty())
        return 1;
    return std::max(1, std::min(boxWidth / imageSize.width(), boxHeight / imageSize.height()));
}

void PaintDisplayImage(QPainter& painter, const QImage& image, const QRect& exposed,
                       const QSize& controlSize)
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
    const int n = WholeScaleFor(right - left, bottom - top, image.size());
    const QImage scaled = EnlargeByWholePixels(image, n);
    const int x = left + std::max(0, (right - left - scaled.width()) / 2);
    const int y = top + std::max(0, (bottom - top - scaled.height()) / 2);

    painter.save();
    // The top-left pixel of the image is gap (a gap row over a gap column).
    painter.fillRect(QRect(QPoint(0, 0), controlSize), image.pixelColor(0, 0));
    // Draw in device pixels: undo the device's scale and offset.
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    painter.drawImage(QPoint(x, y), scaled);
    painter.restore();
}

} // namespace kv5::lcd
