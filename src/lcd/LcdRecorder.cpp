#include "lcd/LcdRecorder.h"

#include "imaging/GifAnimation.h"
#include "internal/LcdCharset.h"
#include "lcd/LcdSnapshot.h"
#include "lcd/kaLCDDisplay.h"

#include <QImage>
#include <QList>

#include <algorithm>

namespace kv5 {

namespace {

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

LcdRecorder::LcdRecorder(const kaLCDDisplay& lcd) : m_lcd(lcd) {}

LcdRecorder::~LcdRecorder() { QObject::disconnect(m_connection); }

bool LcdRecorder::isRecording() const { return m_gif && m_gif->isOpen(); }

QString LcdRecorder::start(const QString& path, int scale, std::int64_t nowMs)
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
    if (const QString error = m_gif->start(path, display.size(), m_scale, colours); !error.isEmpty()) {
        m_gif.reset();
        return error;
    }
    m_path = path;
    m_connection = QObject::connect(&m_lcd, &kaLCDDisplay::DisplayChanged, [this] { m_changed = true; });
    m_changed = true;
    return capture(nowMs);
}

QString LcdRecorder::capture(std::int64_t nowMs)
{
    if (!isRecording())
        return {};
    m_changed = false;
    // The GIF enlarges the dots itself: only the rectangle that changed.
    const QString error = m_gif->addFrame(m_lcd.DisplayImage(), nowMs);
    if (!error.isEmpty()) {
        QObject::disconnect(m_connection);
        m_gif.reset();
        m_path.clear();
    }
    return error;
}

QString LcdRecorder::stop(std::int64_t nowMs)
{
    if (!isRecording())
        return {};
    QString error = m_changed ? capture(nowMs) : QString();
    if (error.isEmpty() && m_gif)
        error = m_gif->finish(nowMs);
    QObject::disconnect(m_connection);
    m_gif.reset();
    m_path.clear();
    return error;
}

} // namespace kv5
