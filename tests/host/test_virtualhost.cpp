// The virtual-clock event host that the firmware and control tests run on.
#include "host/VirtualHost.h"
#include "support/ZoneGuard.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kv5 {
namespace {

TEST(VirtualHost, TimePassesOnlyInSleepAndTicksComeInsidePumps)
{
    VirtualEventHost host;
    auto timer = host.createTimer();
    int ticks = 0;
    timer->setHandler([&] { ++ticks; });
    timer->setInterval(10);
    timer->setEnabled(true);
    host.pumpEvents();
    EXPECT_EQ(ticks, 0);
    // One millisecond short of the interval, so this pump finds nothing due.
    host.sleep(9);
    host.pumpEvents();
    EXPECT_EQ(ticks, 0);
    host.sleep(1);
    EXPECT_EQ(ticks, 0) << "a tick is delivered only by a pump";
    host.pumpEvents();
    EXPECT_EQ(ticks, 1);
    // Missed intervals coalesce into one tick per pump.
    host.sleep(35);
    // From 10 ms to 45 ms three whole intervals pass, yet the count rises only from 1 to 2.
    host.pumpEvents();
    EXPECT_EQ(ticks, 2);
    timer->setEnabled(false);
    host.sleep(100);
    host.pumpEvents();
    EXPECT_EQ(ticks, 2) << "a timer that is off never ticks";
}

TEST(VirtualHost, EnablingRestartsTheInterval)
{
    VirtualEventHost host;
    auto timer = host.createTimer();
    int ticks = 0;
    timer->setHandler([&] { ++ticks; });
    timer->setInterval(1000);
    timer->setEnabled(true);
    host.runFor(600);
    // Enabled again at 600 ms, while still on: the tick moves from 1000 to 1600 ms. The next run
    // stops at 1599 and so passes 1000 without a tick, and one more millisecond brings it.
    timer->setEnabled(true);
    host.runFor(999);
    EXPECT_EQ(ticks, 0);
    host.runFor(1);
    EXPECT_EQ(ticks, 1);
}

TEST(VirtualHost, ActionsAndTicksRunInDueOrder)
{
    VirtualEventHost host;
    std::vector<std::string> log;
    auto timer = host.createTimer();
    timer->setHandler([&] { log.push_back("tick"); });
    timer->setInterval(5);
    timer->setEnabled(true);
    host.at(7, [&] { log.push_back("late"); });
    host.at(3, [&] { log.push_back("early"); });
    // One sleep passes all the due times: 3 for "early", 5 for the tick, 7 for "late". The two
    // actions were put in the other way round, so the log shows the order of due times and not of
    // the calls. The interval that ends at 10 ms adds no second tick.
    host.sleep(10);
    host.pumpEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"early", "tick", "late"}));
}

TEST(VirtualHost, EndingTheProgramUnwindsTheLoopAtTheNextPump)
{
    VirtualEventHost host;
    int passes = 0;
    // The loop below has no exit of its own, so only a pump can leave it. The pumps at 0 to 49 ms
    // each lead to a counted pass; the one at 50 ms does not return to the loop, which leaves 50
    // passes and status 3.
    host.endAt(50, 3);
    const int status = host.runUntilEnded([&] {
        for (;;) {
            host.pumpEvents();
            host.sleep(1);
            ++passes;
        }
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(passes, 50);
    EXPECT_TRUE(host.ended());
}

TEST(VirtualHost, MessageBoxesAreRecordedAndAnsweredFromTheScript)
{
    VirtualEventHost host;
    host.queueAnswer(MsgResult::Yes);
    EXPECT_EQ(host.messageBox(QStringLiteral("Q?"), MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("Caption")),
              MsgResult::Yes);
    // The single queued answer is used up by the first box, so this one gets None. It also leaves
    // out the caption, which is then recorded as the application's title.
    EXPECT_EQ(host.messageBox(QStringLiteral("Filter Error"), MsgButtons::OK, MsgIcon::None), MsgResult::None);
    ASSERT_EQ(host.messageBoxes().size(), 2u);
    EXPECT_EQ(host.messageBoxes()[0].caption, QStringLiteral("Caption"));
    EXPECT_EQ(host.messageBoxes()[1].caption, ApplicationTitle());
    EXPECT_EQ(host.messageBoxes()[1].buttons, MsgButtons::OK);
}

TEST(VirtualHost, ClockStartsAtTheGivenTimeOfDay)
{
    VirtualEventHost host(QTime(23, 59, 59));
    EXPECT_EQ(host.timeOfDay(), QTime(23, 59, 59));
    // One second from 23:59:59 goes over midnight, so the date must move on together with the time
    // of day.
    host.sleep(1000);
    EXPECT_EQ(host.timeOfDay(), QTime(0, 0, 0));
    EXPECT_EQ(host.localDateTime().date(), VirtualEventHost::defaultDate().addDays(1));
}

TEST(VirtualHost, TheLocalDateAndTimeCanBeSetAndAdvanceWithVirtualTime)
{
    // Set before the host is made, since local times are read in the process's zone. The guard
    // keeps the results the same on a machine in any zone.
    const testing::ZoneGuard utc("UTC0");
    VirtualEventHost host(QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59, 500)));
    EXPECT_EQ(host.localDateTime(), QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59, 500)));
    // 500 + 700 ms is 1200 ms after 23:59:59, which is 200 ms into the next day: 29 February, as
    // 2024 is a leap year.
    host.sleep(700);
    EXPECT_EQ(host.localDateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0, 200)));
    EXPECT_EQ(host.timeOfDay(), QTime(0, 0, 0, 200));

    host.setLocalDateTime(QDateTime(QDate(2024, 3, 31), QTime(1, 59, 0)));
    EXPECT_EQ(host.nowMs(), 700) << "setting the clock does not move virtual time";
    // Three minutes from 01:59 give 02:02. In Prague this night goes from 02:00 straight to 03:00,
    // and the clock would read 03:02.
    host.runFor(3 * 60 * 1000);
    // In a zone without daylight saving the night of a change elsewhere has no jump.
    EXPECT_EQ(host.localDateTime(), QDateTime(QDate(2024, 3, 31), QTime(2, 2, 0)));
}

} // namespace
} // namespace kv5

namespace kv5 {
namespace {

TEST(VirtualHost, AnActionDueWithATickRunsFirst)
{
    VirtualEventHost host;
    std::vector<std::string> log;
    // Both fall due at 1000 ms, this action and the first tick of a timer enabled at 0, so the due
    // time alone does not settle their order.
    host.at(1000, [&] { log.push_back("action"); });
    auto timer = host.createTimer();
    timer->setHandler([&] { log.push_back("tick"); });
    timer->setInterval(1000);
    timer->setEnabled(true);
    host.runFor(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"action", "tick"}));
}

} // namespace
} // namespace kv5
