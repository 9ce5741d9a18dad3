#pragma once
// Animations of the LCD from the window: "Nahrát animaci…" and, while one
// records, "Ukončit animaci" in the LCD's menu. The window completes a
// recording that runs whenever the program ends (finish).

#include "os/FileError.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace kv5 {

class EventHost;
class HostTimer;
class LcdRecorder;
class kaLCDDisplay;

class AnimationRecording : public QObject {
    Q_OBJECT
public:
    // Adds the two entries to the end of `menu`; `host` and `lcd` must
    // outlive the recording, which is a child of the LCD.
    AnimationRecording(EventHost& host, kaLCDDisplay& lcd, QMenu& menu);
    ~AnimationRecording() override;

    // Starts recording the LCD into `path` at `scale` (1..8), its dots now
    // the first frame. Nothing, or why not.
    [[nodiscard]] std::optional<FileError> start(const QString& path, int scale);
    // Ends a recording that runs and completes its file. Nothing, or why
    // not, which also goes to standard error.
    std::optional<FileError> finish();
    bool isRecording() const;
    // Whether the writing thread has found a write that failed; the
    // recording ends the next time it looks.
    bool writeFailed() const;
    // Called whenever a recording starts or ends (the caption shows it).
    void setStateHandler(std::function<void()> handler) { m_onState = std::move(handler); }

    QAction& startAction() { return *m_start; }
    QAction& stopAction() { return *m_stop; }

private:
    void askAndStart();
    void stopFromMenu();
    void displayChanged();
    void takeFrame();
    // A recording that a failed write ended: the menu, standard error, a box.
    void stopFailed(const QString& error);
    // A recording that stopped by itself or could not be completed: a box
    // and standard error name the file and the reason.
    void report(const QString& error);
    void showEntries();
    // Milliseconds on the host's steady clock.
    std::int64_t clockMs() const;

    EventHost& m_host;
    kaLCDDisplay& m_lcd;
    std::unique_ptr<LcdRecorder> m_recorder;
    std::unique_ptr<HostTimer> m_frameTimer;
    std::unique_ptr<HostTimer> m_watchTimer;
    QAction* m_start;
    QAction* m_stop;
    std::function<void()> m_onState;
    std::int64_t m_changedAt = 0;
};

} // namespace kv5
