#pragma once
// The local time of the process's time zone (TZ, else the system's) at an
// instant, cheap enough for a firmware loop that reads it on every 1 ms pass.

#include <QDateTime>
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
