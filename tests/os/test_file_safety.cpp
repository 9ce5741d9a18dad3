// The file layer as an attacker and a fault would try it: links followed
// only where the protected_symlinks rule would follow them, whatever the
// sysctl says; only regular files replaced, outputs written into FIFOs and
// character devices; the temporary file 0600 until its data are flushed; the
// lock file's mode, and a lock file this user may not write.
#include "os/FileLock.h"
#include "os/FileSystem.h"
#include "support/TestUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv5 {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Runs the file functions and the lock against real links, devices, FIFOs and modes in temporary
// folders. The link and node suites build in SetUp what their case describes, call a replace, an
// output or a read on it, and check the result twice: in the returned failure, where an empty one
// means success, and on the disk. The temporary file is watched from inside a replace through an
// observer. The lock test forks a child that becomes a second user and holds the lock while the
// parent tries for it.
const Bytes kNew{'n', 'e', 'w'};

std::string S(const QString& s) { return QFile::encodeName(s).toStdString(); }

// A file that cannot be opened gives a marker text, so that it differs from an empty one; the
// refused dangling links expect it.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// lstat looks at a link or node itself, not at what it points to. The type bits are kept, so a
// node replaced by a regular file shows up; callers that want only the permissions mask with
// 07777. 0 means that the path could not be looked up.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// --- Links by owner and folder kind -------------------------------------------

// Who owns the folder the link is in and the link itself: root (the user who
// runs the tests), the other user, or a third one (nobody).
enum class Owner { Me, Other, Third };

struct LinkCase {
    const char* name;
    mode_t folderMode;
    Owner folderOwner;
    Owner linkOwner;
    bool dangling; // the link points where no file is yet
    bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// Builds folder/memory.bin as a link to secret/real.bin, with the folder's mode and both owners
// taken from the case. Giving files to others takes root's rights, so the suite is skipped where
// no second user can be had.
class Links : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        std::string why;
        const auto other = OtherUser(why);
        // A skip in SetUp also keeps the test body from running, so the bodies can count on
        // m_other being set.
        if (!other)
            GTEST_SKIP() << "links of another user: " << why;
        m_other = *other;
        ASSERT_TRUE(m_dir.isValid());
        // A private folder of the kind asked for, never /tmp itself, and a
        // private place for the file the link points to.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("secret")));
        if (!GetParam().dangling)
            WriteFile(target(), "secret");
        ASSERT_EQ(::chmod(S(shared()).c_str(), GetParam().folderMode), 0);
        ASSERT_EQ(::chown(S(shared()).c_str(), Uid(GetParam().folderOwner), 0), 0);
        ASSERT_EQ(::symlink(S(target()).c_str(), S(link()).c_str()), 0);
        // lchown changes the link itself; chown would follow it and change the target, or fail
        // where the link dangles.
        ASSERT_EQ(::lchown(S(link()).c_str(), Uid(GetParam().linkOwner), 0), 0);
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    uid_t Uid(Owner o) const
    {
        switch (o) {
        case Owner::Me: return ::geteuid();
        case Owner::Other: return m_other.uid;
        case Owner::Third: return 65534;
        }
        return 0;
    }
    QString shared() const { return m_dir.filePath(QStringLiteral("folder")); }
    QString link() const { return m_dir.filePath(QStringLiteral("folder/memory.bin")); }
    QString target() const { return m_dir.filePath(QStringLiteral("secret/real.bin")); }

    // Checks that `failure` refused the link, or that nothing failed.
    void ExpectOutcome(const std::optional<FileFailure>& failure) const
    {
        if (GetParam().followed) {
            EXPECT_EQ(failure, std::nullopt) << (failure ? failure->reason : std::string());
            return;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, FileStep::UnsafeLink);
        EXPECT_EQ(failure->errnum, EACCES);
        EXPECT_EQ(failure->path, S(link()));
        EXPECT_NE(FailureReason(*failure).find("sticky directory that everyone may write"), std::string::npos);
    }

    TestUser m_other{};
    QTemporaryDir m_dir;
};

TEST_P(Links, AReplaceFollowsOnlyWhereTheKernelRuleWould)
{
    ExpectOutcome(ReplaceFile(S(link()), kNew));
    const QByteArray expected = GetParam().followed   ? QByteArray("new")
                                : GetParam().dangling ? QByteArray("<unreadable>")
                                                      : QByteArray("secret");
    EXPECT_EQ(Read(target()), expected);
    EXPECT_EQ(QDir(m_dir.filePath(QStringLiteral("secret"))).entryList(QDir::Files).size(),
              GetParam().followed || !GetParam().dangling ? 1 : 0)
        << "nothing written beside the target";
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
}

TEST_P(Links, AnOutputAndAReadFollowAlike)
{
    ExpectOutcome(WriteOutputFile(S(link()), kNew));
    // Behind a refused dangling link there is nothing to read, so the reads are tried only where
    // the target existed from the start.
    if (GetParam().dangling)
        return;
    std::uint8_t buffer[8] = {};
    std::size_t read = 0;
    std::int64_t size = 0;
    ExpectOutcome(ReadFileStart(S(link()), buffer, read, size));
    std::string whole;
    ExpectOutcome(ReadWholeFile(S(link()), 0, 100, whole));
    if (!GetParam().followed) {
        EXPECT_EQ(read, 0u) << "nothing of the target was read";
    }
}

TEST_P(Links, TheLockOfALinkIsBesideWhatItIsFollowedTo)
{
    std::string resolved;
    FileKind kind = FileKind::Missing;
    // Resolving a followed link gives the target even if no file is there yet, with the kind
    // Missing, so that a lock can be placed beside a file before it is made.
    ExpectOutcome(ResolveFile(S(link()), resolved, kind));
    if (GetParam().followed) {
        EXPECT_EQ(resolved, S(target()));
        EXPECT_EQ(kind, GetParam().dangling ? FileKind::Missing : FileKind::Regular);
    }
}

INSTANTIATE_TEST_SUITE_P(OwnerAndFolder, Links,
                         ::testing::Values(
                             // A sticky folder that everyone may write, as /tmp is.
                             LinkCase{"StickySharedLinkOfAnother", 01777, Owner::Me, Owner::Other, false, false},
                             LinkCase{"StickySharedDanglingLinkOfAnother", 01777, Owner::Me, Owner::Other, true, false},
                             LinkCase{"StickySharedOwnLink", 01777, Owner::Me, Owner::Me, false, true},
                             LinkCase{"StickySharedOwnDanglingLink", 01777, Owner::Me, Owner::Me, true, true},
                             LinkCase{"StickySharedLinkOfTheFolderOwner", 01777, Owner::Other, Owner::Other, false,
                                      true},
                             LinkCase{"StickySharedLinkOfAThirdUser", 01777, Owner::Other, Owner::Third, false, false},
                             // Not sticky, or not writable by everyone: the rule does not apply.
                             LinkCase{"SharedNotStickyLinkOfAnother", 0777, Owner::Me, Owner::Other, false, true},
                             LinkCase{"StickyNotSharedLinkOfAnother", 01775, Owner::Me, Owner::Other, false, true},
                             LinkCase{"PrivateLinkOfAnother", 0755, Owner::Me, Owner::Other, true, true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A link on the way to the file (a folder that is a link) is judged too.
TEST(LinkOnTheWay, IsJudgedAsTheLastOneIs)
{
    std::string why;
    const auto other = OtherUser(why);
    if (!other)
        GTEST_SKIP() << "links of another user: " << why;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("secret")));
    const std::string shared = S(dir.filePath(QStringLiteral("folder")));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string via = shared + "/via";
    ASSERT_EQ(::symlink(S(dir.filePath(QStringLiteral("secret"))).c_str(), via.c_str()), 0);
    ASSERT_EQ(::lchown(via.c_str(), other->uid, 0), 0);
    // The last part of the path is an ordinary name; the link to judge is the folder before it,
    // and the failure has to name that one.
    const auto failure = ReplaceFile(via + "/memory.bin", kNew);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileStep::UnsafeLink);
    EXPECT_EQ(failure->path, via);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("secret"))).isEmpty());
}

// --- Devices, FIFOs and other kinds as targets ---------------------------------

enum class Node { Fifo, CharacterDevice, BlockDevice, Socket, Directory };

struct NodeCase {
    const char* name;
    Node node;
    FileKind kind;
    bool writtenInto; // as an output
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

// SetUp makes one node of the case's kind under a fixed name and notes its mode; the two writing
// tests end by checking that it is unchanged and alone. The socket stays open for the whole test.
// Device nodes need rights that even root may lack in a container, hence the skips.
class Nodes : public ::testing::TestWithParam<NodeCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const std::string path = S(file());
        switch (GetParam().node) {
        case Node::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); break;
        case Node::CharacterDevice:
            // A private node of /dev/null's device, so nothing real is touched.
            if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                GTEST_SKIP() << "mknod of a character device: " << std::strerror(errno);
            break;
        case Node::BlockDevice:
            if (::mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0)
                GTEST_SKIP() << "mknod of a block device: " << std::strerror(errno);
            break;
        case Node::Socket: {
            m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path is a short fixed array, and a long temporary path would overrun it in the
            // strcpy below; strictly less leaves room for the terminator.
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            break;
        }
        case Node::Directory: ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("node"))); break;
        }
        // Read back rather than assumed, since the umask takes bits away from the mode passed to
        // mkfifo and mknod.
        m_mode = ModeOf(path);
    }
    void TearDown() override
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    QString file() const { return m_dir.filePath(QStringLiteral("node")); }
    // The node is still what it was, and nothing else lies beside it.
    void ExpectUntouched() const
    {
        EXPECT_EQ(ModeOf(S(file())), m_mode) << "the node was replaced";
        // QDir lists FIFOs, sockets and device nodes only when QDir::System is asked for.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("node")});
    }

    QTemporaryDir m_dir;
    mode_t m_mode = 0;
    int m_socket = -1;
};

TEST_P(Nodes, ASaveNeverReplacesThem)
{
    const auto failure = ReplaceFile(S(file()), kNew);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileStep::NotReplaceable);
    EXPECT_EQ(failure->kind, GetParam().kind);
    ExpectUntouched();
}

TEST_P(Nodes, AnOutputIsWrittenIntoAFifoOrCharacterDeviceAndRefusedOtherwise)
{
    // A reader waits on the FIFO, as a shell's `cat` would.
    int reader = -1;
    if (GetParam().node == Node::Fifo)
        reader = ::open(S(file()).c_str(), O_RDONLY | O_NONBLOCK);
    const auto failure = WriteOutputFile(S(file()), kNew);
    if (GetParam().writtenInto) {
        EXPECT_EQ(failure, std::nullopt) << (failure ? failure->reason : std::string());
    } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, FileStep::NotReplaceable);
        EXPECT_EQ(FailureReason(*failure), GetParam().node == Node::Directory
                                               ? "is a directory"
                                               : "is not a regular file (" + KindName(GetParam().kind) + ")");
    }
    if (reader >= 0) {
        char got[8] = {};
        EXPECT_EQ(::read(reader, got, sizeof got), 3);
        EXPECT_EQ(std::string(got, 3), "new");
        ::close(reader);
    }
    ExpectUntouched();
}

TEST_P(Nodes, AReadOfAMemoryFileRefusesThem)
{
    std::uint8_t buffer[16] = {};
    std::size_t read = 0;
    std::int64_t size = 0;
    const auto failure = ReadFileStart(S(file()), buffer, read, size);
    ASSERT_TRUE(failure) << "a FIFO would block here, /dev/zero would read on";
    // A read reports WrongKind where a write reports NotReplaceable, and it also refuses the FIFO
    // and the character device that an output accepts.
    EXPECT_EQ(failure->step, FileStep::WrongKind);
    EXPECT_EQ(failure->kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Nodes,
                         ::testing::Values(NodeCase{"Fifo", Node::Fifo, FileKind::Fifo, true},
                                           NodeCase{"CharacterDevice", Node::CharacterDevice, FileKind::CharacterDevice,
                                                    true},
                                           NodeCase{"BlockDevice", Node::BlockDevice, FileKind::BlockDevice, false},
                                           NodeCase{"Socket", Node::Socket, FileKind::Socket, false},
                                           NodeCase{"Directory", Node::Directory, FileKind::Directory, false}),
                         [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

// --- The temporary file's mode at every step ------------------------------------

struct ModeCase {
    const char* name;
    std::optional<mode_t> oldMode; // none: a new file
    bool otherOwner;               // the old file belongs to the other user
    mode_t finalMode;              // with umask 0
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class TempMode : public ::testing::TestWithParam<ModeCase> {};

// The observer gets the temporary file's path after each step of the replace and notes mode, owner
// and size. The list must show 0600 from the creation on, through the write and the flush, and the
// wider mode only once the data are on disk and the owner is right.
TEST_P(TempMode, Is0600UntilItsDataAreFlushed)
{
    const ModeCase& c = GetParam();
    std::optional<TestUser> other;
    if (c.otherOwner) {
        std::string why;
        other = OtherUser(why);
        if (!other)
            GTEST_SKIP() << "a file of another user: " << why;
    }
    QTemporaryDir dir;
    const std::string path = S(dir.filePath(QStringLiteral("memory.bin")));
    if (c.oldMode) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(::chmod(path.c_str(), *c.oldMode), 0);
        if (other) {
            ASSERT_EQ(::chown(path.c_str(), other->uid, other->gid), 0);
        }
    }
    // No umask to hide a wide creation mode.
    const mode_t oldMask = ::umask(0);
    struct Seen {
        FileStep step;
        mode_t mode;
        uid_t uid;
        off_t size;
    };
    std::vector<Seen> seen;
    SetReplaceStepObserver([&](FileStep step, const std::string& temp) {
        struct stat st {};
        ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
        ASSERT_TRUE(S_ISREG(st.st_mode));
        seen.push_back({step, static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_size});
    });
    const auto failure = ReplaceFile(path, kNew);
    // The observer refers to the local seen, and the umask belongs to the whole process. Both are
    // put back before the next assert, so that a failure cannot leave them to later tests.
    SetReplaceStepObserver({});
    ::umask(oldMask);
    ASSERT_EQ(failure, std::nullopt);

    const uid_t me = ::geteuid();
    const uid_t owner = other ? other->uid : me;
    std::vector<std::tuple<FileStep, mode_t, uid_t, off_t>> expected{
        {FileStep::CreateTemp, 0600, me, 0}, {FileStep::Write, 0600, me, 3}, {FileStep::Flush, 0600, me, 3}};
    // The owner is set as a step of its own only by root and only over an existing file. It comes
    // before the permissions, so that the final mode is not given while the temporary file still
    // has the wrong owner.
    if (c.oldMode && me == 0)
        expected.emplace_back(FileStep::SetOwner, 0600, owner, 3);
    // A new file gets 0666 less the umask, which is 0 here; an existing one gets its old mode
    // back.
    expected.emplace_back(FileStep::SetPermissions, c.finalMode, owner, 3);
    expected.emplace_back(FileStep::Close, c.finalMode, owner, 3);
    std::vector<std::tuple<FileStep, mode_t, uid_t, off_t>> got;
    for (const Seen& s : seen)
        got.emplace_back(s.step, s.mode, s.uid, s.size);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ModeOf(path) & 07777, c.finalMode);
}

INSTANTIATE_TEST_SUITE_P(Targets, TempMode,
                         ::testing::Values(ModeCase{"NewFile", std::nullopt, false, 0666},
                                           ModeCase{"Private", 0600, false, 0600},
                                           ModeCase{"GroupShared", 0660, false, 0660},
                                           ModeCase{"OtherUsersFile", 0640, true, 0640}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// --- The lock file ----------------------------------------------------------------

struct LockModeCase {
    const char* name;
    std::optional<mode_t> guardedMode; // none: no memory file yet
    mode_t umask;
    mode_t lockMode;
};

void PrintTo(const LockModeCase& c, std::ostream* os) { *os << c.name; }

class LockMode : public ::testing::TestWithParam<LockModeCase> {};

TEST_P(LockMode, TakesTheGroupBitsOfTheFileItGuards)
{
    const LockModeCase& c = GetParam();
    QTemporaryDir dir;
    const std::string guarded = S(dir.filePath(QStringLiteral("memory.bin")));
    if (c.guardedMode) {
        QFile f(QString::fromStdString(guarded));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(::chmod(guarded.c_str(), *c.guardedMode), 0);
    }
    // Set after the guarded file has its mode and restored before the assert, since the umask
    // holds for the whole process.
    const mode_t oldMask = ::umask(c.umask);
    FileLock lock;
    std::string held;
    int errnum = 0;
    const auto outcome = lock.tryLock(guarded + ".lock", guarded, "1\nx\n", held, errnum);
    ::umask(oldMask);
    ASSERT_EQ(outcome, FileLock::Outcome::Taken) << std::strerror(errnum);
    EXPECT_EQ(ModeOf(guarded + ".lock") & 07777, c.lockMode);
}

INSTANTIATE_TEST_SUITE_P(Modes, LockMode,
                         ::testing::Values(LockModeCase{"PrivateFile", 0600, 022, 0644},
                                           LockModeCase{"GroupSharedFile", 0660, 022, 0664},
                                           LockModeCase{"GroupReadableFile", 0640, 077, 0644},
                                           LockModeCase{"NewFileGroupUmask", std::nullopt, 002, 0664},
                                           LockModeCase{"NewFilePrivateUmask", std::nullopt, 077, 0644}),
                         [](const ::testing::TestParamInfo<LockModeCase>& info) {
                             return std::string(info.param.name);
                         });

// A member of a group-shared folder who may only read the lock file (made
// by another member) still takes its lock, and then holds the others out.
TEST(LockFile, ThatCannotBeWrittenIsLockedThroughReading)
{
    std::string why;
    const auto other = OtherUser(why);
    if (!other)
        GTEST_SKIP() << "a lock taken by another user: " << why;
    QTemporaryDir dir;
    // QTemporaryDir opens its folder to its owner alone; without this the child could not reach
    // the lock file as the other user.
    ASSERT_EQ(::chmod(S(dir.path()).c_str(), 0777), 0);
    const std::string guarded = S(dir.filePath(QStringLiteral("memory.bin")));
    const std::string lockPath = guarded + ".lock";
    {
        QFile f(QString::fromStdString(lockPath));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("999999999\nKv5_emulator\n");
    }
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0); // root's, readable by all
    // One pipe tells the parent what the child's tryLock gave; the other keeps the child alive,
    // and with it the lock, until the parent has made its own try.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group changes first, since after setuid the process no longer has the right to. The
    // child leaves through _exit, which runs no destructors and so does not remove the temporary
    // folder the parent still uses.
    if (child == 0) {
        // The other user: the lock file opens for reading only.
        if (::setgid(other->gid) != 0 || ::setuid(other->uid) != 0)
            ::_exit(3);
        FileLock lock;
        std::string held;
        int errnum = 0;
        const char outcome = static_cast<char>(lock.tryLock(lockPath, guarded, "x", held, errnum));
        [[maybe_unused]] ssize_t n = ::write(toParent[1], &outcome, 1);
        char done;
        n = ::read(toChild[0], &done, 1);
        ::_exit(0);
    }
    char outcome = -1;
    ASSERT_EQ(::read(toParent[0], &outcome, 1), 1);
    EXPECT_EQ(outcome, static_cast<char>(FileLock::Outcome::Taken));
    FileLock mine;
    std::string held;
    int errnum = 0;
    EXPECT_EQ(mine.tryLock(lockPath, guarded, "y", held, errnum), FileLock::Outcome::HeldElsewhere)
        << "the reader's lock holds the others out";
    EXPECT_EQ(held, "999999999\nKv5_emulator\n") << "the text it could not write stays";
    const char done = 1;
    EXPECT_EQ(::write(toChild[1], &done, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

// --- Bounded reads ------------------------------------------------------------------

TEST(BoundedRead, StopsOneBytePastTheLimit)
{
    std::string bytes;
    // The device never ends, so only the limit stops the read. The one byte past it is what tells
    // a longer file from one of exactly 1000 bytes.
    const auto failure = ReadWholeFile("/dev/zero", 0, 1000, bytes);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileStep::TooLarge);
    EXPECT_EQ(bytes.size(), 1001u);
    EXPECT_EQ(FailureReason(*failure), "is longer than 1000 bytes");
}

TEST(BoundedRead, OfADirectorySaysSo)
{
    QTemporaryDir dir;
    std::string bytes;
    const auto failure = ReadWholeFile(S(dir.path()), 0, 1000, bytes);
    ASSERT_TRUE(failure);
    EXPECT_EQ(FailureReason(*failure), "is a directory");
}

} // namespace
} // namespace kv5
