#include "script/ScriptWriter.h"

#include "internal/Texts.h"
#include "script/Duration.h"
#include "script/ScreenNames.h"
#include "script/Script.h"

#include <algorithm>
#include <array>

namespace kv5::script {

// Timing. `kv5 run` delivers a key event (a key going down or up, the reset)
// 1 ms after its command and lets the unit run 3 ms more, so `down`, `up` and
// `reset` take 4 ms and `press` / `hold K D` D + 4 ms; `memory load` and
// `clock` take none. The replay's time counts from the `clock` command, which
// sets the unit's clock to the whole second of the start: an event that came
// t ms into the recording is due at t plus the start's milliseconds, so that
// the second changes (A1's clock, B1's walk) fall where they fell in the
// window. Each wait is chosen against where the replay then stands, rounded
// to 10 ms, so it takes up what the rounding of the waits and holds before it
// left over and no error adds up: every event comes within 5 ms of its time,
// or later when the replay's commands need more time than the window took.

namespace {

constexpr std::int64_t kStepMs = 10;                           // waits and holds are rounded to this
constexpr std::int64_t kCommandMs = kEventDelayMs + kAnswerMs; // down, up, reset
constexpr std::int64_t kLongPressMs = 1000;                    // held this long, a press is long

std::int64_t Rounded(std::int64_t ms) { return ms <= 0 ? 0 : (ms + kStepMs / 2) / kStepMs * kStepMs; }

QString Quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A file name as one word of a script: quoted when it has what ends a bare word.
QString FileWord(const QString& name)
{
    const bool bare = !name.isEmpty() && std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('#') || c == QLatin1Char('"') || c == QLatin1Char('\\');
    });
    return bare ? name : Quoted(name);
}

// The rows that follow the clock: A1's time in row 4, B1's walk in rows 4 and 5.
bool FollowsTheClock(int screen, int row)
{
    constexpr int kA1 = 1;
    constexpr int kB1 = 2;
    return (screen == kA1 && row == 4) || (screen == kB1 && (row == 4 || row == 5));
}

class ScriptWriter {
public:
    explicit ScriptWriter(int phaseMs) : m_phaseMs(phaseMs) {}

    void write(const std::vector<RecordedEvent>& events)
    {
        using Kind = RecordedEvent::Kind;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const RecordedEvent& e = events[i];
            m_out += QLatin1Char('\n');
            switch (e.kind) {
            case Kind::KeyDown:
                // A press of its own: nothing else happens between its two
                // halves and no other key is held.
                if (i + 1 < events.size() && events[i + 1].kind == Kind::KeyUp && events[i + 1].key == e.key
                    && !anyHeld()) {
                    press(e, events[i + 1]);
                    ++i;
                } else {
                    down(e);
                }
                break;
            case Kind::KeyUp: up(e); break;
            case Kind::Reset:
                waitFor(e.atMs, kEventDelayMs);
                line(QStringLiteral("reset"));
                m_nowMs += kCommandMs;
                checks(e);
                break;
            case Kind::MemoryLoad:
                waitFor(e.atMs, 0);
                line(QStringLiteral("# The schedule editor changed the memory; %1 holds it.").arg(e.file));
                line(QStringLiteral("memory load ") + FileWord(e.file));
                break;
            }
        }
    }

    QString text() const { return m_out; }

private:
    void line(const QString& text) { m_out += text + QLatin1Char('\n'); }

    // The wait that brings a command whose event comes delayMs after it to
    // the event's time.
    std::int64_t waitBefore(std::int64_t atMs, std::int64_t delayMs) const
    {
        return Rounded(atMs + m_phaseMs - delayMs - m_nowMs);
    }
    void emitWait(std::int64_t ms)
    {
        while (ms > 0) {
            const std::int64_t part = std::min(ms, kMaxDurationMs);
            line(QStringLiteral("wait ") + FormatDuration(part));
            m_nowMs += part;
            ms -= part;
        }
    }
    void waitFor(std::int64_t atMs, std::int64_t delayMs) { emitWait(waitBefore(atMs, delayMs)); }

    bool anyHeld() const
    {
        return std::any_of(m_held.begin(), m_held.end(), [](int n) { return n > 0; });
    }
    int& held(int key) { return m_held.at(static_cast<std::size_t>(std::clamp(key, 1, kScriptKeys) - 1)); }

    void press(const RecordedEvent& down, const RecordedEvent& up)
    {
        // The held time stays on its side of the long-press second.
        std::int64_t holdMs = Rounded(up.atMs - down.atMs);
        holdMs = up.longPress ? std::max(holdMs, kLongPressMs) : std::min(holdMs, kLongPressMs - kStepMs);
        holdMs = std::max(holdMs, kStepMs);
        waitFor(down.atMs, kEventDelayMs);
        line(holdMs == kShortPressMs ? QStringLiteral("press %1").arg(down.key)
                                     : QStringLiteral("hold %1 %2").arg(down.key).arg(FormatDuration(holdMs)));
        m_nowMs += holdMs + kCommandMs;
        m_timerFromMs.reset();
        checks(up);
    }

    void down(const RecordedEvent& e)
    {
        waitFor(e.atMs, kEventDelayMs);
        line(QStringLiteral("down %1").arg(e.key));
        // Every key going down starts the long-press second again.
        m_timerFromMs = m_nowMs + kEventDelayMs;
        m_nowMs += kCommandMs;
        ++held(e.key);
    }

    void up(const RecordedEvent& e)
    {
        std::int64_t waitMs = waitBefore(e.atMs, kEventDelayMs);
        if (m_timerFromMs) {
            // The long-press second runs from the last key down: the release
            // stays on the side of it where the unit saw it.
            const auto heldMs = [&] { return m_nowMs + waitMs + kEventDelayMs - *m_timerFromMs; };
            while (e.longPress && heldMs() < kLongPressMs)
                waitMs += kStepMs;
            while (!e.longPress && heldMs() >= kLongPressMs && waitMs >= kStepMs)
                waitMs -= kStepMs;
        }
        emitWait(waitMs);
        line(QStringLiteral("up %1").arg(e.key));
        m_nowMs += kCommandMs;
        m_timerFromMs.reset(); // a key coming up stops the long-press second
        held(e.key) = std::max(0, held(e.key) - 1);
        checks(e);
    }

    // The running screen and every row the input changed, as the unit showed
    // them once it had answered; the rows that follow the clock are left out.
    void checks(const RecordedEvent& e)
    {
        if (!e.answer) {
            line(QStringLiteral("# The unit had not answered yet: nothing to check."));
            return;
        }
        line(QStringLiteral("expect screen ") + ScreenName(e.answer->screen));
        for (int r = 1; r <= kScriptRows; ++r) {
            const QString now = e.answer->rows.value(r - 1);
            if (!FollowsTheClock(e.answer->screen, r) && now != e.before.rows.value(r - 1))
                line(QStringLiteral("expect row %1 %2").arg(r).arg(Quoted(TrimmedRight(now))));
        }
    }

    const int m_phaseMs;
    QString m_out;
    std::int64_t m_nowMs = 0;                  // the replay's time since `clock`
    std::optional<std::int64_t> m_timerFromMs; // the last key down, while no key came up since
    std::array<int, kScriptKeys> m_held{};     // how many times each key is down
};

} // namespace

QString RecordedScriptStart(const RecordingStart& start)
{
    const int phaseMs = start.localTime.time().msec();
    const QString when = start.localTime.addMSecs(-phaseMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString out =
        QStringLiteral("# Recorded in the KV5 emulator's window on %1 at %2.\n").arg(when.left(10), when.mid(11))
        + QStringLiteral("# The unit starts as after a power cut: screen A1, the memory of %1.\n").arg(start.memoryFile)
        + QStringLiteral("# Rows that follow the clock (A1's time, B1's walk) are not checked.\n")
        + QStringLiteral("memory load ") + FileWord(start.memoryFile) + QLatin1Char('\n') + QStringLiteral("clock ")
        + when + QLatin1Char('\n');
    if (phaseMs > 0)
        out += QStringLiteral("# The start came %1 ms into that second; the first wait holds them too.\n").arg(phaseMs);
    return out;
}

QString RecordedScriptCommands(int phaseMs, const std::vector<RecordedEvent>& events)
{
    ScriptWriter writer(phaseMs);
    writer.write(events);
    return writer.text();
}

QString RecordedScriptText(const RecordingStart& start, const std::vector<RecordedEvent>& events)
{
    return RecordedScriptStart(start) + RecordedScriptCommands(start.localTime.time().msec(), events);
}

} // namespace kv5::script
