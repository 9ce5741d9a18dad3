#include "lcd/LcdSnapshot.h"

#include "internal/LcdPaint.h"
#include "lcd/kaLCDDisplay.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>

namespace kv5 {

QImage LcdSnapshot(const kaLCDDisplay& lcd, int scale)
{
    return lcd::EnlargeByWholePixels(lcd.DisplayImage(), std::clamp(scale, 1, kMaxLcdSnapshotScale));
}

QString SavePng(const QImage& image, const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(name, file.errorString());
    if (!image.save(&file, "PNG"))
        return QStringLiteral("%1: the picture could not be written").arg(name);
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(name, file.errorString());
    return {};
}

} // namespace kv5
