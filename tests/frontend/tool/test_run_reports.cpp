// kv5 run as CI runs it: every script error before anything runs, the JUnit
// report whatever stops the run, --quiet, repeated presses, and the
// wall-clock limit of --timeout.

#include "frontend/tool/ToolCommands.h"
#include "frontend/tool/ToolProcess.h"
#include "script/ScriptRunner.h"
#include "storage/MemoryLock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

namespace kv5::tooltest {
namespace {

// Checks what a kv5 run reports and how it exits when scripts are wrong, fail, pass quietly or run
// out of time. Nearly every test writes small scripts into a ToolDir, runs the command line there,
// and reads the status, both output streams and the JUnit report. Parameterized fixtures cover the
// variants that share one check, and the last test calls script::RunScript directly to control the
// deadline. Status 1 means a failed expectation, 2 an error found before the scripts run, and
// tool::kExitTimeout an expired limit.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // Searching on from at + 1 counts overlapping matches too: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(RunReports, EveryScriptErrorOfEveryScriptIsListedAndNothingRuns)
{
    ToolDir dir;
    // Snapshots stand before the errors here and in b.kv5, and c.kv5 has no error at all, so a
    // picture left behind would show that something ran.
    dir.write(QStringLiteral("a.kv5"), "snapshot a.png\npress 5\nshow\nwait 3\nexpect row 9 \"x\"\n");
    dir.write(QStringLiteral("b.kv5"), "jump\nsnapshot b.png\nexpect text \"č\"\n");
    dir.write(QStringLiteral("c.kv5"), "snapshot c.png\n");
    const ToolRun r = dir.kv5(Args({"run", "a.kv5", "b.kv5", "c.kv5", "missing.kv5"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The errors follow the order of the command line, then of the lines, and a file that cannot
    // be read takes its place among them.
    EXPECT_EQ(r.err, "a.kv5:2: key \"5\": the keys are 1 to 4\n"
                     "a.kv5:4: bad duration \"3\": a duration is whole numbers with units, largest first, as in "
                     "250ms, 2s, 1m30s or 1h, from 1ms to 24h\n"
                     "a.kv5:5: row \"9\": the rows are 1 to 8\n"
                     "b.kv5:1: unknown command \"jump\"\n"
                     "b.kv5:3: the LCD cannot show \"č\" (U+010D); it shows \"c\" in its place\n"
                     "missing.kv5: No such file or directory\n");
    for (const char* png : {"a.png", "b.png", "c.png"})
        EXPECT_FALSE(dir.exists(QString::fromLatin1(png))) << png;
}

TEST(RunReports, TwentyErrorsAreListedAndTheRestCounted)
{
    ToolDir dir;
    QByteArray script;
    // With the two errors of b.kv5 this makes 25: 20 are listed and 5 counted. The limit holds for
    // the whole run, so b.kv5 gets no line of its own.
    for (int i = 0; i < 23; ++i)
        script += "press 9\n";
    dir.write(QStringLiteral("a.kv5"), script);
    dir.write(QStringLiteral("b.kv5"), "press 0\npress 0\n");
    const ToolRun r = dir.kv5(Args({"run", "a.kv5", "b.kv5"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Count(r.err, "the keys are 1 to 4\n"), 20u) << r.err;
    EXPECT_NE(r.err.find("a.kv5:20: key"), std::string::npos);
    EXPECT_EQ(r.err.find("a.kv5:21: key"), std::string::npos);
    EXPECT_TRUE(r.err.ends_with("\nand 5 more script errors\n")) << r.err;
}

// What stops a run before its scripts, and how the report shows it: an old
// report is always replaced, each script an error case.
struct StopCase {
    // Becomes part of the test's name, so it must be unique and made of characters that GoogleTest
    // accepts there.
    const char* name;
    QStringList arguments; // after "run --junit r.xml"
    const char* message;   // in every error case's text
};
// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class RunStoppedBeforeItsScripts : public ::testing::TestWithParam<StopCase> {};

TEST_P(RunStoppedBeforeItsScripts, StillWritesTheReportWithAnErrorForEachScript)
{
    const StopCase& c = GetParam();
    ToolDir dir;
    dir.write(QStringLiteral("good.kv5"), "show\n");
    dir.write(QStringLiteral("bad.kv5"), "press 5\n");
    // An old passing report. It has no errors attribute, so if it were left in place the checks
    // below would fail.
    dir.write(QStringLiteral("r.xml"), "<testsuites><testsuite tests=\"2\" failures=\"0\"/></testsuites>");
    const ToolRun r = dir.kv5(Args({"run", "--junit", "r.xml"}) + c.arguments);
    EXPECT_EQ(r.status, 2) << r.err;
    const QString xml = QString::fromUtf8(dir.read(QStringLiteral("r.xml")));
    // Counts the arguments that end in .kv5, so options and their values, such as the 10 of
    // --timeout, stay out.
    const qsizetype scripts = c.arguments.filter(QRegularExpression(QStringLiteral("\\.kv5$"))).size();
    // Both places take the same number: two scripts must give tests="2" failures="0" errors="2".
    EXPECT_TRUE(xml.contains(QStringLiteral("tests=\"%1\" failures=\"0\" errors=\"%1\"").arg(scripts)))
        << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<error ")), scripts) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("type=\"script error\"")), xml.count(QStringLiteral("<error ")));
    // The message is looked for in the raw XML, so the expected texts write a quotation mark as
    // &quot;.
    EXPECT_TRUE(xml.contains(QString::fromUtf8(c.message))) << xml.toStdString();
}

// The first two cases run the same scripts: one looks at the entry of the faulty script, the other
// at that of the script without errors. The lambda turns a case's name into its test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunStoppedBeforeItsScripts,
    ::testing::Values(
        StopCase{"ScriptError", Args({"good.kv5", "bad.kv5"}), "bad.kv5:1: key &quot;5&quot;"},
        StopCase{"CleanScriptOfARunWithErrors", Args({"good.kv5", "bad.kv5"}),
                 "good.kv5: not run: other scripts of the run have errors"},
        StopCase{"UnreadableScript", Args({"good.kv5", "none.kv5"}), "none.kv5: No such file"},
        StopCase{"UsageError", Args({"--trace", "--quiet", "good.kv5"}), "--trace and --quiet exclude each other"},
        StopCase{"BadTimeout", Args({"--timeout", "10", "good.kv5"}), "--timeout &quot;10&quot;: a wall-clock limit"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A memory file that another process holds stops the run before its scripts.
TEST(RunReports, AHeldMemoryFileStillGivesAReport)
{
    ToolDir dir;
    dir.write(QStringLiteral("s.kv5"), "show\n");
    // The lock must live until the run has ended, so it stays in a local variable of the test.
    const MemoryLock held = MemoryLock::acquire(dir.path(QStringLiteral("m.bin")));
    ASSERT_TRUE(held.held()) << ErrorText(held.problem()).toStdString();
    const ToolRun r = dir.kv5(Args({"run", "--memory", "m.bin", "--junit", "r.xml", "s.kv5"}));
    EXPECT_EQ(r.status, 2);
    const QByteArray xml = dir.read(QStringLiteral("r.xml"));
    EXPECT_TRUE(xml.contains("tests=\"1\" failures=\"0\" errors=\"1\"")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("s.kv5: not run: ")) << xml.toStdString();
}

TEST(RunReports, QuietPrintsNothingForAPassingScriptNotEvenItsFrames)
{
    ToolDir dir;
    dir.write(QStringLiteral("pass.kv5"), "show\npress 1\nshow\n");
    dir.write(QStringLiteral("fail.kv5"), "show\nexpect screen B4\n");
    const ToolRun pass = dir.kv5(Args({"run", "--quiet", "pass.kv5"}));
    EXPECT_EQ(pass.status, 0);
    EXPECT_EQ(pass.out, "");
    EXPECT_EQ(pass.err, "");
    // A failing script is reported in full, its frames included.
    const ToolRun fail = dir.kv5(Args({"run", "--quiet", "pass.kv5", "fail.kv5"}));
    EXPECT_EQ(fail.status, 1);
    // rfind from position 0 matches just at the start, so the output must begin with the failing
    // script's own frame, with nothing of pass.kv5 before it.
    EXPECT_EQ(fail.out.rfind("fail.kv5:1: show (at 0.004 s)\n", 0), 0u) << fail.out;
    EXPECT_NE(fail.out.find("FAIL fail.kv5"), std::string::npos);
    EXPECT_EQ(fail.out.find("pass.kv5"), std::string::npos) << fail.out;
    // Without --quiet the passing script shows its frames and its PASS line.
    const ToolRun loud = dir.kv5(Args({"run", "pass.kv5"}));
    // One frame for each of the two show commands.
    EXPECT_EQ(Count(loud.out, "show (at"), 2u);
}

// A repeated press is the same as the presses one by one.
struct TimesCase {
    const char* repeated;
    const char* oneByOne;
};
void PrintTo(const TimesCase& c, std::ostream* os) { *os << c.repeated; }

class RepeatedPress : public ::testing::TestWithParam<TimesCase> {};

TEST_P(RepeatedPress, RunsAsThePressesOneByOne)
{
    const TimesCase& c = GetParam();
    ToolDir dir;
    dir.write(QStringLiteral("a.kv5"), c.repeated);
    dir.write(QStringLiteral("b.kv5"), c.oneByOne);
    // With --trace the output carries the "(at " moments that the comparison below cuts at;
    // without one, substr would throw.
    const ToolRun a = dir.kv5(Args({"run", "--trace", "a.kv5"}));
    const ToolRun b = dir.kv5(Args({"run", "--trace", "b.kv5"}));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The last frame and the unit's time are the same.
    const auto tail = [](const std::string& out) { return out.substr(out.rfind("(at ")); };
    // Twelve characters hold a moment such as "(at 0.004 s)", which leaves the frame to the
    // comparison after it.
    EXPECT_EQ(tail(a.out).substr(0, 12), tail(b.out).substr(0, 12));
    const auto lastFrame = [](const std::string& out) {
        // The cut ends before PASS, because that line names the script and counts its commands,
        // and both differ between the two forms.
        return out.substr(out.rfind("(at "), out.rfind("PASS") - out.rfind("(at "));
    };
    EXPECT_EQ(lastFrame(a.out), lastFrame(b.out));
}

// The cases cover a count after a press, after a hold, and after a hold with its own duration,
// where the count comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedPress,
    ::testing::Values(TimesCase{"press 1\nhold 1\npress 3 5\nexpect row 5 \"  Nastaveny program: 5\"\n",
                                "press 1\nhold 1\npress 3\npress 3\npress 3\npress 3\npress 3\n"
                                "expect row 5 \"  Nastaveny program: 5\"\n"},
                      TimesCase{"press 1\nhold 1 2\nexpect screen B2\n", "press 1\nhold 1\nhold 1\nexpect screen B2\n"},
                      TimesCase{"press 1\nhold 1 1200ms 2\n", "press 1\nhold 1 1200ms\nhold 1 1200ms\n"}));

TEST(RunReports, ThirtyPressesTakeThirtyTimesAPress)
{
    ToolDir dir;
    const ToolRun r = dir.kv5(Args({"run", "-e", "press 1", "-e", "hold 1", "-e", "press 4 30", "-e",
                                    "expect row 5 \"  Nastaveny program: 70\""}));
    // The expected row is part of the run, so status 0 also proves that the thirty presses reached
    // the program.
    EXPECT_EQ(r.status, 0) << r.err;
    // 4 ms of start-up, 104 for press 1, 1504 for hold 1, 30 x 104 for the rest.
    EXPECT_NE(r.out.find("PASS -e (4 commands, 4.732 s of unit time)"), std::string::npos) << r.out;
}

// --timeout: a limit that has run out stops the script at once (here after
// its first second of unit time), the scripts after it do not run, and the
// status is 4, in one process and with -j alike.
class Timeout : public ::testing::TestWithParam<const char*> {};

TEST_P(Timeout, StopsTheRunWithItsOwnStatus)
{
    ToolDir dir;
    // A day of unit time is far more than the limit of 1 ms allows.
    dir.write(QStringLiteral("long.kv5"), "press 1\nwait 24h\n");
    dir.write(QStringLiteral("next.kv5"), "show\n");
    const ToolRun r =
        dir.kv5(Args({"run", "--timeout", "1ms", "--junit", "r.xml", "-j", GetParam(), "long.kv5", "next.kv5"}));
    EXPECT_EQ(r.status, tool::kExitTimeout) << r.err;
    EXPECT_NE(r.err.find("long.kv5:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the run's time limit ran out"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("show (at"), std::string::npos) << "next.kv5 did not run:\n" << r.out;
    const QByteArray xml = dir.read(QStringLiteral("r.xml"));
    // Both scripts get a timeout entry, the one that never started included.
    EXPECT_EQ(xml.count("type=\"timeout\""), 2) << xml.toStdString();
}

// Strings, since the value goes straight into the arguments as the number after -j.
INSTANTIATE_TEST_SUITE_P(Jobs, Timeout, ::testing::Values("1", "2"));

TEST(RunReports, ATimeoutAfterTheScriptsEndChangesNothing)
{
    ToolDir dir;
    // Ten minutes is far beyond what these two commands need, so a limit that does not run out
    // must leave the status at 0.
    const ToolRun r = dir.kv5(Args({"run", "--timeout", "10m", "-e", "press 1", "-e", "expect screen B1"}));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(RunScript, AnExpiredDeadlineStopsBeforeTheFirstCommand)
{
    script::RunOptions options;
    // A timer of 0 ms has expired from the start, so the outcome does not depend on the speed of
    // the machine.
    options.deadline = QDeadlineTimer(0);
    script::Command show;
    show.op = script::Op::Show;
    // An arbitrary line that must come back in the failure text as s:3.
    show.line = 3;
    const auto r = script::RunScript(QStringLiteral("s"), {show}, options);
    EXPECT_EQ(r.status, script::kExitTimeout);
    // The 4 ms of start-up have already passed when the deadline is checked, so the moment is not
    // zero.
    EXPECT_EQ(r.failure.toStdString(), "s:3: the run's time limit ran out (at 0.004 s of unit time)");
    // The command at which the run stopped is not counted as run.
    EXPECT_EQ(r.commandsRun, 0);
}

} // namespace
} // namespace kv5::tooltest
