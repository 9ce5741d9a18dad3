// kv5 memory as the user runs it: exit statuses, the files it writes, and
// that nothing is written on any error.
#include "document/MemoryDocument.h"
#include "frontend/tool/ToolCommands.h"
#include "memory/MemoryFile.h"
#include "support/MemoryTestSupport.h"
#include "support/TempWorkingDir.h"

#include <gtest/gtest.h>

#include <random>

namespace kv5::testing {
namespace {

using tool::MemoryCommand;

// Runs the memory subcommands inside the test process and judges them by their exit status and by
// the bytes and names left in a temporary working folder. Memory supplies the program's name that
// MemoryCommand expects before the arguments. Most tests start from the fixture's damaged image,
// written to the folder under the name the command will look for, and then compare files or the
// folder's listing. Three results are told apart: success, a check or comparison that says no, and
// input or usage that could not be accepted.
int Memory(QStringList args)
{
    args.prepend(QStringLiteral("kv5 memory"));
    return MemoryCommand(args);
}

// The image is random but its seed is fixed, so a failure can be repeated. The tests rely on it
// holding values that check rejects and that import takes only with --allow-damaged.
class MemoryCommandTest : public ::testing::Test {
protected:
    MemoryCommandTest()
    {
        std::mt19937 rng(99);
        damaged = RandomImage(rng);
    }
    TempWorkingDir dir;
    MemoryImage damaged{};
};

// The round trip must keep damaged values bit for bit, in JSON as well as in CSV. The ending of
// OUT picks the format, and --format overrides it: m.txt comes out equal to m.csv.
TEST_F(MemoryCommandTest, ExportThenImportAllowingDamageGivesTheSameBytes)
{
    dir.write(QStringLiteral("memory.bin"), ImageBytes(damaged));
    for (const char* document : {"m.json", "m.csv"}) {
        ASSERT_EQ(Memory({"export", "-o", document}), tool::kExitOk);
        ASSERT_EQ(Memory({"import", document, "--allow-damaged", "-o", "copy.bin"}), tool::kExitOk);
        EXPECT_EQ(dir.read(QStringLiteral("copy.bin")), ImageBytes(damaged)) << document;
    }
    EXPECT_TRUE(dir.read(QStringLiteral("m.json")).startsWith("{\n  \"format\": \"kv5-memory/1\""));
    EXPECT_TRUE(dir.read(QStringLiteral("m.csv")).startsWith("format,kv5-memory/1\n"));
    EXPECT_EQ(Memory({"export", "--format", "csv", "-o", "m.txt"}), tool::kExitOk);
    EXPECT_EQ(dir.read(QStringLiteral("m.txt")), dir.read(QStringLiteral("m.csv")));
}

TEST_F(MemoryCommandTest, AnInvalidDocumentWritesNothingAndLeavesTheOldFile)
{
    dir.write(QStringLiteral("memory.bin"), ImageBytes(damaged));
    ASSERT_EQ(Memory({"export", "-o", "m.json"}), tool::kExitOk);
    // Damaged values need --allow-damaged: without it the import fails whole.
    EXPECT_EQ(Memory({"import", "m.json"}), tool::kExitUsage);
    // The JSON breaks off after its first key, so this import fails in parsing, while the one
    // before it failed on the values.
    dir.write(QStringLiteral("bad.json"), "{\"format\": ");
    EXPECT_EQ(Memory({"import", "bad.json", "-o", "memory.bin"}), tool::kExitUsage);
    EXPECT_EQ(Memory({"import", "missing.json"}), tool::kExitUsage);
    EXPECT_EQ(Memory({"import", "."}), tool::kExitUsage);
    EXPECT_EQ(dir.read(QStringLiteral("memory.bin")), ImageBytes(damaged));
    // The full listing would also show a temporary file left behind by a refused import.
    EXPECT_EQ(dir.entries(), (QStringList{"bad.json", "m.json", "memory.bin"}));
}

TEST_F(MemoryCommandTest, ImportWritesTheMemoryFileAtomically)
{
    ProgramMemory m;
    m.lAssignment(2, 3) = 5;
    m.tSlots(1, 2) = {7, 15, 21, True16};
    dir.write(QStringLiteral("week.json"), memdoc::ToJson(m));
    ASSERT_EQ(Memory({"import", "week.json"}), tool::kExitOk);
    const QByteArray bytes = dir.read(QStringLiteral("memory.bin"));
    ASSERT_EQ(bytes.size(), 4976);
    // Assignments take four bytes, low byte first, and run through the eight rooms of one day
    // before the next day. Room 2 on day 3 is entry 2 * 8 + 1 = 17, at byte 17 * 4 = 68.
    EXPECT_EQ(bytes.mid(68, 4), QByteArray("\x05\x00\x00\x00", 4));
    // The assignments fill 7 * 8 * 4 = 224 bytes and a slot takes 6. First come the first slots of
    // 99 programs, 594 bytes, so slot 2 of program 1 is at 224 + 594 = 818: hour, minute, degrees,
    // a zero byte and the two bytes of True16.
    EXPECT_EQ(bytes.mid(818, 6), QByteArray("\x07\x0F\x15\x00\xFF\xFF", 6));
    EXPECT_EQ(dir.entries(), (QStringList{"memory.bin", "week.json"}));
}

TEST_F(MemoryCommandTest, CheckSaysCleanDamagedOrUnreadable)
{
    dir.write(QStringLiteral("clean.bin"), ImageBytes(MemoryImage{}));
    dir.write(QStringLiteral("damaged.bin"), ImageBytes(damaged));
    dir.write(QStringLiteral("short.bin"), QByteArray(100, '\0'));
    // 5000 bytes are 24 more than a memory image. The contents are zeros, as in clean.bin, so it
    // is the size that makes the check fail.
    dir.write(QStringLiteral("long.bin"), QByteArray(5000, '\0'));
    EXPECT_EQ(Memory({"check", "clean.bin"}), tool::kExitOk);
    EXPECT_EQ(Memory({"check", "damaged.bin"}), tool::kExitCheckFailed);
    EXPECT_EQ(Memory({"check", "short.bin"}), tool::kExitCheckFailed);
    EXPECT_EQ(Memory({"check", "long.bin"}), tool::kExitCheckFailed);
    EXPECT_EQ(Memory({"check", "missing.bin"}), tool::kExitUsage);
    EXPECT_EQ(Memory({"check", "."}), tool::kExitUsage);
    EXPECT_EQ(Memory({"check"}), tool::kExitUsage);
}

TEST_F(MemoryCommandTest, DiffSaysEqualOrDifferent)
{
    dir.write(QStringLiteral("a.bin"), ImageBytes(damaged));
    dir.write(QStringLiteral("b.bin"), ImageBytes(damaged));
    // A longer file reads as its first 4976 bytes, so it holds the same memory.
    dir.write(QStringLiteral("long.bin"), ImageBytes(damaged) + QByteArray(10, '\x7F'));
    MemoryImage changed = damaged;
    // One flipped bit, in the hour of program 1's slot 2, is enough for diff to call the files
    // different.
    changed[818] ^= 1;
    dir.write(QStringLiteral("c.bin"), ImageBytes(changed));
    EXPECT_EQ(Memory({"diff", "a.bin", "b.bin"}), tool::kExitOk);
    EXPECT_EQ(Memory({"diff", "a.bin", "long.bin"}), tool::kExitOk);
    EXPECT_EQ(Memory({"diff", "a.bin", "c.bin"}), tool::kExitCheckFailed);
    EXPECT_EQ(Memory({"diff", "a.bin", "missing.bin"}), tool::kExitUsage);
}

TEST_F(MemoryCommandTest, ShowAndExportReadTheDefaultFileAndFailWithoutIt)
{
    EXPECT_EQ(Memory({"show"}), tool::kExitUsage);
    EXPECT_EQ(Memory({"export", "-o", "m.json"}), tool::kExitUsage);
    // This must come before memory.bin is written: it shows that the failed export did not create
    // its output.
    EXPECT_EQ(dir.entries(), QStringList{});
    dir.write(QStringLiteral("memory.bin"), ImageBytes(damaged));
    EXPECT_EQ(Memory({"show"}), tool::kExitOk);
    EXPECT_EQ(Memory({"export", "-o", "m.json"}), tool::kExitOk);
    EXPECT_EQ(Memory({"export", "-o", "no/such/dir/m.json"}), tool::kExitUsage);
    EXPECT_EQ(Memory({"export", "--format", "xml", "-o", "m.xml"}), tool::kExitUsage);
    EXPECT_EQ(dir.entries(), (QStringList{"m.json", "memory.bin"}));
}

TEST_F(MemoryCommandTest, UsageErrorsAndHelp)
{
    EXPECT_EQ(Memory({}), tool::kExitUsage);
    EXPECT_EQ(Memory({"frobnicate"}), tool::kExitUsage);
    EXPECT_EQ(Memory({"show", "--bogus"}), tool::kExitUsage);
    EXPECT_EQ(Memory({"diff", "a", "b", "c"}), tool::kExitUsage);
    // Help has to come back as a return value. If the command ended the process instead, the test
    // program would end with it.
    EXPECT_EQ(Memory({"--help"}), tool::kExitOk);
    EXPECT_EQ(Memory({"import", "--help"}), tool::kExitOk);
}

} // namespace
} // namespace kv5::testing
