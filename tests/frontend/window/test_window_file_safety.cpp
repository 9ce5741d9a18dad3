// The emulator with the files an attacker or a fault would give it: one lock
// for a link and the file it points to, a memory file that is not a regular
// file, a lock that cannot be taken, and a link of another user that
// appears in a shared folder during the session.

#include "frontend/window/WindowSession.h"
#include "support/ScopedEnv.h"

#include "memory/MemoryFile.h"
#include "storage/MemoryLock.h"
#include "support/TestUser.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace kv5::windowtest {
namespace {

class FileSafety : public WindowSession {
protected:
    frmKv5& FormOn(const QString& memoryFile)
    {
        form = std::make_unique<frmKv5>(host, memoryFile);
        shutdownSignals = CloseOnShutdownSignals(*form);
        return *form;
    }
    int RunCapturingStderr(std::string& err)
    {
        ::testing::internal::CaptureStderr();
        const int status = Run();
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
    QTemporaryDir state;
    // The rescue files' second place.
    const ScopedEnv m_stateHome{"XDG_STATE_HOME", state.path().toLocal8Bit()};
};

struct LinkLockCase {
    const char* name;
    bool windowUsesLink; // the window on the link, the holder on the target; or the other way
};

void PrintTo(const LinkLockCase& c, std::ostream* os) { *os << c.name; }

class LinkAndTarget : public FileSafety, public ::testing::WithParamInterface<LinkLockCase> {};

TEST_P(LinkAndTarget, ShareOneLock)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("data")));
    dir.write(QStringLiteral("data/real.bin"), MemoryWithAssignment(1, 1, 3));
    ASSERT_TRUE(QFile::link(QStringLiteral("data/real.bin"), dir.file(QStringLiteral("memory.bin"))));
    const QString link = dir.file(QStringLiteral("memory.bin"));
    const QString target = dir.file(QStringLiteral("data/real.bin"));
    MemoryLock held = MemoryLock::acquire(GetParam().windowUsesLink ? target : link);
    ASSERT_TRUE(held.held());
    FormOn(GetParam().windowUsesLink ? link : target);
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 1);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_TRUE(host.messageBoxes().front().text.contains(QStringLiteral("používá proces %1").arg(::getpid())))
        << host.messageBoxes().front().text.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("data/real.bin")), MemoryWithAssignment(1, 1, 3));
}

INSTANTIATE_TEST_SUITE_P(Window, LinkAndTarget,
                         ::testing::Values(LinkLockCase{"WindowOnTheLink", true},
                                           LinkLockCase{"WindowOnTheTarget", false}),
                         [](const ::testing::TestParamInfo<LinkLockCase>& info) {
                             return std::string(info.param.name);
                         });

struct KindCase {
    const char* name;
    bool fifo; // else a directory
    const char* message;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class NotARegularFile : public FileSafety, public ::testing::WithParamInterface<KindCase> {};

// A memory file that is a directory or a FIFO is an error at the start, in a
// box and on stderr, and is never written.
TEST_P(NotARegularFile, IsAnErrorAtTheStart)
{
    const QString path = dir.file(QStringLiteral("memory.bin"));
    if (GetParam().fifo)
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("memory.bin")));
    Form();
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 1);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const QString expected = path + QString::fromLatin1(GetParam().message);
    EXPECT_TRUE(host.messageBoxes().front().text.contains(expected)) << host.messageBoxes().front().text.toStdString();
    EXPECT_NE(err.find(expected.toStdString()), std::string::npos) << err;
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("memory.bin")}) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(Window, NotARegularFile,
                         ::testing::Values(KindCase{"Directory", false, " is a directory"},
                                           KindCase{"Fifo", true, " is not a regular file (a FIFO)"}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// A lock that cannot be taken (its lock file is a link, never followed) is
// shown in the caption, as a failing save is; the saves go on.
TEST_F(FileSafety, ALockThatCannotBeTakenIsShownInTheCaption)
{
    ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere"), dir.file(QStringLiteral("memory.bin.lock"))));
    Form();
    QString caption;
    const std::int64_t t = Keys("s1 l1 s3", 100);
    At(t + 1500, [&] { caption = form->windowTitle(); });
    CloseAt(t + 1600);
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 0);
    EXPECT_EQ(caption, frmKv5::LockFailureTitle());
    EXPECT_NE(err.find("memory.bin.lock cannot be created or opened"), std::string::npos) << err;
    EXPECT_EQ(dir.read(QStringLiteral("memory.bin")), MemoryWithAssignment(1, 1, 1));
}

// In a shared sticky folder, another user puts a link in memory.bin's place
// during the session: the save does not follow it, and a close by a signal
// leaves the memory in a rescue file of mode 0600 instead.
TEST_F(FileSafety, AnotherUsersLinkIsNotFollowedAndTheMemoryIsRescued)
{
    std::string why;
    const auto other = OtherUser(why);
    if (!other)
        GTEST_SKIP() << "a link of another user: " << why;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("secret")));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.file(QStringLiteral("folder"))).constData(), 01777), 0);
    dir.write(QStringLiteral("secret/file"), "secret");
    const QString memory = dir.file(QStringLiteral("folder/memory.bin"));
    FormOn(memory);
    const std::int64_t t = Keys("s1 l1 s3", 100);
    At(t, [&] {
        const QByteArray name = QFile::encodeName(memory);
        ::unlink(name.constData()); // when a save made it already
        ASSERT_EQ(::symlink(QFile::encodeName(dir.file(QStringLiteral("secret/file"))).constData(), name.constData()),
                  0);
        ASSERT_EQ(::lchown(name.constData(), other->uid, other->gid), 0);
    });
    At(t + 1500, [&] {
        ::raise(SIGTERM);
        for (int i = 0; i < 10 && !host.ended(); ++i)
            QCoreApplication::processEvents();
    });
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 1);
    EXPECT_EQ(dir.read(QStringLiteral("secret/file")), "secret");
    EXPECT_NE(err.find("the link " + memory.toStdString() + " is not followed"), std::string::npos) << err;
    const QStringList rescues =
        QDir(dir.file(QStringLiteral("folder"))).entryList({QStringLiteral("memory.bin.rescue-*")}, QDir::Files);
    ASSERT_EQ(rescues.size(), 1) << err;
    const QString rescue = dir.file(QStringLiteral("folder/") + rescues.front());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(rescue).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.read(QStringLiteral("folder/") + rescues.front()), MemoryWithAssignment(1, 1, 1));
}

} // namespace
} // namespace kv5::windowtest
