// The user's setting of the unit's clock over a base clock: changes of rate,
// pauses and steps are anchored where the clock stands, and the last base
// reading before an instant is exact for every rate.
#include "host/LocalClock.h"
#include "host/VirtualHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kv5 {
namespace {

TEST(UserClock, ChangesNeverMakeTheClockJump)
{
    std::int64_t base = 1'000'000;
    UserClock clock([&base] { return base; });
    EXPECT_TRUE(clock.isBase());
    EXPECT_EQ(clock.now(), base);
    // Each row: the base moves on by `wait`, then the change; the reading
    // just after the change, and `wait` later again.
    struct Row {
        std::int64_t wait;
        std::function<void()> change;
        std::int64_t atChange; // the unit's reading minus 1 000 000
        std::int64_t after;
    };
    const std::vector<Row> rows{
        {100, [&] { clock.setRate(60); }, 100, 6100},
        {100, [&] { clock.setPaused(true); }, 12100, 12100},
        {100, [&] { clock.advance(); }, 72100, 72100},
        {100, [&] { clock.setRate(600); }, 72100, 72100}, // paused: the rate waits
        {100, [&] { clock.setPaused(false); }, 72100, 132100},
        {100, [&] { clock.setTime(1'000'000 - 5); }, -5, 59995},
        {100, [&] { clock.setRate(1); }, 119995, 120095},
        {100, [&] { clock.reset(); }, 1500, 1600}, // the base: 100 + 7 x 200 on
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        base += rows[i].wait;
        rows[i].change();
        EXPECT_EQ(clock.now() - 1'000'000, rows[i].atChange);
        base += 100;
        EXPECT_EQ(clock.now() - 1'000'000, rows[i].after);
    }
    EXPECT_TRUE(clock.isBase());
    EXPECT_EQ(clock.now(), base);
}

TEST(UserClock, LastBaseBeforeAnInstantAtEveryRate)
{
    std::int64_t base = 0;
    UserClock clock([&base] { return base; });
    for (const int rate : UserClock::kRates) {
        for (const std::int64_t offset : {-1'234'567LL, 0LL, 7LL, 86'400'000LL}) {
            base = 5000;
            clock.reset();
            clock.setTime(offset);
            clock.setRate(rate);
            for (const std::int64_t target :
                 {offset - 999, offset, offset + 1, offset + 599, offset + 600, offset + 601, offset + 123'457}) {
                SCOPED_TRACE(::testing::Message() << rate << " " << offset << " " << target);
                const std::int64_t b = clock.lastBaseBefore(target);
                EXPECT_LT(clock.at(b), target);
                EXPECT_GE(clock.at(b + 1), target);
            }
        }
    }
    clock.setPaused(true);
    EXPECT_EQ(clock.lastBaseBefore(1), std::numeric_limits<std::int64_t>::max());
}

// The virtual host reads its clock through the setting, and tells a
// skipping unit the second it stays in as the unit's clock counts them.
TEST(UserClock, VirtualHostSecondsFollowTheRate)
{
    VirtualEventHost host(QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)));
    host.userClock()->setRate(600);
    host.sleep(1000);
    EXPECT_EQ(host.localDateTime(), QDateTime(QDate(2024, 5, 6), QTime(12, 10, 0)));
    EXPECT_EQ(host.timeOfDay(), QTime(12, 10, 0));
    const std::int64_t second = host.secondAt(host.nowMs());
    const std::int64_t last = host.lastMsOfSecond(second);
    EXPECT_EQ(host.secondAt(last), second);
    EXPECT_EQ(host.secondAt(last + 1), second + 1);
    // setLocalDateTime sets what the unit reads and keeps the rate.
    host.setLocalDateTime(QDateTime(QDate(2024, 5, 7), QTime(8, 0, 0)));
    host.sleep(100);
    EXPECT_EQ(host.localDateTime(), QDateTime(QDate(2024, 5, 7), QTime(8, 1, 0)));
    host.userClock()->setPaused(true);
    host.sleep(5000);
    EXPECT_EQ(host.localDateTime(), QDateTime(QDate(2024, 5, 7), QTime(8, 1, 0)));
    EXPECT_EQ(host.lastMsOfSecond(host.secondAt(host.nowMs())), std::numeric_limits<std::int64_t>::max());
}

} // namespace
} // namespace kv5
