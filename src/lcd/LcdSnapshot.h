#pragma once
// Pictures of the LCD for the front ends: its display image, exactly the
// pixels its paint event shows, enlarged by a whole factor without smoothing
// (each dot stays a sharp square), and written as PNG.

#include "os/FileError.h"

#include <QImage>
#include <QString>

#include <optional>

namespace kv5 {

class LcdModel;

inline constexpr int kMaxLcdSnapshotScale = 8;

// The display image with every pixel made `scale` x `scale` (1..8), RGB.
QImage LcdSnapshot(const LcdModel& lcd, int scale);
// Writes `image` as a PNG file that replaces `path` whole, or not at all (a
// FIFO or character device is written into). Nothing on success.
[[nodiscard]] std::optional<FileError> SavePng(const QImage& image, const QString& path);

} // namespace kv5
