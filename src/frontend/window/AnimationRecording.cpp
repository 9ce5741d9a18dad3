#include "frontend/window/AnimationRecording.h"

#include "base/ErrorLine.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "frontend/qt/FileDialogs.h"
#include "frontend/window/LcdContextMenu.h"
#include "host/EventHost.h"
#include "lcd/LcdRecorder.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

// "Nahrát animaci…" asks for the scale (1x to 4x, as "Uložit obrázek…" does)
// and the .gif file; then every change of the LCD becomes a frame
// (lcd/LcdRecorder.h). A frame is taken in the event pump after the LCD drew
// anew, at the moment of the drawing on the host's clock that only goes
// forward (the virtual clock in tests).

namespace kv5 {

namespace {

constexpr int kWatchMs = 250;

} // namespace

AnimationRecording::AnimationRecording(EventHost& host, kaLCDDisplay& lcd, QMenu& menu)
    : QObject(&lcd), m_host(host), m_lcd(lcd), m_recorder(std::make_unique<LcdRecorder>(lcd.model())),
      m_frameTimer(host.createTimer()), m_watchTimer(host.createTimer())
{
    m_start = menu.addAction(QStringLiteral("Nahrát animaci…"), this, &AnimationRecording::askAndStart);
    m_stop = menu.addAction(QStringLiteral("Ukončit animaci"), this, &AnimationRecording::stopFromMenu);
    showEntries();
    // One frame for every drawing of the LCD, taken once the firmware's step
    // that drew is over: in the next pump, 1 ms on.
    m_frameTimer->setInterval(1);
    m_frameTimer->setHandler([this] { takeFrame(); });
    // The frames are written by a thread of their own: a write that failed
    // is looked for now and then, also while the LCD shows the same.
    m_watchTimer->setInterval(kWatchMs);
    m_watchTimer->setHandler([this] {
        if (m_recorder->writeFailed())
            stopFailed(ErrorText(m_recorder->stop(clockMs())));
    });
    connect(&lcd, &kaLCDDisplay::DisplayChanged, this, &AnimationRecording::displayChanged);
}

AnimationRecording::~AnimationRecording() = default;

bool AnimationRecording::isRecording() const { return m_recorder->isRecording(); }

bool AnimationRecording::writeFailed() const { return m_recorder->writeFailed(); }

void AnimationRecording::showEntries()
{
    m_watchTimer->setEnabled(isRecording());
    m_start->setVisible(!isRecording());
    m_stop->setVisible(isRecording());
    if (m_onState)
        m_onState();
}

std::int64_t AnimationRecording::clockMs() const { return m_host.monotonicMs(); }

std::optional<FileError> AnimationRecording::start(const QString& path, int scale)
{
    finish();
    auto error = m_recorder->start(path, scale, clockMs());
    showEntries();
    return error;
}

std::optional<FileError> AnimationRecording::finish()
{
    if (!isRecording())
        return std::nullopt;
    m_frameTimer->setEnabled(false);
    auto error = m_recorder->stop(clockMs());
    showEntries();
    if (error)
        WriteErrorLine(error->text());
    return error;
}

void AnimationRecording::displayChanged()
{
    if (!isRecording() || m_frameTimer->isEnabled())
        return;
    m_changedAt = clockMs();
    m_frameTimer->setEnabled(true);
}

void AnimationRecording::takeFrame()
{
    m_frameTimer->setEnabled(false);
    // A write that failed ends the recording; its stop gives the reason, once.
    if (m_recorder->capture(m_changedAt))
        stopFailed(ErrorText(m_recorder->stop(clockMs())));
}

void AnimationRecording::stopFailed(const QString& error)
{
    showEntries();
    WriteErrorLine(error);
    report(error);
}

void AnimationRecording::report(const QString& error)
{
    m_host.messageBox(QStringLiteral("Animaci nelze uložit.\n\n%1").arg(error), MsgButtons::OK, MsgIcon::Exclamation);
}

void AnimationRecording::askAndStart()
{
    int scale = 1;
    QString path;
    if (!LcdContextMenu::askScaleAndFile(m_lcd.window(), QStringLiteral("Nahrát animaci"),
                                         QStringLiteral("kv5-lcd.gif"), DialogFilter(DialogFiles::Animation), scale,
                                         path))
        return;
    if (const auto error = start(path, scale)) {
        WriteErrorLine(error->text());
        report(error->text());
    }
}

void AnimationRecording::stopFromMenu()
{
    if (const auto error = finish())
        report(error->text());
}

} // namespace kv5
