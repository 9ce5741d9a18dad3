// kv5 run and save states: `state save` and `state load` in scripts,
// --state to start from one, and --state-on-failure leaving the state, a
// snapshot and the last commands of a failed run, named in the JUnit report.

#include "frontend/tool/ToolProcess.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kv5::tooltest {
namespace {

// B2 with program 2 for room 1 on Monday, the long-press second of key 2
// running: a state saved there goes on into B1 when the key comes up.
const QByteArray kToB2 = "press 1\nhold 1 1500ms\npress 3\npress 3\ndown 2\nwait 700ms\n";

TEST(RunStates, AStateSavedInOneRunGoesOnInAnotherAsInTheFirst)
{
    ToolDir dir;
    dir.write(QStringLiteral("save.kv5"),
              kToB2 + "state save b2.kv5state\nwait 400ms\nup 2\nexpect screen B1\nsnapshot whole.png\n");
    ToolRun r = dir.kv5(Args({"run", "save.kv5"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Loaded at the start, and in the middle of a run that went elsewhere.
    dir.write(QStringLiteral("start.kv5"), "wait 400ms\nup 2\nexpect screen B1\nsnapshot started.png\n");
    r = dir.kv5(Args({"run", "--state", "b2.kv5state", "start.kv5"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    dir.write(QStringLiteral("load.kv5"), "press 1\nwait 5s\nstate load b2.kv5state\nexpect panel \"Program (P): 2\"\n"
                                          "wait 400ms\nup 2\nexpect screen B1\nsnapshot loaded.png\n");
    r = dir.kv5(Args({"run", "load.kv5"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const QImage whole(dir.path(QStringLiteral("whole.png")));
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(QImage(dir.path(QStringLiteral("started.png"))), whole);
    EXPECT_EQ(QImage(dir.path(QStringLiteral("loaded.png"))), whole);
}

TEST(RunStates, AFileThatIsNoStateIsRefusedByNameAndField)
{
    ToolDir dir;
    dir.write(QStringLiteral("memory.bin"), QByteArray(4976, '\0'));
    dir.write(QStringLiteral("s.kv5"), "state load memory.bin\n");
    ToolRun r = dir.kv5(Args({"run", "s.kv5"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("s.kv5:1: memory.bin: is a memory file"), std::string::npos) << r.err;
    dir.write(QStringLiteral("cut.kv5state"), QByteArray("\x89KV5\r\n\x1a\n\x01\0\0\0", 12));
    r = dir.kv5(Args({"run", "--state", "cut.kv5state", "-e", "show"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cut.kv5state: header is cut off after 12 bytes"), std::string::npos) << r.err;
    // An animation runs on the unit's time, which a state would set anew.
    dir.write(QStringLiteral("rec.kv5"), "state save s.kv5state\nrecord start a.gif\nwait 1s\nstate load s.kv5state\n");
    r = dir.kv5(Args({"run", "rec.kv5"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("rec.kv5:4: s.kv5state: a state is not loaded while the LCD is recorded"), std::string::npos)
        << r.err;
}

TEST(RunStates, AScriptsStateFilesAreBesideTheScript)
{
    ToolDir dir;
    QDir(dir.path(QString())).mkdir(QStringLiteral("walks"));
    dir.write(QStringLiteral("walks/save.kv5"), "press 1\nstate save b1.kv5state\n");
    dir.write(QStringLiteral("walks/load.kv5"), "state load b1.kv5state\nexpect screen B1\n");
    ToolRun r = dir.kv5(Args({"run", "walks/save.kv5", "walks/load.kv5"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(dir.exists(QStringLiteral("walks/b1.kv5state")));
    EXPECT_FALSE(dir.exists(QStringLiteral("b1.kv5state")));
}

class FailureFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(FailureFiles, AreWrittenAtTheFailureAndAttachedToTheReport)
{
    ToolDir dir;
    QByteArray script = kToB2 + "up 2\n";
    for (int i = 0; i < 55; ++i)
        script += "wait 10ms\n";
    script += "expect screen B3\nwait 5s\n";
    dir.write(QStringLiteral("walk.kv5"), script);
    dir.write(QStringLiteral("fine.kv5"), "expect screen A1\n");
    const ToolRun r = dir.kv5(
        Args({"run", "-j", GetParam(), "--state-on-failure", "failed", "--junit", "r.xml", "walk.kv5", "fine.kv5"}));
    EXPECT_EQ(r.status, 1) << r.err;
    const QString failed = QDir(dir.path(QStringLiteral("failed"))).absolutePath();
    EXPECT_EQ(QDir(failed).entryList(QDir::Files),
              (QStringList{QStringLiteral("walk.commands.kv5"), QStringLiteral("walk.kv5state"),
                           QStringLiteral("walk.png")}));
    // The report names the three files of the failed case, and none of the other.
    const QString report = QString::fromUtf8(dir.read(QStringLiteral("r.xml")));
    for (const char* file : {"walk.kv5state", "walk.png", "walk.commands.kv5"})
        EXPECT_TRUE(report.contains(QStringLiteral("[[ATTACHMENT|%1/%2]]").arg(failed, QLatin1String(file))))
            << report.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("[[ATTACHMENT|")), 3);
    // The state is the failure's moment: B2, a short press of key 2 having
    // moved it on to Tuesday.
    const ToolRun again = dir.kv5(Args(
        {"run", "--state", "failed/walk.kv5state", "-e", "expect screen B2", "-e", "expect text \"Den: 2 (Utery)\""}));
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    // The last 50 commands, the failed one last.
    const QStringList lines = QString::fromUtf8(dir.read(QStringLiteral("failed/walk.commands.kv5")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 51); // a comment line, then the commands
    EXPECT_EQ(lines.last(), QStringLiteral("expect screen B3  # line 63"));
    EXPECT_EQ(lines[1], QStringLiteral("wait 10ms  # line 14"));
    EXPECT_FALSE(QImage(failed + QStringLiteral("/walk.png")).isNull());
}

INSTANTIATE_TEST_SUITE_P(Jobs, FailureFiles, ::testing::Values("1", "2"));

} // namespace
} // namespace kv5::tooltest
