#pragma once
// The local time of the process's time zone (TZ, else the system's) at an
// instant, for hosts whose firmware loop reads the clock on every 1 ms pass.
// Asking the zone code each time makes the C library look at the zone file
// again, a system call per pass; LocalTimeOfDay asks it once per second of
// UTC instead, which is exact: a zone's offset changes only at whole seconds.

#include <QDateTime>
#include <QTime>

#include <cstdint>

namespace kv5 {

// The zone's offset from UTC, in seconds, at an instant (UTC milliseconds).
int UtcOffsetAt(std::int64_t msSinceEpoch);

// The instant (UTC milliseconds) at which the zone's clocks read the local
// date and time `local`. In an overlap (the hour that a change back to
// standard time repeats) the first of the two; in a gap (the hour that a
// change to summer time skips) the instant the clock would read it with the
// offset from before the change, so it reads as much later as the gap is long.
std::int64_t EpochMsOfLocal(const QDate& date, const QTime& time);

class LocalTimeOfDay {
public:
    // The local time of day at `msSinceEpoch` (UTC milliseconds).
    QTime at(std::int64_t msSinceEpoch);

private:
    bool m_known = false;
    std::int64_t m_secondStartMs = 0; // the UTC second whose offset is known
    std::int64_t m_localMsOfDay = 0;  // its local time of day
};

} // namespace kv5
