// The two kinds of unit: the stepped one with its own clock, its inputs as a
// click gives them and its display listeners; the live one, which has no
// virtual time at all.

#include "firmware/Kv5Controller.h"
#include "firmware/LiveUnit.h"
#include "firmware/SteppedUnit.h"
#include "host/VirtualHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kv5 {
namespace {

// Virtual time belongs to the stepped unit only: on a live unit a call of
// it does not compile.
template <class Unit>
concept Runs = requires(Unit& u)
{
    u.run(std::int64_t{1});
};
template <class Unit>
concept RunsUntil = requires(Unit& u)
{
    u.runUntil(std::int64_t{1}, std::function<bool()>{});
};
template <class Unit>
concept HasVirtualTime = requires(Unit& u)
{
    u.nowMs();
};
template <class Unit>
concept SetsClock = requires(Unit& u, const QDateTime& t)
{
    u.setClock(t);
};
template <class Unit>
concept SchedulesInput = requires(Unit& u)
{
    u.press(1, std::int64_t{1});
};
static_assert(
    Runs<
        SteppedUnit> && RunsUntil<SteppedUnit> && HasVirtualTime<SteppedUnit> && SetsClock<SteppedUnit> && SchedulesInput<SteppedUnit>);
static_assert(
    !Runs<
        LiveUnit> && !RunsUntil<LiveUnit> && !HasVirtualTime<LiveUnit> && !SetsClock<LiveUnit> && !SchedulesInput<LiveUnit>);
// Neither can be made as the bare common part.
static_assert(!std::is_constructible_v<Kv5Unit, EventHost&, Kv5Unit::MemorySource, QWidget*>);

const QDateTime kNoon(QDate(2024, 1, 1), QTime(12, 0));

SteppedUnit& Started(SteppedUnit& unit)
{
    unit.start();
    return unit;
}

// An input of key 1 on A1, where only a short press counts: it opens B1.
struct InputCase {
    std::string name;
    std::function<void(SteppedUnit&)> input;
    QString screen; // after the release has been handled
};

TEST(SteppedUnit, KeyInputsComeAsAClickGivesThem)
{
    const std::vector<InputCase> cases = {
        {"a press held 999 ms is short", [](SteppedUnit& u) { u.press(1, 999); }, QStringLiteral("B1")},
        // The release is armed after the long-press timer of its down.
        {"a press held exactly 1000 ms is long", [](SteppedUnit& u) { u.press(1, 1000); }, QStringLiteral("A1")},
        // Asked for before the down armed the long-press timer, a release in
        // the same millisecond as its tick comes first.
        {"a release asked for with the down, due with the tick, is short",
         [](SteppedUnit& u) {
             u.keyDown(1);
             u.keyUp(1, 1001);
         },
         QStringLiteral("B1")},
        {"a release asked for with the down, 1 ms after the tick, is long",
         [](SteppedUnit& u) {
             u.keyDown(1);
             u.keyUp(1, 1002);
         },
         QStringLiteral("A1")},
        {"a release asked for after the run of the down, 1 ms on",
         [](SteppedUnit& u) {
             u.keyDown(1);
             u.run(999);
             u.keyUp(1);
         },
         QStringLiteral("B1")},
    };
    for (const InputCase& c : cases) {
        SteppedUnit unit(kNoon);
        Started(unit);
        c.input(unit);
        unit.run(1500);
        EXPECT_EQ(unit.screenName(), c.screen) << c.name;
    }
}

TEST(SteppedUnit, RunsExactlyTheTimeAskedAndStopsWhereTheConditionHolds)
{
    SteppedUnit unit(kNoon);
    EXPECT_EQ(unit.nowMs(), 0);
    EXPECT_EQ(unit.screenName(), QString()) << "no screen before the start-up";
    Started(unit);
    EXPECT_EQ(unit.nowMs(), SteppedUnit::kStartUpMs);
    EXPECT_EQ(unit.screenName(), QStringLiteral("A1"));
    EXPECT_TRUE(unit.rows().at(3).contains(QStringLiteral("12 00"))) << unit.rows().join('\n').toStdString();

    // A condition that holds at once runs nothing.
    EXPECT_TRUE(unit.runUntil(1000, [] { return true; }));
    EXPECT_EQ(unit.nowMs(), SteppedUnit::kStartUpMs);

    unit.press(1, 50);
    const std::int64_t before = unit.nowMs();
    EXPECT_TRUE(unit.runUntil(5000, [&unit] { return unit.screen() == Kv5Controller::B1; }));
    // Down at +1, up at +51, handled in the pass after; B1 starts next.
    EXPECT_GT(unit.nowMs(), before + 51);
    EXPECT_LT(unit.nowMs(), before + 60);

    const std::int64_t at = unit.nowMs();
    EXPECT_FALSE(unit.runUntil(300, [] { return false; }));
    EXPECT_EQ(unit.nowMs(), at + 300);
    unit.run(700);
    EXPECT_EQ(unit.nowMs(), at + 1000);
}

TEST(SteppedUnit, ClockIsTheFirmwaresTimeOfDay)
{
    SteppedUnit unit(kNoon);
    Started(unit);
    unit.setClock(QDateTime(QDate(2024, 1, 1), QTime(7, 45, 30)));
    unit.run(2000);
    EXPECT_TRUE(unit.rows().at(3).contains(QStringLiteral("07")) && unit.rows().at(3).contains(QStringLiteral("45")))
        << unit.rows().at(3).toStdString();
}

TEST(SteppedUnit, ReadsNamesAndTheLongPressFlagThroughTheUnit)
{
    SteppedUnit unit(kNoon);
    EXPECT_FALSE(unit.hasNames());
    EXPECT_TRUE(unit.dayNames().isEmpty());
    Started(unit);
    EXPECT_TRUE(unit.hasNames());
    EXPECT_EQ(unit.dayNames(),
              (QStringList{QStringLiteral("Pondeli"), QStringLiteral("Utery"), QStringLiteral("Streda"),
                           QStringLiteral("Ctvrtek"), QStringLiteral("Patek"), QStringLiteral("Sobota"),
                           QStringLiteral("Nedele")}));
    // Down in the pump 1 ms on; the last pump of a run is 1 ms before its end.
    unit.keyDown(2);
    unit.run(1001);
    EXPECT_FALSE(unit.isLongPress()) << "held 999 ms";
    unit.run(1);
    EXPECT_TRUE(unit.isLongPress()) << "held 1000 ms";
    EXPECT_EQ(unit.isLongPress(), unit.controller().IsLongPress());
    unit.keyDown(2);
    unit.run(2);
    EXPECT_FALSE(unit.isLongPress()) << "the next down clears it";
}

// What a display listener hears of, each from a fresh unit on A1 just after
// its first redraw.
struct ShowCase {
    std::string name;
    std::function<void(SteppedUnit&)> act;
    bool heard;
};

TEST(SteppedUnit, DisplayListenersHearOfEveryChangeOfWhatItShows)
{
    const std::vector<ShowCase> cases = {
        {"nothing changes within the second", [](SteppedUnit& u) { u.run(500); }, false},
        {"the clock's redraw a second later", [](SteppedUnit& u) { u.run(1000); }, true},
        // Only the panel shows the last key; the LCD stays as it is.
        {"a key going down on A1",
         [](SteppedUnit& u) {
             u.keyDown(3);
             u.run(5);
         },
         true},
        {"a change of screen",
         [](SteppedUnit& u) {
             u.press(1, 50);
             u.run(100);
         },
         true},
    };
    for (const ShowCase& c : cases) {
        SteppedUnit unit(kNoon);
        Started(unit);
        unit.run(100);
        bool heard = false;
        const int id = unit.addDisplayListener([&heard] { heard = true; });
        unit.run(1); // the panel as it stands is the one shown
        heard = false;
        c.act(unit);
        EXPECT_EQ(heard, c.heard) << c.name;
        unit.removeDisplayListener(id);
    }
}

TEST(SteppedUnit, RemovedDisplayListenerHearsNothing)
{
    SteppedUnit unit(kNoon);
    Started(unit);
    bool heard = false;
    const int id = unit.addDisplayListener([&heard] { heard = true; });
    unit.removeDisplayListener(id);
    unit.press(1, 50);
    unit.run(2000);
    EXPECT_EQ(unit.screenName(), QStringLiteral("B1"));
    EXPECT_FALSE(heard);
}

TEST(LiveUnit, RunsTheMainLoopOnTheHostItIsGivenUntilTheProgramEnds)
{
    VirtualEventHost host(QTime(12, 0));
    LiveUnit unit(host);
    unit.startUp();
    // The handlers of a click run inside the loop's pumps.
    host.at(10, [&unit] { unit.keyDown(1); });
    host.at(60, [&unit] { unit.keyUp(1); });
    host.endAt(200, 3);
    EXPECT_EQ(host.runUntilEnded([&unit] { unit.runMainLoop(); }), 3);
    EXPECT_EQ(unit.screenName(), QStringLiteral("B1"));
    EXPECT_EQ(host.nowMs(), 200);
}

} // namespace
} // namespace kv5
