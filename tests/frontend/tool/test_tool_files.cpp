// kv5 with the files an attacker or a fault would give it: messages that
// say what is there, inputs that no size makes it abort on (under a memory
// limit), outputs into devices, locks shared by a link and its target and
// among the members of a group-shared folder, and `kv5 run -j` with names
// that look like options and signals to its parent.

#include "document/MemoryDocument.h"
#include "frontend/tool/ToolProcess.h"
#include "memory/MemoryFile.h"
#include "storage/MemoryLock.h"
#include "support/TestUser.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kv5::tooltest {
namespace {

// Turns the plain literals of the case tables into arguments. They are read as UTF-8, and an
// escape character in a file name goes through unchanged.
QStringList Args(const std::vector<const char*>& list)
{
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

// The terminal sequence that clears the screen. Printed raw in an error message it would act on
// the terminal, so it must come out as the visible text \x1B[2J.
const QByteArray kEsc = "\x1b[2J";

// --- Messages that say what is there ------------------------------------------

struct MessageCase {
    // Also the last part of the test's name through the generator at the end of the table, so it
    // has to be unique and made of letters and digits.
    const char* name;
    // Fills the fresh folder before kv5 starts in it; cases that need no file pass an empty
    // lambda.
    std::function<void(const ToolDir&)> make;
    std::vector<const char*> arguments;
    int status;
    const char* err; // a part of standard error
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class Messages : public ::testing::TestWithParam<MessageCase> {};

// One run per case: make the files, run kv5, then compare the status and look for the expected
// part of the message. The search for a raw escape byte applies to every case, not only to those
// that put one in.
TEST_P(Messages, SayWhatIsThereWithControlCharactersEscaped)
{
    const MessageCase& c = GetParam();
    ToolDir dir;
    c.make(dir);
    const ToolRun r = dir.kv5(Args(c.arguments));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
}

// ASSERT in a helper returns from the helper alone. The test then goes on, already marked as
// failed, and runs kv5 without the directory.
void MakeDirectory(const ToolDir& d) { ASSERT_TRUE(QDir().mkpath(d.path(QStringLiteral("d")))); }
// Nothing writes to this FIFO, so a plain blocking open for reading would wait without end; the
// case passes only if kv5 looks at the kind of file instead of waiting for data.
void MakeFifo(const ToolDir& d)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(d.path(QStringLiteral("f"))).constData(), 0600), 0);
}

// Writes the little-endian byte order mark FF FE and then the string's code units as they lie in
// memory, two bytes each, which matches the mark on a little-endian machine. "press 1\n" has 8
// units and becomes 2 + 16 = 18 bytes.
QByteArray Utf16(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

// Each case looks for one piece of text, so the load of a directory stands twice: once for the
// beginning of the message with its place, once for the reason at its end. The list in list.csv is
// told by its first character after the blank, not by the file's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, Messages,
    ::testing::Values(
        MessageCase{"ScriptLoadOfADirectory",
                    MakeDirectory,
                    {"run", "-e", "memory load d"},
                    2,
                    "-e:1: Run-time error '75': Path/File access error: "},
        MessageCase{
            "ScriptLoadOfADirectorySaysSo", MakeDirectory, {"run", "-e", "memory load d"}, 2, "/d is a directory"},
        MessageCase{
            "ScriptLoadOfAFifo", MakeFifo, {"run", "-e", "memory load f"}, 2, "/f is not a regular file (a FIFO)"},
        MessageCase{"ScriptLoadOfDevZero",
                    [](const ToolDir&) {},
                    {"run", "-e", "memory load /dev/zero"},
                    2,
                    "/dev/zero is not a regular file (a character device)"},
        MessageCase{"ShowOfADirectory", MakeDirectory, {"memory", "show", "d"}, 2, "/d is a directory"},
        MessageCase{"RunOfADirectory", MakeDirectory, {"run", "d"}, 2, "d: is a directory"},
        MessageCase{
            "ImportOfADirectory", MakeDirectory, {"memory", "import", "d", "-o", "m.bin"}, 2, "d: is a directory"},
        MessageCase{"AListIsJsonWhateverTheName",
                    [](const ToolDir& d) { d.write(QStringLiteral("list.csv"), " [1, 2]\n"); },
                    {"memory", "import", "list.csv", "-o", "m.bin"},
                    2,
                    "list.csv:1:1: the document must be a JSON object"},
        MessageCase{"Utf16Document",
                    [](const ToolDir& d) { d.write(QStringLiteral("w.json"), Utf16("{\"format\": 1}\n")); },
                    {"memory", "import", "w.json", "-o", "m.bin"},
                    2,
                    "w.json: is UTF-16 text; save it as UTF-8"},
        MessageCase{"Utf16Script",
                    [](const ToolDir& d) { d.write(QStringLiteral("s.kv5"), Utf16("press 1\n")); },
                    {"run", "s.kv5"},
                    2,
                    "s.kv5: is UTF-16 text; save it as UTF-8"},
        MessageCase{"EscapeInAJsonKey",
                    [](const ToolDir& d) {
                        d.write(QStringLiteral("w.json"), "{\"format\": \"kv5-memory/1\", \"\\u001b[2J\": 1}\n");
                    },
                    {"memory", "import", "w.json", "-o", "m.bin"},
                    2,
                    "unknown key \"\\x1B[2J\""},
        // A text the LCD cannot show is refused before it runs; a command word
        // is echoed in the error.
        MessageCase{"EscapeInAScriptText",
                    [](const ToolDir& d) { d.write(QStringLiteral("s.kv5"), "foo" + kEsc + "\n"); },
                    {"run", "s.kv5"},
                    2,
                    "unknown command \"foo\\x1B[2J\""},
        MessageCase{"EscapeInAFileName",
                    [](const ToolDir&) {},
                    {"memory", "show", "\x1b[2J.bin"},
                    2,
                    "\\x1B[2J.bin: no such file"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// --- Inputs of any size, under a memory limit ------------------------------------

struct InputCase {
    const char* name;
    std::function<void(const ToolDir&)> make;
    std::vector<const char*> arguments;
    // Needed for the cases with "-" as the file: there kv5 reads from standard input, and the
    // endless data has to come in that way.
    const char* standardInput; // a file for standard input, or nullptr
    int status;
    // Looked for in both streams joined, so a row need not say whether the text is a command's
    // result or an error.
    const char* out; // a part of standard output or error
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class Inputs : public ::testing::TestWithParam<InputCase> {};

// Each run gets 1 GiB of address space, where an unbounded read of
// /dev/zero or a tree of a 16 MiB document many times its size used to end
// in std::bad_alloc and SIGABRT.
TEST_P(Inputs, EndWithAClearErrorUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#else
    const InputCase& c = GetParam();
    ToolDir dir;
    c.make(dir);
    QProcess p;
    // The modifier runs in the child between fork and exec. The limit therefore binds kv5, which
    // inherits it through exec, and leaves the test process as it was.
    p.setChildProcessModifier([] {
        // 1 << 30 is 1073741824 bytes. The soft and the hard limit are equal, so the soft one has
        // no room to be raised.
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    // Has to be set before the start, because QProcess opens the redirection when it launches the
    // child.
    if (c.standardInput)
        p.setStandardInputFile(QString::fromUtf8(c.standardInput));
    dir.start(p, Args(c.arguments));
    const ToolRun r = ToolDir::finish(p);
    EXPECT_EQ(r.status, c.status) << "-1 is a crash: " << r.err;
    EXPECT_NE((r.out + r.err).find(c.out), std::string::npos) << r.out << r.err;
#endif
}

void Write(const ToolDir& d, const char* name, const QByteArray& bytes) { d.write(QString::fromUtf8(name), bytes); }

// Reserves the whole length first, so the millions of appends do not move the buffer again and
// again. "0,\n" taken 5000000 times gives 15000000 bytes.
QByteArray Repeated(const QByteArray& part, int times)
{
    QByteArray out;
    out.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Inputs,
    ::testing::Values(
        InputCase{"ImportOfDevZero",
                  [](const ToolDir&) {},
                  {"memory", "import", "/dev/zero", "-o", "m.bin"},
                  nullptr,
                  2,
                  "/dev/zero: is longer than 16777216 bytes"},
        InputCase{"ImportOfDevZeroFromStandardInput",
                  [](const ToolDir&) {},
                  {"memory", "import", "-", "-o", "m.bin"},
                  "/dev/zero",
                  2,
                  "standard input: is longer than 16777216 bytes"},
        InputCase{"ShowOfDevZero",
                  [](const ToolDir&) {},
                  {"memory", "show", "-"},
                  "/dev/zero",
                  0,
                  "soubor má víc než 4976 bajtů"},
        InputCase{"CheckOfDevZero",
                  [](const ToolDir&) {},
                  {"memory", "check", "-"},
                  "/dev/zero",
                  1,
                  "size: more than 4976 bytes"},
        InputCase{"RunOfDevZero",
                  [](const ToolDir&) {},
                  {"run", "/dev/zero"},
                  nullptr,
                  2,
                  "/dev/zero: is longer than 16777216 bytes"},
        InputCase{"DocumentOver16MiB",
                  [](const ToolDir& d) { Write(d, "w.json", "{" + QByteArray(17 << 20, '\n') + "}"); },
                  {"memory", "import", "w.json", "-o", "m.bin"},
                  nullptr,
                  2,
                  "w.json: is longer than 16777216 bytes"},
        InputCase{"DocumentLineOver64KiB",
                  [](const ToolDir& d) { Write(d, "w.json", "{\n\"format\": \"" + QByteArray(70000, 'x') + "\"}\n"); },
                  {"memory", "import", "w.json", "-o", "m.bin"},
                  nullptr,
                  2,
                  "w.json:2: line 2 is longer than 65536 bytes"},
        InputCase{"ScriptLineOver64KiB",
                  [](const ToolDir& d) { Write(d, "s.kv5", "show\n#" + QByteArray(70000, 'x') + "\n"); },
                  {"run", "s.kv5"},
                  nullptr,
                  2,
                  "s.kv5:2: line 2 is longer than 65536 bytes"},
        InputCase{"JsonOfTinyValues",
                  [](const ToolDir& d) { Write(d, "w.json", "{\"x\": [\n" + Repeated("0,\n", 5000000) + "0]}\n"); },
                  {"memory", "import", "w.json", "-o", "m.bin"},
                  nullptr,
                  2,
                  "w.json:20000:2: more than 20000 values"},
        InputCase{"JsonOfTinyArrays",
                  [](const ToolDir& d) { Write(d, "w.json", "{\"x\": [\n" + Repeated("[0],\n", 3000000) + "0]}\n"); },
                  {"memory", "import", "w.json", "-o", "m.bin"},
                  nullptr,
                  2,
                  "more than 20000 values"},
        InputCase{"CsvOfShortRows",
                  [](const ToolDir& d) { Write(d, "w.csv", "format,kv5-memory/1\n" + Repeated("x\n", 7000000)); },
                  {"memory", "import", "w.csv", "-o", "m.bin"},
                  nullptr,
                  2,
                  "w.csv:20001: more than 20000 rows"},
        InputCase{"CsvOfEmptyCells",
                  [](const ToolDir& d) { Write(d, "w.csv", Repeated(QByteArray(60000, ',') + "x\n", 250)); },
                  {"memory", "import", "w.csv", "-o", "m.bin"},
                  nullptr,
                  2,
                  "error(s); nothing written"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// --- Outputs into devices ------------------------------------------------------------

// A report, a document or a picture into a private node of /dev/null's
// device is written into it: the node stays, nothing lies beside it.
TEST(Outputs, IntoACharacterDeviceLeaveItInPlace)
{
    ToolDir dir;
    const QStringList nodes{QStringLiteral("null.json"), QStringLiteral("null.png"), QStringLiteral("null.xml")};
    // Device 1:3 is the null device on Linux. Nodes in the test's own folder take the risk of
    // being replaced instead of the system's /dev/null. Making one needs a privilege that ordinary
    // users lack, hence the skip instead of a failure.
    for (const QString& node : nodes)
        if (::mknod(QFile::encodeName(dir.path(node)).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            GTEST_SKIP() << "mknod: " << std::strerror(errno);
    Save(dir.path(QStringLiteral("m.bin")), ProgramMemory{});
    // One run for each kind of output: the JUnit report, a snapshot named in a script line, and an
    // exported document.
    for (const QStringList& arguments :
         {Args({"run", "--junit", "null.xml", "-e", "show"}), Args({"run", "-e", "snapshot null.png"}),
          Args({"memory", "export", "m.bin", "-o", "null.json"})}) {
        const ToolRun r = dir.kv5(arguments);
        EXPECT_EQ(r.status, 0) << arguments.join(' ').toStdString() << ": " << r.err;
    }
    for (const QString& node : nodes) {
        // lstat looks at the entry itself. An output written to a new file and renamed over the
        // node would leave a regular file here, although the command had ended with status 0.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(dir.path(node)).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << node.toStdString() << " was replaced";
    }
    // The nodes are not in the expected list, since entries() does not return them; m.bin is what
    // the test saved itself.
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("m.bin")}) << "nothing beside them";
}

// The directory exists before the export, so the refusal has to come from what "out" is, and it
// must come before any file is made inside it.
TEST(Outputs, IntoADirectoryAreRefused)
{
    ToolDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("out"))));
    Save(dir.path(QStringLiteral("m.bin")), ProgramMemory{});
    const ToolRun r = dir.kv5(Args({"memory", "export", "m.bin", "-o", "out"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("out: is a directory (nothing written)"), std::string::npos) << r.err;
    EXPECT_TRUE(QDir(dir.path(QStringLiteral("out"))).isEmpty());
}

// --- One lock for a link and its target ---------------------------------------------

struct SharedLockCase {
    const char* name;
    bool holderUsesLink;                // the test holds the lock through the link, kv5 names the target
    // The "%" becomes the name the test does not hold: the target while the link is held, and the
    // link while the target is held.
    std::vector<const char*> arguments; // "%" is the name kv5 gets
};

void PrintTo(const SharedLockCase& c, std::ostream* os) { *os << c.name; }

class SharedLock : public ::testing::TestWithParam<SharedLockCase> {};

// The test process holds the lock under one name while kv5 goes for the same memory under the
// other. kv5 must find the lock, name this process as its holder and leave the file as it was.
TEST_P(SharedLock, ALinkAndItsTargetAreOneFile)
{
    const SharedLockCase& c = GetParam();
    ToolDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("w"))));
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("data"))));
    ProgramMemory old;
    // The saved memory has 7 in this cell and the document to import has 5, so the value read back
    // at the end tells whether kv5 wrote.
    old.lAssignment(1, 1) = 7;
    Save(dir.path(QStringLiteral("data/real.bin")), old);
    // A relative link is resolved from the folder it lies in, so from w/ this text leads to
    // data/real.bin.
    ASSERT_TRUE(QFile::link(QStringLiteral("../data/real.bin"), dir.path(QStringLiteral("w/memory.bin"))));
    ProgramMemory imported;
    imported.lAssignment(1, 1) = 5;
    dir.write(QStringLiteral("w.json"), memdoc::ToJson(imported));
    const QString link = QStringLiteral("w/memory.bin");
    const QString target = QStringLiteral("data/real.bin");

    // Must stay alive until kv5 has ended; if it were released earlier, the run would find the
    // memory free and the refusal would not come.
    MemoryLock held = MemoryLock::acquire(dir.path(c.holderUsesLink ? link : target));
    ASSERT_TRUE(held.held()) << ErrorText(held.problem()).toStdString();
    // The lock's name is built from the resolved target: asked about w/memory.bin, it answers
    // data/real.bin.lock. That makes both names meet at one lock file.
    EXPECT_EQ(MemoryLock::lockFileName(dir.path(link)), dir.path(target) + QStringLiteral(".lock"));
    QStringList arguments;
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a).replace(QLatin1Char('%'), c.holderUsesLink ? target : link);
    const ToolRun r = dir.kv5(arguments);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is in use by process " + std::to_string(::getpid())), std::string::npos) << r.err;
    const std::optional<ProgramMemory> now = Load(dir.path(target));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->lAssignment(1, 1), 7) << "nothing written";
    // A lock file beside the link would be a second lock, which would not keep out a process that
    // came by the target's name.
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("w/memory.bin.lock"))));
}

// A run with --memory is refused even though its only command is show: the lock is asked for
// because the memory is opened, not because something is about to be saved. In the last case it is
// a script line, not an option, that names the memory.
INSTANTIATE_TEST_SUITE_P(
    Writers, SharedLock,
    ::testing::Values(
        SharedLockCase{"ImportOfTheTargetWhileTheLinkIsHeld", true, {"memory", "import", "w.json", "-o", "%"}},
        SharedLockCase{"ImportThroughTheLinkWhileTheTargetIsHeld", false, {"memory", "import", "w.json", "-o", "%"}},
        SharedLockCase{"RunOfTheTargetWhileTheLinkIsHeld", true, {"run", "--memory", "%", "-e", "show"}},
        SharedLockCase{"RunThroughTheLinkWhileTheTargetIsHeld", false, {"run", "--memory", "%", "-e", "show"}},
        SharedLockCase{"ScriptSaveThroughTheLink", false, {"run", "-e", "memory save %"}}),
    [](const ::testing::TestParamInfo<SharedLockCase>& info) { return std::string(info.param.name); });

// A lock that truly cannot be taken (its lock file is a link, which is never
// followed) stops import and run unless --force is given.
TEST(UntakableLock, StopsImportAndRunUnlessForced)
{
    ToolDir dir;
    Save(dir.path(QStringLiteral("m.bin")), ProgramMemory{});
    // The link dangles, as "elsewhere" does not exist. Opening the lock file through it with the
    // right to create would make that file, which the last check rules out.
    ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere"), dir.path(QStringLiteral("m.bin.lock"))));
    dir.write(QStringLiteral("w.json"), memdoc::ToJson(ProgramMemory{}));
    struct Run {
        std::vector<const char*> arguments;
        int status;
        const char* err;
    };
    // The four runs share m.bin in this order, each command without --force and then with it.
    // Forcing changes the status to 0 and lets the work go on, but the reason why the lock failed
    // must still be printed.
    for (const Run& run : {Run{{"memory", "import", "w.json", "-o", "m.bin"}, 2, "nothing written (--force"},
                           Run{{"memory", "import", "--force", "w.json", "-o", "m.bin"}, 0, "all the same (--force)"},
                           Run{{"run", "--memory", "m.bin", "-e", "show"}, 2, "nothing was run (--force"},
                           Run{{"run", "--force", "--memory", "m.bin", "-e", "show"}, 0, "all the same (--force)"}}) {
        const ToolRun r = dir.kv5(Args(run.arguments));
        EXPECT_EQ(r.status, run.status) << r.err;
        EXPECT_NE(r.err.find("m.bin.lock cannot be created or opened"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(run.err), std::string::npos) << r.err;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("elsewhere"))));
}

// A folder where the lock file cannot be made: the message gives the reason
// the creation failed, not that of reading the missing file afterwards. Root
// is refused too once it lets go of the right to pass over permissions.
TEST(UncreatableLock, GivesTheReasonTheCreationFailed)
{
    ToolDir dir;
    const QString ro = dir.path(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(ro));
    dir.write(QStringLiteral("w.json"), memdoc::ToJson(ProgramMemory{}));
    // Mode 0555 lets a user list and enter the folder but not add to it, so neither the lock file
    // nor the memory can be made there.
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
    for (const std::vector<const char*>& arguments :
         {std::vector<const char*>{"run", "-e", "memory save ro/m.bin"},
          std::vector<const char*>{"memory", "import", "w.json", "-o", "ro/memory.bin"},
          std::vector<const char*>{"run", "--memory", "ro/memory.bin", "-e", "show"}}) {
        QProcess p;
        // Root passes over file permissions by these two capabilities. Taken out of the bounding
        // set in the child, they are not granted again at exec, so kv5 meets the folder as an
        // ordinary user would. Status 99 stands for a failed drop and turns into a skip below;
        // _exit leaves without running the exit handlers copied from the test process.
        p.setChildProcessModifier([] {
            if (::geteuid() == 0
                && (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0
                    || ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                ::_exit(99);
        });
        dir.start(p, Args(arguments));
        const ToolRun r = ToolDir::finish(p);
        if (r.status == 99)
            GTEST_SKIP() << "root here cannot give up passing over permissions";
        const std::string what = QStringList(Args(arguments)).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot be created or opened (Permission denied)"), std::string::npos) << what << "\n"
                                                                                                    << r.err;
        // "No such file" would be the error of a later attempt to read the lock file that was
        // never made, and would hide the denied permission.
        EXPECT_EQ(r.err.find("No such file"), std::string::npos) << what << "\n" << r.err;
    }
    // Hidden entries are listed too, so a leftover whose name starts with a dot would show.
    EXPECT_EQ(QDir(ro).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// In a folder shared by a group, another member may only read the lock file
// that the first one made: the lock holds all the same, and the second
// member's import is refused instead of going ahead with a warning.
TEST(GroupSharedFolder, AMemberWhoCanOnlyReadTheLockFileIsLockedOut)
{
    // Without a second user to switch to there is nothing to test, and the reason goes into the
    // skip message.
    std::string why;
    const auto other = OtherUser(why);
    if (!other)
        GTEST_SKIP() << "a second member: " << why;
    ToolDir dir;
    // The folder and the memory are open to all for writing and the document for reading.
    // Permissions on them thus cannot be what stops the second user, and a refusal can only come
    // from the lock.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path(QString())).constData(), 0777), 0);
    ProgramMemory old;
    old.lAssignment(1, 1) = 7;
    Save(dir.path(QStringLiteral("m.bin")), old);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path(QStringLiteral("m.bin"))).constData(), 0666), 0);
    dir.write(QStringLiteral("w.json"), memdoc::ToJson(ProgramMemory{}));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path(QStringLiteral("w.json"))).constData(), 0644), 0);
    MemoryLock held = MemoryLock::acquire(dir.path(QStringLiteral("m.bin")));
    ASSERT_TRUE(held.held());
    // The built program may lie in a folder that the second user cannot enter, so its path is not
    // used directly.
    const ReachableProgram kv5(QStringLiteral(KV5_TOOL));
    ASSERT_FALSE(kv5.path().isEmpty()) << "a copy of kv5 that the other user can run";
    QProcess p;
    // Plain copies for the lambda, which runs in the child process after the fork.
    const uid_t uid = other->uid;
    const gid_t gid = other->gid;
    p.setChildProcessModifier([uid, gid] {
        // The group has to change first: once setuid has given up root, the process may no longer
        // change its group.
        if (::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(99);
    });
    dir.start(p, Args({"memory", "import", "w.json", "-o", "m.bin"}), QProcessEnvironment(), kv5.path());
    const ToolRun r = ToolDir::finish(p);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is in use by process " + std::to_string(::getpid())), std::string::npos) << r.err;
    // The document holds a default memory, so the 7 is still there only if the import wrote
    // nothing.
    EXPECT_EQ(Load(dir.path(QStringLiteral("m.bin")))->lAssignment(1, 1), 7);
}

// --- kv5 run -j ----------------------------------------------------------------------

TEST(Jobs, AScriptNameStartingWithADashStaysAName)
{
    // The "--" ends the options for the kv5 started here. With -j 2 the scripts run in processes
    // of their own, and the name must reach those as a name too, so both job counts are tried and
    // each script must be reported as passed.
    ToolDir dir;
    dir.write(QStringLiteral("-x.kv5"), "expect screen A1\n");
    dir.write(QStringLiteral("ok.kv5"), "press 1\nexpect screen B1\n");
    for (const char* jobs : {"1", "2"}) {
        const ToolRun r = dir.kv5(Args({"run", "-j", jobs, "--", "-x.kv5", "ok.kv5"}));
        EXPECT_EQ(r.status, 0) << "-j " << jobs << ": " << r.err;
        EXPECT_NE(r.out.find("PASS -x.kv5"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("PASS ok.kv5"), std::string::npos) << r.out;
    }
}

// The process ids of `pid`'s children.
std::vector<pid_t> Children(qint64 pid)
{
    // Linux lists here the children started by one thread, and the thread whose id equals the
    // process id is the main one. The ids stand on one line with a blank after each, so the split
    // leaves an empty piece that is skipped. A file that cannot be opened gives an empty list,
    // which the caller's loop takes as "not yet".
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    std::vector<pid_t> out;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& id : f.readAll().split(' '))
            if (!id.trimmed().isEmpty())
                out.push_back(static_cast<pid_t>(id.trimmed().toLongLong()));
    return out;
}

class JobSignals : public ::testing::TestWithParam<int> {};

// Sends the signal to the parent while both of its children are at work, then checks its status,
// its message, the children and the temporary folder in turn.
TEST_P(JobSignals, EndTheChildrenAndTheTemporaryFolder)
{
    ToolDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("tmp"))));
    // The longest wait a script may ask for, so that neither script is through before the signal
    // arrives.
    dir.write(QStringLiteral("a.kv5"), "wait 24h\n");
    dir.write(QStringLiteral("b.kv5"), "wait 24h\n");
    QProcessEnvironment env;
    // Puts kv5's temporary files into a folder of the test's own, where whatever stays behind can
    // be seen at the end.
    env.insert(QStringLiteral("TMPDIR"), dir.path(QStringLiteral("tmp")));
    QProcess p;
    dir.start(p, Args({"run", "-j", "2", "a.kv5", "b.kv5"}), env);
    // The process id used below is valid only once the process has started.
    ASSERT_TRUE(p.waitForStarted());
    // Until both scripts run, each in its own process.
    std::vector<pid_t> children;
    // Looks every 50 ms, 600 times at most, which gives a slow machine 30 seconds; it stops as
    // soon as two children are there.
    for (int i = 0; i < 600 && children.size() < 2; ++i) {
        QThread::msleep(50);
        children = Children(p.processId());
    }
    ASSERT_EQ(children.size(), 2u);
    // Goes to the parent alone and not to its process group, so the children end only if the
    // parent sees to it.
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), GetParam()), 0);
    const ToolRun r = ToolDir::finish(p);
    // The shell's convention for a process ended by a signal: SIGTERM is 15 and gives 143, SIGINT
    // is 2 and gives 130, SIGHUP is 1 and gives 129.
    EXPECT_EQ(r.status, 128 + GetParam()) << r.err;
    EXPECT_NE(r.err.find("kv5 run: ended by signal"), std::string::npos) << r.err;
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended
    // but has not been waited for still counts as existing, so it must be gone from the process
    // table as well.
    for (const pid_t child : children)
        EXPECT_NE(::kill(child, 0), 0) << "child " << child << " runs on";
    EXPECT_TRUE(QDir(dir.path(QStringLiteral("tmp"))).isEmpty()) << "the temporary folder stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, JobSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const ::testing::TestParamInfo<int>& info) {
        // Names the instances after their signals; by default gtest would number them 0, 1 and 2.
        return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP");
    });

} // namespace
} // namespace kv5::tooltest
