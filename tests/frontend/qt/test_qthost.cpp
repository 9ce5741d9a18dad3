// The production event host's clock.
#include "frontend/qt/QtEventHost.h"
#include "support/ZoneGuard.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdlib>

namespace kv5 {
namespace {

// Seconds from a to b on a 24-hour dial, -43200 .. 43199.
int DialDifference(QTime a, QTime b)
{
    int d = a.secsTo(b);
    if (d >= 12 * 3600)
        d -= 24 * 3600;
    if (d < -12 * 3600)
        d += 24 * 3600;
    return d;
}

TEST(QtEventHost, TimeOfDayIsTheLocalTimeOfTheZone)
{
    for (const auto& [zone, offsetHours] : {std::pair{"UTC0", 0}, std::pair{"XYZ-3", 3}, std::pair{"ABC+5", -5}}) {
        testing::ZoneGuard guard(zone);
        QtEventHost host; // a new host looks the offset up afresh
        const QTime expected = QDateTime::currentDateTimeUtc().time().addSecs(offsetHours * 3600);
        EXPECT_LE(std::abs(DialDifference(expected, host.timeOfDay())), 1) << zone;
    }
}

// The user's clock: set and paused, the host reports that moment and no
// other, to the firmware (time of day) and to the rest (date and time);
// given back, the system's clock again.
TEST(QtEventHost, ReportsTheClockTheUserSet)
{
    testing::ZoneGuard guard("XYZ-3");
    QtEventHost host;
    const QDateTime set(QDate(2024, 5, 6), QTime(12, 34, 10));
    host.userClock()->setTime(set.toMSecsSinceEpoch());
    host.userClock()->setPaused(true);
    EXPECT_EQ(host.localDateTime(), set);
    EXPECT_EQ(host.timeOfDay(), set.time());
    host.userClock()->advance();
    EXPECT_EQ(host.localDateTime(), set.addSecs(60));
    host.userClock()->reset();
    EXPECT_LE(std::abs(host.localDateTime().secsTo(QDateTime::currentDateTime())), 1);
    EXPECT_LE(std::abs(DialDifference(QTime::currentTime(), host.timeOfDay())), 1);
}

} // namespace
} // namespace kv5
