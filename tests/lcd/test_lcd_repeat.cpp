// A write of the very string that the row's last write took returns early
// when nothing changed since. Each case runs the same steps on two controls:
// one writes its texts from held strings (the early return can apply), the
// twin from fresh copies of them (always the full write); both must end up
// alike in every respect that can be observed.
#include "LcdTestSupport.h"

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace kv5 {
namespace {

using namespace lcdtest;

// A control with its own host, writing either held strings or copies.
struct Unit {
    explicit Unit(bool held) : held(held) { LayOutSynthetic(lcd, 12, 4, SyntheticCharset(224)); }
    void write(const QString& text, int align = 0, int row = 1, int col = 1)
    {
        lcd.WriteText(held ? text : QString(text.constData(), text.size()), align, static_cast<std::int16_t>(row),
                      static_cast<std::int16_t>(col));
    }
    void run(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            host.sleep(1);
            host.pumpEvents();
        }
    }
    bool held;
    VirtualEventHost host;
    kaLCDDisplay lcd{host};
    QSignalSpy changes{&lcd, &kaLCDDisplay::DisplayChanged};
};

void ExpectAlike(const Unit& fast, const Unit& full)
{
    EXPECT_EQ(fast.lcd.DisplayImage(), full.lcd.DisplayImage());
    EXPECT_EQ(fast.lcd.ScreenText(), full.lcd.ScreenText());
    EXPECT_EQ(fast.lcd.CursorRow(), full.lcd.CursorRow());
    EXPECT_EQ(fast.lcd.IsTyping(), full.lcd.IsTyping());
    EXPECT_EQ(fast.lcd.IsProcessingCommands(), full.lcd.IsProcessingCommands());
    EXPECT_EQ(fast.lcd.WriteSpeed(), full.lcd.WriteSpeed());
    ASSERT_EQ(fast.lcd.QueuedCommandCount(), full.lcd.QueuedCommandCount());
    for (int i = 1; i <= fast.lcd.QueuedCommandCount(); ++i)
        EXPECT_EQ(fast.lcd.QueuedCommand(i), full.lcd.QueuedCommand(i));
    EXPECT_EQ(fast.changes.count(), full.changes.count());
}

const QString kText = QStringLiteral("Room 1 Mon");
const QString kOther = QStringLiteral("xyz");

struct Case {
    const char* name;
    // Done between the writes of kText; the write after it must draw (the
    // display image differs from the one before the step's end, or the
    // write is queued or typed as the full write would be).
    std::function<void(Unit&)> between;
};

const std::vector<Case> kCases = {
    {"nothing", [](Unit&) {}},
    {"a clear", [](Unit& u) { u.lcd.Clear(); }},
    {"another text over the same place", [](Unit& u) { u.write(kOther, 0, 1, 3); }},
    {"another text at the row's end", [](Unit& u) { u.write(kOther, 2, 1, 1); }},
    {"a write into another row", [](Unit& u) { u.write(kOther, 0, 2, 1); }},
    {"a new character set", [](Unit& u) { u.lcd.setCharset(Picture::fromImage(SyntheticCharset(100))); }},
    {"no character set", [](Unit& u) { u.lcd.setCharset(nullptr); }},
    {"graphic mode and back",
     [](Unit& u) {
         u.lcd.setMode(1);
         u.lcd.setMode(0);
     }},
    {"graphic mode", [](Unit& u) { u.lcd.setMode(1); }},
    {"a typing speed", [](Unit& u) { u.lcd.setWriteSpeed(2); }},
    {"a typing under way",
     [](Unit& u) {
         u.lcd.setWriteSpeed(3);
         u.write(kOther, 0, 2, 1);
     }},
    {"a typing of the same row under way",
     [](Unit& u) {
         u.lcd.setWriteSpeed(3);
         u.write(kOther, 0, 1, 1);
         u.run(4);
     }},
    {"a typing that ended, its queue drained",
     [](Unit& u) {
         u.lcd.setWriteSpeed(2);
         u.write(kOther, 0, 1, 1);
         u.lcd.Clear();
         u.run(40);
         u.lcd.setWriteSpeed(0);
         u.run(5);
     }},
    {"commands waiting",
     [](Unit& u) {
         u.lcd.setWriteSpeed(5);
         u.write(kOther, 0, 3, 1);
         u.lcd.setWriteSpeed(0);
         u.write(kOther, 0, 2, 1);
         u.run(60);
     }},
    {"a scroll",
     [](Unit& u) {
         for (int i = 0; i < 5; ++i)
             u.write(kOther, 0, 0, 1);
     }},
    {"a full display that does not scroll",
     [](Unit& u) {
         u.lcd.setScrollable(false);
         u.write(kOther, 0, 4, 1);
     }},
};

class LcdRepeat : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LcdRepeat, AHeldStringAndACopyLeaveTheSameDisplay)
{
    const Case& c = kCases[GetParam()];
    SCOPED_TRACE(c.name);
    Unit fast(true);
    Unit full(false);
    // Both controls take each step, and are compared after it.
    const auto step = [&](const char* what, const std::function<void(Unit&)>& act) {
        SCOPED_TRACE(what);
        act(fast);
        act(full);
        ExpectAlike(fast, full);
    };
    // Three writes of the same text: the last repeats an idle write.
    for (int i = 0; i < 3; ++i)
        step("the first writes", [](Unit& u) { u.write(kText, 0, 1, 1); });
    step("the step between", c.between);
    for (int i = 0; i < 3; ++i) {
        step("the text again", [](Unit& u) { u.write(kText, 0, 1, 1); });
        step("a centred text", [](Unit& u) { u.write(kText, 1, 3, 2); });
    }
    for (int i = 0; i < 40; ++i)
        step("the timers and the text", [](Unit& u) {
            u.run(2);
            u.write(kText, 0, 1, 1);
        });
}

INSTANTIATE_TEST_SUITE_P(Steps, LcdRepeat, ::testing::Range<std::size_t>(0, kCases.size()));

// The early return still moves the cursor row, as every write does.
TEST(LcdRepeatCursor, ARepeatedWriteSetsTheCursorRow)
{
    Unit u(true);
    for (int i = 0; i < 3; ++i) {
        u.write(kText, 0, 1, 1);
        u.write(kOther, 0, 3, 1);
    }
    u.write(kText, 0, 1, 1);
    EXPECT_EQ(u.lcd.CursorRow(), 1);
    u.write(kOther, 0, 0, 1); // the row after the cursor row
    EXPECT_EQ(u.lcd.RowText(2), QStringLiteral("xyz         "));
}

// Another string of the same length at the same place is written.
TEST(LcdRepeatCursor, AnotherStringAtTheSamePlaceIsWritten)
{
    Unit u(true);
    for (int i = 0; i < 3; ++i)
        u.write(kText, 0, 1, 1);
    const QString other = QStringLiteral("Room 2 Tue");
    const int before = u.changes.count();
    u.write(other, 0, 1, 1);
    EXPECT_EQ(u.lcd.RowText(1), other + QStringLiteral("  "));
    EXPECT_EQ(u.changes.count(), before + 1);
    EXPECT_TRUE(CellShowsCode(u.lcd, 1, 6, SyntheticCharset(224), '2'));
}

// A write that types nothing (an Align outside 0 to 2) at a typing speed is
// queued behind another row's typing, however often it was repeated.
TEST(LcdRepeatCursor, AnUntypedWriteIsQueuedBehindATyping)
{
    Unit u(true);
    u.lcd.setWriteSpeed(3);
    for (int i = 0; i < 3; ++i)
        u.write(kText, 5, 1, 1);
    ASSERT_EQ(u.lcd.QueuedCommandCount(), 0);
    u.write(kOther, 0, 2, 1);
    ASSERT_TRUE(u.lcd.IsTyping());
    u.write(kText, 5, 1, 1);
    EXPECT_EQ(u.lcd.QueuedCommandCount(), 1);
}

// After a step that drew over the row, the repeated write draws it again.
TEST(LcdRepeatCursor, TheSameStringIsDrawnAgainAfterAClear)
{
    Unit u(true);
    for (int i = 0; i < 3; ++i)
        u.write(kText, 0, 1, 1);
    const QImage shown = u.lcd.DisplayImage();
    u.lcd.Clear();
    ASSERT_NE(u.lcd.DisplayImage(), shown);
    const int before = u.changes.count();
    u.write(kText, 0, 1, 1);
    EXPECT_EQ(u.lcd.DisplayImage(), shown);
    EXPECT_EQ(u.lcd.RowText(1), kText + QStringLiteral("  "));
    EXPECT_EQ(u.changes.count(), before + 1);
}

} // namespace
} // namespace kv5
