// kv5 run as a user runs it: the kv5 program on script files, its exit
// statuses, its messages, and the files it writes.

#include "frontend/tool/ToolProcess.h"

#include <gtest/gtest.h>

namespace kv5::tooltest {
namespace {

// Starts the real kv5 program in a temporary folder for each check and looks at its exit status,
// its two output streams and the files left there. The table of RunCase entries covers single
// scripts: each is written as s.kv5, run once and matched against parts of the output. The
// separate tests cover what takes several scripts, several runs or other options: errors found
// before anything runs, repeatable output, parallel runs, the memory file and usage. Times in the
// expected texts are the unit's own, not the computer's, which is why they can be written down as
// fixed numbers.
const QString kScript = QStringLiteral("s.kv5");

// The err and out texts are searched for within the streams, so a case spells out only the part it
// is about and does not show that nothing else was printed.
struct RunCase {
    const char* name;
    const char* script;
    int status;
    const char* err; // a part of standard error ("" none)
    const char* out; // a part of standard output ("" none)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ScriptRun : public ::testing::TestWithParam<RunCase> {};

// The script is passed by its bare name, so messages begin with s.kv5 and not with the path of a
// temporary folder.
TEST_P(ScriptRun, ExitsWithItsStatusAndSaysWhy)
{
    const RunCase& c = GetParam();
    ToolDir dir;
    dir.write(kScript, c.script);
    const ToolRun r = dir.kv5({QStringLiteral("run"), kScript});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
}

// Status 1 means an expectation failed, 2 that the script could not be accepted. Blank and comment
// lines count in the line numbers. Start-up takes 4 ms and a plain press 104 ms, hence 0.108 s
// after one press, and 2.004 s when a wait of 2 s runs out. FailedRowIsMarked has three commands
// but reports 2: the run stops at the failed expectation, before show. Columns count from 1: two
// spaces, "Mistnost:" and a space fill 12, so the digits differ in column 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptRun,
    ::testing::Values(
        RunCase{"Passes", "press 1\nexpect screen B1\n", 0, "", "PASS s.kv5 (2 commands, 0.108 s of unit time)"},
        // The failed row is named, both texts are shown and the row is marked in the screen.
        RunCase{"FailedRowIsMarked", "press 1\n\nexpect row 4 \"  Mistnost: 2\"\nshow\n", 1,
                "s.kv5:3: expectation failed: expect row 4 \"  Mistnost: 2\"\n"
                "  row 4 reads \"  Mistnost: 1, Den: 1 (Pondeli)\"\n"
                "  expected     \"  Mistnost: 2\"\n"
                "  first difference in column 13\n"
                "the screen at 0.108 s of unit time:\n"
                "      +--------------------------------------------------+\n"
                "    1 |                                                  |\n"
                "    2 |     RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY     |\n"
                "    3 |                                                  |\n"
                "  > 4 |  Mistnost: 1, Den: 1 (Pondeli)                   |\n",
                "FAIL s.kv5 (2 commands"},
        RunCase{"FailedScreen", "expect screen B2\n", 1, "the running screen is A1", "FAIL"},
        RunCase{"FailedText", "expect text \"NASTAVENI\"\n", 1, "\"NASTAVENI\" is nowhere on the screen", ""},
        RunCase{"FailedPanel", "press 2\nexpect panel \"Poslední zmáč. tlač.: Tl.1\"\n", 1,
                "    \"Poslední zmáč. tlač.: Tl.2\"\n", ""},
        // wait-for gives up at its limit, on the unit's time.
        RunCase{"WaitForTimesOut", "wait-for text \"NEVER\" within 2s\n", 1,
                "s.kv5:1: expectation failed: wait-for text \"NEVER\" within 2s\n"
                "  \"NEVER\" did not appear within 2s",
                "FAIL s.kv5 (1 command, 2.004 s of unit time)"},
        RunCase{"WaitForDefaultLimit", "wait-for text \"NEVER\"\n", 1, "did not appear within 10s",
                "10.004 s of unit time"},
        RunCase{"UnknownCommand", "press 1\n\njump 2\n", 2, "s.kv5:3: unknown command \"jump\"", ""},
        RunCase{"BadDuration", "wait 10\n", 2, "s.kv5:1: bad duration \"10\"", ""},
        RunCase{"Row9", "# rows\nexpect row 9 \"x\"\n", 2, "s.kv5:2: row \"9\": the rows are 1 to 8", ""},
        RunCase{"Key5", "press 5\n", 2, "s.kv5:1: key \"5\": the keys are 1 to 4", ""},
        RunCase{"UnterminatedQuote", "show\nexpect text \"abc\n", 2, "s.kv5:2: unterminated quote", ""},
        RunCase{"MissingMemoryFile", "memory load none.bin\n", 2, "s.kv5:1: none.bin: no such file", ""}));

TEST(RunCommand, AScriptErrorRunsNothing)
{
    ToolDir dir;
    // The valid script is given first on purpose. If kv5 ran each script as soon as it had read
    // it, first.png would exist by the time the error in the second one was found.
    dir.write(QStringLiteral("good.kv5"), "snapshot first.png\n");
    dir.write(kScript, "snapshot second.png\nexpect row 9 \"x\"\n");
    const ToolRun r = dir.kv5({QStringLiteral("run"), QStringLiteral("good.kv5"), kScript});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists(QStringLiteral("first.png")));
    EXPECT_FALSE(dir.exists(QStringLiteral("second.png")));
}

TEST(RunCommand, TwoRunsGiveTheSameOutputAndPictures)
{
    const char* script = "press 1\nwait 2500ms\nshow\nsnapshot b1.png scale 3\nhold 1\npress 3\n"
                         "snapshot b2.png\n";
    // Each run gets its own folder, so the second cannot see files of the first, while the script
    // and picture names, which appear in the output, stay the same.
    ToolDir a;
    ToolDir b;
    a.write(kScript, script);
    b.write(kScript, script);
    const QStringList args{QStringLiteral("run"), QStringLiteral("--trace"), kScript};
    const ToolRun first = a.kv5(args);
    const ToolRun second = b.kv5(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    // The time follows from the script: 4 ms of start-up, 104 ms for press 1 and the wait of 2500
    // ms make 2.608 s, and the other 1.608 s pass in the commands after the wait.
    EXPECT_NE(first.out.find("s.kv5:6: press 3 (at 4.216 s)"), std::string::npos) << first.out;
    for (const QString& png : {QStringLiteral("b1.png"), QStringLiteral("b2.png")}) {
        // Two empty files would compare equal, so this is checked before the bytes are compared.
        EXPECT_FALSE(a.read(png).isEmpty());
        EXPECT_EQ(a.read(png), b.read(png)) << png.toStdString();
    }
}

TEST(RunCommand, ParallelRunsReportInScriptOrder)
{
    ToolDir dir;
    QStringList scripts;
    // The waits are 8, 6, 4 and 2 s. No key is pressed, so the unit stays on A1 and only s2, which
    // expects B1, fails.
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("s%1.kv5").arg(i);
        // The first scripts take longest, so they finish last.
        dir.write(name,
                  QStringLiteral("wait %1s\nexpect screen %2\n").arg(8 - 2 * i).arg(i == 2 ? "B1" : "A1").toUtf8());
        scripts << name;
    }
    // Both runs share the folder, so their reports need different names. This one, without -j,
    // sets the order that the parallel run must match.
    const ToolRun one =
        dir.kv5(QStringList{QStringLiteral("run"), QStringLiteral("--junit"), QStringLiteral("one.xml")} + scripts);
    const ToolRun four = dir.kv5(QStringList{QStringLiteral("run"), QStringLiteral("-j"), QStringLiteral("4"),
                                             QStringLiteral("--junit"), QStringLiteral("four.xml")}
                                 + scripts);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(four.out, one.out);
    // Standard error is compared from the message of s2 onwards, and what comes before it is left
    // out. If either run lacks the message, substr throws and the test fails.
    EXPECT_EQ(four.err.substr(four.err.find("s2.kv5:2")), one.err.substr(one.err.find("s2.kv5:2")));
    const QByteArray xml = dir.read(QStringLiteral("four.xml"));
    // A failed expectation counts as a failure in the report. It is not an error, so that number
    // stays 0.
    EXPECT_TRUE(xml.contains("tests=\"4\" failures=\"1\" errors=\"0\""));
    EXPECT_LT(xml.indexOf("name=\"s0\""), xml.indexOf("name=\"s3\""));
    EXPECT_TRUE(xml.contains("<failure message=\"s2.kv5:2: expectation failed: expect screen B1\""));
}

TEST(RunCommand, MemoryOptionLoadsAndSavesTheFileAndNothingElseIsWritten)
{
    ToolDir dir;
    // Press 1 opens B1 and hold 1 goes on to B2, where each press of 3 raises the program by one:
    // from 0 to 2 for room 1 on Monday. The expectation holds only if the run starts from an empty
    // memory.
    dir.write(kScript, "press 1\nhold 1\npress 3\npress 3\nexpect row 5 \"  Nastaveny program: 2\"\n");
    // Without --memory no file is written.
    EXPECT_EQ(dir.kv5({QStringLiteral("run"), kScript}).status, 0);
    EXPECT_EQ(dir.entries(), QStringList{kScript});
    // With it the file is made, and the next run starts from it.
    EXPECT_EQ(dir.kv5({QStringLiteral("run"), QStringLiteral("--memory"), QStringLiteral("m.bin"), kScript}).status, 0);
    const QByteArray saved = dir.read(QStringLiteral("m.bin"));
    ASSERT_EQ(saved.size(), 4976);
    EXPECT_EQ(saved.at(0), 2); // room 1, Monday: program 2
    // Each -e gives one command in place of a script file. These commands only open B1 and set
    // nothing, so the 2 in row 5 can come only from m.bin.
    const ToolRun again = dir.kv5({QStringLiteral("run"), QStringLiteral("--memory"), QStringLiteral("m.bin"),
                                   QStringLiteral("-e"), QStringLiteral("press 1"), QStringLiteral("-e"),
                                   QStringLiteral("expect row 5 \"    Prirazeny program: 2\"")});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST(RunCommand, UsageErrorsAndHelp)
{
    ToolDir dir;
    EXPECT_EQ(dir.kv5({QStringLiteral("run")}).status, 2);
    EXPECT_EQ(dir.kv5({QStringLiteral("run"), QStringLiteral("--bogus"), QStringLiteral("x")}).status, 2);
    const ToolRun missing = dir.kv5({QStringLiteral("run"), QStringLiteral("nothing.kv5")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nothing.kv5"), std::string::npos) << missing.err;
    // The -e command is valid, so the job count of 0 is what gets refused.
    EXPECT_EQ(dir.kv5({QStringLiteral("run"), QStringLiteral("-j"), QStringLiteral("0"), QStringLiteral("-e"),
                       QStringLiteral("show")})
                  .status,
              2);
    const ToolRun help = dir.kv5({QStringLiteral("run"), QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("expect row R \"TEXT\""), std::string::npos) << help.out;
    const ToolRun version = dir.kv5({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // output begins with the program's name and leaves the version open.
    EXPECT_EQ(version.out.rfind("kv5 ", 0), 0u) << version.out;
}

} // namespace
} // namespace kv5::tooltest
