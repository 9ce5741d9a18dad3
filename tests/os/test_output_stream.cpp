// OutputStream: an output written piece by piece replaces a regular file
// whole at its commit (the pieces in a 0600 temporary file meanwhile), is
// dropped without a trace, writes into a character device, and refuses a
// directory; a full disk fails the write that meets it.
#include "os/FileSystem.h"
#include "support/FileSizeLimit.h"
#include "support/TempWorkingDir.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kv5 {
namespace {

std::span<const std::uint8_t> Bytes(const char* text)
{
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode;
}

class Output : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.file(QString::fromLatin1(name)).toStdString(); }
    QString temp(const char* name) const { return dir.file(QString::fromStdString(ReplaceTempName(name))); }

    TempWorkingDir dir;
};

TEST_F(Output, PiecesReplaceTheFileWholeAtTheCommit)
{
    dir.write(QStringLiteral("a.gif"), "old");
    ASSERT_EQ(::chmod(path("a.gif").c_str(), 0640), 0);
    OutputStream out;
    ASSERT_FALSE(out.open(path("a.gif")));
    ASSERT_FALSE(out.write(Bytes("GIF89a")));
    ASSERT_FALSE(out.write(Bytes(" and more")));
    // Meanwhile the old file is whole and the pieces are the owner's alone.
    EXPECT_EQ(dir.read(QStringLiteral("a.gif")), "old");
    EXPECT_EQ(ModeOf(temp("a.gif")) & 07777, 0600u);
    ASSERT_FALSE(out.commit());
    EXPECT_EQ(dir.read(QStringLiteral("a.gif")), "GIF89a and more");
    EXPECT_EQ(ModeOf(dir.file(QStringLiteral("a.gif"))) & 07777, 0640u);
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("a.gif")});
}

TEST_F(Output, ANewFileTakesTheUmasksMode)
{
    OutputStream out;
    ASSERT_FALSE(out.open(path("new.gif")));
    ASSERT_FALSE(out.write(Bytes("x")));
    ASSERT_FALSE(out.commit());
    EXPECT_EQ(ModeOf(dir.file(QStringLiteral("new.gif"))) & 07777, 0666u & ~CurrentUmask());
}

TEST_F(Output, DroppedItLeavesTheOldFileAndNoTemporaryOne)
{
    dir.write(QStringLiteral("a.gif"), "old");
    {
        OutputStream out;
        ASSERT_FALSE(out.open(path("a.gif")));
        ASSERT_FALSE(out.write(Bytes("new")));
    }
    EXPECT_EQ(dir.read(QStringLiteral("a.gif")), "old");
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("a.gif")});
}

TEST_F(Output, AFullDiskFailsTheWriteThatMeetsIt)
{
    OutputStream out;
    ASSERT_FALSE(out.open(path("a.gif")));
    std::optional<FileFailure> failure;
    {
        const FileSizeLimit limit(100);
        const std::string block(64, 'x');
        for (int i = 0; i < 4 && !failure; ++i)
            failure = out.write(Bytes(block.c_str()));
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileStep::Write);
    EXPECT_EQ(failure->errnum, EFBIG);
    out.abandon();
    EXPECT_EQ(dir.entries(), QStringList());
}

TEST_F(Output, ADirectoryIsRefusedAndACharacterDeviceWrittenInto)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    OutputStream out;
    const auto refused = out.open(path("folder"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(FailureReason(*refused), "is a directory");

    // A private null device, so that a writer that replaced it would harm
    // nothing but the test.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a character device here (it takes root): " << std::strerror(errno);
    ASSERT_FALSE(out.open(path("null")));
    ASSERT_FALSE(out.write(Bytes("discarded")));
    ASSERT_FALSE(out.commit());
    EXPECT_TRUE(S_ISCHR(ModeOf(dir.file(QStringLiteral("null")))));
}

} // namespace
} // namespace kv5
