// The texts of show, check and diff on a small fixture.
#include "document/MemoryDocument.h"

#include <gtest/gtest.h>

namespace kv5::testing {
namespace {

// Program 7 runs in room 1 on weekdays and room 2 on Wednesday; program 3 is
// assigned nowhere but has slot 2 in use; program 9 holds damaged values.
ProgramMemory Fixture()
{
    // Whatever is not set below stays zero: program 0 stands for no program, and a zero slot is
    // not in use.
    ProgramMemory m;
    // Days count from 1 for Pondeli, so 1 to 5 are the weekdays and columns 6 and 7 of the grid
    // stay empty for room 1.
    for (int day = 1; day <= 5; ++day)
        m.lAssignment(1, day) = 7;
    m.lAssignment(2, 3) = 7;
    // The fields are hour, minute, temperature and used flag, so this is 06:30, 21 degrees, used.
    m.tSlots(7, 1) = {6, 30, 21, True16};
    m.tSlots(7, 2) = {22, 0, 17, True16};
    m.tSlots(3, 2) = {7, 5, 5, True16};
    // Hour 24, temperature 60 and flag 1 each break their own range while minute 0 does not, so
    // check has three lines to give for this one slot.
    m.tSlots(9, 4) = {24, 0, 60, 1};
    return m;
}

const QString kSlotsOff = QStringLiteral("  úsek %1  00:00  0 °C  nepoužije se\n");

// Both ends are included, and a range with from above to gives an empty text.
QString OffSlots(int from, int to)
{
    QString s;
    for (int slot = from; slot <= to; ++slot)
        s += kSlotsOff.arg(slot);
    return s;
}

// The sections follow the program number: 3, 7, 9. Programs 3 and 9 are listed because a slot of
// theirs is in use, although no room has them; program 7 is listed once although two rooms run it.
// A listed program shows all eight slots, so the unused ones are filled in with OffSlots.
TEST(MemoryShow, GridThenTheSlotsOfEveryProgramInUse)
{
    const QString expected =
        QStringLiteral("Přiřazené programy:\n"
                       "místnost  Pondeli  Utery  Streda  Ctvrtek  Patek  Sobota  Nedele\n"
                       "1               7      7       7        7      7       –       –\n"
                       "2               –      –       7        –      –       –       –\n")
        + QStringLiteral("%1               –      –       –        –      –       –       –\n").arg(3)
        + QStringLiteral("%1               –      –       –        –      –       –       –\n").arg(4)
        + QStringLiteral("%1               –      –       –        –      –       –       –\n").arg(5)
        + QStringLiteral("%1               –      –       –        –      –       –       –\n").arg(6)
        + QStringLiteral("%1               –      –       –        –      –       –       –\n").arg(7)
        + QStringLiteral("%1               –      –       –        –      –       –       –\n").arg(8)
        + QStringLiteral("\nProgram 3 (nepřiřazen):\n") + OffSlots(1, 1)
        + QStringLiteral("  úsek 2  07:05  5 °C  používá se\n") + OffSlots(3, 8)
        + QStringLiteral("\nProgram 7:\n"
                         "  úsek 1  06:30  21 °C  používá se\n"
                         "  úsek 2  22:00  17 °C  používá se\n")
        + OffSlots(3, 8) + QStringLiteral("\nProgram 9 (nepřiřazen):\n") + OffSlots(1, 3)
        + QStringLiteral("  úsek 4  24:00  60 °C  používá se (1)  ! mimo rozsah: hodina 0–23, teplota 0–50, "
                         "příznak použití 0 nebo −1\n")
        + OffSlots(5, 8);
    // 4976 is the full file size, so no warning about a short file comes before the grid.
    EXPECT_EQ(memdoc::ShowText(Fixture(), 4976).toStdString(), expected.toStdString());
}

// A number above 99 is marked in the grid but counts as no program: 150 is the only assignment
// here, and the text still ends by saying that none is assigned.
TEST(MemoryShow, MarksAProgramNumberOutOfRangeAndNotesAShortFile)
{
    ProgramMemory m;
    m.lAssignment(8, 7) = 150;
    const QStringList lines = memdoc::ShowText(m, 100).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(),
              QStringLiteral("Pozor: soubor má jen 100 bajtů z 4976; chybějící bajty se čtou jako nuly."));
    // The mark takes the last place of the eight-wide column, so 150 moves one place to the left.
    EXPECT_TRUE(lines.contains(QStringLiteral("8               –      –       –        –      –       –    150!")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("! program mimo rozsah 0–99")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Žádný program není přiřazen ani nemá úsek v provozu.")));
}

// Assignments come before slots, and a slot gives a single line however many of its fields differ:
// slot 2 of program 7 changes in all four.
TEST(MemoryDiff, OneLinePerChangedAssignmentAndSlot)
{
    const ProgramMemory a = Fixture();
    ProgramMemory b = a;
    b.lAssignment(2, 3) = 0;
    b.lAssignment(4, 7) = 3;
    b.tSlots(7, 2) = {6, 45, 48, False16};
    // An empty initialiser zeroes the whole slot, which the new side of the line shows as 00:00, 0
    // degrees, not used.
    b.tSlots(9, 4) = {};
    EXPECT_EQ(memdoc::DiffLines(a, b),
              (QStringList{QStringLiteral("místnost 2, Streda: program 7 → 0"),
                           QStringLiteral("místnost 4, Nedele: program 0 → 3"),
                           QStringLiteral("program 7, úsek 2: 22:00 17 °C používá se → 06:45 48 °C nepoužije se"),
                           QStringLiteral("program 9, úsek 4: 24:00 60 °C používá se (1) → 00:00 0 °C nepoužije se")}));
    EXPECT_TRUE(memdoc::DiffLines(a, a).isEmpty());
}

TEST(MemoryCheck, EveryValueOutOfRangeWithItsOffset)
{
    ProgramMemory m = Fixture();
    m.lAssignment(2, 3) = -4;   // offset ((3 - 1) * 8 + 1) * 4 = 68
    m.tSlots(1, 2).Minute = 60; // slot at 224 + 99 * 6 = 818, minute at 819
    // The lines come in the order of their offsets. Within a slot the hour is at +0, the minute at
    // +1, the temperature at +2 and the flag at +4, so the record at 2054 gives 2054, 2056 and
    // 2058.
    EXPECT_EQ(memdoc::CheckLines(m, 4976),
              (QStringList{QStringLiteral("offset 68: room 2, Streda: program -4 (allowed 0–99)"),
                           QStringLiteral("offset 819: program 1, slot 2: minute 60 (allowed 0–59)"),
                           // slot 4 of program 9: 224 + (3 * 99 + 8) * 6 = 2054
                           QStringLiteral("offset 2054: program 9, slot 4: hour 24 (allowed 0–23)"),
                           QStringLiteral("offset 2056: program 9, slot 4: temperature 60 (allowed 0–50)"),
                           QStringLiteral("offset 2058: program 9, slot 4: used flag 1 (allowed 0 or -1; the firmware "
                                          "counts it as used)")}));
}

TEST(MemoryCheck, ACleanMemoryOfTheRightSizeHasNothingToSayButAWrongSizeIsNamed)
{
    // Zero lies inside each of the checked ranges, so an all-zero memory gives no line.
    EXPECT_TRUE(memdoc::CheckLines(ProgramMemory{}, 4976).isEmpty());
    // The size is passed apart from the decoded memory, which cannot tell how long its file was:
    // 4976 - 10 = 4966 bytes are missing.
    EXPECT_EQ(memdoc::CheckLines(ProgramMemory{}, 10),
              QStringList{QStringLiteral("size: 10 bytes, 4966 fewer than 4976; the firmware reads the missing "
                                         "bytes as zero")});
    EXPECT_EQ(memdoc::CheckLines(ProgramMemory{}, 5000),
              QStringList{QStringLiteral("size: 5000 bytes, 24 more than 4976; the firmware ignores the bytes after "
                                         "the first 4976")});
}

// What each room gets at a moment: a slot of today, one carried from
// yesterday, a program that has not started yet, none, and a damaged value.
TEST(MemoryNow, EachRoomItsSetpointAndWhereItComesFrom)
{
    ProgramMemory m;
    // Programs 1 and 4 are assigned on all seven days, so rooms 1, 2 and 4 also have a program on
    // the day before.
    for (int day = 1; day <= kDays; ++day) {
        m.lAssignment(1, day) = 1;
        m.lAssignment(2, day) = 1;
        m.lAssignment(4, day) = 4;
    }
    m.lAssignment(3, 1) = 3; // Monday only: nothing to carry from Sunday
    m.tSlots(1, 1) = {6, 0, 21, True16};
    m.tSlots(1, 2) = {22, 0, 17, True16};
    m.tSlots(3, 1) = {7, 30, 19, True16};
    m.tSlots(4, 1) = {5, 0, 80, True16};
    const QDateTime at(QDate(2027, 1, 4), QTime(6, 45)); // a Monday
    // At 06:45 slot 1 of program 1 has begun at 06:00 and slot 2 waits for 22:00, which gives 21
    // degrees. Program 3 starts only at 07:30 and Sunday has nothing for room 3, so it has no
    // setpoint. The 80 degrees are shown as stored, with a mark. The first five lines are the
    // heading and rooms 1 to 4.
    EXPECT_EQ(memdoc::NowText(m, at).split(QLatin1Char('\n')).mid(0, 5),
              (QStringList{"Pondeli 2027-01-04 06:45", "místnost 1  21 °C  program 1, úsek 1 od 06:00",
                           "místnost 2  21 °C  program 1, úsek 1 od 06:00", "místnost 3  –  program 3 začíná v 07:30",
                           "místnost 4  80 °C  program 4, úsek 1 od 05:00  ! mimo rozsah"}));
    // On Tuesday at 01:00 no slot of the day has begun, so Monday's last one, 22:00 with 17
    // degrees, still holds. Room 3 has no program on Tuesday, and Monday's 07:30 slot is not
    // carried into such a day.
    EXPECT_EQ(memdoc::NowText(m, QDateTime(QDate(2027, 1, 5), QTime(1, 0))).split(QLatin1Char('\n')).mid(1, 3),
              (QStringList{"místnost 1  17 °C  program 1, úsek 2 od 22:00 (z předchozího dne)",
                           "místnost 2  17 °C  program 1, úsek 2 od 22:00 (z předchozího dne)",
                           "místnost 3  –  bez programu"}));
}

} // namespace
} // namespace kv5::testing
