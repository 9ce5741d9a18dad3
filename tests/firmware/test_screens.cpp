// Whole firmware sessions: the screens as the LCD shows them, driven by
// presses on the virtual clock.
#include "firmware/ControllerSession.h"

#include <functional>
#include <limits>
#include <string>

namespace kv5::testing {
namespace {

using Session = ControllerSession;

// Row 2 of A1. The titles of B1 to B4 begin with these same words, so the tests compare the whole
// centred row; a search for this text as a part of the row would match on all five screens.
const QString kA1Title = QStringLiteral("RIDICI JEDNOTKA KV5");

// The checks are queued on the virtual clock first and run inside RunUntil. A check queued later
// than the time given to RunUntil would not run and the test would still pass, so the end time
// here, 2100, lies past the last check at 2005.
TEST_F(Session, A1ShowsTheClockAtTheFirstPassWithABlankSeparatorAndAColonASecondLater)
{
    host.at(5, [&] { EXPECT_EQ(Row(4), Centred(QStringLiteral("12 00"))); });
    host.at(1005, [&] { EXPECT_EQ(Row(4), Centred(QStringLiteral("12:00"))); });
    host.at(2005, [&] { EXPECT_EQ(Row(4), Centred(QStringLiteral("12 00"))); });
    RunUntil(2100);
    EXPECT_EQ(Row(2), Centred(kA1Title));
    EXPECT_EQ(Row(8), SoftKeyRow({QStringLiteral(" INFORMACE ")}));
    // A1 has one soft key, on row 8, so the upper soft key row must be blank over its whole width.
    EXPECT_EQ(Row(7), Padded({}));
}

// A power cut on B2 with a key held: A1 from a cleared LCD with the blank
// separator first, every selection and input value as at the start-up, the
// long-press second forgotten, and the memory as it was (no change of it).
TEST_F(Session, APowerCutStartsAgainOnA1WithTheMemoryKept)
{
    // The four bytes are a little-endian 32-bit 4, the program of room 1 on day 1. A start value
    // other than 0 lets the test tell memory that was kept (5 after one step) from memory that was
    // cleared or loaded again (0 or 4).
    StartWithMemory(MemoryImage({{AssignmentOffset(1, 1), QByteArray::fromHex("04000000")}}));
    int changes = 0;
    // The listener is added after the memory is loaded, so the count covers only what the session
    // itself changes.
    unit.addMemoryListener([&] { ++changes; });
    // Keys queues the presses and returns the time at which the next input may follow, so later
    // events are placed relative to t. Short 1 opens B1, long 1 opens B2, and short 3 steps the
    // program from 4 to 5.
    const std::int64_t t = Keys("s1 l1 s3", 100); // B2: program 5
    // Button 2 goes down and is not released. The cut comes 200 ms into the hold, so the
    // long-press second is still running then; it would have ended at t + 1500, which is before
    // the run ends at t + 2000.
    host.at(t + 500, [&] { ctl.cmdT_MouseDown(2); });
    host.at(t + 700, [&] { unit.powerCut(); });
    QStringList panel;
    QString clock;
    // Panel and clock are copied 5 ms after the cut because the clock row goes on blinking: by the
    // end of the run it may show the colon instead of the blank separator.
    host.at(t + 705, [&] {
        panel = ctl.VariablesLines();
        clock = Row(4);
    });
    RunUntil(t + 2000);
    EXPECT_EQ(ctl.RunningScreen(), Kv5Controller::A1);
    EXPECT_EQ(Row(2), Centred(kA1Title));
    EXPECT_EQ(Row(5), Padded({}));
    EXPECT_EQ(clock, Centred(QStringLiteral("12 00")));
    // Program (P) is 0 although the memory holds 5 for room 1 on day 1: the panel shows the
    // controller's variables, which are back at their start values, and A1 does not read the
    // assignment into them.
    EXPECT_EQ(panel, (QStringList{QStringLiteral("Stav: A1"), QStringLiteral("Poslední zmáč. tlač.: Žádná"),
                                  QStringLiteral("Dlouhý stisk: NE"), QStringLiteral("Mistnost (A): 1"),
                                  QStringLiteral("Den (D): 1"), QStringLiteral("Program (P): 0"),
                                  QStringLiteral("Casový úsek (C): 1"), QStringLiteral("Teplota (T): 0"),
                                  QStringLiteral("Hodiny (H): 0"), QStringLiteral("Minuty (M): 0")}));
    EXPECT_FALSE(ctl.IsLongPress()) << "the key held over the power cut never becomes long";
    EXPECT_EQ(ctl.lAssignment(1, 1), 5);
    // The one change is the step from 4 to 5 on B2. The power cut itself must not be reported as a
    // change of the memory.
    EXPECT_EQ(changes, 1);
}

TEST_F(Session, TheColonKeepsItsPhaseAcrossAVisitToAnotherScreen)
{
    // One A1 redraw (blank), then B1 and back before the next second: the
    // next A1 redraw is the colon one, as the blinking goes on in phase.
    const std::int64_t back = Keys("s1 s4", 100);
    // Short 4 on B1 leads back to A1; without this check, a failure to return would look like a
    // wrong clock row.
    host.at(back + 20, [&] { EXPECT_EQ(ctl.lState, 1); });
    RunUntil(back + 30);
    // The whole visit must fit into the first second. Past 1000 ms a redraw by the clock could
    // change the separator, and the row would no longer show what the return to A1 alone does.
    ASSERT_LT(back + 30, 1000);
    EXPECT_EQ(Row(4), Centred(QStringLiteral("12:00"))) << Screen();
}

// The clock starts 10 ms before a full minute, so a test can see the minute change without running
// for long. One-digit hours and minutes show whether the leading zeros are there.
class SessionBeforeSixPastSeven : public ControllerSession {
protected:
    SessionBeforeSixPastSeven() : ControllerSession(QTime(7, 5, 59, 990)) {}
};

TEST_F(SessionBeforeSixPastSeven, TheClockShowsHoursAndMinutesWithLeadingZeros)
{
    // The first redraw has the blank separator. The next one comes when the local time enters a
    // new second, here at 10 ms and not at 1000 ms, so 15 ms after this check the row has both the
    // new minute and the colon.
    host.at(5, [&] { EXPECT_EQ(Row(4), Centred(QStringLiteral("07 05"))); });
    RunUntil(20); // 07:06:00 comes ten milliseconds in
    EXPECT_EQ(Row(4), Centred(QStringLiteral("07:06")));
}

// How long a button is held decides short or long. On A1 only a short press
// of button 1 does anything (it opens B1).
struct HoldCase {
    // The time from button down to button up, in virtual milliseconds.
    int holdMs;
    // The expected lState after the release: 2 is B1, so the press counted as short; 1 is A1, so
    // it counted as long and did nothing.
    std::int32_t stateAfter;
};

class PressLength : public ControllerSession, public ::testing::WithParamInterface<HoldCase> {};

// Button 1 goes down at 100 ms on A1. The screen reached tells how the press was classed, without
// a look at the long-press flag.
TEST_P(PressLength, OnA1)
{
    const HoldCase c = GetParam();
    const std::int64_t end = Press(1, 100, c.holdMs);
    RunUntil(end);
    EXPECT_EQ(ctl.lState, c.stateAfter) << "held " << c.holdMs << " ms";
}

// The limit itself counts as long: a hold of 999 ms opens B1, one of 1000 ms does not. At exactly
// 1000 ms the release and the end of the long-press second fall on the same millisecond, so this
// case also depends on the order in which the two are handled.
INSTANTIATE_TEST_SUITE_P(Keys, PressLength,
                         ::testing::Values(HoldCase{1, 2}, HoldCase{999, 2}, HoldCase{1000, 1}, HoldCase{1001, 1},
                                           HoldCase{10000, 1}));

// The flag goes up after the first second of the hold, but the screen acts on lKeyUp, which is set
// at the release. That is why the program is still 0 five seconds into the hold and 1 at the end,
// with no repeat in between.
TEST_F(Session, ATenSecondHoldGivesOneLongPressAtTheRelease)
{
    // On B2 any press of button 3 steps the program number once.
    const std::int64_t down = Keys("s1 l1", 100);
    const std::int64_t end = Press(3, down, 10000);
    host.at(down + 5000, [&] {
        EXPECT_TRUE(IsTrue(ctl.bLongPress)) << "the flag is up while the button is held";
        EXPECT_EQ(ctl.lKeyUp, 0) << "nothing is reported while the button is held";
        EXPECT_EQ(ctl.lAssignment(1, 1), 0);
        EXPECT_EQ(ctl.lLastKey, 3);
    });
    RunUntil(end);
    EXPECT_EQ(ctl.lState, 3);
    EXPECT_EQ(ctl.lAssignment(1, 1), 1) << "one step, however long the hold";
    EXPECT_EQ(Row(5), Padded(QStringLiteral("  Nastaveny program: 1  ")));
}

// A screen that uses a press clears its report; one that has no use for it leaves lKeyUp and
// bLongPress standing. The next button down has to clear them, or the old release could be taken
// together with the new press.
TEST_F(Session, AnUnusedLongPressStaysReportedUntilTheNextPress)
{
    // Button 3 does nothing on B1.
    std::int64_t t = Keys("s1 l3", 100);
    host.at(t, [&] {
        EXPECT_EQ(ctl.lKeyUp, 3);
        EXPECT_TRUE(IsTrue(ctl.bLongPress));
    });
    t = Press(2, t + 10, 1000 * 3);
    // This check must fall while button 2 is still down. After its release lKeyUp would be 2, and
    // the clearing at the button down could no longer be seen.
    host.at(t - kGapMs - 2000, [&] {
        EXPECT_EQ(ctl.lKeyUp, 0) << "the next press drops the unhandled release";
        EXPECT_EQ(ctl.lLastKey, 2);
    });
    RunUntil(t);
    // Still B1: neither the long press of button 3 nor that of button 2 leads away from it.
    EXPECT_EQ(ctl.lState, 2);
}

// The sequence has every button short and long except the short press of button 1, the one that
// opens B1.
TEST_F(Session, OnA1NoOtherPressDoesAnything)
{
    const std::int64_t end = Keys("l1 s2 l2 s3 l3 s4 l4", 100);
    RunUntil(end);
    EXPECT_EQ(ctl.lState, 1);
    EXPECT_EQ(Row(2), Centred(kA1Title)) << Screen();
    EXPECT_EQ(Row(8), SoftKeyRow({QStringLiteral(" INFORMACE ")}));
}

// B1 goes through the days of a room before it takes the next room. Step k shows room k / 7 + 1
// and day k % 7 + 1: k = 13 is room 2, day 7, program 27, and k = 14 is room 3, day 1, shown as NE
// because its program is 0.
TEST_F(Session, B1WalksThroughTheFiftySixPairsOneASecond)
{
    // Room 3 has no program; the others run program 10 * room + day.
    for (int room = 1; room <= 8; ++room)
        for (int day = 1; day <= 7; ++day)
            ctl.lAssignment(room, day) = room == 3 ? 0 : 10 * room + day;
    const char* const days[] = {"Pondeli", "Utery", "Streda", "Ctvrtek", "Patek", "Sobota", "Nedele"};
    auto program = [](int room, int day) {
        return room == 3 ? QStringLiteral("NE") : QString::number(10 * room + day);
    };

    Keys("s1", 50); // B1 starts at about 92 ms; later redraws come on the second
    // Two steps more than the 56 pairs: k = 56 and k = 57 must show room 1 with days 1 and 2
    // again.
    for (int k = 0; k < 58; ++k) {
        const int pair = k % 56;
        const int room = pair / 7 + 1, day = pair % 7 + 1;
        // Taken modulo 56 as well, so at k = 55 (room 8, day 7) the pair expected next is room 1,
        // day 1.
        const int next = (k + 1) % 56;
        const int nextRoom = next / 7 + 1, nextDay = next % 7 + 1;
        // Each check sits in the middle of a second, well away from the redraws on the full
        // second, so it reads a settled picture. The first pair is drawn at about 92 ms and
        // checked at 500, the second is drawn at 1000 and checked at 1500.
        host.at(500 + 1000 * k, [=, this] {
            SCOPED_TRACE("second " + std::to_string(k));
            EXPECT_EQ(Row(4), Padded(QStringLiteral("  Mistnost: %1, Den: %2 (%3)       ")
                                         .arg(room)
                                         .arg(day)
                                         .arg(QLatin1String(days[day - 1]))));
            EXPECT_EQ(Row(5),
                      Padded(QStringLiteral("    Prirazeny program: ") + program(room, day) + QStringLiteral("  ")));
            // The variables already hold the pair of the next redraw.
            EXPECT_EQ(ctl.lRoom, nextRoom);
            // B1 draws a pair and then moves on at once, so lRoom, lDay and lProgram run one step
            // ahead of the LCD. The expected rows are therefore worked out from k and not read
            // from these variables.
            EXPECT_EQ(ctl.lDay, nextDay);
            EXPECT_EQ(ctl.lProgram, ctl.lAssignment(nextRoom, nextDay));
        });
    }
    // One millisecond past the last check, so that the check for k = 57 is still run.
    RunUntil(500 + 1000 * 57 + 1);
    EXPECT_EQ(Row(2), Centred(QStringLiteral("RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY")));
    EXPECT_EQ(Row(7), SoftKeyRow({QStringLiteral(" NASTAVENI ")}));
    EXPECT_EQ(Row(8), SoftKeyRow({{}, {}, {}, QStringLiteral("   ZPET    ")}));
}

// Key sequences from A1 and the rows they leave. Every wrap edge of the
// editors is reached through the keys.
class KeySequence : public ControllerSession, public ::testing::WithParamInterface<KeyCase> {};

// A case holds a name, the keys from A1, the lState to end on (1 is A1, 2 to 5 are B1 to B4) and
// the rows that matter to it. Program 0 is shown as NE, so one step down gives 99 and one step up
// from 99 gives NE again. A step from room 8 to room 1 also brings the day back to 1, while a step
// from day 7 keeps the room.
TEST_P(KeySequence, LeavesTheRows) { RunKeyCase(GetParam()); }

// Navigation: "s1 l1" opens B2; "s3 l1" then gives room 1 Monday program 1
// and opens its slot editor B3; one more "l1" opens B4.
INSTANTIATE_TEST_SUITE_P(
    Edges, KeySequence,
    ::testing::Values(
        KeyCase{"B2_Opens",
                "s1 l1",
                3,
                {{2, Centred(QStringLiteral("RIDICI JEDNOTKA KV5 - NASTAV. MIST. / DNE / PROG."))},
                 {4, QStringLiteral("  Mistnost: 1, Den: 1 (Pondeli)        ")},
                 {5, QStringLiteral("  Nastaveny program: NE  ")},
                 {7, SoftKeyRow({{}, QStringLiteral("  ULOZIT   ")})},
                 {8, SoftKeyRow({QStringLiteral("MISTNOST +1"), QStringLiteral("  DEN +1   "),
                                 QStringLiteral("PROGRAM +1 "), QStringLiteral("PROGRAM -1 ")})}}},
        KeyCase{"B2_Room8Wednesday",
                "s1 l1 s1 s1 s1 s1 s1 s1 s1 s2 s2",
                3,
                {{4, QStringLiteral("  Mistnost: 8, Den: 3 (Streda)        ")}}},
        KeyCase{"B2_RoomFrom8",
                "s1 l1 s1 s1 s1 s1 s1 s1 s1 s2 s2 s1",
                3,
                {{4, QStringLiteral("  Mistnost: 1, Den: 1 (Pondeli)        ")}}},
        KeyCase{"B2_DayFrom7KeepsTheRoom",
                "s1 l1 s1 s2 s2 s2 s2 s2 s2 s2",
                3,
                {{4, QStringLiteral("  Mistnost: 2, Den: 1 (Pondeli)        ")}}},
        KeyCase{"B2_DaySunday",
                "s1 l1 s1 s2 s2 s2 s2 s2 s2",
                3,
                {{4, QStringLiteral("  Mistnost: 2, Den: 7 (Nedele)        ")}}},
        KeyCase{"B2_ProgramDownFromNE",
                "s1 l1 s4",
                3,
                {{5, QStringLiteral("  Nastaveny program: 99  ")},
                 {7, SoftKeyRow({QStringLiteral("CAS/TEPLOTA"), QStringLiteral("  ULOZIT   ")})}}},
        KeyCase{
            "B2_ProgramUpFrom99",
            "s1 l1 s4 s3",
            3,
            {{5, QStringLiteral("  Nastaveny program: NE  ")}, {7, SoftKeyRow({{}, QStringLiteral("  ULOZIT   ")})}}},
        KeyCase{"B2_LongPressesStepOnce", "s1 l1 l3 l3 l4", 3, {{5, QStringLiteral("  Nastaveny program: 1  ")}}},
        KeyCase{"B2_NoProgramNoSlotEditor", "s1 l1 l1", 3, {{5, QStringLiteral("  Nastaveny program: NE  ")}}},
        KeyCase{"B2_BackToB1", "s1 l1 l2", 2, {{4, QStringLiteral("  Mistnost: 1, Den: 1 (Pondeli)       ")}}},
        KeyCase{"B3_Opens",
                "s1 l1 s3 l1",
                4,
                {{2, Centred(QStringLiteral("RIDICI JEDNOTKA KV5 - NASTAVENI CAS. USEKU"))},
                 {4, QStringLiteral("  Casovy usek: 1 (00:00) USEK SE NEPOUZIJE")},
                 {5, QStringLiteral("  Nastavena Teplota: 0 stup. C ")},
                 {7, SoftKeyRow({QStringLiteral("    CAS    "), QStringLiteral("  ULOZIT   ")})},
                 {8, SoftKeyRow({QStringLiteral("CAS.USEK +1"), QStringLiteral("POUZIT USEK"),
                                 QStringLiteral("TEPLOTA +1 "), QStringLiteral("TEPLOTA -1 ")})}}},
        KeyCase{"B3_SlotFrom8",
                "s1 l1 s3 l1 s1 s1 s1 s1 s1 s1 s1 s1",
                4,
                {{4, QStringLiteral("  Casovy usek: 1 (00:00) USEK SE NEPOUZIJE")}}},
        KeyCase{"B3_Slot8",
                "s1 l1 s3 l1 s1 s1 s1 s1 s1 s1 s1",
                4,
                {{4, QStringLiteral("  Casovy usek: 8 (00:00) USEK SE NEPOUZIJE")}}},
        KeyCase{"B3_UseToggles",
                "s1 l1 s3 l1 s2",
                4,
                {{4, QStringLiteral("  Casovy usek: 1 (00:00) USEK SE POUZIJE  ")},
                 {8, SoftKeyRow({QStringLiteral("CAS.USEK +1"), QStringLiteral("NEPOUZ.USEK"),
                                 QStringLiteral("TEPLOTA +1 "), QStringLiteral("TEPLOTA -1 ")})}}},
        KeyCase{"B3_UseTogglesBack",
                "s1 l1 s3 l1 s2 s2",
                4,
                {{4, QStringLiteral("  Casovy usek: 1 (00:00) USEK SE NEPOUZIJE")},
                 {8, SoftKeyRow({QStringLiteral("CAS.USEK +1"), QStringLiteral("POUZIT USEK"),
                                 QStringLiteral("TEPLOTA +1 "), QStringLiteral("TEPLOTA -1 ")})}}},
        KeyCase{
            "B3_TemperatureDownFrom0", "s1 l1 s3 l1 s4", 4, {{5, QStringLiteral("  Nastavena Teplota: 50 stup. C ")}}},
        KeyCase{
            "B3_TemperatureUpFrom50", "s1 l1 s3 l1 s4 s3", 4, {{5, QStringLiteral("  Nastavena Teplota: 0 stup. C ")}}},
        KeyCase{"B3_LongPressesStepOnce",
                "s1 l1 s3 l1 l3 l3 l4",
                4,
                {{5, QStringLiteral("  Nastavena Teplota: 1 stup. C ")}}},
        KeyCase{"B3_BackToB2StartsAtRoom1",
                "s1 l1 s1 s1 s3 l1 l2",
                3,
                {{4, QStringLiteral("  Mistnost: 1, Den: 1 (Pondeli)        ")},
                 {5, QStringLiteral("  Nastaveny program: NE  ")}}},
        KeyCase{"B4_Opens",
                "s1 l1 s3 l1 l1",
                5,
                {{2, Centred(QStringLiteral("RIDICI JEDNOTKA KV5 - NASTAVENI HODINY A MINUTY"))},
                 {4, QStringLiteral("  Hodina: 00  ")},
                 {5, QStringLiteral("  Minuta: 00  ")},
                 {7, SoftKeyRow({{}, QStringLiteral("  ULOZIT   "), QStringLiteral(" PROGRAMY  ")})},
                 {8, SoftKeyRow({QStringLiteral(" HODINA +1 "), QStringLiteral(" HODINA -1 "),
                                 QStringLiteral(" MINUTA +1 "), QStringLiteral(" MINUTA -1 ")})}}},
        KeyCase{"B4_HourDownFrom0", "s1 l1 s3 l1 l1 s2", 5, {{4, QStringLiteral("  Hodina: 23  ")}}},
        KeyCase{"B4_HourUpFrom23", "s1 l1 s3 l1 l1 s2 s1", 5, {{4, QStringLiteral("  Hodina: 00  ")}}},
        KeyCase{"B4_MinuteDownFrom0", "s1 l1 s3 l1 l1 s4", 5, {{5, QStringLiteral("  Minuta: 59  ")}}},
        KeyCase{"B4_MinuteUpFrom59", "s1 l1 s3 l1 l1 s4 s3", 5, {{5, QStringLiteral("  Minuta: 00  ")}}},
        KeyCase{"B4_LongPress1And4StepOnce",
                "s1 l1 s3 l1 l1 l1 l4",
                5,
                {{4, QStringLiteral("  Hodina: 01  ")}, {5, QStringLiteral("  Minuta: 59  ")}}},
        KeyCase{"B4_BackToB3ShowsTheEditedSlot",
                "s1 l1 s3 l1 s1 s1 l1 s1 s3 l2",
                4,
                {{4, QStringLiteral("  Casovy usek: 3 (01:01) USEK SE NEPOUZIJE")}}},
        KeyCase{"B4_ProgramyBackToB2",
                "s1 l1 s1 s3 l1 l1 l3",
                3,
                {{4, QStringLiteral("  Mistnost: 1, Den: 1 (Pondeli)        ")}}},
        KeyCase{"B1_BackToA1", "s1 s4", 1, {{2, Centred(QStringLiteral("RIDICI JEDNOTKA KV5"))}}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The content rows exactly as written, trailing spaces included: the rows
// are filled with 'x' just before a redraw, so what is left of the x's shows
// where each text ends.
struct RowTextCase {
    // Becomes part of the generated test's name, so it must be unique within the list and made of
    // letters, digits and underscores.
    const char* name;
    const char* keys;
    // The text without any padding. Its trailing spaces count, as they decide where the x's begin.
    QString row4;
    QString row5;
};

// GoogleTest finds this function by the argument's type and prints the name in its messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const RowTextCase& c, std::ostream* os) { *os << c.name; }

class ContentRows : public ControllerSession, public ::testing::WithParamInterface<RowTextCase> {};

TEST_P(ContentRows, EndWhereTheirTextsEnd)
{
    // The time is rounded up to the next full second, less one millisecond: if Keys returned 2340,
    // the x's would be written at 2999 and the rows read at 3000. Filled earlier, the x's could be
    // overwritten by a redraw other than the one under test.
    const RowTextCase& c = GetParam();
    // The second after the presses: B1 redraws on it, the others every pass.
    const std::int64_t fill = (Keys(c.keys) / 1000 + 1) * 1000 - 1;
    host.at(fill, [&] {
        lcd.WriteText(QString(kCols, QLatin1Char('x')), 0, 4);
        lcd.WriteText(QString(kCols, QLatin1Char('x')), 0, 5);
    });
    // The expected row is the text followed by x's up to the full width. A screen that wrote too
    // few spaces, or padded the row to its end, would fail here, while a comparison with Padded
    // would not notice.
    host.at(fill + 1, [&] {
        EXPECT_EQ(Row(4), c.row4.leftJustified(kCols, QLatin1Char('x')));
        EXPECT_EQ(Row(5), c.row5.leftJustified(kCols, QLatin1Char('x')));
    });
    RunUntil(fill + 2);
}

// B1 expects day 2 because day 1 was drawn on entry and the redraw on the next second brings the
// following pair. The B3 keys choose slot 3 with two steps, mark it as used, and raise the
// temperature twelve times from 0.
INSTANTIATE_TEST_SUITE_P(
    Screens, ContentRows,
    ::testing::Values(
        RowTextCase{"B1", "s1", QStringLiteral("  Mistnost: 1, Den: 2 (Utery)       "),
                    QStringLiteral("    Prirazeny program: NE  ")},
        RowTextCase{"B2", "s1 l1 s1 s2 s2 s2 s4", QStringLiteral("  Mistnost: 2, Den: 4 (Ctvrtek)        "),
                    QStringLiteral("  Nastaveny program: 99  ")},
        RowTextCase{"B3", "s1 l1 s3 l1 s1 s1 s2 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3",
                    QStringLiteral("  Casovy usek: 3 (00:00) USEK SE POUZIJE  "),
                    QStringLiteral("  Nastavena Teplota: 12 stup. C ")},
        RowTextCase{"B4", "s1 l1 s3 l1 l1 s2 s4", QStringLiteral("  Hodina: 23  "), QStringLiteral("  Minuta: 59  ")}),
    [](const ::testing::TestParamInfo<RowTextCase>& info) { return std::string(info.param.name); });

// B2, B3 and B4 build a row text again only when what it shows changed;
// what changes from outside the screen between two passes (an editor's
// ChangeMemory, a memory loaded whole, a renamed day) shows on the next pass.
struct OutsideEditCase {
    const char* name;
    const char* keys;
    // Runs between two passes, outside any key handling, and may write to whatever the controller
    // exposes.
    std::function<void(Kv5Controller&)> edit;
    QString row4;
    QString row5;
};

void PrintTo(const OutsideEditCase& c, std::ostream* os) { *os << c.name; }

class OutsideEdit : public ControllerSession, public ::testing::WithParamInterface<OutsideEditCase> {};

// The keys first let the screen draw its rows from the old values. Only then is the edit made, and
// two milliseconds later the rows must show it, with no key pressed in between.
TEST_P(OutsideEdit, ShowsOnTheNextPass)
{
    const OutsideEditCase& c = GetParam();
    const std::int64_t t = Keys(c.keys);
    host.at(t, [&] { c.edit(ctl); });
    RunUntil(t + 2);
    EXPECT_EQ(Row(4), Padded(c.row4)) << Screen();
    EXPECT_EQ(Row(5), Padded(c.row5)) << Screen();
}

// A fresh memory with one assignment, room 1 on day 1, and one filled slot, slot 1 of the same
// program. The program must not be 0, since tSlots has no slots for program 0 and raises an error.
ProgramMemory MemoryWith(int program, const TimeSlot& slot1)
{
    ProgramMemory m;
    m.lAssignment(1, 1) = program;
    m.tSlots(program, 1) = slot1;
    return m;
}

// The Edited cases go through ChangeMemory; the Loaded ones replace the memory object without it.
// A screen that relied on a change notice to rebuild its texts would pass the first kind and fail
// the second.
INSTANTIATE_TEST_SUITE_P(
    Screens, OutsideEdit,
    ::testing::Values(
        OutsideEditCase{"B2Edited", "s1 l1",
                        [](Kv5Controller& k) { k.ChangeMemory([](ProgramMemory& m) { m.lAssignment(1, 1) = 7; }); },
                        QStringLiteral("  Mistnost: 1, Den: 1 (Pondeli)        "),
                        QStringLiteral("  Nastaveny program: 7  ")},
        OutsideEditCase{"B2Loaded", "s1 l1 s3", [](Kv5Controller& k) { k.memory = MemoryWith(42, {}); },
                        QStringLiteral("  Mistnost: 1, Den: 1 (Pondeli)        "),
                        QStringLiteral("  Nastaveny program: 42  ")},
        OutsideEditCase{"B2DayRenamed", "s1 l1", [](Kv5Controller& k) { k.sDayNames[0] = QStringLiteral("Monday"); },
                        QStringLiteral("  Mistnost: 1, Den: 1 (Monday)        "),
                        QStringLiteral("  Nastaveny program: NE  ")},
        OutsideEditCase{"B3Edited", "s1 l1 s3 l1",
                        [](Kv5Controller& k) {
                            // Program 1, because the s3 before opening B3 raised room 1 on day 1
                            // from 0 to 1. The values are hour, minute, temperature and the flag
                            // for a slot in use.
                            k.ChangeMemory([](ProgramMemory& m) { m.tSlots(1, 1) = TimeSlot{6, 30, 21, True16}; });
                        },
                        QStringLiteral("  Casovy usek: 1 (06:30) USEK SE POUZIJE  "),
                        QStringLiteral("  Nastavena Teplota: 21 stup. C ")},
        OutsideEditCase{"B3Loaded", "s1 l1 s3 l1",
                        [](Kv5Controller& k) {
                            // The new memory again uses program 1 and slot 1, the pair B3 has
                            // open; other indices would leave the rows showing an empty slot.
                            k.memory = MemoryWith(1, TimeSlot{23, 5, 50, False16});
                        },
                        QStringLiteral("  Casovy usek: 1 (23:05) USEK SE NEPOUZIJE"),
                        QStringLiteral("  Nastavena Teplota: 50 stup. C ")},
        OutsideEditCase{"B4Edited", "s1 l1 s3 l1 l1",
                        [](Kv5Controller& k) { k.ChangeMemory([](ProgramMemory& m) { m.tSlots(1, 1).Minute = 45; }); },
                        QStringLiteral("  Hodina: 00  "), QStringLiteral("  Minuta: 45  ")},
        OutsideEditCase{"B4Loaded", "s1 l1 s3 l1 l1",
                        [](Kv5Controller& k) {
                            k.memory = MemoryWith(1, TimeSlot{8, 9, 0, True16});
                        },
                        QStringLiteral("  Hodina: 08  "), QStringLiteral("  Minuta: 09  ")}),
    [](const ::testing::TestParamInfo<OutsideEditCase>& info) { return std::string(info.param.name); });

// lTemperature, bytHour and bytMinute are copies of the selected slot that the running screen
// refreshes, so how fresh each one is depends on which editor is open.
TEST_F(Session, TheDisplayCopiesFollowTheSelectedSlot)
{
    // B3 copies temperature, hour and minute; B4 copies hour and minute only.
    ctl.tSlots(1, 2) = TimeSlot{6, 30, 21, True16};
    std::int64_t t = Keys("s1 l1 s3 l1 s1");
    host.at(t, [&] {
        EXPECT_EQ(ctl.lTemperature, 21);
        EXPECT_EQ(ctl.bytHour, 6);
        EXPECT_EQ(ctl.bytMinute, 30);
        EXPECT_EQ(Row(4), Padded(QStringLiteral("  Casovy usek: 2 (06:30) USEK SE POUZIJE  ")));
    });
    t = Keys("l1", t);
    host.at(t, [&] {
        EXPECT_EQ(ctl.lState, 5);
        // Both fields are written straight into the slot while B4 runs. The hour must reach its
        // copy (6 becomes 7), while the temperature copy keeps 21 although the slot now holds 9.
        ctl.tSlots(1, 2).Temperature = 9;
        ctl.tSlots(1, 2).Hour = 7;
    });
    RunUntil(t + 10);
    EXPECT_EQ(ctl.bytHour, 7);
    EXPECT_EQ(ctl.bytMinute, 30);
    EXPECT_EQ(ctl.lTemperature, 21) << "B4 does not update the temperature copy";
}

// Slots belong to a program and not to a room. The detour over B1 is needed because B2 can only
// step the room upwards, and entering it again starts at room 1.
TEST_F(Session, TwoRoomsThatShareAProgramSeeTheSameSlots)
{
    // Rooms 1 and 2 on Monday both get program 2; slot 1 is edited through
    // room 1 and read back through room 2.
    std::int64_t t = Keys("s1 l1 s3 s3 s1 s3 s3"); // rooms 1 and 2, Monday: program 2
    t = Keys("l2 l1", t);                          // B1 and back: room 1 Monday again
    t = Keys("l1 s3 s3 s3 s2 l2", t);              // its slot 1: 3 degrees, used
    t = Keys("s1 l1", t);                          // room 2 Monday, its slots
    // Room 2 must have program 2 by its own assignment; otherwise the rows below would come from
    // some other program's slots.
    host.at(t, [&] { EXPECT_EQ(ctl.lProgram, 2); });
    RunUntil(t + 10);
    EXPECT_EQ(ctl.lState, 4);
    EXPECT_EQ(Row(4), Padded(QStringLiteral("  Casovy usek: 1 (00:00) USEK SE POUZIJE  ")));
    EXPECT_EQ(Row(5), Padded(QStringLiteral("  Nastavena Teplota: 3 stup. C ")));
    EXPECT_EQ(ctl.lAssignment(1, 1), 2);
    EXPECT_EQ(ctl.lAssignment(2, 1), 2);
}

// A confirmed reset on B3 or B4 (the window calls ResetEmulator inside a
// pump) returns to A1 from a cleared LCD. The running screen reads nothing
// more: lProgram is 0 afterwards, and tSlots(0, ...) would raise error 9.
class ResetOn : public ControllerSession, public ::testing::WithParamInterface<const char*> {};

// Unlike a power cut, the reset clears the memory too: the assignment and the slot temperature set
// by the keys are 0 afterwards. The blinking keeps its phase, so the clock comes back with the
// colon, where a power cut starts with the blank.
TEST_P(ResetOn, ReturnsToA1FromAClearedLcd)
{
    const std::int64_t t = Keys(GetParam());
    host.at(t + 3, [&] {
        // Makes sure that the keys did reach B3 or B4, the screens that read a slot by lProgram;
        // on another screen the test would prove nothing.
        EXPECT_GE(ctl.lState, 4);
        ctl.ResetEmulator();
    });
    EXPECT_NO_THROW(RunUntil(t + 30));
    EXPECT_EQ(ctl.lState, 1);
    EXPECT_EQ(ctl.lProgram, 0);
    EXPECT_EQ(ctl.lTemperature, 0);
    EXPECT_EQ(ctl.bytHour, 0);
    EXPECT_EQ(ctl.bytMinute, 0);
    EXPECT_EQ(ctl.lAssignment(1, 1), 0);
    EXPECT_EQ(ctl.tSlots(1, 2).Temperature, 0);
    EXPECT_NE(ctl.lLastKey, 0) << "the reset keeps the last key";
    const QString expected[] = {Padded({}), Centred(kA1Title), Padded({}),
                                // one A1 redraw came before: this one has the colon
                                Centred(QStringLiteral("12:00")), Padded({}), Padded({}), Padded({}),
                                SoftKeyRow({QStringLiteral(" INFORMACE ")})};
    for (int r = 1; r <= 8; ++r)
        EXPECT_EQ(Row(r), expected[r - 1]) << "row " << r << " of\n" << Screen();
}

// Program 1 on room 1 Monday; slot 2 at 01:00, 1 degree, before the reset.
INSTANTIATE_TEST_SUITE_P(Screens, ResetOn, ::testing::Values("s1 l1 s3 l1 s1 s3", "s1 l1 s3 l1 s1 s3 l1 s1"));

// The label is passed by reference and the caller's own string is changed. Writing eleven spaces
// instead of nothing wipes the old label: on a row of 50 x's, columns 13 to 23 (counted from 0)
// become blank and the 13 before and 26 after stay.
TEST_F(Session, WriteSoftKeyTurnsAnEmptyLabelIntoElevenSpaces)
{
    QString label;
    lcd.WriteText(QString(kCols, QLatin1Char('x')), 0, 8);
    ctl.WriteSoftKey(2, 2, label);
    EXPECT_EQ(label, QString(11, QLatin1Char(' ')));
    EXPECT_EQ(Row(8), QString(13, QLatin1Char('x')) + QString(11, QLatin1Char(' ')) + QString(26, QLatin1Char('x')));
}

// The key list has an entry for no key at index 0, so lLastKey can index it directly. The day list
// starts with Monday at index 0, so day 7 is found at index 6.
TEST_F(Session, TheNameListsAreSplitAtTheCommas)
{
    EXPECT_EQ(ctl.sKeyNames, (QStringList{QStringLiteral("Žádná"), QStringLiteral("Tl.1"), QStringLiteral("Tl.2"),
                                          QStringLiteral("Tl.3"), QStringLiteral("Tl.4")}));
    EXPECT_EQ(ctl.sStateNames.join(QLatin1Char('|')), QStringLiteral("A1|B1|B2|B3|B4"));
    EXPECT_EQ(ctl.sDayNames.size(), 7);
    EXPECT_EQ(ctl.sDayNames.at(6), QStringLiteral("Nedele"));
}

// The buttons are driven directly here, without a key sequence, so the timer can be looked at
// before the press, during it and after it has fired. After firing it must be off, and the release
// must still be reported.
TEST_F(Session, TheLongPressTimerIsAOneShotSecond)
{
    EXPECT_EQ(ctl.tmrLongKeyPress->interval(), 1000);
    EXPECT_FALSE(ctl.tmrLongKeyPress->isEnabled());
    ctl.cmdT_MouseDown(2);
    EXPECT_TRUE(ctl.tmrLongKeyPress->isEnabled());
    host.runFor(1000);
    EXPECT_TRUE(IsTrue(ctl.bLongPress));
    EXPECT_FALSE(ctl.tmrLongKeyPress->isEnabled()) << "it fires once per press";
    ctl.cmdT_MouseUp(2);
    EXPECT_EQ(ctl.lKeyUp, 2);
}

} // namespace
} // namespace kv5::testing

namespace kv5::testing {
namespace {

// The new time is half way through a minute and on a full second at 500 ms, so the following
// second begins at 1500 and not at 1000. The redraws are thus blank at the start, colon at 500 and
// blank at 1500; a further one at 1000 would turn the last separator into a colon.
TEST_F(Session, TheClockFollowsTheHostsLocalTimeWhenItIsSetDuringARun)
{
    host.at(500, [&] { host.setLocalDateTime(QDateTime(QDate(2024, 5, 6), QTime(21, 47, 30))); });
    host.at(505, [&] { EXPECT_EQ(Row(4), Centred(QStringLiteral("21:47"))); });
    RunUntil(1510);
    EXPECT_EQ(Row(4), Centred(QStringLiteral("21 47")));
}

TEST_F(Session, TheReadApiShowsTheRunningScreenAndThePanelLines)
{
    // lState already names A1 as the screen to run, while RunningScreen stays 0 until one has
    // really started.
    EXPECT_EQ(ctl.RunningScreen(), 0) << "no screen started yet";
    EXPECT_EQ(ctl.lState, Kv5Controller::A1);
    RunUntil(Keys("s1 l1", 100) + 10);
    EXPECT_EQ(ctl.lState, Kv5Controller::B2);
    EXPECT_EQ(ctl.RunningScreen(), Kv5Controller::B2);
    EXPECT_EQ(ctl.StateName(), QStringLiteral("B2"));
    EXPECT_EQ(ctl.LastKeyName(), QStringLiteral("Tl.1"));
    EXPECT_FALSE(ctl.IsLongPress()) << "the long press was handled";
    const QStringList lines = ctl.VariablesLines();
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.at(0), QStringLiteral("Stav: B2"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Poslední zmáč. tlač.: Tl.1"));
    EXPECT_EQ(lines.at(2), QStringLiteral("Dlouhý stisk: NE"));
    // The text form ends every line with CR LF, the last one included, so it is longer than a
    // plain join by one line end.
    EXPECT_EQ(ctl.VariablesText(), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

TEST_F(Session, AStateOutsideTheScreensHasNoName)
{
    // The screens are numbered 1 to 5, so 6 is the first number past the list of state names.
    ctl.lState = 6;
    EXPECT_THROW(ctl.StateName(), RuntimeError);
    // Back to a valid state, so that the second exception can only come from the key: the names
    // cover 0 to 4, and 5 is the first value outside.
    ctl.lState = Kv5Controller::B4;
    ctl.lLastKey = 5;
    EXPECT_THROW(ctl.LastKeyName(), RuntimeError);
}

} // namespace
} // namespace kv5::testing
