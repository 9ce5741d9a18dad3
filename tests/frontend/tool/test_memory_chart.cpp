// kv5 memory chart as the user runs it: the chart as SVG or PNG, to a file
// or to standard output, and every bad input refused with status 2 and
// nothing written.
#include "chart/WeekChart.h"
#include "frontend/tool/ToolCommands.h"
#include "frontend/tool/ToolProcess.h"
#include "memory/MemoryFile.h"
#include "support/MemoryTestSupport.h"
#include "support/TempWorkingDir.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kv5::testing {
namespace {

// Checks the chart command at two levels. The fixture's tests call it inside the test process
// through Memory, which puts the program's name in front of the arguments, and compare the files
// it leaves with what WeekChart draws from the same Week(). The last test starts kv5 as a process
// of its own, since it checks standard output and the exact wording on standard error. Both levels
// first store Week() as memory.bin, so a command that names no FILE still has one to read.
int Memory(QStringList args)
{
    args.prepend(QStringLiteral("kv5 memory"));
    return tool::MemoryCommand(args);
}

// Room 2 has program 5 on all days: 21 degrees from 6:30 and 16 from 21:00. As the next day has
// the same program, the 16 degrees run on past midnight until 6:30. The tests call this again for
// the expected chart, so it must give the same memory each time.
ProgramMemory Week()
{
    ProgramMemory memory;
    for (int day = 1; day <= kDays; ++day)
        memory.lAssignment(2, day) = 5;
    memory.tSlots(5, 1) = {6, 30, 21, True16};
    memory.tSlots(5, 2) = {21, 0, 16, True16};
    return memory;
}

class MemoryChartTest : public ::testing::Test {
protected:
    // The commands under test use bare file names, so the folder must be the working directory
    // while they run. As a member, dir is ready before this body writes into it.
    MemoryChartTest() { dir.write(QStringLiteral("memory.bin"), ImageBytes(Encode(Week()))); }
    TempWorkingDir dir;
};

TEST_F(MemoryChartTest, WritesSvgOrPngByTheOutputsEnding)
{
    ASSERT_EQ(Memory({"chart", "-o", "week.svg"}), tool::kExitOk);
    const QByteArray svg = dir.read(QStringLiteral("week.svg"));
    EXPECT_TRUE(svg.contains("<svg")) << svg.left(100).toStdString();
    EXPECT_EQ(svg, WeekChartSvg(WeekChart(Week()), WeekChart(Week()).preferredSize())) << "the editor's drawing";

    // Here the FILE is named, and the ending is in capitals: the choice of format ignores case.
    ASSERT_EQ(Memory({"chart", "memory.bin", "-o", "week.PNG"}), tool::kExitOk);
    QImage png;
    ASSERT_TRUE(png.loadFromData(dir.read(QStringLiteral("week.PNG")), "PNG"));
    EXPECT_EQ(png.size(), WeekChart(Week()).preferredSize());
    // QImage's == also compares the pixel format, and a loaded PNG may come in another one, so the
    // picture is converted first.
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), WeekChartImage(WeekChart(Week()), png.size()));

    // One room, or several in room order whatever order they are given in.
    ASSERT_EQ(Memory({"chart", "--room", "2", "-o", "room2.png"}), tool::kExitOk);
    ASSERT_TRUE(png.loadFromData(dir.read(QStringLiteral("room2.png")), "PNG"));
    EXPECT_EQ(png.size(), WeekChart(Week(), {2}).preferredSize());
    ASSERT_EQ(Memory({"chart", "--room", "5", "--room", "2", "-o", "rooms.svg"}), tool::kExitOk);
    EXPECT_EQ(dir.read(QStringLiteral("rooms.svg")),
              WeekChartSvg(WeekChart(Week(), {2, 5}), WeekChart(Week(), {2, 5}).preferredSize()));
}

TEST_F(MemoryChartTest, RefusesBadInputAndWritesNothing)
{
    // Ten bytes hold two whole four-byte assignments and half of a third. The file is for the last
    // check, but must exist before the listing below is taken.
    dir.write(QStringLiteral("short.bin"), QByteArray(10, '\x01'));
    const QStringList before = dir.entries();
    // The element type is spelled out because nested braces alone give the loop no type to deduce.
    // Rooms 9 and 0 lie just outside the range 1–8 on either side.
    for (const QStringList& args : std::initializer_list<QStringList>{
             {"chart", "missing.bin", "-o", "week.svg"},
             {"chart", ".", "-o", "week.svg"},
             {"chart", "-o", "week.gif"},
             {"chart", "-o", "week"},
             {"chart", "--room", "9", "-o", "week.svg"},
             {"chart", "--room", "0", "-o", "week.svg"},
             {"chart", "--room", "two", "-o", "week.svg"},
             {"chart", "memory.bin", "extra.bin", "-o", "week.svg"},
             {"chart", "--colour", "-o", "week.svg"},
             {"chart", "-o", "no/such/dir/week.svg"},
         }) {
        EXPECT_EQ(Memory(args), tool::kExitUsage) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(dir.entries(), before) << args.join(QLatin1Char(' ')).toStdString();
    }
    // A short file reads as the unit reads it, the rest as zero.
    EXPECT_EQ(Memory({"chart", "short.bin", "-o", "short.svg"}), tool::kExitOk);
}

TEST(MemoryChartProcess, DrawsSvgOnStandardOutputAndWordsItsErrors)
{
    tooltest::ToolDir dir;
    dir.write(QStringLiteral("memory.bin"), ImageBytes(Encode(Week())));
    for (const QStringList& args : {QStringList{"memory", "chart", "-o", "-"}, QStringList{"memory", "chart"}}) {
        const tooltest::ToolRun run = dir.kv5(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("<svg"), std::string::npos) << run.out.substr(0, 100);
        // Week() assigns nothing to room 8, so finding its label shows that a chart without --room
        // also draws rooms that have no program.
        EXPECT_NE(run.out.find("Místnost 8"), std::string::npos);
    }
    EXPECT_EQ(dir.entries(), QStringList{"memory.bin"});

    // The err text is compared whole, not searched for, so a changed word or a second message
    // fails the case.
    struct Refusal {
        QStringList args;
        std::string err;
    };
    for (const Refusal& r : std::initializer_list<Refusal>{
             {{"memory", "chart", "missing.bin"}, "kv5 memory chart: missing.bin: no such file\n"},
             {{"memory", "chart", "-o", "week.jpg"},
              "kv5 memory chart: week.jpg: unknown chart format (an OUT ending in .svg or .png, or -)\n"},
             {{"memory", "chart", "--room", "9"}, "kv5 memory chart: room \"9\" is not a room number 1–8\n"},
         }) {
        const tooltest::ToolRun run = dir.kv5(r.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, r.err);
        EXPECT_EQ(run.out, "");
    }
    const tooltest::ToolRun help = dir.kv5({"memory", "--help"});
    EXPECT_NE(help.out.find("chart [FILE] [-o OUT.svg|OUT.png] [--room N]"), std::string::npos) << help.out;
    const tooltest::ToolRun chartHelp = dir.kv5({"memory", "chart", "--help"});
    EXPECT_EQ(chartHelp.status, 0);
    EXPECT_NE(chartHelp.out.find("--room <N>"), std::string::npos) << chartHelp.out;
}

} // namespace
} // namespace kv5::testing
