#include "host/LocalClock.h"

#include <algorithm>
#include <array>
#include <limits>

#include <ctime>

namespace kv5 {

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

int UtcOffsetAt(std::int64_t msSinceEpoch)
{
    // Qt asks the C library (tzset, localtime_r), so TZ set at run time counts.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime).offsetFromUtc();
}

std::int64_t EpochMsOfLocal(const QDate& date, const QTime& time)
{
    // The local reading taken as UTC, less each offset that the zone has near
    // it (a day before and a day after, so across any change): a candidate
    // holds when the zone's offset at it is the one subtracted.
    const std::int64_t wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    const std::array<std::int64_t, 2> offsets{UtcOffsetAt(wall - kDayMs) * 1000LL, UtcOffsetAt(wall + kDayMs) * 1000LL};
    std::int64_t best = 0;
    bool found = false;
    for (const std::int64_t offset : offsets) {
        const std::int64_t candidate = wall - offset;
        if (UtcOffsetAt(candidate) * 1000LL == offset && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    }
    return found ? best : wall - offsets[0];
}

int LocalTimeOfDay::OffsetAt(std::int64_t msSinceEpoch) const
{
    if (m_followZone)
        return UtcOffsetAt(msSinceEpoch);
    // localtime_r alone reads no zone file once the zone is known.
    const std::time_t t = static_cast<std::time_t>(FloorDiv(msSinceEpoch, 1000));
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr)
        return UtcOffsetAt(msSinceEpoch);
    return static_cast<int>(tm.tm_gmtoff);
}

// Asking the zone code on every call makes the C library look at the zone
// file again, a system call per pass of the firmware loop. Once per second
// of UTC is exact: a zone's offset changes only at whole seconds (its
// transitions are whole seconds of UTC), even where that is no whole minute.
QTime LocalTimeOfDay::at(std::int64_t msSinceEpoch)
{
    // Within the second looked up last: no zone code and no division.
    const std::uint64_t intoSecond =
        static_cast<std::uint64_t>(msSinceEpoch) - static_cast<std::uint64_t>(m_secondStartMs);
    if (!m_known || intoSecond >= 1000) {
        m_secondStartMs = FloorDiv(msSinceEpoch, 1000) * 1000;
        const std::int64_t local = m_secondStartMs + OffsetAt(m_secondStartMs) * 1000LL;
        m_localMsOfDay = local - FloorDiv(local, kDayMs) * kDayMs;
        m_known = true;
    }
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(m_localMsOfDay + (msSinceEpoch - m_secondStartMs)));
}

} // namespace kv5

namespace kv5 {

std::int64_t UserClock::lastBaseBefore(std::int64_t unitMs) const
{
    if (m_paused)
        return std::numeric_limits<std::int64_t>::max();
    // The largest b with m_unitMs + rate * (b - m_baseMs) < unitMs.
    const std::int64_t span = unitMs - m_unitMs;
    return m_baseMs + (span > 0 ? (span + m_rate - 1) / m_rate : span / m_rate) - 1;
}

QString UserClock::stateText() const
{
    if (m_paused)
        return QStringLiteral("čas pozastaven");
    if (m_rate != 1)
        return QStringLiteral("čas ×%1").arg(m_rate);
    return isBase() ? QString() : QStringLiteral("čas nastaven");
}

void UserClock::anchor()
{
    const std::int64_t base = m_base();
    m_unitMs = at(base);
    m_baseMs = base;
}

void UserClock::setTime(std::int64_t unitMs)
{
    anchor();
    m_unitMs = unitMs;
}

void UserClock::setRate(int rate)
{
    anchor();
    m_rate = std::max(1, rate);
}

void UserClock::setPaused(bool paused)
{
    anchor();
    m_paused = paused;
}

void UserClock::advance(std::int64_t ms)
{
    anchor();
    m_unitMs += ms;
}

void UserClock::reset()
{
    anchor();
    m_unitMs = m_baseMs;
    m_rate = 1;
    m_paused = false;
}

} // namespace kv5
