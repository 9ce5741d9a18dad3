// The script commands of animations: record start FILE.gif [scale N] and
// record stop, and the errors of their lines, one recording at a time.

#include "frontend/tool/Script.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kv5::tool {
namespace {

// A line that must parse, with the fields it must give. file and scale are compared only when op
// is RecordStart, so those of the stop row are never looked at.
struct RecordLine {
    const char* line;
    Op op;
    const char* file;
    int scale;
};
// googletest finds PrintTo through the argument's namespace and prints the script line when a case
// fails, instead of the bytes of the struct.
void PrintTo(const RecordLine& c, std::ostream* os) { *os << c.line; }

class RecordCommand : public ::testing::TestWithParam<RecordLine> {};

TEST_P(RecordCommand, ParsesIntoItsFields)
{
    const RecordLine& c = GetParam();
    // A stop needs a start before it, a start may stay open.
    const QByteArray script = c.op == Op::RecordStop ? QByteArray("record start a.gif\n") + c.line : QByteArray(c.line);
    ParseResult r = ParseScript(script);
    // The streamed message is evaluated only on failure, so std::get<ScriptError> runs only when
    // the variant holds the error; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<Command>>(r)) << std::get<ScriptError>(r).message.toStdString();
    // The last command is the one under test: for the stop row the list begins with the start that
    // was put before it.
    const Command& cmd = std::get<std::vector<Command>>(r).back();
    EXPECT_EQ(cmd.op, c.op);
    if (c.op == Op::RecordStart) {
        EXPECT_EQ(cmd.text.toStdString(), std::string(c.file));
        EXPECT_EQ(cmd.scale, c.scale);
    }
}

// The first row names no scale and expects the default, 2. The other starts cover a quoted name
// with a space, .GIF in capitals, a trailing comment and both ends of the range 1 to 8.
INSTANTIATE_TEST_SUITE_P(Lines, RecordCommand,
                         ::testing::Values(RecordLine{"record start walk.gif", Op::RecordStart, "walk.gif", 2},
                                           RecordLine{"record start \"my dir/A.GIF\" scale 8", Op::RecordStart,
                                                      "my dir/A.GIF", 8},
                                           RecordLine{"record start a.gif scale 1 # small", Op::RecordStart,
                                                      "a.gif", 1},
                                           RecordLine{"record stop", Op::RecordStop, "", 0}));

struct BadRecord {
    const char* script;
    int line;
    const char* reason;
};
void PrintTo(const BadRecord& b, std::ostream* os) { *os << b.script; }

class BadRecordScript : public ::testing::TestWithParam<BadRecord> {};

TEST_P(BadRecordScript, NamesTheLineAndTheReason)
{
    const BadRecord& b = GetParam();
    ParseResult r = ParseScript(QByteArray(b.script));
    ASSERT_TRUE(std::holds_alternative<ScriptError>(r)) << b.script;
    const ScriptError& e = std::get<ScriptError>(r);
    EXPECT_EQ(e.line, b.line) << b.script;
    EXPECT_NE(e.message.indexOf(QString::fromUtf8(b.reason)), -1) << b.script << " -> " << e.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadRecordScript,
    ::testing::Values(BadRecord{"record", 1, "start FILE.gif [scale N] or stop"},
                      BadRecord{"record pause", 1, "start FILE.gif [scale N] or stop"},
                      BadRecord{"record start", 1, "file name"},
                      BadRecord{"record start a.png", 1, ".gif file"},
                      BadRecord{"record start a.gif scale 9", 1, "1 to 8"},
                      BadRecord{"record start a.gif size 2", 1, "\"scale N\""},
                      BadRecord{"record start a.gif\nrecord stop now", 2, "unexpected \"now\""},
                      BadRecord{"press 1\nrecord stop", 2, "no recording runs"},
                      BadRecord{"record start a.gif\nwait 1s\nrecord start b.gif", 3, "from line 1"},
                      BadRecord{"record start a.gif\nrecord stop\nrecord stop", 3, "no recording runs"}));

} // namespace
} // namespace kv5::tool
