// The emulator's options: what each one selects, what a wrong one prints,
// and the program itself started with them (no window, nothing written).
#include "frontend/window/CommandLine.h"
#include "support/RuntimeDirEnvironments.h"
#include "support/TempWorkingDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace kv5 {
namespace {

using Action = CommandLine::Action;

// One row of the table below, filled by position, so the order of the fields has to match the
// rows. A Run row gives the paths and a null outputHas; the rows for the other actions leave both
// paths empty and give the text to look for.
struct Case {
    const char* name;
    QStringList arguments; // after the program's name
    // Stands in for the process environment, so the outcome doesn't depend on the machine. A
    // variable missing here is looked up as a null QString.
    QMap<QString, QString> environment;
    Action action;
    QString memoryPath;      // Run
    QString memoryDirectory; // Run with --user-memory
    // Must be set in every row that isn't Run: a null pointer would become an empty QString, which
    // every output contains, and the check would pass without testing anything.
    const char* outputHas;   // other actions
};

// Runs the parser on one row without starting a program; both the arguments and the variable
// lookup come from the row.
CommandLine Parse(const Case& c)
{
    // The program's name goes first, as in argv, so a row lists only what a user would type after
    // it.
    return ParseCommandLine(QStringList{QStringLiteral("Kv5_emulator")} + c.arguments,
                            [&c](const char* name) { return c.environment.value(QString::fromLatin1(name)); });
}

// The rows are checked with EXPECT rather than ASSERT, so one wrong row doesn't hide the rest;
// c.name in each message tells which one failed.
TEST(CommandLine, OptionsSelectTheMemoryFileOrPrintAndStop)
{
    const QMap<QString, QString> home{{QStringLiteral("HOME"), QStringLiteral("/home/u")}};
    const QMap<QString, QString> xdg{{QStringLiteral("HOME"), QStringLiteral("/home/u")},
                                     {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data/u")}};
    // The XDG base directory specification has relative paths ignored, so with "data" here the row
    // expects the path built from HOME, /home/u/.local/share/Kv5_emulator, the same as with no
    // XDG_DATA_HOME.
    const QMap<QString, QString> relativeXdg{{QStringLiteral("HOME"), QStringLiteral("/home/u")},
                                             {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")}};
    const std::vector<Case> cases{
        {"none", {}, home, Action::Run, QStringLiteral("memory.bin"), {}, nullptr},
        {"memory",
         {QStringLiteral("--memory"), QStringLiteral("/tmp/m.bin")},
         home,
         Action::Run,
         QStringLiteral("/tmp/m.bin"),
         {},
         nullptr},
        {"memory=",
         {QStringLiteral("--memory=rel/m.bin")},
         home,
         Action::Run,
         QStringLiteral("rel/m.bin"),
         {},
         nullptr},
        {"user memory, XDG_DATA_HOME",
         {QStringLiteral("--user-memory")},
         xdg,
         Action::Run,
         QStringLiteral("/data/u/Kv5_emulator/memory.bin"),
         QStringLiteral("/data/u/Kv5_emulator"),
         nullptr},
        {"user memory, default",
         {QStringLiteral("--user-memory")},
         home,
         Action::Run,
         QStringLiteral("/home/u/.local/share/Kv5_emulator/memory.bin"),
         QStringLiteral("/home/u/.local/share/Kv5_emulator"),
         nullptr},
        {"user memory, relative XDG_DATA_HOME ignored",
         {QStringLiteral("--user-memory")},
         relativeXdg,
         Action::Run,
         QStringLiteral("/home/u/.local/share/Kv5_emulator/memory.bin"),
         QStringLiteral("/home/u/.local/share/Kv5_emulator"),
         nullptr},
        {"user memory, no home", {QStringLiteral("--user-memory")}, {}, Action::UsageError, {}, {}, "HOME"},
        {"help", {QStringLiteral("--help")}, home, Action::ShowHelp, {}, {}, "--user-memory"},
        {"-h", {QStringLiteral("-h")}, home, Action::ShowHelp, {}, {}, "Usage: Kv5_emulator [options]"},
        {"version", {QStringLiteral("--version")}, home, Action::ShowVersion, {}, {}, "Kv5_emulator 1."},
        {"unknown option", {QStringLiteral("--bogus")}, home, Action::UsageError, {}, {}, "Unknown option 'bogus'"},
        {"Qt's own option",
         {QStringLiteral("-platform"), QStringLiteral("xcb")},
         home,
         Action::UsageError,
         {},
         {},
         "Usage:"},
        {"argument",
         {QStringLiteral("memory.bin")},
         home,
         Action::UsageError,
         {},
         {},
         "unexpected argument 'memory.bin'"},
        {"memory without file", {QStringLiteral("--memory")}, home, Action::UsageError, {}, {}, "Missing value"},
        {"memory empty", {QStringLiteral("--memory=")}, home, Action::UsageError, {}, {}, "needs a file name"},
        {"memory twice",
         {QStringLiteral("--memory=a"), QStringLiteral("--memory=b")},
         home,
         Action::UsageError,
         {},
         {},
         "more than once"},
        {"both memories",
         {QStringLiteral("--memory=a"), QStringLiteral("--user-memory")},
         home,
         Action::UsageError,
         {},
         {},
         "exclude each other"},
    };
    for (const Case& c : cases) {
        const CommandLine parsed = Parse(c);
        EXPECT_EQ(parsed.action, c.action) << c.name;
        // Only a usage error gives 2. Help and version were asked for and count as success, and
        // Run reports 0 as well.
        EXPECT_EQ(parsed.exitCode(), c.action == Action::UsageError ? 2 : 0) << c.name;
        if (c.action == Action::Run) {
            EXPECT_EQ(parsed.memoryPath, c.memoryPath) << c.name;
            // Empty unless --user-memory chose the place: a file named with --memory, or the
            // default memory.bin, brings no directory to create.
            EXPECT_EQ(parsed.memoryDirectory, c.memoryDirectory) << c.name;
        } else {
            EXPECT_TRUE(parsed.output.contains(QString::fromUtf8(c.outputHas)))
                << c.name << ": " << parsed.output.toStdString();
        }
        // A usage error has to carry the usage text besides its specific message, both in the same
        // output.
        if (c.action == Action::UsageError) {
            EXPECT_TRUE(parsed.output.contains(QStringLiteral("Usage: Kv5_emulator"))) << c.name;
        }
    }
}

TEST(CommandLine, MemoryDirectoryIsMadeWithItsParentsOrTheReasonIsGiven)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Neither "share" nor the folder below it exists yet, so a single call has to make two levels.
    const QString nested = root.filePath(QStringLiteral("share/Kv5_emulator"));
    EXPECT_EQ(ErrorText(CreateMemoryDirectory(nested)), QString());
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(ErrorText(CreateMemoryDirectory(nested)), QString()) << "an existing directory is fine";

    // A plain file where a parent directory is needed makes the creation fail for any user, root
    // included, which taking away permissions would not.
    const QString blocker = root.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString failure = ErrorText(CreateMemoryDirectory(blocker + QStringLiteral("/Kv5_emulator")));
    // The message has to name the whole directory that was asked for, not just the part of the
    // path that stood in the way.
    EXPECT_TRUE(failure.contains(blocker + QStringLiteral("/Kv5_emulator"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("("))) << "the reason: " << failure.toStdString();
}

// The program itself: no display is needed and nothing is written.
TEST(CommandLine, ProgramPrintsAndExitsWithoutAWindow)
{
    struct Run {
        QStringList arguments;
        int exitCode;
        const char* stdoutHas;
        const char* stderrHas;
    };
    // Requested information goes to standard output with status 0, complaints to standard error
    // with status 2. The last row pairs a valid --user-memory with a stray argument, to show that
    // the directory isn't made when the command line is refused.
    for (const Run& r :
         std::vector<Run>{{{QStringLiteral("--version")}, 0, "Kv5_emulator 1.", ""},
                          {{QStringLiteral("--help")}, 0, "--memory <FILE>", ""},
                          {{QStringLiteral("--bogus")}, 2, "", "Unknown option 'bogus'"},
                          {{QStringLiteral("--user-memory"), QStringLiteral("extra")}, 2, "", "Usage:"}}) {
        // Fresh directories for each row, so files left by one run can't be blamed on the next.
        TempWorkingDir dir;
        QTemporaryDir data;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display and no platform chosen, a run that tried to open a window would fail.
        // QT_QPA_PLATFORM goes too, because an offscreen setting inherited from the test runner
        // would hide that.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Leads --user-memory into a folder the test can inspect, away from the data of whoever
        // runs it.
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(KV5_EMULATOR), r.arguments);
        ASSERT_TRUE(program.waitForFinished(30000)) << r.arguments.join(' ').toStdString();
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        const std::string what = r.arguments.join(' ').toStdString();
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is told apart
        // first.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), r.exitCode) << what << "\n" << err.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(r.stdoutHas))) << what << ": " << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(r.stderrHas))) << what << ": " << err.toStdString();
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << what;
        EXPECT_TRUE(QDir(data.path()).isEmpty()) << what;
    }
}

// Standard error carries the emulator's own messages only, also where Qt has
// something to say about the XDG runtime folder: the options that print and
// stop, and a window on Qt's offscreen platform that a SIGTERM closes.
TEST(CommandLine, ProgramPrintsNothingButItsOwnMessagesWithoutAUsableRuntimeDir)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    for (const auto& [environment, base] : WithoutUsableRuntimeDir(scratch.path())) {
        QProcessEnvironment env = base;
        // Lets the window open without a display, while Qt still starts up in the prepared
        // environment.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& option : {QStringLiteral("--version"), QStringLiteral("--help")}) {
            QProcess program;
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(KV5_EMULATOR), {option});
            ASSERT_TRUE(program.waitForFinished(30000)) << environment;
            EXPECT_EQ(program.exitCode(), 0) << environment;
            EXPECT_EQ(program.readAllStandardError().toStdString(), "") << environment << ", " << option.toStdString();
        }

        TempWorkingDir dir;
        QProcess window;
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(dir.path());
        window.start(QStringLiteral(KV5_EMULATOR), {});
        ASSERT_TRUE(window.waitForStarted(10000)) << environment;
        // The lock is taken once Qt has started; the window shows right after.
        const QString lock = dir.file(QStringLiteral("memory.bin.lock"));
        const QDeadlineTimer deadline(20000);
        // Also stops when the program exits early, so a failed start is reported at once instead
        // of after 20 seconds.
        while (!QFileInfo::exists(lock) && !deadline.hasExpired() && window.state() == QProcess::Running)
            QThread::msleep(20);
        // Reading standard error empties it, but the message is evaluated only when the assertion
        // fails, so the comparison after the exit still sees the whole output.
        ASSERT_TRUE(QFileInfo::exists(lock)) << environment << ": " << window.readAllStandardError().toStdString();
        // On Unix this sends SIGTERM. Left unhandled it would kill the process and show as
        // CrashExit, so the normal exit with status 0 expected below proves an orderly close.
        window.terminate();
        ASSERT_TRUE(window.waitForFinished(10000)) << environment;
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit) << environment;
        EXPECT_EQ(window.exitCode(), 0) << environment;
        EXPECT_EQ(window.readAllStandardError().toStdString(), "") << environment << ", the window";
        // The lock file seen earlier has to be gone again, with the memory file left as the only
        // entry.
        EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("memory.bin")}) << environment;
    }
}

} // namespace
} // namespace kv5
