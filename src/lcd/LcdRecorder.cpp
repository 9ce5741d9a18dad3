#include "lcd/LcdRecorder.h"

#include "imaging/GifAnimation.h"
#include "internal/LcdCharset.h"
#include "lcd/LcdModel.h"
#include "lcd/LcdSnapshot.h"

#include <QImage>
#include <QList>

#include <algorithm>
#include <utility>

namespace kv5 {

namespace {

// The longest that afterStep waits for a change to be drawn to its end.
constexpr std::int64_t kSettleMs = 10;

// Adds the colours of `image` that `colours` lacks, up to 255 in all.
void AddColours(QList<QRgb>& colours, const QImage& image)
{
    if (image.isNull())
        return;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (!colours.contains(line[x]) && colours.size() < 255)
                colours << line[x];
    }
}

} // namespace

LcdRecorder::LcdRecorder(const LcdModel& lcd) : m_lcd(lcd) {}

LcdRecorder::~LcdRecorder() { QObject::disconnect(m_connection); }

bool LcdRecorder::isRecording() const { return m_gif && m_gif->isOpen(); }

std::optional<FileError> LcdRecorder::start(const QString& path, int scale, std::int64_t nowMs)
{
    QObject::disconnect(m_connection);
    m_scale = std::clamp(scale, 1, kMaxLcdSnapshotScale);
    // The global palette: the gap colour the control fills with, every
    // colour of its character set, and whatever else it shows now.
    const QImage display = m_lcd.DisplayImage();
    QList<QRgb> colours{lcd::kGapColour};
    if (m_lcd.Charset())
        AddColours(colours, m_lcd.Charset()->toImage());
    AddColours(colours, display);
    m_gif = std::make_unique<GifAnimation>();
    if (auto error = m_gif->start(path, display.size(), m_scale, colours)) {
        m_gif.reset();
        return error;
    }
    m_path = path;
    m_failure.reset();
    m_failedAtMs = -1;
    m_connection = QObject::connect(&m_lcd, &LcdModel::DisplayChanged, [this] { m_changed = true; });
    m_changed = true;
    m_changedAt = -1;
    return capture(nowMs);
}

// A change drawn over several steps in a row (a new screen: cleared, its
// frame, then its rows) is taken once, when it is complete, at the moment of
// its first step: the frames in between would give way to the last one
// anyway (they are less than kGifMinDelay apart), and taking each would cost
// a copy of the display per step.
std::optional<FileError> LcdRecorder::settle(std::int64_t nowMs)
{
    if (!isRecording())
        return std::nullopt;
    if (m_changed) {
        m_changed = false;
        if (m_changedAt < 0)
            m_changedAt = nowMs;
        if (nowMs - m_changedAt < kSettleMs)
            return std::nullopt;
    } else if (m_changedAt < 0) {
        return std::nullopt;
    }
    const std::int64_t at = std::exchange(m_changedAt, -1);
    return capture(at);
}

std::optional<FileError> LcdRecorder::capture(std::int64_t nowMs)
{
    if (!isRecording())
        return std::nullopt;
    m_changed = false;
    // The GIF enlarges the dots itself and takes only the rectangle that
    // changed, before the control draws again: no copy of the display.
    auto error = m_gif->addFrame(m_lcd.DisplayView(), nowMs);
    if (error) {
        m_failure = error;
        m_failedAtMs = m_gif->failedAtMs();
        QObject::disconnect(m_connection);
        m_gif.reset();
        m_path.clear();
    }
    return error;
}

bool LcdRecorder::writeFailed() const { return m_gif && m_gif->hasFailed(); }

std::optional<FileError> LcdRecorder::stop(std::int64_t nowMs)
{
    if (!isRecording())
        return std::exchange(m_failure, std::nullopt);
    auto error = m_changedAt >= 0 ? capture(m_changedAt) : m_changed ? capture(nowMs) : std::nullopt;
    m_changedAt = -1;
    if (!error && m_gif) {
        error = m_gif->finish(nowMs);
        m_failedAtMs = m_gif->failedAtMs();
    }
    m_failure.reset();
    QObject::disconnect(m_connection);
    m_gif.reset();
    m_path.clear();
    return error;
}

} // namespace kv5
