// The script parser: what each command line becomes, and the line and reason
// of every script error.

#include "frontend/tool/Script.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace kv5::tool {
namespace {

// Unwraps the variant that ParseScript returns. A script error becomes a test failure naming its
// line and message, and the caller gets an empty list instead of an exception, so a test has to
// check the size before it indexes the result.
std::vector<Command> Parsed(const char* text)
{
    ParseResult r = ParseScript(QByteArray(text));
    if (const auto* e = std::get_if<ScriptError>(&r)) {
        ADD_FAILURE() << text << " -> line " << e->line << ": " << e->message.toStdString();
        return {};
    }
    return std::get<std::vector<Command>>(r);
}

// The size is checked with EXPECT, since gtest's ASSERT macros return without a value and cannot
// stand in a function that returns a Command. An empty list yields a default Command, which keeps
// front() off an empty vector; the failure is on record by then.
Command One(const char* text)
{
    const auto list = Parsed(text);
    EXPECT_EQ(list.size(), 1u) << text;
    return list.empty() ? Command{} : list.front();
}

// The defaults are what a field must hold when the command does not set it. ValidCommand compares
// the fields of each row, so Good{"down 3", Op::Down, 3} also demands duration 0, row 0, an empty
// text, screen 0 and scale 1. Rows are filled by position: a new field belongs at the end, or the
// rows below shift.
struct Good {
    const char* line;
    Op op;
    int key = 0;
    std::int64_t durationMs = 0;
    int row = 0;
    const char* text = "";
    int screen = 0;
    int scale = 1;
};
// gtest finds this overload by argument-dependent lookup and prints the script line for a failed
// row; without it the struct would appear as raw bytes.
void PrintTo(const Good& g, std::ostream* os) { *os << g.line; }

class ValidCommand : public ::testing::TestWithParam<Good> {};

TEST_P(ValidCommand, ParsesIntoItsFields)
{
    const Good& g = GetParam();
    const Command c = One(g.line);
    EXPECT_EQ(c.op, g.op) << g.line;
    EXPECT_EQ(c.key, g.key) << g.line;
    EXPECT_EQ(c.durationMs, g.durationMs) << g.line;
    EXPECT_EQ(c.row, g.row) << g.line;
    // Compared as UTF-8 bytes, which lets accented text such as "Dlouhý stisk: ANO" stand in the
    // table as it is and be readable in a failure.
    EXPECT_EQ(c.text.toStdString(), std::string(g.text)) << g.line;
    EXPECT_EQ(c.screen, g.screen) << g.line;
    EXPECT_EQ(c.scale, g.scale) << g.line;
}

// Durations are in milliseconds: 1h5m2s7ms is 3600000 + 300000 + 2000 + 7 = 3902007. A duration
// left out takes the command's own default: 100 for press, 1500 for hold, 10000 for wait-for. B4
// gives 5, its place in A1, B1, B2, B3, B4, which leaves 0 for commands without a screen. 24h is
// the top of the range; the error table refuses 25h.
INSTANTIATE_TEST_SUITE_P(
    Commands, ValidCommand,
    ::testing::Values(Good{"press 1", Op::Press, 1, 100}, Good{"hold 4", Op::Hold, 4, 1500},
                      Good{"hold 2 3s", Op::Hold, 2, 3000}, Good{"down 3", Op::Down, 3},
                      Good{"up 3", Op::Up, 3}, Good{"wait 250ms", Op::Wait, 0, 250},
                      Good{"wait 1m30s", Op::Wait, 0, 90000}, Good{"wait 1h5m2s7ms", Op::Wait, 0, 3902007},
                      Good{"wait 24h", Op::Wait, 0, 86400000},
                      Good{"expect row 4 \"  Mistnost: 1\"", Op::ExpectRow, 0, 0, 4, "  Mistnost: 1"},
                      Good{"expect row 1 \"\"", Op::ExpectRow, 0, 0, 1, ""},
                      Good{"expect text \"a \\\"b\\\" \\\\ # c\"", Op::ExpectText, 0, 0, 0, "a \"b\" \\ # c"},
                      Good{"expect screen B4", Op::ExpectScreen, 0, 0, 0, "", 5},
                      Good{"expect panel \"Dlouhý stisk: ANO\"", Op::ExpectPanel, 0, 0, 0, "Dlouhý stisk: ANO"},
                      Good{"wait-for text \"Utery\"", Op::WaitForText, 0, 10000, 0, "Utery"},
                      Good{"wait-for text \"Utery\" within 2s", Op::WaitForText, 0, 2000, 0, "Utery"},
                      Good{"show", Op::Show}, Good{"reset", Op::Reset},
                      Good{"snapshot b2.png", Op::Snapshot, 0, 0, 0, "b2.png"},
                      Good{"snapshot \"my dir/B2.PNG\" scale 8", Op::Snapshot, 0, 0, 0, "my dir/B2.PNG", 0, 8},
                      Good{"memory load m.bin", Op::MemoryLoad, 0, 0, 0, "m.bin"},
                      Good{"memory save \"a b.bin\"", Op::MemorySave, 0, 0, 0, "a b.bin"},
                      Good{"  press 2   # a comment", Op::Press, 2, 100}));

TEST(ScriptParser, CountsLinesAcrossCommentsBlankLinesAndCrLf)
{
    const auto list = Parsed("\xEF\xBB\xBF# title\r\n\r\npress 1\r\n   \n  # more\nshow # look\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].line, 3);
    EXPECT_EQ(list[1].line, 6);
    // The kept source is the command alone, without the comment after it or the blanks between.
    EXPECT_EQ(list[1].source.toStdString(), "show");
}

// A QDateTime made from a date and a time is in local time, so the comparison also fixes the time
// zone. Seconds left out are 0, and 29 February is accepted in the leap year 2024.
TEST(ScriptParser, ReadsTheClockAsALocalDateAndTime)
{
    EXPECT_EQ(One("clock 2024-02-29 07:05").dateTime, QDateTime(QDate(2024, 2, 29), QTime(7, 5, 0)));
    EXPECT_EQ(One("clock 1999-12-31 23:59:58").dateTime, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)));
}

struct Bad {
    const char* script;
    int line;
    const char* reason; // a part of the message
};
void PrintTo(const Bad& b, std::ostream* os) { *os << b.script; }

class ScriptErrorCase : public ::testing::TestWithParam<Bad> {};

// The error is asserted before std::get, which would throw if the script had parsed. Only a part
// of the message is compared, so the words around the reason may change without touching the
// table.
TEST_P(ScriptErrorCase, NamesTheLineAndTheReason)
{
    const Bad& b = GetParam();
    ParseResult r = ParseScript(QByteArray(b.script));
    ASSERT_TRUE(std::holds_alternative<ScriptError>(r)) << b.script;
    const ScriptError& e = std::get<ScriptError>(r);
    EXPECT_EQ(e.line, b.line) << b.script;
    EXPECT_NE(e.message.indexOf(QString::fromUtf8(b.reason)), -1)
        << b.script << " -> " << e.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptErrorCase,
    ::testing::Values(Bad{"press 1\njump 2", 2, "unknown command \"jump\""},
                      Bad{"wait 5", 1, "bad duration \"5\""},
                      Bad{"wait 2x", 1, "bad duration"}, Bad{"wait 1s1m", 1, "bad duration"},
                      Bad{"wait 0ms", 1, "bad duration"}, Bad{"wait 25h", 1, "bad duration"},
                      Bad{"wait 99999999999h", 1, "bad duration"}, Bad{"wait", 1, "is missing"},
                      Bad{"hold 1 -3s", 1, "bad duration"},
                      Bad{"show\n\nexpect row 9 \"x\"", 3, "row \"9\": the rows are 1 to 8"},
                      Bad{"expect row 0 \"x\"", 1, "the rows are 1 to 8"},
                      Bad{"press 5", 1, "key \"5\": the keys are 1 to 4"},
                      Bad{"press 0", 1, "the keys are 1 to 4"}, Bad{"down", 1, "key number"},
                      Bad{"press 1 2", 1, "unexpected \"2\""},
                      Bad{"expect text \"abc", 1, "unterminated quote"},
                      Bad{"expect text \"a\\q\"", 1, "unknown escape"},
                      Bad{"expect text abc", 1, "in double quotes"},
                      Bad{"expect text \"\"", 1, "empty"},
                      Bad{"expect row 2 \"123456789012345678901234567890123456789012345678901\"", 1,
                          "51 characters"},
                      Bad{"expect screen C1", 1, "the screens are A1, B1, B2, B3 and B4"},
                      Bad{"expect colour \"x\"", 1, "unknown \"colour\""},
                      Bad{"wait-for text \"x\" within", 1, "is missing"},
                      Bad{"wait-for text \"x\" after 2s", 1, "within DURATION"},
                      Bad{"snapshot a.jpg", 1, ".png"}, Bad{"snapshot a.png scale 9", 1, "1 to 8"},
                      Bad{"snapshot a.png scale 0", 1, "1 to 8"}, Bad{"snapshot", 1, "file name"},
                      Bad{"memory erase", 1, "load FILE or save FILE"},
                      Bad{"clock 2024-02-30 10:00", 1, "bad date or time"},
                      Bad{"clock 2024-01-01 24:00", 1, "bad date or time"},
                      Bad{"clock 2024-01-01", 1, "YYYY-MM-DD HH:MM"},
                      Bad{"\"press\" 1", 1, "starts with a command"},
                      Bad{"press\"1\"", 1, "quote inside a word"},
                      Bad{"show\n\xC3\x28", 2, "not UTF-8"}));

// The way back from the durations in ValidCommand, with the same numbers: 90000 is 60000 + 30000,
// hence 1m30s. Units that come to zero are left out, as 250 gives 250ms without a 0s before it.
TEST(ScriptParser, FormatsDurationsAsScriptsWriteThem)
{
    EXPECT_EQ(FormatDuration(90000).toStdString(), "1m30s");
    EXPECT_EQ(FormatDuration(3902007).toStdString(), "1h5m2s7ms");
    EXPECT_EQ(FormatDuration(250).toStdString(), "250ms");
}

} // namespace
} // namespace kv5::tool
