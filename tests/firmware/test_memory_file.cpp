// memory.bin: the byte layout, loading, the safe save and its failures, and
// what a damaged file does on the screens.
#include "firmware/ControllerSession.h"
#include "support/FileSizeLimit.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace kv5::testing {
namespace {

using MemoryFile = ControllerSession;

// The cast keeps the low eight bits, so 200 or 0xFF becomes that very byte even where char is
// signed.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// Lowest byte first, as memory.bin stores it: 5 gives 05 00 00 00 and -7 gives F9 FF FF FF.
QByteArray Int32(std::int32_t v)
{
    // Unsigned, so that the shifts bring in zeros for negative values too and the top byte needs
    // no mask.
    const auto u = static_cast<std::uint32_t>(v);
    return Bytes({int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

// The same order in two bytes: -1 gives FF FF, and -300, which is 0xFED4, gives D4 FE.
QByteArray Int16(std::int16_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    return Bytes({u & 0xFF, u >> 8});
}

// A relative name, so it means the file in the session's temporary working directory.
const QString kMemory = QStringLiteral("memory.bin");

std::string Hex(const QByteArray& b) { return b.toHex(' ').toStdString(); }

// The offset is ((3 - 1) * 8 + (2 - 1)) * 4 = 68: the rooms of one day lie side by side, four
// bytes apiece.
TEST_F(MemoryFile, ProgramFiveForRoomTwoOnWednesdayLiesAtOffset68)
{
    // s1 and l1 lead to the assignment editor at room 1, day 1. There s1 steps the room once, s2
    // the day twice and s3 the program five times.
    RunUntil(Keys("s1 l1 s1 s2 s2 s3 s3 s3 s3 s3") + 10);
    // Checked before the save, so a wrong way through the screens fails here and not as a wrong
    // offset.
    ASSERT_EQ(Row(4), Padded(QStringLiteral("  Mistnost: 2, Den: 3 (Streda)        ")));
    ctl.SaveMemory();
    const QByteArray file = dir.read(kMemory);
    EXPECT_EQ(Hex(file.mid(68, 4)), "05 00 00 00");
    // Comparing the whole file also shows that no other byte was touched.
    EXPECT_EQ(file, MemoryImage({{68, Int32(5)}}));
}

// The slot lies at 224 + ((2 - 1) * 99 + (1 - 1)) * 6 = 818: slot 1 of all 99 programs comes
// before slot 2 of the first.
TEST_F(MemoryFile, SlotTwoOfProgramOneAt0715TwentyOneDegreesUsedLiesAtOffset818)
{
    // The s3 assigns program 1 to room 1 on day 1, without which l1 would open no slot editor;
    // this is the Int32(1) expected at offset 0 below. Each script starts at the time the one
    // before returned, so the presses do not overlap.
    std::int64_t t = Keys("s1 l1 s3 l1 s1 s2");                                       // B3, slot 2, used
    t = Keys("s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 l1", t); // 21 degrees, B4
    // Seven steps of the hour, then fifteen of the minute.
    t = Keys("s1 s1 s1 s1 s1 s1 s1 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3 s3", t); // 07:15
    RunUntil(t + 10);
    ASSERT_EQ(Row(4), Padded(QStringLiteral("  Hodina: 07  ")));
    ASSERT_EQ(Row(5), Padded(QStringLiteral("  Minuta: 15  ")));
    ctl.SaveMemory();
    const QByteArray file = dir.read(kMemory);
    // 0x15 is 21 degrees, low byte first, and the flag for used is -1, hence ff ff.
    EXPECT_EQ(Hex(file.mid(818, 6)), "07 0f 15 00 ff ff");
    EXPECT_EQ(file, MemoryImage({{0, Int32(1)}, {818, Bytes({7, 15, 21, 0, 0xFF, 0xFF})}}));
}

TEST_F(MemoryFile, ARunThatChangesNothingSavesFourThousandNineHundredSeventySixZeros)
{
    // Keys only schedules the presses; the extra two seconds let the main loop run on after the
    // last one.
    RunUntil(Keys("s1 l1 l2 s4") + 2000);
    ctl.SaveMemory();
    EXPECT_EQ(dir.read(kMemory), QByteArray(4976, '\0'));
    EXPECT_EQ(dir.entries(), QStringList{kMemory}) << "no temporary file is left";
}

TEST_F(MemoryFile, WhatOneRunSavesTheNextLoadsBack)
{
    // Every element different, negative and out-of-range values included.
    int n = 0;
    // n runs from 1 to 56 here with odd values negative. The largest, 56 * 30000000 = 1680000000,
    // still fits into 32 bits.
    for (std::int32_t& a : ctl.lAssignment.items()) {
        ++n;
        a = (n % 2 ? -1 : 1) * n * 30000000;
    }
    // n goes on from 57 to 848, so hour and minute wrap in their single byte and the last
    // temperatures wrap in 16 bits. The flag runs through -1, 0 and 1, so a value that is neither
    // of the two regular ones has to survive as well.
    for (TimeSlot& s : ctl.tSlots.items()) {
        ++n;
        s = TimeSlot{std::uint8_t(n), std::uint8_t(n * 7), std::int16_t(n * -41), Bool16(n % 3 - 1)};
    }
    ctl.SaveMemory();
    const QByteArray first = dir.read(kMemory);
    ASSERT_EQ(first.size(), 4976);

    // A second controller with tables of its own, so the values compared below can have come only
    // through the file.
    Kv5Controller next(host, lcd);
    next.ResetEmulator();
    next.LoadMemory();
    EXPECT_EQ(next.lAssignment.items(), ctl.lAssignment.items());
    // Compared record by record, so that a failure names the slot record that differs.
    for (int i = 0; i < Table2D<TimeSlot, 99, 8>::kCount; ++i) {
        const TimeSlot& a = next.tSlots.items()[i];
        const TimeSlot& b = ctl.tSlots.items()[i];
        ASSERT_TRUE(a.Hour == b.Hour && a.Minute == b.Minute && a.Temperature == b.Temperature && a.Used == b.Used)
            << "slot record " << i;
    }
    // The layout, checked on two elements: (room 3, day 2) and (program 2, slot 3).
    EXPECT_EQ(first.mid(AssignmentOffset(3, 2), 4), Int32(ctl.lAssignment(3, 2)));
    // The round trip alone would also pass if save and load shared a wrong layout, so two elements
    // are looked up in the raw bytes: (3 - 1 + 8) * 4 = 40 for the assignment and 224 + (2 * 99 +
    // 1) * 6 = 1418 for this slot.
    const TimeSlot& s = ctl.tSlots(2, 3);
    EXPECT_EQ(first.mid(SlotOffset(2, 3), 6), Bytes({s.Hour, s.Minute}) + Int16(s.Temperature) + Int16(s.Used));
    next.SaveMemory();
    EXPECT_EQ(dir.read(kMemory), first);
}

TEST(MemoryCodec, RandomImagesRoundTripByteForByte)
{
    // A fixed seed gives the same 200 images on every run, so a failing image number can be found
    // again.
    std::mt19937 random(4976);
    // The distribution is over int because the standard does not allow it for an eight-bit type.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < 200; ++n) {
        // The qualified name is needed: the helper function MemoryImage of the testing namespace
        // hides the type.
        kv5::MemoryImage image{};
        for (std::uint8_t& b : image)
            b = static_cast<std::uint8_t>(byte(random));
        const ProgramMemory memory = Decode(image);
        // Decoding must keep damaged values as they are; a value corrected on the way would change
        // the bytes here.
        ASSERT_EQ(Encode(memory), image) << "image " << n;
        ASSERT_EQ(Decode(Encode(memory)), memory) << "image " << n;
    }
}

TEST_F(MemoryFile, SaveAndLoadTakeAnyPathAndNameItCleanAndAbsolute)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    // A roundabout spelling on purpose: the error text below must name the file by its absolute
    // path without the dots.
    const QString path = QStringLiteral("sub/./../sub/memory.bin");
    ProgramMemory memory;
    // The last element of each table. The slot starts at 224 + (7 * 99 + 98) * 6 = 4970 and ends
    // exactly at byte 4976.
    memory.lAssignment(8, 7) = 12;
    memory.tSlots(99, 8) = TimeSlot{23, 59, 50, True16};
    Save(path, memory);
    EXPECT_EQ(Load(path), memory);
    // A missing file gives no value, which a caller can tell from a memory full of zeros.
    EXPECT_EQ(Load(QStringLiteral("sub/other.bin")), std::nullopt);

    // The temporary file's place is taken, so the next save fails and names the file.
    const QString temp = QStringLiteral("sub/") + MemoryTempFileName() + QStringLiteral("/x");
    // A directory with something in it, so the name can be neither opened as a file nor removed as
    // an empty directory.
    ASSERT_TRUE(QDir(dir.path()).mkpath(temp));
    try {
        Save(path, ProgramMemory{});
        FAIL() << "the save reported success";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 75);
        // The one argument fills both places: the temporary file's path begins with that of the
        // memory file, followed by a dot. Only the start is compared, as the rest gives the
        // reason.
        EXPECT_TRUE(e.info().Description.startsWith(
            QStringLiteral("Path/File access error: %1 cannot be saved: the temporary file %1.")
                .arg(dir.file(QStringLiteral("sub/memory.bin")))))
            << e.what();
    }
    // The failed save carried an empty memory, so equality shows that the earlier content is still
    // there.
    EXPECT_EQ(Load(path), memory);
}

class OtherName : public ControllerSession, public ::testing::WithParamInterface<const char*> {};

// Other spellings count as no file at all. This needs a file system that tells upper from lower
// case.
TEST_P(OtherName, IsNotLoaded)
{
    // One value in each table, so that loading either part by mistake would show.
    dir.write(QString::fromLatin1(GetParam()), MemoryImage({{0, Int32(5)}, {224, Bytes({9, 9})}}));
    ctl.LoadMemory();
    EXPECT_EQ(ctl.lAssignment(1, 1), 0);
    EXPECT_EQ(ctl.tSlots(1, 1).Hour, 0);
}

// Two names that differ only in case, one that is longer and one that is shorter.
INSTANTIATE_TEST_SUITE_P(Names, OtherName,
                         ::testing::Values("MEMORY.BIN", "Memory.bin", "memory.bin.bak", "memory.bi"));

// A directory named memory.bin is an error at the load, not an empty memory
// that a save could never write; the memory stays as it was.
TEST_F(MemoryFile, ADirectoryNamedMemoryBinIsAnError)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(kMemory));
    // A mark in the memory: a load that cleared the tables before it failed would lose it.
    ctl.lAssignment(1, 1) = 4;
    try {
        ctl.LoadMemory();
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 75);
        EXPECT_TRUE(e.info().Description.endsWith(dir.file(kMemory) + QStringLiteral(" is a directory"))) << e.what();
    }
    EXPECT_EQ(ctl.lAssignment(1, 1), 4) << "the memory stays as it was";
}

// The file ends after 227 bytes, inside the temperature at 226 and 227. The byte 0x22 is cut off,
// so the value is 0x0031 and not 0x2231.
TEST_F(MemoryFile, AShortFileFillsFromTheStartAndLeavesTheRestCleared)
{
    // 227 bytes: all assignments, then Hour, Minute and half the Temperature
    // of tSlots(1, 1).
    QByteArray bytes =
        MemoryImage({{0, Int32(-7)}, {AssignmentOffset(8, 7), Int32(99)}, {224, Bytes({23, 59, 0x31, 0x22})}})
            .left(227);
    // Old values that the load has to clear: the high byte 0x77 where the file breaks off, and an
    // hour that lies wholly behind its end.
    ctl.tSlots(1, 1).Temperature = 0x7777;
    ctl.tSlots(2, 1).Hour = 5;
    StartWithMemory(bytes);
    EXPECT_EQ(ctl.lAssignment(1, 1), -7);
    EXPECT_EQ(ctl.lAssignment(8, 7), 99);
    EXPECT_EQ(ctl.tSlots(1, 1).Hour, 23);
    EXPECT_EQ(ctl.tSlots(1, 1).Minute, 59);
    EXPECT_EQ(ctl.tSlots(1, 1).Temperature, 0x31) << "only the low byte came from the file";
    EXPECT_EQ(ctl.tSlots(2, 1).Hour, 0);
}

TEST_F(MemoryFile, ALongerFileLoadsItsFirstBytesAndIsSavedAtTheExactSize)
{
    // The last two bytes, at 4974, are the flag of slot 8 of program 99. The 100 bytes of 0x55
    // follow behind the image and must reach neither the tables nor the saved file.
    QByteArray bytes = MemoryImage({{int(kMemoryFileSize) - 2, Int16(-1)}}) + QByteArray(100, '\x55');
    StartWithMemory(bytes);
    EXPECT_EQ(ctl.tSlots(99, 8).Used, -1);
    ctl.SaveMemory();
    EXPECT_EQ(dir.read(kMemory), bytes.left(4976));
}

// The toggle inverts all bits: -1 and 0 change places, but 1 becomes -2, which is not zero and so
// still counts as used. The screen stays the same while the stored value changes.
TEST_F(MemoryFile, AUsedOfOneShowsAsUsedAndTogglesToMinusTwo)
{
    // Program 1 is assigned so that the slot editor opens; the flag lies four bytes into the slot,
    // at 228.
    StartWithMemory(MemoryImage({{0, Int32(1)}, {SlotOffset(1, 1) + 4, Int16(1)}}));
    const QString used = QStringLiteral("  Casovy usek: 1 (00:00) USEK SE POUZIJE  ");
    const QString unusedLabel = SoftKeyRow({QStringLiteral("CAS.USEK +1"), QStringLiteral("NEPOUZ.USEK"),
                                            QStringLiteral("TEPLOTA +1 "), QStringLiteral("TEPLOTA -1 ")});
    std::int64_t t = Keys("s1 l1 l1");
    // Nothing runs before RunUntil, so the look at the screen ahead of the s2 press has to be
    // scheduled too.
    host.at(t, [&] {
        EXPECT_EQ(Row(4), Padded(used));
        EXPECT_EQ(Row(8), unusedLabel);
    });
    RunUntil(Keys("s2", t) + 10);
    EXPECT_EQ(ctl.tSlots(1, 1).Used, -2);
    EXPECT_EQ(Row(4), Padded(used));
    EXPECT_EQ(Row(8), unusedLabel);
    ctl.SaveMemory();
    EXPECT_EQ(Hex(dir.read(kMemory).mid(SlotOffset(1, 1) + 4, 2)), "fe ff");
}

TEST_F(MemoryFile, TheSaveKeepsThePermissionsOfTheFileItReplaces)
{
    // The old file has another size and content, so both must be replaced while the mode is kept.
    dir.write(kMemory, QByteArray(10, 'x'));
    const QByteArray path = QFile::encodeName(dir.file(kMemory));
    // Set explicitly, so the mode does not depend on the umask of the test run.
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    ctl.lAssignment(2, 2) = 3;
    ctl.SaveMemory();
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    // The mask leaves out the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.read(kMemory), MemoryImage({{AssignmentOffset(2, 2), Int32(3)}}));
    EXPECT_EQ(dir.entries(), QStringList{kMemory});
}

TEST_F(MemoryFile, ALinkNamedMemoryBinIsFollowedOnLoadAndSave)
{
    TempWorkingDir elsewhere; // also the working directory now
    elsewhere.write(QStringLiteral("real.bin"), MemoryImage({{0, Int32(8)}}));
    // The constructor of elsewhere moved the working directory, and the controller's file name is
    // relative, so it has to be set back before the load.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("real.bin")), dir.file(kMemory)));
    ctl.LoadMemory();
    EXPECT_EQ(ctl.lAssignment(1, 1), 8);
    ctl.lAssignment(1, 1) = 9;
    ctl.SaveMemory();
    // Renaming a new file onto the link itself would turn it into a regular file and leave
    // real.bin with the old value.
    EXPECT_TRUE(QFileInfo(dir.file(kMemory)).isSymLink());
    EXPECT_EQ(elsewhere.read(QStringLiteral("real.bin")), MemoryImage({{0, Int32(9)}}));
    // The temporary file must not stay behind next to the link's target either.
    EXPECT_EQ(elsewhere.entries(), QStringList{QStringLiteral("real.bin")});
}

TEST_F(MemoryFile, AFileThatCannotBeReadRaisesAnErrorNamingItAndTheReason)
{
    // /proc/self/mem is a regular file whose first page cannot be read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), dir.file(kMemory)));
    try {
        ctl.LoadMemory();
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 57);
        EXPECT_TRUE(e.info().Description.contains(dir.file(kMemory)));
        // The reason is taken from strerror, so the test does not depend on the wording or
        // language of the system.
        EXPECT_TRUE(e.info().Description.contains(QString::fromLocal8Bit(std::strerror(EIO)))) << e.what();
        // The error object keeps the number after the exception has been caught.
        EXPECT_EQ(Err().Number, 57);
    }
}

// A save that cannot be written leaves the old file byte for byte as it was,
// removes its temporary file and reports the file and the reason. Both
// failures are real for root too.
struct SaveFailure {
    const char* name;
    std::int32_t number;
    // Selects the way the save is made to fail and also gives the reason text expected in the
    // message.
    int errnum;
};

void PrintTo(const SaveFailure& c, std::ostream* os) { *os << c.name; }

class FailedSave : public ControllerSession, public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(FailedSave, LeavesTheOldFileAndReports)
{
    const SaveFailure& c = GetParam();
    // The bytes from 2000 to 2049 lie beyond the 1000-byte limit used below, so an old file that
    // was cut off or partly overwritten would differ.
    QByteArray old = MemoryImage({{0, Int32(42)}, {2000, QByteArray(50, '\x11')}});
    dir.write(kMemory, old);
    // The listing expected after the failure: the old file alone, or with the obstacle that was
    // there before the save.
    QStringList entries{kMemory};
    if (c.errnum == EEXIST) {
        // Something that is no file of ours sits where the temporary file goes.
        ASSERT_TRUE(QDir(dir.path()).mkpath(MemoryTempFileName() + QStringLiteral("/inside")));
        entries = dir.entries();
    }
    // The memory now differs from the old file in both tables, so a save that went through would
    // show.
    ctl.lAssignment(1, 1) = 7;
    ctl.tSlots(5, 5).Minute = 30;
    // Cleared first, so the number found in the handler comes from this save.
    ClearError();
    try {
        // Declared inside the try block, so that it is destroyed before the handler and the checks
        // below run.
        std::unique_ptr<FileSizeLimit> limit;
        // 1000 bytes are fewer than the 4976 of an image, so the write breaks off partway.
        if (c.errnum == EFBIG)
            limit = std::make_unique<FileSizeLimit>(1000);
        ctl.SaveMemory();
        FAIL() << "the save reported success";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(Err().Number, c.number);
        EXPECT_TRUE(e.info().Description.contains(dir.file(kMemory))) << e.what();
        EXPECT_TRUE(e.info().Description.contains(QString::fromLocal8Bit(std::strerror(c.errnum)))) << e.what();
    }
    EXPECT_EQ(dir.read(kMemory), old);
    EXPECT_EQ(dir.entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Ways, FailedSave,
                         ::testing::Values(SaveFailure{"TemporaryNameTaken", 75, EEXIST},
                                           SaveFailure{"WriteFails", 57, EFBIG}),
                         [](const ::testing::TestParamInfo<SaveFailure>& info) {
                             // Names the instances after the case instead of a running index;
                             // GoogleTest takes only letters, digits and underscores here.
                             return std::string(info.param.name);
                         });

// A damaged memory.bin: values outside the ranges are shown as stored,
// stepped back into range by the editors, and an assignment outside 1..99
// opens no slot editor. Nothing indexes outside the tables (an index out of
// range would raise error 9 out of the session).
class DamagedMemory : public ControllerSession, public ::testing::WithParamInterface<KeyCase> {};

// RunKeyCase loads the poked image, plays the keys, and compares the final screen and its rows; an
// exception out of the main loop fails the case.
TEST_P(DamagedMemory, StaysInsideTheTables) { RunKeyCase(GetParam()); }

// All three sit at offset 0, room 1 on day 1, which is where the editors open.
const Poke k150{0, Int32(150)};
const Poke kMinus3{0, Int32(-3)};
const Poke kProgram1{0, Int32(1)};
// tSlots(1, 1): 200:255, -300 degrees, Used 256.
const Poke kWildSlot{224, Bytes({200, 255}) + Int16(-300) + Int16(256)};
// A left-aligned text written over a longer one: the old tail stays (the
// texts' trailing spaces cover only the lengths of the ranges the editors keep).
QString Over(const QString& older, const QString& newer) { return newer + older.mid(newer.size()); }

// Only the second key has a label: the first is blank because there is no slot editor to open for
// such a number.
const QString kNoLabel = SoftKeyRow({{}, QStringLiteral("  ULOZIT   ")});

// A step toward the range moves by one, so 150 goes down to 149 and -3 up to -2. A step away from
// it wraps to the far end: 150 goes up to 0, shown as NE, and -3 down to 99. Temperature, hour and
// minute follow the same rule with 50, 23 and 59 as upper ends. The limit has to be tested before
// the step, since one more from the lowest or highest 32-bit number would overflow. Flag 256
// inverts to -257, which is still used.
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedMemory,
    ::testing::Values(
        KeyCase{"B1ShowsTheStoredNumber", "s1", 2, {{5, QStringLiteral("    Prirazeny program: 150  ")}}, {k150}},
        KeyCase{"B2ShowsItWithoutTheSlotEditor",
                "s1 l1 l1",
                3,
                {{5, QStringLiteral("  Nastaveny program: 150  ")}, {7, kNoLabel}},
                {k150}},
        KeyCase{"Above99StepsUpToNE", "s1 l1 s3", 3, {{5, QStringLiteral("  Nastaveny program: NE  ")}}, {k150}},
        KeyCase{"Above99StepsDownByOne",
                "s1 l1 s4",
                3,
                {{5, QStringLiteral("  Nastaveny program: 149  ")}, {7, kNoLabel}},
                {k150}},
        KeyCase{"NegativeOpensNoSlotEditor",
                "s1 l1 l1",
                3,
                {{5, QStringLiteral("  Nastaveny program: -3  ")}, {7, kNoLabel}},
                {kMinus3}},
        KeyCase{"NegativeStepsDownTo99", "s1 l1 s4", 3, {{5, QStringLiteral("  Nastaveny program: 99  ")}}, {kMinus3}},
        KeyCase{
            "NegativeStepsUpByOne", "s1 l1 s3 s3 s3", 3, {{5, QStringLiteral("  Nastaveny program: NE  ")}}, {kMinus3}},
        KeyCase{"LowestStepsDownWithoutOverflow",
                "s1 l1 s4",
                3,
                {{5, Over(QStringLiteral("  Nastaveny program: -2147483648  "),
                          QStringLiteral("  Nastaveny program: 99  "))}},
                {{0, Int32(std::numeric_limits<std::int32_t>::min())}}},
        KeyCase{"HighestStepsUpWithoutOverflow",
                "s1 l1 s3",
                3,
                {{5, Over(QStringLiteral("  Nastaveny program: 2147483647  "),
                          QStringLiteral("  Nastaveny program: NE  "))}},
                {{0, Int32(std::numeric_limits<std::int32_t>::max())}}},
        KeyCase{"B3ShowsTheStoredSlot",
                "s1 l1 l1",
                4,
                {{4, QStringLiteral("  Casovy usek: 1 (200:255) USEK SE POUZIJE  ")},
                 {5, QStringLiteral("  Nastavena Teplota: -300 stup. C ")}},
                {kProgram1, kWildSlot}},
        KeyCase{"TemperatureBelow0StepsDownTo50",
                "s1 l1 l1 s4",
                4,
                {{5, Over(QStringLiteral("  Nastavena Teplota: -300 stup. C "),
                          QStringLiteral("  Nastavena Teplota: 50 stup. C "))}},
                {kProgram1, kWildSlot}},
        KeyCase{"TemperatureBelow0StepsUpByOne",
                "s1 l1 l1 s3",
                4,
                {{5, QStringLiteral("  Nastavena Teplota: -299 stup. C ")}},
                {kProgram1, kWildSlot}},
        KeyCase{"HighestTemperatureStepsUpTo0",
                "s1 l1 l1 s3",
                4,
                {{5, Over(QStringLiteral("  Nastavena Teplota: 32767 stup. C "),
                          QStringLiteral("  Nastavena Teplota: 0 stup. C "))}},
                {kProgram1, {226, Int16(32767)}}},
        KeyCase{"UsedOf256TogglesToUsed",
                "s1 l1 l1 s2",
                4,
                {{4, QStringLiteral("  Casovy usek: 1 (200:255) USEK SE POUZIJE  ")}},
                {kProgram1, kWildSlot}},
        KeyCase{"HourAbove23StepsUpTo0",
                "s1 l1 l1 l1 s1",
                5,
                {{4, QStringLiteral("  Hodina: 00  ")}, {5, QStringLiteral("  Minuta: 255  ")}},
                {kProgram1, kWildSlot}},
        KeyCase{"HourAbove23StepsDownByOne",
                "s1 l1 l1 l1 s2",
                5,
                {{4, QStringLiteral("  Hodina: 199  ")}},
                {kProgram1, kWildSlot}},
        KeyCase{"MinuteAbove59StepsUpTo0",
                "s1 l1 l1 l1 s3",
                5,
                {{5, QStringLiteral("  Minuta: 00  ")}},
                {kProgram1, kWildSlot}},
        KeyCase{"MinuteAbove59StepsDownByOne",
                "s1 l1 l1 l1 s4",
                5,
                {{5, QStringLiteral("  Minuta: 254  ")}},
                {kProgram1, kWildSlot}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kv5::testing
