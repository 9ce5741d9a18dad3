#pragma once
// An animation of the LCD as a GIF (imaging/GifAnimation.h): each frame the
// LCD's dots as LcdSnapshot gives them. The recorder hears when the control
// draws anew; its owner says when to take a frame, on which clock.

#include "os/FileError.h"

#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kv5 {

class GifAnimation;
class LcdModel;

class LcdRecorder {
public:
    // Records `lcd`, which must outlive the recorder.
    explicit LcdRecorder(const LcdModel& lcd);
    // A recording still running is abandoned: its file is not made.
    ~LcdRecorder();
    LcdRecorder(const LcdRecorder&) = delete;
    LcdRecorder& operator=(const LcdRecorder&) = delete;

    // Starts recording into `path` at `scale` (1..8); the display as it is
    // now is the first frame, from `nowMs`. Nothing, or why not.
    [[nodiscard]] std::optional<FileError> start(const QString& path, int scale, std::int64_t nowMs);
    bool isRecording() const;
    // The file being recorded (empty when none).
    QString path() const { return m_path; }
    // The display was drawn since the last frame was taken.
    bool displayChanged() const { return m_changed; }
    // Takes the display as it is now as the picture from `nowMs` on (nothing
    // when it shows the same dots). Nothing, or why the recording stopped
    // (a write that failed before): its file is then not made.
    std::optional<FileError> capture(std::int64_t nowMs);
    // After each step of the unit that runs the LCD (a firmware pass): the
    // frame of a change once it is drawn to its end (a step that draws
    // nothing, or 10 ms on), at the moment of the step that began it.
    // Nothing, or why as for capture.
    std::optional<FileError> afterStep(std::int64_t nowMs)
    {
        return m_changed || m_changedAt >= 0 ? settle(nowMs) : std::nullopt;
    }
    // A frame could not be written; capture or stop say why.
    bool writeFailed() const;
    // Ends the recording at `nowMs` and puts the file in place. Nothing, or
    // why not, also of a recording that capture saw stop.
    std::optional<FileError> stop(std::int64_t nowMs);
    // The moment of the frame that could not be written; -1 when none.
    std::int64_t failedAtMs() const { return m_failedAtMs; }

private:
    std::optional<FileError> settle(std::int64_t nowMs);

    const LcdModel& m_lcd;
    std::unique_ptr<GifAnimation> m_gif;
    QMetaObject::Connection m_connection;
    QString m_path;
    std::optional<FileError> m_failure; // why the recording stopped, until stop reports it
    std::int64_t m_failedAtMs = -1;
    std::int64_t m_changedAt = -1; // the first step of a change not taken yet
    int m_scale = 1;
    bool m_changed = false;
};

} // namespace kv5
