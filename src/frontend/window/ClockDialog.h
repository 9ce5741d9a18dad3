#pragma once
// "Čas…" of the LCD's menu: the unit's clock in the user's hands. The dialog
// sets the date and time the unit reads, pauses and resumes it, moves it on
// by a minute, runs it at ×1, ×10, ×60 or ×600, and gives the real clock
// back. Only the clock the firmware reads changes (UserClock): the 1 ms
// passes, the timers and the typing effect keep the host's pace. It is not
// modal, so the firmware runs on while it is open.

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QDateTimeEdit;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kv5 {

class EventHost;
class HostTimer;
class UserClock;

class ClockDialog : public QDialog {
    Q_OBJECT
public:
    // Controls `clock`, the clock of `host` (both outlive the dialog);
    // `changed` runs after each change the user makes.
    ClockDialog(EventHost& host, UserClock& clock, std::function<void()> changed, QWidget* parent = nullptr);
    ~ClockDialog() override;

    // What the window's caption adds while the clock is not the real one:
    // paused, faster, or set elsewhere; empty on the real clock.
    static QString CaptionSuffix(const UserClock& clock);

    // The controls, for tests.
    QDateTimeEdit& dateTimeEdit() { return *m_edit; }
    QPushButton& setButton() { return *m_set; }
    QPushButton& pauseButton() { return *m_pause; }
    QPushButton& stepButton() { return *m_step; }
    QPushButton& realButton() { return *m_real; }
    QRadioButton& rateButton(int rate);

private:
    // The controls as the clock stands.
    void showState();
    void apply(const std::function<void()>& change);

    EventHost& m_host;
    UserClock& m_clock;
    std::function<void()> m_changed;
    QLabel* m_now;
    QDateTimeEdit* m_edit;
    QPushButton* m_set;
    QPushButton* m_pause;
    QPushButton* m_step;
    QPushButton* m_real;
    std::array<QRadioButton*, 4> m_rates{};
    std::unique_ptr<HostTimer> m_tick; // shows the unit's clock as it runs
};

} // namespace kv5
