// The file layer: exact-name lookup, reading a file's start, and the atomic
// replace with the step, reason and paths of every failure.
#include "os/FileSystem.h"
#include "support/FileSizeLimit.h"
#include "support/TempWorkingDir.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kv5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs lookup, reading and atomic replacement against real entries in a temporary directory owned
// by the fixture. The tests pass relative names, so the fixture's directory has to be the working
// directory while they run. Two parameterised suites are driven by tables: a row's function first
// prepares the directory, then the shared body makes the call and compares the outcome. Success is
// an empty optional, while a failure carries the step, error number, reason and paths. The replace
// tests also compare directory listings, which is how a leftover temporary file would show.
QByteArray Q(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }

class FileLayer : public ::testing::Test {
protected:
    TempWorkingDir dir;
};

struct LookupCase {
    const char* name;
    std::function<void(const TempWorkingDir&)> make;
    FileKind kind;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LookupCase; without it a failing row would be printed as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public FileLayer, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, FindsOnlyTheExactName)
{
    GetParam().make(dir);
    // Starting from Regular makes the Missing and Directory rows prove that the lookup really sets
    // the kind.
    FileKind kind = FileKind::Regular;
    // A name that is not there is no failure: the call still returns nothing and reports Missing
    // through the kind.
    EXPECT_EQ(FindFile("f.bin", kind), std::nullopt);
    EXPECT_EQ(kind, GetParam().kind);
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Entries, Lookup,
    ::testing::Values(
        LookupCase{"Nothing", [](const TempWorkingDir&) {}, FileKind::Missing},
        LookupCase{"OtherCase", [](const TempWorkingDir& d) { d.write("F.BIN", "x"); }, FileKind::Missing},
        LookupCase{"Regular", [](const TempWorkingDir& d) { d.write("f.bin", "x"); }, FileKind::Regular},
        LookupCase{"LinkToRegular",
                   [](const TempWorkingDir& d) {
                       // QFile::link takes the target first and the link's name second, so f.bin
                       // is the link. The kind reported is that of the target, and a link to
                       // nothing counts as Missing.
                       d.write("real", "x");
                       QFile::link(d.file("real"), d.file("f.bin"));
                   },
                   FileKind::Regular},
        LookupCase{"DanglingLink", [](const TempWorkingDir& d) { QFile::link(d.file("gone"), d.file("f.bin")); },
                   FileKind::Missing},
        LookupCase{"Directory", [](const TempWorkingDir& d) { QDir(d.path()).mkdir("f.bin"); }, FileKind::Directory}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST_F(FileLayer, ALookupInAMissingDirectoryFailsAtTheListing)
{
    FileKind kind = FileKind::Regular;
    const auto failure = FindFile("nowhere/f.bin", kind);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileStep::OpenListing);
    EXPECT_EQ(failure->errnum, ENOENT);
    EXPECT_EQ(failure->reason, std::strerror(ENOENT));
    // The step that fails is listing the directory, so the path names the directory and not the
    // file looked for.
    EXPECT_EQ(failure->path, "nowhere");
}

TEST_F(FileLayer, ReadingFillsTheStartAndLeavesWhatTheFileDoesNotReach)
{
    dir.write("f.bin", "abc");
    // The filler differs from the file's bytes, so the two places past its end show whether the
    // read touched them.
    Bytes buffer(5, 0xAA);
    std::size_t read = 0;
    std::int64_t size = 0;
    EXPECT_EQ(ReadFileStart("f.bin", buffer, read, size), std::nullopt);
    EXPECT_EQ(buffer, (Bytes{'a', 'b', 'c', 0xAA, 0xAA}));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(size, 3);
    // With a buffer shorter than the file the two counts part: 2 bytes are read, but the size is
    // still the whole file's 3.
    Bytes two(2, 0);
    EXPECT_EQ(ReadFileStart("f.bin", two, read, size), std::nullopt);
    EXPECT_EQ(two, (Bytes{'a', 'b'}));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(size, 3);
}

TEST_F(FileLayer, TheReplaceLeavesExactlyTheNewBytesWithTheOldPermissions)
{
    // The old content is much longer than the new 3 bytes, so a tail left by overwriting in place
    // would be noticed.
    dir.write("f.bin", QByteArray(100, 'o'));
    // An unusual mode, which a new file would hardly get by itself: umask 022, for one, gives
    // 0644.
    ASSERT_EQ(::chmod("f.bin", 0604), 0);
    const Bytes bytes{1, 2, 3};
    EXPECT_EQ(ReplaceFile("f.bin", bytes), std::nullopt);
    EXPECT_EQ(dir.read("f.bin"), Q(bytes));
    struct stat st {};
    ASSERT_EQ(::stat("f.bin", &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(dir.entries(), QStringList{"f.bin"});
}

TEST_F(FileLayer, TheTemporaryNameCarriesTheProcessId)
{
    // Process 1234 would use f.bin.1234.tmp. The CreateTemp row relies on this function to occupy
    // the name beforehand.
    EXPECT_EQ(ReplaceTempName("f.bin"), "f.bin." + std::to_string(::getpid()) + ".tmp");
}

// Each case makes one step fail for root too; the old file stays as it was
// and no temporary file is left. Writes past 1000 bytes fail.
struct ReplaceCase {
    const char* name;
    std::function<void(const TempWorkingDir&)> make;
    const char* path;
    FileStep step;
    int errnum;
    // True for the steps from creating the temporary file onwards, where the failure must also
    // name that file.
    bool namesTemp;
    std::size_t size = 10; // bytes to write
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class FailedReplace : public FileLayer, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(FailedReplace, ReportsTheStepAndLeavesTheOldFile)
{
    const ReplaceCase& c = GetParam();
    dir.write("old", "old bytes");
    c.make(dir);
    // Taken after the row's preparation, so that what the preparation added belongs to the
    // expected listing.
    const QStringList entries = dir.entries();
    std::optional<FileFailure> failure;
    {
        // The block ends the limit's lifetime before the checks, so it covers the replace alone.
        // Only the Write row, with 2000 bytes, exceeds it; the default of 10 stays well below.
        FileSizeLimit limit(1000);
        failure = ReplaceFile(c.path, Bytes(c.size, 7));
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, c.step);
    EXPECT_EQ(failure->errnum, c.errnum);
    EXPECT_EQ(failure->reason, std::strerror(c.errnum));
    EXPECT_FALSE(failure->diskFull);
    EXPECT_EQ(failure->path, c.path);
    EXPECT_EQ(failure->temp.empty(), !c.namesTemp);
    EXPECT_EQ(dir.read("old"), "old bytes");
    EXPECT_EQ(dir.entries(), entries);
}

// In the first row "old" is a file, so looking beneath it gives ENOTDIR. In the second the link
// points at itself, so following it gives ELOOP.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedReplace,
    ::testing::Values(ReplaceCase{"ExamineTarget", [](const TempWorkingDir&) {}, "old/f.bin", FileStep::ExamineTarget,
                                  ENOTDIR, false},
                      ReplaceCase{"FollowLink",
                                  [](const TempWorkingDir& d) { QFile::link(d.file("loop"), d.file("loop")); }, "loop",
                                  FileStep::FollowLink, ELOOP, false},
                      ReplaceCase{"CreateTemp",
                                  [](const TempWorkingDir& d) {
                                      // A directory with something in it sits on the temporary
                                      // name, so creating the file there meets EEXIST. It must
                                      // survive the failure, since it is part of the listing taken
                                      // before.
                                      QDir(d.path()).mkpath(QString::fromStdString(ReplaceTempName("old")) + "/x");
                                  },
                                  "old", FileStep::CreateTemp, EEXIST, true},
                      ReplaceCase{"Write", [](const TempWorkingDir&) {}, "old", FileStep::Write, EFBIG, true, 2000},
                      // Only a regular file is replaced; a directory is refused before
                      // anything is written.
                      ReplaceCase{"Directory", [](const TempWorkingDir& d) { QDir(d.path()).mkpath("dir/x"); }, "dir",
                                  FileStep::NotReplaceable, EISDIR, false}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// A directory that takes the file's place during the save: the rename fails,
// and the temporary file goes.
TEST_F(FileLayer, ARenameThatFailsRemovesTheTemporaryFile)
{
    dir.write("f.bin", "old");
    // The swap waits for the Close step because the target has been examined by then; a directory
    // there from the start would be refused as NotReplaceable and the rename never reached.
    SetReplaceStepObserver([&](FileStep step, const std::string&) {
        if (step == FileStep::Close) {
            QFile::remove(dir.file("f.bin"));
            QDir(dir.path()).mkpath("f.bin/x");
        }
    });
    const auto failure = ReplaceFile("f.bin", Bytes{1, 2});
    // Cleared before the first assertion that can leave the test early, because the lambda refers
    // to this fixture and must not outlive it.
    SetReplaceStepObserver({});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileStep::Rename);
    EXPECT_EQ(failure->errnum, EISDIR);
    EXPECT_EQ(failure->temp, ReplaceTempName("f.bin"));
    // The one entry left is now the directory that took the name.
    EXPECT_EQ(dir.entries(), QStringList{"f.bin"});
}

} // namespace
} // namespace kv5
