// The memory file's safety net: the debounced saver, the lock, the rescue
// file, and the save's faults mended (a dangling link, root's saves, leftover
// temporary files, messages after the working directory is gone).
#include "firmware/ControllerSession.h"
#include "storage/MemoryLock.h"
#include "storage/MemoryRescue.h"
#include "storage/MemorySaver.h"
#include "support/ReadOnlyDirectory.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv5::testing {
namespace {

const QString kMemory = QStringLiteral("memory.bin");

ProgramMemory WithAssignment(int program)
{
    ProgramMemory m;
    m.lAssignment(1, 1) = program;
    return m;
}

QByteArray Image(const ProgramMemory& m)
{
    const kv5::MemoryImage image = Encode(m);
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<int>(image.size()));
}

// --- The saver ------------------------------------------------------------------

// Every change is saved once within the second after the first change of a
// burst; a failure is reported once and tried again every second.
TEST(MemorySaverTest, SavesOnceASecondAfterTheFirstChangeAndRetriesFailures)
{
    VirtualEventHost host;
    int attempts = 0;
    bool fail = false;
    MemorySaver saver(host, [&] {
        ++attempts;
        if (fail)
            RaiseError(75, {}, QStringLiteral("no room"));
    });
    QStringList failures;
    int recoveries = 0;
    saver.setFailureHandler([&](const QString& m) { failures << m; });
    saver.setRecoveryHandler([&] { ++recoveries; });

    host.runFor(5000);
    EXPECT_EQ(attempts, 0) << "nothing changed, nothing saved";
    for (int i = 0; i < 100; ++i) // a burst of 100 changes over 500 ms
        host.at(host.nowMs() + i * 5, [&] { saver.memoryChanged(); });
    host.runFor(999);
    EXPECT_EQ(attempts, 0);
    host.runFor(2);
    EXPECT_EQ(attempts, 1) << "one save, a second after the first change";
    EXPECT_FALSE(saver.pending());
    host.runFor(3000);
    EXPECT_EQ(attempts, 1);

    fail = true;
    saver.memoryChanged();
    host.runFor(3500);
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(failures, QStringList{QStringLiteral("no room")}) << "reported once";
    EXPECT_TRUE(saver.failing());
    EXPECT_TRUE(saver.pending());
    fail = false;
    host.runFor(1000);
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(recoveries, 1);
    EXPECT_FALSE(saver.pending());
    EXPECT_EQ(saver.saveCount(), 2);
}

// The controller tells of every change of the memory, and only of changes.
TEST_F(ControllerSession, EveryWriterOfTheMemoryGoesThroughOneNotification)
{
    int changes = 0;
    ctl.setMemoryChangedHandler([&] { ++changes; });
    ctl.ResetEmulator();
    EXPECT_EQ(changes, 0) << "a reset of a cleared memory changes nothing";
    ctl.ChangeMemory([](ProgramMemory& m) { m.tSlots(3, 2).Hour = 7; });
    EXPECT_EQ(changes, 1);
    ctl.ResetEmulator();
    EXPECT_EQ(changes, 2);
}

// --- The lock -----------------------------------------------------------------------

TEST_F(ControllerSession, TheLockNamesItsHolderAndIsTakenOverWhenTheHolderIsGone)
{
    {
        MemoryLock first = MemoryLock::acquire(kMemory);
        ASSERT_TRUE(first.held()) << ErrorText(first.problem()).toStdString();
        const auto holder = MemoryLock::holder(kMemory);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->pid, ::getpid());
        try {
            MemoryLock second = MemoryLock::acquire(kMemory);
            FAIL() << "the lock was taken twice";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), MemoryLock::kLockedError);
            EXPECT_TRUE(e.info().Description.contains(QStringLiteral("process %1").arg(::getpid()))) << e.what();
        }
    }
    EXPECT_EQ(dir.entries(), QStringList{}) << "released with its file";

    // A process that took the lock and died without a word.
    const pid_t child = ::fork();
    if (child == 0) {
        MemoryLock dying = MemoryLock::acquire(kMemory);
        ::_exit(dying.held() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFileInfo::exists(dir.file(MemoryLock::lockFileName(kMemory))));
    EXPECT_FALSE(MemoryLock::holder(kMemory)) << "a dead holder holds nothing";
    MemoryLock next = MemoryLock::acquire(kMemory);
    EXPECT_TRUE(next.held());
}

// --- The rescue file ------------------------------------------------------------------

// Beside the memory file, else in the state directory; never over another one.
TEST_F(ControllerSession, TheRescueGoesBesideElseToTheStateDirectory)
{
    QTemporaryDir state;
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    const QDateTime at(QDate(2026, 12, 24), QTime(18, 30, 5));
    const RescueResult first = SaveRescueFile(kMemory, WithAssignment(7), at);
    const RescueResult second = SaveRescueFile(kMemory, WithAssignment(8), at);
    RescueResult third;
    {
        ReadOnlyDirectory readOnly(dir.path());
        third = SaveRescueFile(kMemory, WithAssignment(9), at);
    }
    qputenv("XDG_STATE_HOME", old);
    EXPECT_EQ(first.path, dir.file(QStringLiteral("memory.bin.rescue-20261224-183005")));
    EXPECT_EQ(second.path, dir.file(QStringLiteral("memory.bin.rescue-20261224-183005-2")));
    EXPECT_EQ(dir.read(QStringLiteral("memory.bin.rescue-20261224-183005")), Image(WithAssignment(7)));
    EXPECT_EQ(third.path, state.filePath(QStringLiteral("Kv5_emulator/memory.bin.rescue-20261224-183005")));
    ASSERT_EQ(third.failures.size(), 1);
    EXPECT_TRUE(third.failures.front().contains(QString::fromLocal8Bit(std::strerror(EACCES))));
}

// Rescue files are 0600 whatever the umask, beside the memory file and in
// the state directory, whose folder is made 0700; a link put where a rescue
// file would go is never written through.
TEST_F(ControllerSession, RescueFilesArePrivate)
{
    QTemporaryDir state;
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.filePath(QStringLiteral("new/state")).toLocal8Bit());
    const QDateTime at(QDate(2026, 12, 24), QTime(18, 30, 5));
    ASSERT_TRUE(
        QFile::link(dir.file(QStringLiteral("aim")), dir.file(QStringLiteral("memory.bin.rescue-20261224-183005"))));
    const mode_t oldMask = ::umask(0);
    const RescueResult beside = SaveRescueFile(kMemory, WithAssignment(7), at);
    RescueResult inState;
    {
        ReadOnlyDirectory readOnly(dir.path());
        inState = SaveRescueFile(kMemory, WithAssignment(9), at);
    }
    ::umask(oldMask);
    qputenv("XDG_STATE_HOME", old);
    const auto mode = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 07777;
    };
    EXPECT_EQ(beside.path, dir.file(QStringLiteral("memory.bin.rescue-20261224-183005-2")));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("aim")))) << "written through the link";
    EXPECT_EQ(mode(beside.path), 0600u);
    EXPECT_EQ(inState.path, state.filePath(QStringLiteral("new/state/Kv5_emulator/memory.bin.rescue-20261224-183005")));
    EXPECT_EQ(mode(inState.path), 0600u);
    EXPECT_EQ(mode(state.filePath(QStringLiteral("new/state/Kv5_emulator"))), 0700u);
    EXPECT_EQ(mode(state.filePath(QStringLiteral("new"))), 0700u);
}

// --- The save's faults, mended -------------------------------------------------------

// A dangling link: the load passes it over, and the save creates the file it
// names, through a chain of links, relative to each link's directory.
TEST_F(ControllerSession, ADanglingLinkIsFollowedOnSave)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("data")));
    ASSERT_EQ(::symlink("data/second", dir.file(kMemory).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("real.bin", dir.file(QStringLiteral("data/second")).toLocal8Bit().constData()), 0);
    ctl.LoadMemory();
    ctl.lAssignment(1, 1) = 4;
    ctl.SaveMemory();
    EXPECT_TRUE(QFileInfo(dir.file(kMemory)).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("data/real.bin")), Image(WithAssignment(4)));
    EXPECT_EQ(dir.entries(), (QStringList{QStringLiteral("data"), kMemory}));
}

// A save by root keeps the owner and group of the file it replaces.
TEST_F(ControllerSession, ASaveByRootKeepsTheOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    dir.write(kMemory, QByteArray(10, '\0'));
    const QByteArray path = dir.file(kMemory).toLocal8Bit();
    ASSERT_EQ(::chown(path.constData(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    ctl.SaveMemory();
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Temporary files of processes that are gone go; a live process's stays, as
// does anything else of a like name.
TEST_F(ControllerSession, LeftoverTemporaryFilesOfDeadProcessesAreRemoved)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const QString dead = QStringLiteral("memory.bin.%1.tmp").arg(child);
    const QString live = QStringLiteral("memory.bin.%1.tmp").arg(::getppid());
    const QStringList others{QStringLiteral("memory.bin.x1.tmp"), QStringLiteral("other.bin.99999999.tmp")};
    for (const QString& name : QStringList{dead, live} + others)
        dir.write(name, "half");
    EXPECT_EQ(RemoveLeftoverTempFiles(kMemory), 1);
    QStringList kept = QStringList{live} + others;
    kept.sort();
    EXPECT_EQ(dir.entries(), kept);
}

// After the working directory is deleted, a failed save names the file where
// it was, not "/memory.bin".
TEST_F(ControllerSession, MessagesNameTheDirectoryAsItWasAtStartUp)
{
    RememberWorkingDirectory();
    const QString where = dir.file(kMemory);
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    try {
        ctl.SaveMemory();
        FAIL() << "the save reported success";
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(e.info().Description.contains(where + QLatin1Char(' '))) << e.what();
        EXPECT_TRUE(e.info().Description.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << e.what();
    }
}

} // namespace
} // namespace kv5::testing
