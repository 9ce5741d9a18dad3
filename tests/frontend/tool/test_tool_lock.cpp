// kv5 writes a memory file only while it holds the file's lock, as the
// emulator does: a file that another process holds is refused and left as it
// was, a lock whose holder is gone is taken over, and a run whose final save
// fails leaves its memory in a rescue file.

#include "document/MemoryDocument.h"
#include "frontend/tool/ToolProcess.h"
#include "memory/MemoryFile.h"
#include "storage/MemoryLock.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kv5::tooltest {
namespace {

const QString kMemory = QStringLiteral("m.bin");

// Who holds m.bin.lock while kv5 runs.
enum class Holder { None, Live, Stale };

struct LockCase {
    const char* name;
    Holder holder;
    std::vector<const char*> arguments;
    int status;
    const char* err;   // a part of standard error ("" none)
    int roomOneMonday; // the program that m.bin then assigns to room 1 on Monday
    bool ran;          // a script ran (its PASS or FAIL line is printed)
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// m.bin starts with program 7 for room 1 on Monday; w.json assigns 5; the
// script s.kv5 walks to B2 and adds one: 8.
constexpr int kOld = 7;
constexpr int kImported = 5;
constexpr int kRun = 8;

class LockedFile : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedFile, IsRefusedUnlessForcedAndAStaleLockIsTakenOver)
{
    const LockCase& c = GetParam();
    ToolDir dir;
    ProgramMemory old;
    old.lAssignment(1, 1) = kOld;
    Save(dir.path(kMemory), old);
    ProgramMemory imported;
    imported.lAssignment(1, 1) = kImported;
    dir.write(QStringLiteral("w.json"), memdoc::ToJson(imported));
    dir.write(QStringLiteral("s.kv5"), "press 1\nhold 1\npress 3\n");

    const QString lockFile = MemoryLock::lockFileName(kMemory);
    MemoryLock live;
    if (c.holder == Holder::Live) {
        live = MemoryLock::acquire(dir.path(kMemory));
        ASSERT_TRUE(live.held()) << ErrorText(live.problem()).toStdString();
    } else if (c.holder == Holder::Stale) {
        // What a killed emulator leaves: its file, but no flock on it.
        dir.write(lockFile, "999999999\nKv5_emulator\n");
    }

    QStringList arguments;
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);
    const ToolRun r = dir.kv5(arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string err = c.err;
    if (const auto at = err.find("<pid>"); at != std::string::npos)
        err.replace(at, 5, std::to_string(::getpid()));
    EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("PASS") != std::string::npos || r.out.find("FAIL") != std::string::npos, c.ran) << r.out;

    const std::optional<ProgramMemory> now = Load(dir.path(kMemory));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->lAssignment(1, 1), c.roomOneMonday);
    // No temporary file is left, and kv5 lets go of a lock it took.
    QStringList expected{kMemory, QStringLiteral("s.kv5"), QStringLiteral("w.json")};
    if (c.holder == Holder::Live)
        expected << lockFile;
    expected.sort();
    EXPECT_EQ(dir.entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockedFile,
    ::testing::Values(LockCase{"ImportOntoALiveLock",
                               Holder::Live,
                               {"memory", "import", "w.json", "-o", "m.bin"},
                               2,
                               "kv5 memory import: Permission denied: ",
                               kOld,
                               false},
                      LockCase{"ImportNamesTheHolder",
                               Holder::Live,
                               {"memory", "import", "w.json", "-o", "m.bin"},
                               2,
                               "m.bin is in use by process <pid> (kv5_tool_tests) (lock file ",
                               kOld,
                               false},
                      LockCase{"ImportForced",
                               Holder::Live,
                               {"memory", "import", "--force", "w.json", "-o", "m.bin"},
                               0,
                               "replaced all the same (--force)",
                               kImported,
                               false},
                      LockCase{"ImportOntoAStaleLock",
                               Holder::Stale,
                               {"memory", "import", "w.json", "-o", "m.bin"},
                               0,
                               "",
                               kImported,
                               false},
                      LockCase{"RunOntoALiveLock",
                               Holder::Live,
                               {"run", "--memory", "m.bin", "s.kv5"},
                               2,
                               "kv5 run: Permission denied: ",
                               kOld,
                               false},
                      LockCase{"RunNamesTheHolderAndRunsNothing",
                               Holder::Live,
                               {"run", "--memory", "m.bin", "s.kv5"},
                               2,
                               "is in use by process <pid> (kv5_tool_tests) (lock file ",
                               kOld,
                               false},
                      LockCase{
                          "RunOntoAStaleLock", Holder::Stale, {"run", "--memory", "m.bin", "s.kv5"}, 0, "", kRun, true},
                      LockCase{"ScriptSaveOntoALiveLock",
                               Holder::Live,
                               {"run", "-e", "memory save m.bin"},
                               2,
                               "-e:1: Permission denied: ",
                               kOld,
                               true},
                      // A run's own memory file is its to save again.
                      LockCase{"ScriptSaveOntoTheRunsOwnFile",
                               Holder::None,
                               {"run", "--memory", "m.bin", "-e", "memory save m.bin", "-e", "memory save ./m.bin"},
                               0,
                               "",
                               kOld,
                               true}));

// The final save of `kv5 run --memory` fails (m.bin has become a directory
// during the run; at the start it would be an error): the run's memory goes
// to a rescue file beside it, and standard error says where. The script's
// two snapshots into FIFOs hold the run where the test makes the directory.
TEST(RunCommand, AFailedFinalSaveLeavesARescueFile)
{
    ToolDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path(QStringLiteral("a.png"))).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path(QStringLiteral("b.png"))).constData(), 0600), 0);
    dir.write(QStringLiteral("s.kv5"), "press 1\nhold 1\npress 3\npress 3\nsnapshot a.png\nsnapshot b.png\n");
    QProcess kv5;
    dir.start(kv5, {QStringLiteral("run"), QStringLiteral("--memory"), kMemory, QStringLiteral("s.kv5")});
    EXPECT_TRUE(ReadFifo(dir.path(QStringLiteral("a.png"))).startsWith("\x89PNG")) << "written into the FIFO";
    ASSERT_TRUE(QDir().mkdir(dir.path(kMemory)));
    EXPECT_TRUE(ReadFifo(dir.path(QStringLiteral("b.png"))).startsWith("\x89PNG"));
    const ToolRun r = ToolDir::finish(kv5);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("m.bin cannot be saved"), std::string::npos) << r.err;
    const std::string said = "the program memory was saved to ";
    const auto at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    const QString rescue =
        QString::fromStdString(r.err.substr(at + said.size(), r.err.find('\n', at) - at - said.size()));
    EXPECT_EQ(QFileInfo(rescue).absolutePath(), QFileInfo(dir.path(kMemory)).absolutePath()) << rescue.toStdString();
    EXPECT_TRUE(QFileInfo(rescue).fileName().startsWith(QStringLiteral("m.bin.rescue-"))) << rescue.toStdString();
    const std::optional<ProgramMemory> saved = Load(rescue);
    ASSERT_TRUE(saved) << rescue.toStdString();
    EXPECT_EQ(saved->lAssignment(1, 1), 2) << "the run's memory";
    EXPECT_TRUE(QFileInfo(dir.path(kMemory)).isDir());
    EXPECT_FALSE(dir.exists(MemoryLock::lockFileName(kMemory))) << "the lock is let go";
}

} // namespace
} // namespace kv5::tooltest
