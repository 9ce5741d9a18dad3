// The production event host's clock.
#include "frontend/qt/QtEventHost.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(QtEventHost, TimeOfDayIsTheLocalTimeOfTheZone)
{
    for (const auto& [zone, offsetHours] : {std::pair{"UTC0", 0}, std::pair{"XYZ-3", 3},
                                           std::pair{"ABC+5", -5}}) {
        ZoneGuard guard(zone);
        QtEventHost host; // a new host looks the offset up afresh
        const QTime expected = QDateTime::currentDateTimeUtc().time().addSecs(offsetHours * 3600);
        EXPECT_LE(std::abs(DialDifference(expected, host.timeOfDay())), 1) << zone;
    }
}

} // namespace
} // namespace kv5
