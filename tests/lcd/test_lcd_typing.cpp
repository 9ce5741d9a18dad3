// Typed writes and the command queue, on the virtual clock.
#include "LcdTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kv5 {
namespace {

using lcdtest::CellIsSpoilt;
using lcdtest::CellShowsCode;
using lcdtest::LayOutSynthetic;
using lcdtest::SpoilRow;
using lcdtest::SyntheticCharset;
using lcdtest::TimeWhen;
using lcdtest::TimeWhenIdle;

// A queued command is a text: a code, kCmdSep, then the arguments with kArgSep between them. The
// code is 0 for a write, 1 for a speed, 2 for a clear and 3 for a scroll, so a change to speed 20
// is "1", kCmdSep, "20". Both separators are ordinary characters that a written text may hold too.
const QChar kCmdSep(0xFF);
const QChar kArgSep(0xFE);

class LcdTyping : public ::testing::Test {
protected:
    // The members below are all made before this body runs, so the control and its character set
    // can be used here.
    LcdTyping() { LayOutSynthetic(lcd, 10, 8, charset); }

    // Looks at the drawn picture, while RowText() gives the buffer. During a typing the two
    // differ, and the tests rely on telling them apart.
    bool Shows(int row, int col, char16_t ch) const { return CellShowsCode(lcd, row, col, charset, ch); }
    // Runs the clock forward, so calls have to follow the order in which the characters appear.
    std::int64_t TimeShown(int row, int col, char16_t ch)
    {
        return TimeWhen(host, [=, this] { return Shows(row, col, ch); });
    }
    // Three separate states: a typing can have ended while the processor still runs, and the
    // processor can still run with an empty queue.
    void ExpectIdle() const
    {
        EXPECT_FALSE(lcd.IsTyping());
        EXPECT_FALSE(lcd.IsProcessingCommands());
        EXPECT_EQ(lcd.QueuedCommandCount(), 0);
    }

    // The host first: the control takes its timers from it.
    VirtualEventHost host;
    const QImage charset = SyntheticCharset(224);
    kaLCDDisplay lcd{host};
};

TEST_F(LcdTyping, AtWriteSpeedZeroNothingIsEverQueued)
{
    EXPECT_EQ(lcd.TypingInterval(), 1);
    // The writes without a row go to the row below the cursor. After the one into row 8 that would
    // be row 9, so the third write has to scroll, and at speed 0 this too happens inside the call.
    const std::function<void()> operations[] = {
        [&] { lcd.WriteText(QStringLiteral("one")); },
        [&] { lcd.WriteText(QStringLiteral("two"), 1, 8); },
        [&] { lcd.WriteText(QStringLiteral("scrolls")); }, // below the last row
        [&] { lcd.setWriteSpeed(0); },
        [&] { lcd.Clear(); },
        [&] { lcd.WriteText(QStringLiteral("end"), 2, 3, 2); },
    };
    // Checked right after the call and again 50 ms later, so that work put off to a timer would
    // show as well.
    for (const auto& operation : operations) {
        operation();
        ExpectIdle();
        host.runFor(50);
        ExpectIdle();
    }
    // With alignment 2 the column counts from the right edge: column 2 leaves one blank at the
    // end, and the three letters fill columns 7 to 9.
    EXPECT_EQ(lcd.RowText(3), QStringLiteral("      end "));
    EXPECT_TRUE(Shows(3, 7, 'e')) << "drawn at once";
}

TEST_F(LcdTyping, ThreeWritesAreTypedOneAfterTheOther)
{
    lcd.setWriteSpeed(100);
    lcd.WriteText(QStringLiteral("ab"), 0, 1);
    lcd.WriteText(QStringLiteral("cd"), 0, 2);
    lcd.WriteText(QStringLiteral("ef"), 0, 3);
    // The buffer takes the typed row at once; the queue takes the others.
    EXPECT_EQ(lcd.RowText(1), QStringLiteral("ab        "));
    EXPECT_EQ(lcd.RowText(2), QString(10, QLatin1Char(' ')));
    EXPECT_TRUE(lcd.IsTyping());
    EXPECT_EQ(lcd.QueuedCommandCount(), 2);
    EXPECT_EQ(lcd.CursorRow(), 1) << "a queued write leaves the cursor row";
    // The picture lags behind the buffer: the first character is drawn one interval after the
    // write.
    EXPECT_TRUE(Shows(1, 1, ' '));

    // Row 1: one character per 100 ms, and the typing ends on tick 3.
    EXPECT_EQ(TimeShown(1, 1, 'a'), 100);
    EXPECT_EQ(TimeShown(1, 2, 'b'), 200);
    EXPECT_EQ(TimeWhen(host, [&] { return !lcd.IsTyping(); }), 300);
    EXPECT_TRUE(lcd.IsProcessingCommands());
    // Row 2 starts on the processor tick after that, row 3 likewise.
    EXPECT_EQ(TimeWhen(host, [&] { return lcd.IsTyping(); }), 301);
    EXPECT_EQ(lcd.CursorRow(), 2);
    EXPECT_EQ(TimeShown(2, 1, 'c'), 401);
    EXPECT_EQ(TimeShown(2, 2, 'd'), 501);
    // Row 2 starts at 301 and ends on its third tick, at 601. The processor takes the next write
    // at 602, so e follows at 702 and f at 802, and this typing ends at 902.
    EXPECT_EQ(TimeShown(3, 1, 'e'), 702);
    EXPECT_EQ(TimeShown(3, 2, 'f'), 802);
    EXPECT_EQ(TimeWhenIdle(host, lcd), 903) << "the processor finds the queue empty";
    ExpectIdle();
}

TEST(LcdTypingRow, ALeftTextAtColumn40IsTypedFromColumn1)
{
    VirtualEventHost host;
    const QImage charset = SyntheticCharset(224);
    kaLCDDisplay lcd{host};
    LayOutSynthetic(lcd, 50, 8, charset);
    const QString old = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789!?*+-=<>()[]{}");
    ASSERT_EQ(old.size(), 50);
    // Written at speed 0, so the old row is complete in both buffer and picture before the typing
    // starts.
    lcd.WriteText(old, 0, 1);
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("ABCDEFGHIJK"), 0, 1, 40);
    // 39 old characters and 11 new ones fill the 50 columns exactly.
    const QString row = old.left(39) + QStringLiteral("ABCDEFGHIJK");
    ASSERT_EQ(lcd.RowText(1), row);
    // Columns 1 to 39 get the text they already show, so a redraw would not be visible; spoiling
    // the cells first makes it so.
    SpoilRow(lcd, 1);

    // Tick k draws column k: the first 39 columns again, unchanged, then the
    // new text; the typing ends with tick 51.
    for (int k = 1; k <= 50; ++k) {
        host.runFor(10);
        ASSERT_TRUE(CellShowsCode(lcd, 1, k, charset, row[k - 1].unicode())) << "tick " << k;
        // The next cell must still be spoilt, which proves that a tick draws one column and no
        // more. Column 50 has no neighbour to check.
        if (k < 50) {
            ASSERT_TRUE(CellIsSpoilt(lcd, 1, k + 1)) << "tick " << k;
        }
        ASSERT_TRUE(lcd.IsTyping()) << "tick " << k;
    }
    host.runFor(10);
    EXPECT_FALSE(lcd.IsTyping());
    // The end of the typing does not stop the processor, which has its own tick still to come.
    EXPECT_TRUE(lcd.IsProcessingCommands());
}

TEST_F(LcdTyping, ACentredTextIsTypedWhereItWasPlaced)
{
    lcd.WriteText(QStringLiteral("xyzxyzxyzx"), 0, 1);
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("xyz"), 1, 1);
    SpoilRow(lcd, 1);
    host.runFor(10);
    EXPECT_TRUE(Shows(1, 4, 'x')) << "(10 - 3) / 2 = 3 columns to its left";
    // A centred text is not typed from column 1 as a left one is: tick k draws column 3 + k, so
    // the three ticks draw columns 4, 5 and 6.
    EXPECT_TRUE(CellIsSpoilt(lcd, 1, 1));
    host.runFor(20);
    EXPECT_TRUE(Shows(1, 5, 'y'));
    EXPECT_TRUE(Shows(1, 6, 'z'));
    // The other cells are checked only when all is over, so that a late redraw of the row would be
    // caught too.
    TimeWhenIdle(host, lcd);
    for (const int c : {1, 2, 3, 7, 8, 9, 10})
        EXPECT_TRUE(CellIsSpoilt(lcd, 1, c)) << "column " << c << " is not typed";
}

TEST_F(LcdTyping, AClearDuringTypingIsCarriedOutInItsTurn)
{
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("ab"), 0, 1);
    lcd.Clear();
    lcd.WriteText(QStringLiteral("cd"), 0, 2);
    ASSERT_EQ(lcd.QueuedCommandCount(), 2);
    // A clear has no arguments, but the separator still follows its code.
    EXPECT_EQ(lcd.QueuedCommand(1), QStringLiteral("2") + kCmdSep);
    EXPECT_EQ(lcd.RowText(1), QStringLiteral("ab        ")) << "not cleared yet";

    // The letters come at 10 and 20, the typing ends at 30, and the processor carries out the
    // clear on its tick at 31.
    EXPECT_EQ(TimeWhen(host, [&] { return lcd.RowText(1).trimmed().isEmpty(); }), 31);
    EXPECT_TRUE(Shows(1, 1, ' '));
    // Row 0 stands for no row written yet; a write without a row would now go to row 1.
    EXPECT_EQ(lcd.CursorRow(), 0);
    TimeWhenIdle(host, lcd);
    EXPECT_EQ(lcd.RowText(2), QStringLiteral("cd        ")) << "the later write comes after the clear";
    EXPECT_TRUE(Shows(2, 2, 'd'));
}

TEST_F(LcdTyping, AScrollIsQueuedAheadOfAWriteBelowAFullDisplay)
{
    for (int r = 1; r <= 8; ++r)
        lcd.WriteText(QStringLiteral("row%1").arg(r));
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("X"), 0, 8);
    // The cursor is in row 8, the last one, so this write needs a row that does not exist yet: a
    // scroll is queued first and the write behind it.
    lcd.WriteText(QStringLiteral("new"));
    ASSERT_EQ(lcd.QueuedCommandCount(), 2);
    EXPECT_EQ(lcd.QueuedCommand(1), QStringLiteral("3") + kCmdSep);
    // The arguments are the text, alignment, row and column. The row is queued as 0, not as a
    // number worked out now, and it is resolved when the write is carried out, after the scroll.
    EXPECT_EQ(lcd.QueuedCommand(2), QStringLiteral("0") + kCmdSep + QStringLiteral("new") + kArgSep
                                        + QStringLiteral("0") + kArgSep + QStringLiteral("0") + kArgSep
                                        + QStringLiteral("1"));
    EXPECT_EQ(lcd.RowText(1).trimmed(), QStringLiteral("row1")) << "nothing scrolled yet";

    TimeWhenIdle(host, lcd);
    // X replaced just the first character of row8, and one scroll then moved all rows up: row1 is
    // gone and Xow8 stands in row 7. A second scroll at the write would have cost row2 as well.
    const QStringList expected = {"row2", "row3", "row4", "row5", "row6", "row7", "Xow8", "new"};
    for (int r = 1; r <= 8; ++r)
        EXPECT_EQ(lcd.RowText(r).trimmed(), expected[r - 1]) << r;
    EXPECT_EQ(lcd.CursorRow(), 8);
    EXPECT_TRUE(Shows(8, 3, 'w'));
}

TEST_F(LcdTyping, ASpeedChangeWaitsBetweenTheWritesQueuedAroundIt)
{
    lcd.setWriteSpeed(100);
    // Made after the first speed change, which is applied at once, so that its report is not
    // counted.
    QSignalSpy reports(&lcd, &kaLCDDisplay::PropertyChanged);
    lcd.WriteText(QStringLiteral("a"), 0, 1);
    lcd.WriteText(QStringLiteral("b"), 0, 2);
    lcd.setWriteSpeed(20);
    lcd.WriteText(QStringLiteral("c"), 0, 3);
    EXPECT_EQ(lcd.WriteSpeed(), 100) << "queued, not applied";
    EXPECT_EQ(lcd.QueuedCommand(2), QStringLiteral("1") + kCmdSep + QStringLiteral("20"));
    EXPECT_EQ(reports.count(), 0) << "a queued speed is not reported";

    // "a" ends at 200; "b" starts at 201, still at 100 ms.
    EXPECT_EQ(TimeShown(2, 1, 'b'), 301);
    // The typing of b ends at 401, two ticks after its character was due to start, and the
    // processor applies the speed on its tick at 402. The report comes now, not when the change
    // was queued.
    EXPECT_EQ(TimeWhen(host, [&] { return lcd.WriteSpeed() == 20; }), 402);
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(0).toString(), QStringLiteral("WriteSpeed"));
    EXPECT_EQ(lcd.TypingInterval(), 20);
    // "c" starts at 403, at the new 20 ms.
    EXPECT_EQ(TimeShown(3, 1, 'c'), 423);
    // One character ends on tick 2, at 403 + 2 * 20 = 443, and the processor finds the queue empty
    // at 444.
    EXPECT_EQ(TimeWhenIdle(host, lcd), 444);
}

TEST_F(LcdTyping, AQueuedWriteIsDroppedInGraphicModeAndTheQueueGoesOn)
{
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("a"), 0, 1);
    lcd.WriteText(QStringLiteral("b"), 0, 2);
    lcd.setWriteSpeed(7);
    // The typing ends at 20; the processor's first tick is due at 21.
    host.at(21, [&] {
        // Guards the order of events at 21: had the processor ticked first, b would already be
        // typing and the mode change would come too late to have it dropped.
        ASSERT_FALSE(lcd.IsTyping());
        lcd.setMode(1);
    });
    TimeWhenIdle(host, lcd);
    ExpectIdle();
    EXPECT_EQ(lcd.WriteSpeed(), 7) << "the command behind the dropped write was carried out";
    EXPECT_EQ(lcd.RowText(2), QString(10, QLatin1Char(' ')));
    // A dropped write moves neither the buffer nor the cursor row.
    EXPECT_EQ(lcd.CursorRow(), 1);
}

TEST_F(LcdTyping, ASpeedChangeFromOutsideWaitsWhileCommandsWait)
{
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("a"), 0, 1);
    lcd.Clear();
    host.runFor(20); // the typing has ended, the clear still waits
    ASSERT_FALSE(lcd.IsTyping());
    ASSERT_EQ(lcd.QueuedCommandCount(), 1);
    // That no typing runs is not enough for a speed change to act at once. While the clear waits,
    // the change lines up behind it as command 2.
    lcd.setWriteSpeed(30);
    EXPECT_EQ(lcd.WriteSpeed(), 10);
    EXPECT_EQ(lcd.QueuedCommand(2), QStringLiteral("1") + kCmdSep + QStringLiteral("30"));
    TimeWhenIdle(host, lcd);
    EXPECT_EQ(lcd.WriteSpeed(), 30);
}

TEST_F(LcdTyping, AScrollCarriedOutInGraphicModeIsDropped)
{
    for (int r = 1; r <= 8; ++r)
        lcd.WriteText(QStringLiteral("row%1").arg(r));
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("X"), 0, 8);
    lcd.WriteText(QStringLiteral("new")); // queues a scroll, then the write
    QImage picture;
    // X is drawn at 10 and its typing ends at 20, so the mode changes just before the processor
    // would take the scroll.
    host.at(21, [&] {
        lcd.setMode(1);
        // Taken after the change to graphic mode, so any later difference would come from the
        // queued scroll or write.
        picture = lcd.DisplayImage();
    });
    TimeWhenIdle(host, lcd);
    ExpectIdle();
    EXPECT_EQ(lcd.DisplayImage(), picture) << "no grid drawn over the picture";
    EXPECT_EQ(lcd.RowText(1).trimmed(), QStringLiteral("row1")) << "the buffer did not move";
    EXPECT_EQ(lcd.CursorRow(), 8);
}

TEST_F(LcdTyping, TextsHoldingTheSeparatorsPassThroughTheQueueIntact)
{
    struct Case {
        QString text;
        std::int32_t align;
        std::int16_t row;
        std::int16_t col;
    };
    const QString cmd(kCmdSep);
    const QString arg(kArgSep);
    // Taken apart at each separator, these texts would yield wrong arguments: "1", "2" and "3"
    // divided by kArgSep look just like the numbers that end a queued write. Row 0 in the fourth
    // case means the row below the cursor, here row 5.
    const Case cases[] = {
        {QStringLiteral("a") + cmd + QStringLiteral("b"), 0, 2, 3},
        {arg + QStringLiteral("x") + arg, 2, 3, 1},
        {QStringLiteral("1") + arg + QStringLiteral("2") + arg + QStringLiteral("3"), 1, 4, 1},
        {cmd + arg + cmd + QStringLiteral("0") + cmd, 0, 0, 5},
        {QString(), 0, 5, 1},
        {QStringLiteral("-1") + arg + QStringLiteral("-1"), -1, 6, 1},
    };
    // The same writes carried out at once give the rows to expect.
    kaLCDDisplay reference{host};
    // The reference stays at speed 0, so its writes never pass through the queue.
    LayOutSynthetic(reference, 10, 8, charset);
    reference.WriteText(QStringLiteral("first"), 0, 1);
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("first"), 0, 1);
    for (const Case& c : cases) {
        reference.WriteText(c.text, c.align, c.row, c.col);
        lcd.WriteText(c.text, c.align, c.row, c.col);
    }
    // The first write is being typed and is not in the queue. None of the others needs a scroll,
    // which would add a command of its own.
    ASSERT_EQ(lcd.QueuedCommandCount(), static_cast<int>(std::size(cases)));
    TimeWhenIdle(host, lcd);
    EXPECT_EQ(lcd.ScreenText(), reference.ScreenText());
    EXPECT_EQ(lcd.CursorRow(), reference.CursorRow());
    EXPECT_EQ(lcd.DisplayImage(), reference.DisplayImage());
    // Column 3 puts two blanks before the three characters, and five blanks fill up the row of
    // ten.
    EXPECT_EQ(lcd.RowText(2), QStringLiteral("  a") + cmd + QStringLiteral("b     "));
}

TEST_F(LcdTyping, ANegativeSpeedTypesNothingAndKeepsItsValue)
{
    // Any speed of 0 or below turns typing off. The value is kept as given, while the interval
    // stays at 1.
    lcd.setWriteSpeed(-5);
    EXPECT_EQ(lcd.WriteSpeed(), -5);
    EXPECT_EQ(lcd.TypingInterval(), 1);
    lcd.WriteText(QStringLiteral("now"), 0, 1);
    ExpectIdle();
    EXPECT_TRUE(Shows(1, 1, 'n'));

    // Queued behind a typing, it is applied in its turn, and so is the rule.
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("t"), 0, 2);
    lcd.setWriteSpeed(-3);
    EXPECT_EQ(lcd.QueuedCommand(1), QStringLiteral("1") + kCmdSep + QStringLiteral("-3"));
    TimeWhenIdle(host, lcd);
    EXPECT_EQ(lcd.WriteSpeed(), -3);
    EXPECT_EQ(lcd.TypingInterval(), 1);
    lcd.WriteText(QStringLiteral("at once"), 0, 3);
    ExpectIdle();
    EXPECT_TRUE(Shows(3, 1, 'a'));
}

TEST_F(LcdTyping, ATypedWriteWithAnUnknownAlignmentIsCarriedOutAtOnce)
{
    lcd.WriteText(QStringLiteral("keep"), 0, 2);
    lcd.setWriteSpeed(10);
    // The alignment 5 is unknown, so the write changes no text and starts no typing although the
    // speed is 10.
    lcd.WriteText(QStringLiteral("other"), 5, 2);
    EXPECT_FALSE(lcd.IsTyping());
    EXPECT_EQ(lcd.RowText(2), QStringLiteral("keep      "));
    EXPECT_TRUE(Shows(2, 1, 'k')) << "the row still shows its text, unchanged";
    EXPECT_EQ(lcd.CursorRow(), 2);

    // Behind a typing, it also lets the processor go on at once.
    lcd.WriteText(QStringLiteral("typed"), 0, 1);
    lcd.WriteText(QStringLiteral("other"), 7, 3);
    lcd.WriteText(QStringLiteral("last"), 0, 4);
    // The write with alignment 7 starts no typing, so no end of a typing follows it. A processor
    // that waited for one would never come to the last write.
    TimeWhenIdle(host, lcd);
    EXPECT_EQ(lcd.CursorRow(), 4);
    EXPECT_EQ(lcd.RowText(4), QStringLiteral("last      "));
}

TEST_F(LcdTyping, ANewLayoutDuringTypingEndsTheTypingAndTheQueueGoesOn)
{
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("abcdef"), 0, 1);
    lcd.WriteText(QStringLiteral("xy"), 0, 2);
    // Long enough for the ticks at 10 and 20, so the typing is cut off after two of its six
    // characters.
    host.runFor(25);
    ASSERT_TRUE(Shows(1, 2, 'b'));
    lcd.setCharset(Picture::fromImage(charset)); // lays the display out anew
    EXPECT_FALSE(lcd.IsTyping());
    // Only the running typing is given up; the write of xy still waits and is typed on the new
    // layout.
    EXPECT_TRUE(lcd.IsProcessingCommands());
    TimeWhenIdle(host, lcd);
    for (int c = 1; c <= 10; ++c)
        EXPECT_TRUE(Shows(1, c, ' ')) << "nothing typed over the blank display, column " << c;
    // The new layout blanked the buffer as well as the picture, so the rest of abcdef cannot come
    // back with a later redraw.
    EXPECT_EQ(lcd.RowText(1), QString(10, QLatin1Char(' ')));
    EXPECT_EQ(lcd.RowText(2), QStringLiteral("xy        "));
    EXPECT_TRUE(Shows(2, 2, 'y'));
}

TEST_F(LcdTyping, AWriteFromOutsideWhileDrainingActsAtOnceAheadOfTheQueue)
{
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("a"), 0, 1);
    lcd.Clear();
    // The typing ends at 20; at that moment the clear still waits.
    host.runFor(20);
    ASSERT_TRUE(lcd.IsProcessingCommands());
    // A write needs only that no typing runs, so it overtakes the waiting clear. A speed change in
    // the same state would be queued.
    lcd.WriteText(QStringLiteral("b"), 0, 3); // typed at once, the clear waits
    EXPECT_TRUE(lcd.IsTyping());
    EXPECT_EQ(lcd.QueuedCommandCount(), 1);
    // The processor meets the clear during the typing and queues it again.
    host.runFor(1);
    EXPECT_EQ(lcd.QueuedCommandCount(), 1);
    EXPECT_EQ(lcd.QueuedCommand(1), QStringLiteral("2") + kCmdSep);
    TimeWhenIdle(host, lcd);
    // The character b is drawn at 30 and its typing ends at 40; the clear, put back into the queue
    // at 21, comes after that and removes both letters.
    EXPECT_EQ(lcd.ScreenText().trimmed(), QString()) << "cleared after the typing of b";
    EXPECT_EQ(lcd.CursorRow(), 0);
}

// A speed change to 0 that takes effect during a typing lets writes act at
// once; one into another row moves the cursor row, and the typing still ends
// in the row it was started in.
TEST_F(LcdTyping, ATypingStaysInItsRowWhenAWriteAtOnceMovesTheCursor)
{
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("a"), 0, 1);
    lcd.setWriteSpeed(0); // queued behind the typing
    ASSERT_GE(TimeWhen(host, [&] { return !lcd.IsTyping(); }), 0);
    lcd.WriteText(QStringLiteral("bcdefgh"), 0, 2); // typed at 10 ms while the queue drains
    host.runFor(1);                                 // the speed change takes effect
    ASSERT_EQ(lcd.WriteSpeed(), 0);
    ASSERT_TRUE(lcd.IsTyping());
    // The speed is 0 by now, so this is drawn at once although row 2 is still being typed, and it
    // moves the cursor row to 3. A typing that took its row from the cursor would put its
    // remaining letters there.
    lcd.WriteText(QStringLiteral("xyz"), 0, 3);
    ASSERT_EQ(lcd.CursorRow(), 3);
    TimeWhenIdle(host, lcd);
    // The buffer is the measure: once idle, the picture of both rows has to match it, blanks
    // included.
    const QString row2 = lcd.RowText(2), row3 = lcd.RowText(3);
    for (int c = 1; c <= 10; ++c) {
        EXPECT_TRUE(Shows(2, c, row2[c - 1].unicode())) << "row 2, column " << c;
        EXPECT_TRUE(Shows(3, c, row3[c - 1].unicode())) << "row 3, column " << c;
    }
}

// A row that a typing drew over shows its old text again only when that text
// is drawn again.
TEST_F(LcdTyping, ARowTypedOverIsDrawnAgainByAWriteAtOnceOfItsOldText)
{
    const QString old = QStringLiteral("abcdefghij");
    lcd.WriteText(old, 0, 1);
    lcd.setWriteSpeed(10);
    lcd.WriteText(QStringLiteral("xyz"), 0, 1);
    TimeWhenIdle(host, lcd);
    // Makes sure that the typing did change the picture; otherwise the loop below would pass on a
    // row that had shown the old text all along.
    ASSERT_TRUE(Shows(1, 1, 'x'));
    // Nothing is typed or queued any more, so the change applies at once and the next write is
    // drawn inside its call.
    lcd.setWriteSpeed(0);
    lcd.WriteText(old, 0, 1);
    for (int c = 1; c <= 10; ++c)
        EXPECT_TRUE(Shows(1, c, old[c - 1].unicode())) << "column " << c;
}

} // namespace
} // namespace kv5
