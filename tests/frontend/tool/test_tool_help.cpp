// The help of every kv5 command has one form: the command as the user types
// it, -h and --help, no --help-all, its exit statuses; a command line of the
// wrong form is refused in one form; the overview of kv5 memory names every
// option its commands take; a document given where a memory file belongs is
// named as such.

#include "frontend/tool/ToolProcess.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

namespace kv5::tooltest {
namespace {

struct HelpCase {
    const char* command; // as typed after "kv5"
    const char* usage;   // the first line of its help
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HelpCase. Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.command; }

class CommandHelp : public ::testing::TestWithParam<HelpCase> {};

// Splits at single spaces: "memory show" becomes the two arguments memory and show. An empty text
// would give one empty argument, not none, so the tests below that allow "" split it in their own
// way.
QStringList Words(const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); }

TEST_P(CommandHelp, NamesTheCommandAsTypedAndTakesNoHelpAll)
{
    const HelpCase& c = GetParam();
    ToolDir dir;
    for (const char* help : {"--help", "-h"}) {
        const ToolRun r = dir.kv5(Words(c.command) << QString::fromLatin1(help));
        EXPECT_EQ(r.status, 0) << c.command;
        // Compares the first line only, and exactly; if the output has no newline, find gives npos
        // and substr takes the whole of it.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.usage) << c.command << " " << help;
        EXPECT_EQ(r.out.find("--help-all"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(KV5_TOOL), std::string::npos) << "the program's path is not the usage";
    }
    // --help-all has to be refused like an unknown option, with status 2 and an empty standard
    // output, not merely be absent from the help text.
    const ToolRun all = dir.kv5(Words(c.command) << QStringLiteral("--help-all"));
    EXPECT_EQ(all.status, 2) << c.command;
    EXPECT_EQ(all.out, "");
}

// The list is kept by hand: a command gets this check only once it has a row here, and a change to
// its usage line has to be made here too.
INSTANTIATE_TEST_SUITE_P(Commands, CommandHelp,
                         ::testing::Values(HelpCase{"run", "Usage: kv5 run [options] SCRIPT..."},
                                           HelpCase{"memory show", "Usage: kv5 memory show [options] [FILE]"},
                                           HelpCase{"memory export", "Usage: kv5 memory export [options] [FILE]"},
                                           HelpCase{"memory import", "Usage: kv5 memory import [options] IN"},
                                           HelpCase{"memory check", "Usage: kv5 memory check [options] FILE"},
                                           HelpCase{"memory diff", "Usage: kv5 memory diff [options] A B"},
                                           HelpCase{"memory chart", "Usage: kv5 memory chart [options] [FILE]"}));

// Every option of a memory command (but --help) stands in that command's
// line of `kv5 memory --help`, by its short name where it has one.
TEST(MemoryHelp, TheOverviewNamesEveryOptionOfEachCommand)
{
    ToolDir dir;
    const ToolRun overview = dir.kv5({QStringLiteral("memory"), QStringLiteral("--help")});
    // The loop below searches this text, so nothing after a failure here would mean anything.
    ASSERT_EQ(overview.status, 0);
    const QString text = QString::fromStdString(overview.out);
    // (?m) lets ^ match at each line start. An option line has exactly two spaces, then perhaps a
    // short name (group 1), then the long name without its dashes (group 2). "  --room" gives ""
    // and "room"; "  -h, --help" gives "-h" and "help". Description lines that are indented deeper
    // do not match.
    static const QRegularExpression option(QStringLiteral("(?m)^  (?:(-[a-z]), )?--([a-z-]+)"));
    for (const char* command : {"show", "export", "import", "check", "diff", "chart"}) {
        const ToolRun help =
            dir.kv5({QStringLiteral("memory"), QString::fromLatin1(command), QStringLiteral("--help")});
        // The newline, the two spaces and the space after the name tie the match to the start of
        // the command's own entry, so the same word inside a description is not taken for it.
        const qsizetype from = text.indexOf(QStringLiteral("\n  %1 ").arg(QString::fromLatin1(command)));
        ASSERT_GE(from, 0) << command;
        // The entry runs up to the next line that has two spaces and then a letter; continuation
        // lines with a deeper indent stay part of it. The search starts at from + 1 because the
        // newline at from would match again.
        const qsizetype to = text.indexOf(QRegularExpression(QStringLiteral("\n  [a-z]")), from + 1);
        const QString entry = text.mid(from, to - from);
        for (const QRegularExpressionMatch& m : option.globalMatch(QString::fromStdString(help.out))) {
            if (m.captured(2) == QLatin1String("help"))
                continue;
            // The short name wins where there is one: an option with -o is looked for as "-o", one
            // without a short name as "--" and its long name.
            const QString name = m.captured(1).isEmpty() ? QStringLiteral("--") + m.captured(2) : m.captured(1);
            // The bracket before the name and the space or bracket after it delimit the whole
            // name. For --room, "[--room " or "[--room]" will do, but "[--rooms]" will not.
            EXPECT_TRUE(entry.contains(QStringLiteral("[") + name + QLatin1Char(' '))
                        || entry.contains(QStringLiteral("[") + name + QLatin1Char(']')))
                << command << " " << name.toStdString() << " in\n"
                << entry.toStdString();
        }
    }
}

// A command line of the wrong form is refused by every command in one form:
// the reason on one line, then where the help is; nothing on standard output.
struct FormErrorCase {
    const char* arguments; // after "kv5", split at spaces
    const char* err;       // the whole of standard error
};
void PrintTo(const FormErrorCase& c, std::ostream* os) { *os << "kv5 " << c.arguments; }

class FormError : public ::testing::TestWithParam<FormErrorCase> {};

TEST_P(FormError, IsTheReasonAndWhereTheHelpIs)
{
    ToolDir dir;
    const QString arguments = QString::fromLatin1(GetParam().arguments);
    // Splitting an empty string gives a list of one empty string, which kv5 would get as an
    // argument. The case "" means no arguments at all, so it needs an empty list.
    const ToolRun r = dir.kv5(arguments.isEmpty() ? QStringList() : arguments.split(QLatin1Char(' ')));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
}

// The prefix and the help hint name the innermost command that was recognised: "jump" is reported
// by kv5, "undo" by kv5 memory. Each row should be wrong in one way only, since the whole of
// standard error is compared; so --trace=yes comes with a script to run, and the extra argument of
// mqtt with a broker.
INSTANTIATE_TEST_SUITE_P(
    Commands, FormError,
    ::testing::Values(
        FormErrorCase{"", "kv5: no command given\nTry \"kv5 --help\".\n"},
        FormErrorCase{"jump", "kv5: unknown command \"jump\"\nTry \"kv5 --help\".\n"},
        FormErrorCase{"--bogus", "kv5: unknown option --bogus\nTry \"kv5 --help\".\n"},
        FormErrorCase{"run --bogus", "kv5 run: unknown option --bogus\nTry \"kv5 run --help\".\n"},
        FormErrorCase{"run -x", "kv5 run: unknown option -x\nTry \"kv5 run --help\".\n"},
        FormErrorCase{"run --memory", "kv5 run: --memory needs a value\nTry \"kv5 run --help\".\n"},
        FormErrorCase{"run --trace=yes -e show", "kv5 run: --trace takes no value\nTry \"kv5 run --help\".\n"},
        FormErrorCase{"run", "kv5 run: no script given\nTry \"kv5 run --help\".\n"},
        FormErrorCase{"memory", "kv5 memory: no command given\nTry \"kv5 memory --help\".\n"},
        FormErrorCase{"memory undo", "kv5 memory: unknown command \"undo\"\nTry \"kv5 memory --help\".\n"},
        FormErrorCase{"memory show --bogus",
                      "kv5 memory show: unknown option --bogus\nTry \"kv5 memory show --help\".\n"},
        FormErrorCase{"memory show a b",
                      "kv5 memory show: unexpected argument \"b\"\nTry \"kv5 memory show --help\".\n"},
        FormErrorCase{"memory export -o", "kv5 memory export: -o needs a value\nTry \"kv5 memory export --help\".\n"},
        FormErrorCase{"memory import", "kv5 memory import: a file is missing\nTry \"kv5 memory import --help\".\n"},
        FormErrorCase{"memory diff a", "kv5 memory diff: a file is missing\nTry \"kv5 memory diff --help\".\n"},
        FormErrorCase{"memory chart --room",
                      "kv5 memory chart: --room needs a value\nTry \"kv5 memory chart --help\".\n"},
        FormErrorCase{"memory now --at", "kv5 memory now: --at needs a value\nTry \"kv5 memory now --help\".\n"},
        FormErrorCase{"mqtt --bogus", "kv5 mqtt: unknown option --bogus\nTry \"kv5 mqtt --help\".\n"},
        FormErrorCase{"mqtt", "kv5 mqtt: no broker given (--mqtt URL)\nTry \"kv5 mqtt --help\".\n"},
        FormErrorCase{"mqtt --mqtt mqtt://127.0.0.1 extra",
                      "kv5 mqtt: unexpected argument \"extra\"\nTry \"kv5 mqtt --help\".\n"}));

// Every help ends in the command's exit statuses, and every option that a
// help names is one the command takes: given before --help, it still shows
// the help (status 0, nothing on standard error).
TEST(Help, EachListsItsExitStatusesAndTakesEveryOptionItNames)
{
    ToolDir dir;
    // Unlike the pattern in MemoryHelp, group 2 keeps its dashes, ready to be passed on, and the
    // match goes on over a following " <value>", which tells whether the option takes one.
    static const QRegularExpression option(QStringLiteral("(?m)^  (?:(-[a-z]), )?(--[a-z-]+)(?: <[^>]+>)?"));
    for (const char* command : {"", "memory", "run", "memory show", "memory export", "memory import", "memory check",
                                "memory diff", "memory chart", "memory now", "mqtt"}) {
        // SkipEmptyParts turns "" into no words, which stands for kv5 itself; "memory show" still
        // gives two.
        const QStringList words = QString::fromLatin1(command).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const ToolRun help = dir.kv5(QStringList(words) << QStringLiteral("--help"));
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.err, "") << command;
        EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << "kv5 " << command << "\n" << help.out;
        for (const QRegularExpressionMatch& m : option.globalMatch(QString::fromStdString(help.out))) {
            // The long and the short name are tried in separate runs, so that a short name which
            // is listed but not accepted is found too.
            QStringList names{m.captured(2)};
            if (!m.captured(1).isEmpty())
                names << m.captured(1);
            for (const QString& name : names) {
                QStringList arguments = QStringList(words) << name;
                // Without a value the option would be refused, or take the --help after it as its
                // value. The same 1 serves for every such option, whatever kind of value it
                // expects, so --help has to be answered before the value is turned down.
                if (m.captured(0).contains(QLatin1Char('<')))
                    arguments << QStringLiteral("1");
                // The << appends to arguments itself, so the messages below show the full command
                // line, --help included. The list is built anew for each name and nothing carries
                // over.
                const ToolRun r = dir.kv5(arguments << QStringLiteral("--help"));
                EXPECT_EQ(r.status, 0) << arguments.join(QLatin1Char(' ')).toStdString() << "\n" << r.err;
                // "Usage: kv5" is 10 characters long; the rest of the line differs from command to
                // command.
                EXPECT_EQ(r.out.substr(0, 10), "Usage: kv5") << arguments.join(QLatin1Char(' ')).toStdString();
            }
        }
    }
    const ToolRun version = dir.kv5({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    // Only the program's name and the space are fixed, so a new version number does not break the
    // test.
    EXPECT_EQ(version.out.substr(0, 4), "kv5 ") << version.out;
}

struct DocumentCase {
    // Also the suffix of the test's name (see the instantiation below), so it has to be unique and
    // made of letters, digits and underscores.
    const char* name;
    const char* document;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

// A plain TEST below uses the same suite name. The two do not clash, because the parameterised
// cases are registered under "Documents/" and googletest forbids only mixed fixture classes within
// one suite.
class DocumentForAMemoryFile : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentForAMemoryFile, IsRefusedWithWhatToUseInstead)
{
    ToolDir dir;
    dir.write(QStringLiteral("doc"), GetParam().document);
    // A memory file of the right size, all zeros, so that diff has a proper first operand and can
    // object only to doc.
    dir.write(QStringLiteral("memory.bin"), QByteArray(4976, '\0'));
    const QStringList commands[] = {{QStringLiteral("show"), QStringLiteral("doc")},
                                    {QStringLiteral("check"), QStringLiteral("doc")},
                                    {QStringLiteral("diff"), QStringLiteral("memory.bin"), QStringLiteral("doc")},
                                    {QStringLiteral("export"), QStringLiteral("doc")},
                                    {QStringLiteral("chart"), QStringLiteral("doc")}};
    for (const QStringList& command : commands) {
        const ToolRun r = dir.kv5(QStringList{QStringLiteral("memory")} + command);
        EXPECT_EQ(r.status, 2) << command.first().toStdString();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kv5 memory " + command.first().toStdString()
                             + ": doc: this is a kv5-memory document; use kv5 memory import to make a memory "
                               "file of it\n");
    }
    // Through standard input as well.
    QProcess p;
    // Started by hand because this run needs data on its standard input, where "-" stands for the
    // file.
    p.setWorkingDirectory(dir.path(QString()));
    p.start(QStringLiteral(KV5_TOOL), {QStringLiteral("memory"), QStringLiteral("show"), QStringLiteral("-")});
    p.write(GetParam().document);
    // Ends the input once the written bytes are sent. A kv5 that reads to the end of its input
    // would otherwise wait until the timeout below.
    p.closeWriteChannel();
    // The limit is in milliseconds, one minute. The exit code means something only after the
    // process has finished, hence ASSERT.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("standard input: this is a kv5-memory document"));
}

// The rows vary what surrounds the format mark: a byte order mark and spaces before the brace,
// quoted cells with semicolons and CRLF, capitals in the key. In the second row the space after
// \xBF also ends the hex escape, which would swallow a hex digit that followed directly.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentForAMemoryFile,
    ::testing::Values(DocumentCase{"Json", "{\n  \"format\": \"kv5-memory/1\",\n  \"assignments\": []\n}\n"},
                      DocumentCase{"JsonWithByteOrderMark", "\xEF\xBB\xBF  {\"format\": \"kv5-memory/1\"}"},
                      DocumentCase{"Csv", "format,kv5-memory/1\nroom,Pondeli\n"},
                      DocumentCase{"SpreadsheetCsv", "\"format\";\"kv5-memory/1\"\r\n"},
                      DocumentCase{"CsvCapitals", "FORMAT,kv5-memory/1\n"}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

// A damaged memory file whose first byte happens to be "{" is still one.
TEST(DocumentForAMemoryFile, AMemoryImageThatStartsWithABraceIsShown)
{
    ToolDir dir;
    QByteArray image(4976, '\0');
    // One brace and 4975 zero bytes: a check that looked at the first byte alone would take this
    // for JSON.
    image[0] = '{';
    dir.write(QStringLiteral("memory.bin"), image);
    // No FILE is given, so the test relies on show reading memory.bin from the directory it runs
    // in.
    const ToolRun r = dir.kv5({QStringLiteral("memory"), QStringLiteral("show")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("123"), std::string::npos) << r.out;
}

// The opposite mistake: a memory file given to import, as a file and through
// standard input, a fresh one, one of a used unit and a damaged one alike.
TEST(MemoryFileForADocument, IsRefusedWithWhatToUseInstead)
{
    QByteArray used(4976, '\0');
    // Even offsets get 0, 2, ... 22 and then 0 again at offset 24; odd ones stay 0. The value 10
    // turns up among them, so the image holds newline bytes and still must not pass for text.
    for (int i = 0; i < used.size(); i += 2)
        used[i] = static_cast<char>(i % 24);
    // Starts like JSON, but the byte FF never occurs in UTF-8, so the rest cannot be text.
    QByteArray damaged(4976, '\xFF');
    damaged[0] = '{';
    for (const QByteArray& image : {QByteArray(4976, '\0'), used, damaged}) {
        // A new directory for each image, so that an x.bin left by one round cannot affect the
        // check in the next.
        ToolDir dir;
        dir.write(QStringLiteral("memory.bin"), image);
        const ToolRun r = dir.kv5({QStringLiteral("memory"), QStringLiteral("import"), QStringLiteral("memory.bin"),
                                   QStringLiteral("-o"), QStringLiteral("x.bin")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kv5 memory import: memory.bin: this is a memory file (4976 bytes); use kv5 memory "
                         "export to make a document of it\n");
        // A refused import must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("x.bin"))));
        QProcess p;
        p.setWorkingDirectory(dir.path(QString()));
        p.start(QStringLiteral(KV5_TOOL), {QStringLiteral("memory"), QStringLiteral("import"), QStringLiteral("-"),
                                           QStringLiteral("-o"), QStringLiteral("x.bin")});
        p.write(image);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().contains("standard input: this is a memory file (4976 bytes)"));
    }
}

// A document of the memory file's size is still read as one.
TEST(MemoryFileForADocument, ADocumentOfTheSameSizeIsImported)
{
    ToolDir dir;
    QFile example(QStringLiteral(KV5_SOURCE_DIR "/examples/week.json"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    QByteArray doc = example.readAll();
    // Guards the padding: the count of spaces below has to be positive. If the example ever grows
    // to 4976 bytes or more, this test needs a smaller document.
    ASSERT_LT(doc.size(), 4976);
    // White space after a JSON value has no meaning, so the content stays the same while the
    // length becomes that of a memory file; a 1000-byte example would get 3976 spaces. Size alone
    // therefore must not decide what a file is.
    doc.append(QByteArray(4976 - doc.size(), ' '));
    ASSERT_EQ(doc.size(), 4976);
    dir.write(QStringLiteral("doc.json"), doc);
    const ToolRun r = dir.kv5({QStringLiteral("memory"), QStringLiteral("import"), QStringLiteral("doc.json"),
                               QStringLiteral("-o"), QStringLiteral("x.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(QFileInfo::exists(dir.path(QStringLiteral("x.bin"))));
}

} // namespace
} // namespace kv5::tooltest
