#pragma once
// An animated GIF written frame by frame on giflib: each frame the rectangle
// that changed, shown from its moment rounded to hundredths of a second, the
// last one holding a second past the end (the reasoning: GifAnimation.cpp).

#include "os/FileError.h"

#include <QImage>
#include <QList>
#include <QRgb>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kv5 {

// The shortest delay a frame gets, in hundredths: browsers show a delay of
// 0 or 1 as a tenth of a second, which would stretch the animation.
inline constexpr int kGifMinDelay = 2;
// How long the last picture stays after the end, in hundredths.
inline constexpr int kGifEndHold = 100;

class GifAnimation {
public:
    GifAnimation();
    // An animation that was not finished is abandoned.
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // Starts writing `path`: frames of `size` pixels, each pixel drawn
    // `scale` x `scale`, in the colours of `palette` (1..255 colours; a pixel
    // of any other colour takes the nearest). Nothing on success.
    [[nodiscard]] std::optional<FileError> start(const QString& path, QSize size, int scale,
                                                 const QList<QRgb>& palette);
    bool isOpen() const;
    // The picture shown from `atMs` on; the first frame's moment is the
    // animation's start. A picture equal to the one before adds nothing, and
    // one that replaces the one before in less than kGifMinDelay takes its
    // place. `image` is read during the call only (it may share a buffer
    // its owner changes later). Frames are compressed and written by
    // threads of their own, so
    // a write that failed shows at a later call: nothing, or why, the
    // animation then abandoned.
    std::optional<FileError> addFrame(const QImage& image, std::int64_t atMs);
    // A write has failed; the next call says why.
    bool hasFailed() const;
    // Ends the animation at `endMs`, once every frame is written, and puts
    // the file in place. Nothing on success; on a failure the animation is
    // abandoned and why returned.
    std::optional<FileError> finish(std::int64_t endMs);
    // The moment of the frame whose write failed, as addFrame had it; -1
    // when none failed.
    std::int64_t failedAtMs() const;
    // Drops the animation: the temporary file goes, the path stays as it was.
    void abandon();
    // The bytes written so far.
    std::int64_t bytesWritten() const;

private:
    // Waits for the writing thread, abandons the animation and returns why it failed.
    FileError failed();

    struct Writer;
    std::unique_ptr<Writer> m;
    std::int64_t m_failedAtMs = -1;
};

} // namespace kv5
