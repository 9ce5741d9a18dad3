/*
 * Enlarges the display's image by a whole factor and saves pictures as PNG, reporting failure as
 * text.
 */
#include "LcdSnapshot.h"

#include "kaLCDDisplay.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>

namespace kv5 {

QImage LcdSnapshot(const kaLCDDisplay& lcd, int scale)
{
    scale = std::clamp(scale, 1, kMaxLcdSnapshotScale);
    // 32-bit pixels let the loops treat scan lines as QRgb arrays.
    const QImage source = lcd.DisplayImage().convertToFormat(QImage::Format_RGB32);
    // Whole-pixel replication by hand: no scaler's rounding can blur an edge.
    QImage out(source.width() * scale, source.height() * scale, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y / scale));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // At scale 3, output columns 0 to 2 read source column 0, and 3 to 5 read column 1.
        for (int x = 0; x < out.width(); ++x)
            line[x] = in[x / scale];
    }
    return out;
}

QString SavePng(const QImage& image, const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(name, file.errorString());
    if (!image.save(&file, "PNG"))
        return QStringLiteral("%1: the picture could not be written").arg(name);
    // Only commit replaces a file already at path; the earlier returns leave it untouched.
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(name, file.errorString());
    return {};
}

} // namespace kv5
