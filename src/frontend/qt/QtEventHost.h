#pragma once
// The production event host on Qt.

#include "host/EventHost.h"
#include "host/LocalClock.h"

namespace kv5 {

// The production host on Qt: QCoreApplication::processEvents, QTimer,
// QMessageBox, and a process exit that runs nothing more.
class QtEventHost final : public EventHost {
public:
    QtEventHost();
    void pumpEvents() override;
    void sleep(int ms) override;
    QTime timeOfDay() override;
    QDateTime localDateTime() const override;
    UserClock* userClock() override { return &m_userClock; }
    std::unique_ptr<HostTimer> createTimer() override;
    MsgResult messageBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& caption = {}) override;
    int choiceBox(const QString& text, const QStringList& buttons, MsgIcon icon, const QString& caption = {}) override;
    QString saveFileDialog(const QString& caption, const QString& startPath, const QString& filter) override;
    [[noreturn]] void endProgram(int exitCode) override;

private:
    LocalTimeOfDay m_timeOfDay;
    // The system's clock until the user sets, pauses or speeds it up.
    UserClock m_userClock;
};

} // namespace kv5
