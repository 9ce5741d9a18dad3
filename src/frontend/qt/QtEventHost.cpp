/*
 * Runs the program's waiting, timers, clocks and modal boxes on Qt's event loop. Timers fire only
 * while events are processed, by pumpEvents or by a dialog's own nested loop, so sleep alone lets
 * none of them fire. Two clocks are kept apart: timers measure by the monotonic one, while the
 * time of day and the date come from the user clock laid over system time.
 */
#include "frontend/qt/QtEventHost.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kv5 {

namespace {

// Keeps the nominal interval apart from QTimer's own, because a resumed timer first runs for a
// shorter remainder. It holds a reference to the host, which has to outlive it.
class QtHostTimer final : public HostTimer {
public:
    explicit QtHostTimer(const EventHost& host) : m_host(host)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A resumed timer's first interval was what was left of one.
            if (m_timer.interval() != m_interval)
                m_timer.setInterval(m_interval);
            fire();
        });
    }
    void setInterval(int ms) override
    {
        m_interval = ms;
        m_timer.setInterval(ms);
        // A running timer starts over, so the new interval counts in full from this call; a
        // stopped one stays stopped.
        if (m_timer.isActive())
            m_timer.start();
    }
    int interval() const override { return m_interval; }
    void setEnabled(bool on) override
    {
        if (on)
            m_timer.start(m_interval);
        else
            m_timer.stop();
    }
    bool isEnabled() const override { return m_timer.isActive(); }
    // remainingTime is -1 for a stopped timer and 0 for an overdue one, and both count as due now.
    // At 5000 with 120 ms left the result is 5120.
    std::int64_t dueMs() const override { return m_host.monotonicMs() + std::max(0, m_timer.remainingTime()); }
    void resume(bool enabled, int intervalMs, std::int64_t dueMs, std::uint64_t) override
    {
        m_interval = intervalMs;
        m_timer.stop();
        // The clamp covers a due time already past (0, so it fires at the next event pass) and one
        // further off than a whole interval. With interval 100, due 5030 and now 5000, the first
        // shot comes after 30 ms and the timeout handler then restores 100.
        if (enabled)
            m_timer.start(static_cast<int>(std::clamp<std::int64_t>(dueMs - m_host.monotonicMs(), 0, intervalMs)));
    }

private:
    const EventHost& m_host;
    QTimer m_timer;
    int m_interval = 0;
};

} // namespace

void QtEventHost::pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtEventHost::sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

std::int64_t SystemMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

QtEventHost::QtEventHost() : m_userClock(&SystemMs) {}

QTime QtEventHost::timeOfDay()
{
    // The firmware loop reads the clock on every pass; LocalTimeOfDay asks the
    // zone code once a second only. The 1 ms passes and the timers keep the
    // system's pace whatever the user's clock does.
    return m_timeOfDay.at(m_userClock.at(SystemMs()));
}

QDateTime QtEventHost::localDateTime() const
{
    if (m_userClock.isBase())
        return EventHost::localDateTime();
    return QDateTime::fromMSecsSinceEpoch(m_userClock.now(), Qt::LocalTime);
}

std::unique_ptr<HostTimer> QtEventHost::createTimer() { return std::make_unique<QtHostTimer>(*this); }

namespace {

void SetUpBox(QMessageBox& box, const QString& text, MsgIcon icon, const QString& caption)
{
    box.setWindowTitle(caption.isEmpty() ? ApplicationTitle() : caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
}

} // namespace

MsgResult QtEventHost::messageBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& caption)
{
    QMessageBox box;
    SetUpBox(box, text, icon, caption);
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Qt picks the escape button itself: closing a Yes/No box counts as No, and closing an OK box
    // as OK.
    switch (box.exec()) {
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Ok: return MsgResult::OK;
    default: return MsgResult::None;
    }
}

int QtEventHost::choiceBox(const QString& text, const QStringList& buttons, MsgIcon icon, const QString& caption)
{
    QMessageBox box;
    SetUpBox(box, text, icon, caption);
    QList<QAbstractButton*> added;
    for (const QString& label : buttons)
        added << box.addButton(label, QMessageBox::AcceptRole);
    box.exec();
    // `added` keeps the caller's order, however the platform lays the buttons out. A button not in
    // it gives -1, as does the OK button that Qt adds by itself when `buttons` is empty.
    return static_cast<int>(added.indexOf(box.clickedButton()));
}

QString QtEventHost::saveFileDialog(const QString& caption, const QString& startPath, const QString& filter)
{
    return QFileDialog::getSaveFileName(nullptr, caption, startPath, filter);
}

void QtEventHost::endProgram(int exitCode)
{
    // _Exit runs no destructors or atexit handlers and need not flush, so the buffers of all open
    // C output streams are written out first.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace kv5
