// The script parser: what each command line becomes, and the line and reason
// of every script error.

#include "script/Script.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace kv5::script {
namespace {

// Each script error becomes a test failure of its own, and the result is then an empty list. A
// caller has to check the size before it takes an element.
std::vector<Command> Parsed(const char* text)
{
    ParseResult r = ParseScript(QByteArray(text));
    if (const auto* errors = std::get_if<ScriptErrors>(&r)) {
        for (const ScriptError& e : *errors)
            ADD_FAILURE() << text << " -> line " << e.line << ": " << e.message.toStdString();
        return {};
    }
    return std::get<std::vector<Command>>(r);
}

// EXPECT is used because the ASSERT macros return without a value and can't stand in a function
// that returns a Command. After a failed parse the default Command keeps front() from being called
// on an empty list.
Command One(const char* text)
{
    const auto list = Parsed(text);
    EXPECT_EQ(list.size(), 1u) << text;
    return list.empty() ? Command{} : list.front();
}

// The defaults are what the parser must leave in fields that a command doesn't use, since the test
// compares every field of every case. A case lists its values in this order and can stop after the
// last one that differs.
struct Good {
    const char* line;
    Op op;
    int key = 0;
    std::int64_t durationMs = 0;
    int row = 0;
    // An empty string and not a null pointer, because the test builds a std::string from it.
    const char* text = "";
    int screen = 0;
    int scale = 1;
    int times = 1;
};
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
    // toStdString gives UTF-8, so the accented and euro cases match only while this source file is
    // kept in UTF-8.
    EXPECT_EQ(c.text.toStdString(), std::string(g.text)) << g.line;
    EXPECT_EQ(c.screen, g.screen) << g.line;
    EXPECT_EQ(c.scale, g.scale) << g.line;
    EXPECT_EQ(c.times, g.times) << g.line;
}

// Values left out of a command show up as numbers here: a press lasts 100 ms, a hold 1500 ms, and
// wait-for gives up after 10000 ms. "hold 2 2s 3" reads as key 2, 2000 ms, three times, while
// "hold 2 3" keeps 1500 ms and takes the 3 as the count. A # inside quotes is text and starts no
// comment.
INSTANTIATE_TEST_SUITE_P(
    Commands, ValidCommand,
    ::testing::Values(Good{"press 1", Op::Press, 1, 100}, Good{"hold 4", Op::Hold, 4, 1500},
                      Good{"hold 2 3s", Op::Hold, 2, 3000}, Good{"down 3", Op::Down, 3}, Good{"up 3", Op::Up, 3},
                      Good{"wait 250ms", Op::Wait, 0, 250}, Good{"wait 1m30s", Op::Wait, 0, 90000},
                      Good{"wait 1h5m2s7ms", Op::Wait, 0, 3902007}, Good{"wait 24h", Op::Wait, 0, 86400000},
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
                      Good{"  press 2   # a comment", Op::Press, 2, 100},
                      // A bare number after the key is how often; a duration has a unit.
                      Good{"press 4 30", Op::Press, 4, 100, 0, "", 0, 1, 30},
                      Good{"press 1 999", Op::Press, 1, 100, 0, "", 0, 1, 999},
                      Good{"hold 2 3", Op::Hold, 2, 1500, 0, "", 0, 1, 3},
                      Good{"hold 2 2s 3", Op::Hold, 2, 2000, 0, "", 0, 1, 3},
                      // Characters the LCD shows as they are: Windows-1252 beyond ASCII.
                      Good{"expect text \"é € ß\"", Op::ExpectText, 0, 0, 0, "é € ß"}));

TEST(ScriptParser, CountsLinesAcrossCommentsBlankLinesAndCrLf)
{
    const auto list = Parsed("\xEF\xBB\xBF# title\r\n\r\npress 1\r\n   \n  # more\nshow # look\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].line, 3);
    EXPECT_EQ(list[1].line, 6);
    // The source kept with a command leaves out the comment and the blank before it.
    EXPECT_EQ(list[1].source.toStdString(), "show");
}

TEST(ScriptParser, ReadsTheClockAsALocalDateAndTime)
{
    // 2024 is a leap year, so 29 February is a real date; the error cases refuse the 30th. Seconds
    // that aren't written count as 0.
    EXPECT_EQ(One("clock 2024-02-29 07:05").dateTime, QDateTime(QDate(2024, 2, 29), QTime(7, 5, 0)));
    EXPECT_EQ(One("clock 1999-12-31 23:59:58").dateTime, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)));
}

// One script with exactly one error in it. Lines count from 1, and blank lines count too.
struct Bad {
    const char* script;
    int line;
    const char* reason; // a part of the message
};
void PrintTo(const Bad& b, std::ostream* os) { *os << b.script; }

class ScriptErrorCase : public ::testing::TestWithParam<Bad> {};

TEST_P(ScriptErrorCase, NamesTheLineAndTheReason)
{
    const Bad& b = GetParam();
    ParseResult r = ParseScript(QByteArray(b.script));
    ASSERT_TRUE(std::holds_alternative<ScriptErrors>(r)) << b.script;
    // Exactly one error is wanted, so a mistake must not set off further messages about the same
    // line or later ones.
    ASSERT_EQ(std::get<ScriptErrors>(r).size(), 1u) << b.script;
    const ScriptError& e = std::get<ScriptErrors>(r).front();
    EXPECT_EQ(e.line, b.line) << b.script;
    // Only a part of the message is looked for, so its other words can change without touching the
    // cases. Both sides are compared as QString, which lets a reason hold letters beyond ASCII.
    EXPECT_NE(e.message.indexOf(QString::fromUtf8(b.reason)), -1) << b.script << " -> " << e.message.toStdString();
}

// The bytes C3 28 are not UTF-8, because C3 calls for a continuation byte and 28 is none. U+1F600
// takes two UTF-16 units, hence two question marks where the arrow gives one. In "hold 1 1500" the
// bare number is read as a count, and as it is above 999 the message points to the unit that a
// duration needs.
INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptErrorCase,
    ::testing::Values(
        Bad{"press 1\njump 2", 2, "unknown command \"jump\""}, Bad{"wait 5", 1, "bad duration \"5\""},
        Bad{"wait 2x", 1, "bad duration"}, Bad{"wait 1s1m", 1, "bad duration"}, Bad{"wait 0ms", 1, "bad duration"},
        Bad{"wait 25h", 1, "bad duration"}, Bad{"wait 99999999999h", 1, "bad duration"}, Bad{"wait", 1, "is missing"},
        Bad{"hold 1 -3s", 1, "bad duration"}, Bad{"show\n\nexpect row 9 \"x\"", 3, "row \"9\": the rows are 1 to 8"},
        Bad{"expect row 0 \"x\"", 1, "the rows are 1 to 8"}, Bad{"press 5", 1, "key \"5\": the keys are 1 to 4"},
        Bad{"press 0", 1, "the keys are 1 to 4"}, Bad{"down", 1, "key number"},
        Bad{"press 1 2 3", 1, "unexpected \"3\""}, Bad{"expect text \"abc", 1, "unterminated quote"},
        Bad{"expect text \"a\\q\"", 1, "unknown escape"}, Bad{"expect text abc", 1, "in double quotes"},
        Bad{"expect text \"\"", 1, "empty"},
        Bad{"expect row 2 \"123456789012345678901234567890123456789012345678901\"", 1, "51 characters"},
        Bad{"expect screen C1", 1, "the screens are A1, B1, B2, B3 and B4"},
        Bad{"expect colour \"x\"", 1, "unknown \"colour\""}, Bad{"wait-for text \"x\" within", 1, "is missing"},
        Bad{"wait-for text \"x\" after 2s", 1, "within DURATION"}, Bad{"snapshot a.jpg", 1, ".png"},
        Bad{"snapshot a.png scale 9", 1, "1 to 8"}, Bad{"snapshot a.png scale 0", 1, "1 to 8"},
        Bad{"snapshot", 1, "file name"}, Bad{"memory erase", 1, "load FILE or save FILE"},
        Bad{"clock 2024-02-30 10:00", 1, "bad date or time"}, Bad{"clock 2024-01-01 24:00", 1, "bad date or time"},
        Bad{"clock 2024-01-01", 1, "YYYY-MM-DD HH:MM"}, Bad{"\"press\" 1", 1, "starts with a command"},
        Bad{"press\"1\"", 1, "quote inside a word"}, Bad{"show\n\xC3\x28", 2, "not UTF-8"},
        Bad{"press 1 0", 1, "times \"0\": a key is pressed 1 to 999 times"}, Bad{"press 1 1000", 1, "times \"1000\""},
        Bad{"press 1 x", 1, "times \"x\""}, Bad{"hold 1 1500", 1, "(a duration needs its unit, as in 1500ms)"},
        Bad{"hold 1 2s 0", 1, "times \"0\""}, Bad{"hold 1 2s 3 4", 1, "unexpected \"4\""},
        // A text that the LCD would show otherwise can never be read there.
        Bad{"expect text \"č\"", 1, "the LCD cannot show \"č\" (U+010D); it shows \"c\" in its place"},
        Bad{"expect row 4 \"  Průběh\"", 1, "\"ů\" (U+016F); it shows \"u\""},
        Bad{"wait-for text \"Řídící\"", 1, "the LCD cannot show \"Ř\" (U+0158); it shows \"R\""},
        Bad{"expect text \"→\"", 1, "\"→\" (U+2192); it shows \"?\" in its place"},
        Bad{"expect text \"\xF0\x9F\x98\x80\"", 1, "(U+1F600); it shows \"??\" in its place"},
        Bad{"expect text \"a\tb\"", 1, "U+0009 (a control character); it shows a blank"}));

TEST(ScriptParser, ReportsEveryWrongLineInOrder)
{
    const ParseResult r = ParseScript("press 5\nshow\nwait 3\n# fine\nexpect row 9 \"x\"\npress 1\n\"x\"\n");
    ASSERT_TRUE(std::holds_alternative<ScriptErrors>(r));
    std::vector<std::pair<int, std::string>> lines;
    // Twelve characters are enough to tell the messages apart: the first one is cut to key "5":
    // the.
    for (const ScriptError& e : std::get<ScriptErrors>(r))
        lines.emplace_back(e.line, e.message.left(12).toStdString());
    EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{
                         {1, "key \"5\": the"}, {3, "bad duration"}, {5, "row \"9\": the"}, {7, "a line start"}}));
}

TEST(ScriptParser, ReadsDurationsAsTheScriptsWriteThem)
{
    EXPECT_EQ(ParseDuration(QStringLiteral("1m30s")), 90000);
    EXPECT_EQ(ParseDuration(QStringLiteral("24h")), 86400000);
    // Each text breaks one rule: nothing at all, zero, more than 24 hours, no unit, a smaller unit
    // before a larger one, and a sign.
    for (const char* bad : {"", "0ms", "25h", "30", "1s1m", "-1s"})
        EXPECT_EQ(ParseDuration(QString::fromLatin1(bad)), std::nullopt) << bad;
}

// Days come first and run to 31 days; hours alone stay at 24 at most, and
// whole days are written as days and read back.
TEST(ScriptParser, ReadsAndWritesDays)
{
    struct Case {
        const char* text;
        // No value means that the text must be refused.
        std::optional<std::int64_t> ms;
    };
    // 1d12h is 36 hours, or 129600000 ms, and 1d0h30m shows that a zero part in the middle is
    // allowed. 30d48h adds up to 32 days, past the limit of 31. The LL suffix matters: 31 *
    // 86400000 is 2678400000, more than a 32-bit int holds.
    for (const Case& c : {Case{"7d", 7 * 86400000LL}, Case{"1d12h", 129600000LL}, Case{"31d", 31 * 86400000LL},
                          Case{"1d0h30m", 88200000LL}, Case{"32d", std::nullopt}, Case{"1h1d", std::nullopt},
                          Case{"30d23h", 30 * 86400000LL + 23 * 3600000LL}, Case{"30d48h", std::nullopt},
                          Case{"d", std::nullopt}, Case{"1dd", std::nullopt}})
        EXPECT_EQ(ParseDuration(QString::fromLatin1(c.text)), c.ms) << c.text;
    for (std::int64_t ms : {86400000LL, 2 * 86400000LL, 7 * 86400000LL, 31 * 86400000LL}) {
        const QString text = FormatDuration(ms);
        EXPECT_EQ(ParseDuration(text), ms) << text.toStdString();
    }
    EXPECT_EQ(FormatDuration(7 * 86400000LL).toStdString(), "7d");
    // A single day is written in hours, although whole days from two on use d. Both 24h and 1d
    // stand for 86400000 ms.
    EXPECT_EQ(FormatDuration(86400000LL).toStdString(), "24h");
}

TEST(ScriptParser, FormatsDurationsAsScriptsWriteThem)
{
    // Units that are zero are left out: 90000 ms has no hours and no milliseconds, which gives
    // 1m30s.
    EXPECT_EQ(FormatDuration(90000).toStdString(), "1m30s");
    EXPECT_EQ(FormatDuration(3902007).toStdString(), "1h5m2s7ms");
    EXPECT_EQ(FormatDuration(250).toStdString(), "250ms");
}

// Animations: record start FILE.gif [scale N] and record stop, one recording
// at a time.
INSTANTIATE_TEST_SUITE_P(
    Recordings, ValidCommand,
    ::testing::Values(Good{"record start walk.gif", Op::RecordStart, 0, 0, 0, "walk.gif", 0, 2},
                      Good{"record start \"my dir/A.GIF\" scale 8", Op::RecordStart, 0, 0, 0, "my dir/A.GIF", 0, 8},
                      Good{"record start a.gif scale 1 # small", Op::RecordStart, 0, 0, 0, "a.gif", 0, 1}));

TEST(ScriptParser, RecordStopEndsTheRecordingStartedBefore)
{
    // The second start is allowed because the stop has ended the first recording. The script then
    // ends with b.gif still being recorded, and that is no error.
    const auto list = Parsed("record start a.gif\nwait 1s\nrecord stop\nrecord start b.gif\n");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].op, Op::RecordStop);
    EXPECT_EQ(list[3].op, Op::RecordStart);
}

INSTANTIATE_TEST_SUITE_P(
    RecordingErrors, ScriptErrorCase,
    ::testing::Values(Bad{"record", 1, "start FILE.gif [scale N] or stop"},
                      Bad{"record pause", 1, "start FILE.gif [scale N] or stop"}, Bad{"record start", 1, "file name"},
                      Bad{"record start a.png", 1, ".gif file"}, Bad{"record start a.gif scale 9", 1, "1 to 8"},
                      Bad{"record start a.gif size 2", 1, "\"scale N\""},
                      Bad{"record start a.gif\nrecord stop now", 2, "unexpected \"now\""},
                      Bad{"press 1\nrecord stop", 2, "no recording runs"},
                      Bad{"record start a.gif\nwait 1s\nrecord start b.gif", 3, "from line 1"},
                      Bad{"record start a.gif\nrecord stop\nrecord stop", 3, "no recording runs"}));

} // namespace
} // namespace kv5::script
