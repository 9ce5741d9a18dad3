#include "lcd/LcdSnapshot.h"

#include "internal/LcdPaint.h"
#include "lcd/LcdModel.h"

#include "os/FileSystem.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace kv5 {

QImage LcdSnapshot(const LcdModel& lcd, int scale)
{
    return lcd::EnlargeByWholePixels(lcd.DisplayImage(), std::clamp(scale, 1, kMaxLcdSnapshotScale));
}

// The PNG is made in memory first, then written as every output is: a
// regular file replaced whole, a FIFO or character device written into, a
// link followed only where protected_symlinks would (os/FileSystem.h).
std::optional<FileError> SavePng(const QImage& image, const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return FileError{name, QStringLiteral("the picture could not be written")};
    const auto failure = WriteOutputFile(
        QFile::encodeName(path).toStdString(),
        std::span(reinterpret_cast<const std::uint8_t*>(png.constData()), static_cast<std::size_t>(png.size())));
    if (failure)
        return FileErrorOf(name, *failure);
    return std::nullopt;
}

} // namespace kv5
