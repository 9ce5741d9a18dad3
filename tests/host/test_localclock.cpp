// The local time of the virtual clock in the process's time zone: setting it
// from a local date and time, and reading it on every millisecond across
// daylight-saving changes, against the C library's own local time.
#include "host/LocalClock.h"
#include "host/VirtualHost.h"
#include "support/ZoneGuard.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>

namespace kv5 {
namespace {

using testing::kPragueZone;
using testing::ZoneGuard;

// A zone whose standard offset has seconds (+1:00:30) and whose change to
// summer time (+2:00) falls at 02:00:10 local, 00:59:40 UTC: no whole minute.
constexpr char kOddZone[] = "XST-1:00:30XDT-2,M3.5.0/2:00:10,M10.5.0/3";

std::int64_t UtcMs(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch(); }

// The C library's local time of day at an instant.
QTime LibcTimeOfDay(std::int64_t ms)
{
    const std::int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const std::time_t t = static_cast<std::time_t>(second);
    struct tm local {};
    ::localtime_r(&t, &local);
    return QTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms - second * 1000));
}

struct LocalCase {
    const char* name;
    const char* zone;
    QDate date;
    QTime local;
    QTime utc; // on the same date
};
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class LocalToUtc : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalToUtc, IsTheInstantTheZonesClocksReadIt)
{
    const LocalCase& c = GetParam();
    const ZoneGuard zone(c.zone);
    EXPECT_EQ(EpochMsOfLocal(c.date, c.local), UtcMs(c.date, c.utc));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalToUtc,
    ::testing::Values(
        LocalCase{"Utc", "UTC0", QDate(2024, 3, 31), QTime(2, 30), QTime(2, 30)},
        LocalCase{"PragueWinter", kPragueZone, QDate(2024, 1, 1), QTime(12, 0), QTime(11, 0)},
        LocalCase{"PragueSummer", kPragueZone, QDate(2024, 7, 1), QTime(12, 0), QTime(10, 0)},
        LocalCase{"PragueLastMinuteBeforeTheGap", kPragueZone, QDate(2024, 3, 31), QTime(1, 59, 59), QTime(0, 59, 59)},
        LocalCase{"PragueFirstSecondAfterTheGap", kPragueZone, QDate(2024, 3, 31), QTime(3, 0), QTime(1, 0)},
        // 02:30 does not exist there: read with the offset from before, it is 03:30.
        LocalCase{"PragueInTheGap", kPragueZone, QDate(2024, 3, 31), QTime(2, 30), QTime(1, 30)},
        // 02:30 comes twice: the first time, still in summer time.
        LocalCase{"PragueInTheOverlap", kPragueZone, QDate(2024, 10, 27), QTime(2, 30), QTime(0, 30)},
        LocalCase{"PragueAfterTheOverlap", kPragueZone, QDate(2024, 10, 27), QTime(3, 0), QTime(2, 0)},
        LocalCase{"OddZoneOffsetWithSeconds", kOddZone, QDate(2024, 1, 1), QTime(12, 0, 30), QTime(11, 0)}));

struct ChangeCase {
    const char* name;
    const char* zone;
    QDate date;
    QTime utcChange; // the change, in UTC
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class AcrossAChange : public ::testing::TestWithParam<ChangeCase> {};

// Every millisecond from 3 s before the change to 3 s after it, the virtual
// clock reads what the C library reads at that instant: its second changes
// exactly when the local time's second does, the jump included.
TEST_P(AcrossAChange, TheVirtualClockReadsTheLocalTimeOnEveryMillisecond)
{
    const ChangeCase& c = GetParam();
    const ZoneGuard zone(c.zone);
    const std::int64_t from = UtcMs(c.date, c.utcChange) - 3000 - 1;
    const QDateTime startLocal = QDateTime::fromMSecsSinceEpoch(from, Qt::LocalTime);
    VirtualEventHost host(QDateTime(startLocal.date(), startLocal.time()));
    int jumps = 0;
    QTime last = host.timeOfDay();
    for (std::int64_t ms = 0; ms <= 6002; ++ms) {
        const QTime read = host.timeOfDay();
        ASSERT_EQ(read, LibcTimeOfDay(from + ms)) << "at " << ms << " ms";
        if (std::abs(last.msecsTo(read)) > 1000)
            ++jumps;
        last = read;
        host.sleep(1);
    }
    EXPECT_EQ(jumps, 1) << "the change is one jump of the clock";
    EXPECT_EQ(host.localDateTime().toMSecsSinceEpoch(), from + 6003);
}

INSTANTIATE_TEST_SUITE_P(Cases, AcrossAChange,
                         ::testing::Values(ChangeCase{"PragueSpring", kPragueZone, QDate(2024, 3, 31), QTime(1, 0)},
                                           ChangeCase{"PragueAutumn", kPragueZone, QDate(2024, 10, 27), QTime(1, 0)},
                                           ChangeCase{"OddZoneAtAnOddSecond", kOddZone, QDate(2024, 3, 31),
                                                      QTime(0, 59, 40)}));

TEST(LocalTimeOfDay, FollowsAChangeOfTheZoneWithinASecond)
{
    LocalTimeOfDay clock;
    const std::int64_t noon = UtcMs(QDate(2024, 1, 1), QTime(12, 0));
    {
        const ZoneGuard zone("UTC0");
        EXPECT_EQ(clock.at(noon), QTime(12, 0));
    }
    const ZoneGuard zone("XYZ-3");
    EXPECT_EQ(clock.at(noon + 999), QTime(12, 0, 0, 999)) << "the offset of a second is kept for it";
    EXPECT_EQ(clock.at(noon + 1000), QTime(15, 0, 1));
}

} // namespace
} // namespace kv5
