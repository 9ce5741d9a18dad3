#pragma once
// The local time of the process's time zone (TZ, else the system's) at an
// instant, cheap enough for a firmware loop that reads it on every 1 ms pass.

#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>

namespace kv5 {

// The zone's offset from UTC, in seconds, at an instant (UTC milliseconds).
int UtcOffsetAt(std::int64_t msSinceEpoch);

// The instant (UTC milliseconds) at which the zone's clocks read the local
// `date` and `time`. In an overlap (the hour that a change back to
// standard time repeats) the first of the two; in a gap (the hour that a
// change to summer time skips) the instant the clock would read it with the
// offset from before the change, so it reads as much later as the gap is long.
std::int64_t EpochMsOfLocal(const QDate& date, const QTime& time);

// The local time of day, asking the zone code once per second of UTC.
class LocalTimeOfDay {
public:
    // `followZone`: each look-up reads the zone again (TZ, or the system's
    // zone file when TZ is unset, changed while the program runs), a system
    // call when TZ is unset. Off, it takes the zone as the C library last
    // read it (tzset; every local-time call of Qt runs it, and so does every
    // setting of a virtual clock): for a virtual clock that passes days in a
    // second.
    explicit LocalTimeOfDay(bool followZone = true) : m_followZone(followZone) {}

    // The local time of day at `msSinceEpoch` (UTC milliseconds).
    QTime at(std::int64_t msSinceEpoch);

private:
    int OffsetAt(std::int64_t msSinceEpoch) const;

    bool m_followZone;
    bool m_known = false;
    std::int64_t m_secondStartMs = 0; // the UTC second whose offset is known
    std::int64_t m_localMsOfDay = 0;  // its local time of day
};

} // namespace kv5

#include <functional>
#include <utility>

namespace kv5 {

// The unit's clock as its user sets it, over a base clock (the system's, or
// a virtual host's): set to a moment, paused, advanced, or run at a whole
// multiple of the base's rate. Each change is anchored at the base's reading
// when it is made, so a change of rate or a pause never makes it jump.
// Untouched, it reads what the base reads.
class UserClock {
public:
    // `base` reads the base clock (UTC milliseconds) for the changes.
    explicit UserClock(std::function<std::int64_t()> base) : m_base(std::move(base)) {}

    // The rates the user may choose, and the step of advance() by default.
    static constexpr int kRates[] = {1, 10, 60, 600};
    static constexpr std::int64_t kStepMs = 60 * 1000;

    // The unit's instant (UTC milliseconds) when the base reads `baseMs`.
    std::int64_t at(std::int64_t baseMs) const { return m_unitMs + (m_paused ? 0 : m_rate) * (baseMs - m_baseMs); }
    // The unit's instant now.
    std::int64_t now() const { return at(m_base()); }
    // The last base reading (at or after the anchor) whose instant lies
    // before `unitMs`; the largest value when the clock stands still.
    std::int64_t lastBaseBefore(std::int64_t unitMs) const;

    // From now on the clock reads `unitMs` and runs on from there.
    void setTime(std::int64_t unitMs);
    // Runs at `rate` times the base's rate (at least 1).
    void setRate(int rate);
    void setPaused(bool paused);
    // Moves the clock on by `ms` (paused or not).
    void advance(std::int64_t ms = kStepMs);
    // The base clock again: its reading, its rate, running.
    void reset();

    int rate() const { return m_rate; }
    bool isPaused() const { return m_paused; }
    // Whether it reads what the base reads, at the base's rate.
    bool isBase() const { return !m_paused && m_rate == 1 && m_unitMs == m_baseMs; }
    // What a front end shows of it: "čas pozastaven", "čas ×60", "čas
    // nastaven" (at x1 but not the base's reading), empty on the base.
    QString stateText() const;

private:
    // Takes the reading now as the anchor of a change.
    void anchor();

    std::function<std::int64_t()> m_base;
    std::int64_t m_baseMs = 0; // a base reading ...
    std::int64_t m_unitMs = 0; // ... and the instant the unit read then
    int m_rate = 1;
    bool m_paused = false;
};

} // namespace kv5
