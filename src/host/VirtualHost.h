#pragma once
// An event host on a virtual clock: tests, benchmarks, fuzz targets and the
// headless tool run the core on it.
// Its clock runs in the process's time zone, daylight-saving changes included.

#include "host/EventHost.h"
#include "host/LocalClock.h"

#include <QDateTime>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kv5 {

class VirtualEventHost final : public EventHost {
public:
    struct MessageBoxCall {
        QString text;
        MsgButtons buttons;
        MsgIcon icon;
        QString caption; // as shown: the application's title when none was passed
        std::int64_t atMs;
        QStringList choices = {}; // the buttons of a choice box
    };
    // Chooses the answer to a message box; it may run other actions first
    // (for example close the window while the box is open).
    using BoxAnswerer = std::function<MsgResult(const MessageBoxCall&)>;

    // The clock starts at `start` (local date and time).
    explicit VirtualEventHost(const QDateTime& start);
    // The clock starts at `start` on defaultDate().
    explicit VirtualEventHost(QTime start = QTime(12, 0, 0));
    ~VirtualEventHost() override;

    void pumpEvents() override;
    void sleep(int ms) override;
    QTime timeOfDay() override;
    std::unique_ptr<HostTimer> createTimer() override;
    MsgResult messageBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& caption = {}) override;
    // Recorded as a message box (buttons OK, the texts in choices); the
    // answer is the next queued choice, else -1.
    int choiceBox(const QString& text, const QStringList& buttons, MsgIcon icon, const QString& caption = {}) override;
    // The next queued file name, else empty (cancelled).
    QString saveFileDialog(const QString& caption, const QString& startPath, const QString& filter) override;
    void endProgram(int exitCode) override;

    // The day of a clock started from a time of day alone: a Monday.
    static QDate defaultDate() { return QDate(2000, 1, 3); }

    // Virtual milliseconds since the host was made.
    std::int64_t nowMs() const { return m_now; }
    // The local date and time now; timeOfDay() is its time.
    QDateTime localDateTime() const override;
    // The virtual time, nowMs().
    std::int64_t monotonicMs() const override
    {
        ++m_fineReads;
        return m_now;
    }
    // Sets the local date and time now (its date and time of day, read in the
    // process's zone as EpochMsOfLocal does); from here it advances with
    // virtual time, at the user clock's rate.
    void setLocalDateTime(const QDateTime& now);
    // The user's setting over the clock that setLocalDateTime sets: a window
    // or a page on this host runs the unit's clock faster, or pauses it,
    // while the timers keep virtual time.
    UserClock* userClock() override { return &m_userClock; }
    // Puts the clock where a saved unit had it: virtual time `nowMs`, the
    // local clock at the instant `epochMs` (UTC milliseconds), and the count
    // of timer starts `order`. Actions and timers keep their own due times.
    void restoreTime(std::int64_t nowMs, std::int64_t epochMs, std::uint64_t order);
    // The instant the clock reads now (UTC milliseconds), and the count of
    // timer starts so far.
    std::int64_t clockEpochMs() const { return epochMs(); }
    std::uint64_t timerOrder() const { return m_seq; }
    // Runs `action` inside the first pump at or after virtual time `ms`.
    void at(std::int64_t ms, std::function<void()> action);
    void after(std::int64_t ms, std::function<void()> action) { at(m_now + ms, std::move(action)); }
    // Ends the program at virtual time `ms` (a safety stop for endless loops).
    void endAt(std::int64_t ms, int exitCode = 0);
    // Advances the clock in 1 ms steps, pumping after each, up to `ms`.
    void runFor(std::int64_t ms);

    // Answers for the next message boxes, in order; when none is left, the
    // answerer decides, and without one the answer is MsgResult::None.
    void queueAnswer(MsgResult answer) { m_answers.push_back(answer); }
    void setAnswerer(BoxAnswerer answerer) { m_answerer = std::move(answerer); }
    const std::vector<MessageBoxCall>& messageBoxes() const { return m_boxes; }
    // The answers to the next choice boxes (a button's index, or an action
    // that runs while the box is open and returns one), and to the next
    // file dialogs.
    void queueChoice(std::function<int()> choose) { m_choices.push_back(std::move(choose)); }
    void queueChoice(int index)
    {
        queueChoice([index] { return index; });
    }
    void queueSaveFile(const QString& path) { m_saveFiles.push_back(path); }
    int fileDialogCount() const { return m_fileDialogs; }
    // Where the last file dialog started and what it showed.
    const QString& lastFileDialogStart() const { return m_fileDialogStart; }
    const QString& lastFileDialogFilter() const { return m_fileDialogFilter; }

    // What a run that skips idle passes needs to know of the clock (the
    // stepped unit): how many handlers the pumps have run, how often the
    // time of day or the date (timeOfDay, localDateTime) and the virtual
    // time to the millisecond (monotonicMs) were read, the local second of
    // the last of those date reads (seconds since the epoch), the earliest
    // moment a timer or an action falls due (the largest value when none
    // does), and the last virtual millisecond whose local time lies in that
    // second.
    std::uint64_t handlerCount() const { return m_handlers; }
    std::uint64_t clockReads() const { return m_clockReads; }
    std::uint64_t fineReads() const { return m_fineReads; }
    std::int64_t lastReadSecond() const { return m_lastReadSecond; }
    std::int64_t nextDueMs() const;
    std::int64_t lastMsOfSecond(std::int64_t epochSecond) const;
    // The epoch second of the clock at virtual time `ms`.
    std::int64_t secondAt(std::int64_t ms) const;

    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }
    int pumpCount() const { return m_pumps; }
    // Whether pumps also let Qt handle its own pending events (default on).
    void setProcessQtEvents(bool on) { m_processQt = on; }

    // Runs `body` (an endless loop, typically) until the program ends.
    // Returns the exit status.
    int runUntilEnded(const std::function<void()>& body);

private:
    class Timer;
    friend class Timer;
    struct Action {
        std::int64_t due;
        std::uint64_t seq;
        std::function<void()> run;
    };

    void throwIfEnded() const;

    // The host's clock as a UTC instant at virtual time `ms`:
    // m_clockBaseEpochMs at virtual time m_clockBaseMs; the unit reads it
    // through the user's setting.
    std::int64_t hostEpochMs(std::int64_t ms) const { return m_clockBaseEpochMs + (ms - m_clockBaseMs); }
    std::int64_t epochMs() const { return m_userClock.at(hostEpochMs(m_now)); }
    std::int64_t m_clockBaseEpochMs = 0;
    std::int64_t m_clockBaseMs = 0;
    UserClock m_userClock{[this] { return hostEpochMs(m_now); }};
    LocalTimeOfDay m_timeOfDay{false};
    std::int64_t m_now = 0;
    // The order of timer starts, and of actions (apart: a saved unit's timers
    // keep their order whatever actions its owner gave).
    std::uint64_t m_seq = 0;
    std::uint64_t m_actionSeq = 0;
    std::vector<Action> m_actions;
    std::vector<Timer*> m_timers;
    std::deque<MsgResult> m_answers;
    std::deque<std::function<int()>> m_choices;
    std::deque<QString> m_saveFiles;
    int m_fileDialogs = 0;
    QString m_fileDialogStart;
    QString m_fileDialogFilter;
    BoxAnswerer m_answerer;
    std::vector<MessageBoxCall> m_boxes;
    bool m_ended = false;
    int m_exitCode = 0;
    int m_pumps = 0;
    std::uint64_t m_handlers = 0;
    mutable std::uint64_t m_clockReads = 0;
    mutable std::uint64_t m_fineReads = 0;
    mutable std::int64_t m_lastReadSecond = 0;
    bool m_processQt = true;
    bool m_inPump = false;
};

} // namespace kv5
