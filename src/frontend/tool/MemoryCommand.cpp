// kv5 memory show|export|import|check|diff|chart: the program memory file as a
// document or a chart. Every failure is one line on standard error naming the
// file and the reason; nothing is written unless the whole command succeeds.

#include "base/RuntimeError.h"
#include "base/TextInput.h"
#include "calendar/ScheduleExport.h"
#include "chart/WeekChart.h"
#include "document/MemoryDocument.h"
#include "frontend/tool/Help.h"
#include "frontend/tool/ToolCommands.h"
#include "memory/MemoryFile.h"
#include "storage/WriteLock.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace kv5::tool {

namespace {

// Printed by MemoryCommand when --help or -h stands in the place of the command; the help of a
// single command is put together by Parse. A command added to the table in MemoryCommand needs its
// lines here too.
const char kMemoryUsage[] =
    "Usage: kv5 memory <command> [options] [arguments]\n"
    "\n"
    "Commands:\n"
    "  show [FILE]                     the assignments and programs of a memory file (memory.bin)\n"
    "  export [FILE] [-o OUT] [--format json|csv|ics|ha-schedule] [--week-of DATE]\n"
    "                                  the memory as a JSON or CSV document, or the\n"
    "                                  rooms' week as a calendar\n"
    "  import IN [-o memory.bin] [--allow-damaged] [--force]\n"
    "                                  a JSON or CSV document into a memory file\n"
    "  check FILE                      every value outside its range; exit 1 when damaged\n"
    "  diff A B                        the changes from A to B; exit 1 when they differ\n"
    "  chart [FILE] [-o OUT.svg|OUT.png] [--room N]\n"
    "                                  the week's temperatures of every room as a chart\n"
    "  now [FILE] [--at \"YYYY-MM-DD HH:MM\"] [--json]\n"
    "                                  the temperature each room is set to now (or then)\n"
    "\n"
    "  kv5 memory <command> --help     the options of a command\n"
    "  \"-\" for a file reads standard input or writes standard output.\n"
    "\n"
    "Exit status: 0 success, 1 a damaged file (check) or a difference (diff),\n"
    "2 a usage error, an input that cannot be read or is not valid, or a memory\n"
    "file that another process holds.\n";

// Standard error gets every control character that an input brought along
// escaped (\x1B), so that a document or a file name cannot drive the terminal.
void Print(std::FILE* stream, const QString& text)
{
    // Text for standard output goes out unescaped. The length is passed along, so a NUL in the
    // text does not cut it short.
    const QByteArray bytes = (stream == stderr ? EscapeControls(text, true) : text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// "kv5 memory import: " and the message, as one line on standard error.
int Fail(const QString& command, const QString& message)
{
    // Both values are filled in by one arg call, so a %1 or %2 inside a file name stays as it is.
    // The status is returned so that a handler can report and leave in one statement; helpers that
    // return an optional drop it.
    Print(stderr, QStringLiteral("%1: %2\n").arg(command, message));
    return kExitUsage;
}

// The exit statuses of a memory command that finds no damage or difference.
const char kPlainStatus[] = "0 success, 2 a usage error, an input that cannot be read or is not valid, or a "
                            "memory file that another process holds (one line on standard error, nothing "
                            "written)";

// Parses the subcommand's arguments; a status to end with when the command
// is done already (help shown, or a usage error reported). The help ends
// with the command's exit statuses.
std::optional<int> Parse(QCommandLineParser& parser, const QStringList& arguments, const QString& description,
                         int minPositional, int maxPositional, const char* statuses = kPlainStatus)
{
    parser.setApplicationDescription(description + QStringLiteral("\n\nExit status: ") + QString::fromUtf8(statuses)
                                     + QLatin1Char('.'));
    // The callers have added their own options by now, so help is listed after them. It has to be
    // known before parse, which would otherwise reject -h as an unknown option.
    const QCommandLineOption help = HelpOption();
    parser.addOption(help);
    const auto formError = [&](const QString& reason) {
        Print(stderr, FormErrorText(arguments.first(), reason));
        return kExitUsage;
    };
    // parse only reports a failure, where process would print and end the program by itself. The
    // first entry is skipped as the program's name; here it is the whole command, such as "kv5
    // memory show", put there by MemoryCommand.
    if (!parser.parse(arguments))
        return formError(ParseErrorText(parser));
    // Looked at before the files are counted, so that "kv5 memory diff --help" works without A and
    // B.
    if (parser.isSet(help)) {
        Print(stdout, HelpText(parser, arguments.first()));
        return kExitOk;
    }
    const qsizetype n = parser.positionalArguments().size();
    if (n < minPositional)
        return formError(QStringLiteral("a file is missing"));
    // With maxPositional 1 and the arguments a b, n is 2 and at(1) names b, the first one too
    // many.
    if (n > maxPositional)
        return formError(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().at(maxPositional)));
    // Nothing returned means go on: the caller may now read its options, and may index the
    // positional arguments below minPositional without a check of its own.
    return std::nullopt;
}

QString DisplayName(const QString& path)
{
    return path == QLatin1String("-") ? QStringLiteral("standard input") : path;
}

// The decoded memory together with the length of what was read. The length has to travel beside
// it, since Encode makes an image of full size however short the input was; ShowText, CheckLines
// and RefuseDocument need it.
struct MemoryInput {
    ProgramMemory memory;
    std::int64_t size = 0; // or kLongerThanMemoryFile
};

// A memory file as the firmware reads it, or "-" for standard input, each
// read by at most 4977 bytes; on failure the reason is reported and nothing
// is returned.
std::optional<MemoryInput> ReadMemoryImage(const QString& command, const QString& path)
{
    // Two kinds of failure become one result here: a missing file is an empty optional from Load,
    // and other reasons arrive as a RuntimeError. The message is out before nullopt is returned,
    // so callers must not report again and just end with kExitUsage.
    try {
        MemoryInput in;
        if (path == QLatin1String("-")) {
            in.memory = LoadStream(0, in.size);
            return in;
        }
        const std::optional<ProgramMemory> memory = Load(path, in.size);
        if (!memory) {
            Fail(command, QStringLiteral("%1: no such file").arg(path));
            return std::nullopt;
        }
        in.memory = *memory;
        return in;
    } catch (const RuntimeError& e) {
        Fail(command, e.info().Description);
        return std::nullopt;
    }
}

// A memory image that is a kv5-memory document instead: reported, true.
bool RefuseDocument(const QString& command, const QString& path, const MemoryInput& in)
{
    // The input's bytes are no longer at hand, and standard input could not be read a second time,
    // so they are rebuilt from the decoded memory. The test therefore depends on Encode giving
    // back the bytes that were decoded, values outside their ranges included.
    const MemoryImage image = Encode(in.memory);
    // kLongerThanMemoryFile is a marker and not a length, so it is replaced before the minimum is
    // taken. An input of 300 bytes is looked at for 300 bytes and not beyond its end; a longer one
    // is capped at the image's size, past which the view would leave the array.
    const auto size = static_cast<qsizetype>(
        in.size == kLongerThanMemoryFile ? kMemoryFileSize : std::min<std::int64_t>(in.size, kMemoryFileSize));
    if (!memdoc::LooksLikeDocument(QByteArrayView(reinterpret_cast<const char*>(image.data()), size)))
        return false;
    Fail(command, QStringLiteral("%1: this is a kv5-memory document; use kv5 memory import to make a "
                                 "memory file of it")
                      .arg(DisplayName(path)));
    return true;
}

// A memory file as the firmware reads it, or "-" for standard input; on
// failure (a document instead of a memory file included) the reason is
// reported and nothing is returned.
std::optional<MemoryInput> ReadMemory(const QString& command, const QString& path)
{
    std::optional<MemoryInput> in = ReadMemoryImage(command, path);
    // Tested only after a successful read, since there is nothing to look at otherwise. Both
    // failures have printed their line already, so a caller sees no difference between them.
    if (in && RefuseDocument(command, path, *in))
        return std::nullopt;
    return in;
}

// The whole of a document, or "-" for standard input, by at most 16 MiB.
std::optional<QByteArray> ReadText(const QString& command, const QString& path)
{
    FileError error;
    // The bytes come back undecoded, as Import still has to tell a binary memory file from text.
    std::optional<QByteArray> bytes = ReadInputFile(path, kMaxInputBytes, error);
    if (!bytes)
        Fail(command, error.text());
    return bytes;
}

// Writes all of `bytes` to a file, replacing it whole (or into a FIFO or
// device as it is), or to standard output for "-".
int WriteOutput(const QString& command, const QString& path, const QByteArray& bytes)
{
    if (path == QLatin1String("-")) {
        // fwrite may do no more than fill the buffer, so a full disk or a closed pipe can show
        // first in fflush. Success is returned only after both.
        const std::size_t n = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        if (n != static_cast<std::size_t>(bytes.size()) || std::fflush(stdout) != 0)
            return Fail(command, QStringLiteral("standard output cannot be written"));
        return kExitOk;
    }
    if (const auto error = WriteOutputFile(path, bytes))
        return Fail(command, QStringLiteral("%1 (nothing written)").arg(error->text()));
    return kExitOk;
}

int Show(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("the memory file (memory.bin; - for standard input)"),
                                 QStringLiteral("[FILE]"));
    if (const auto done = Parse(parser, arguments,
                                QStringLiteral("Shows which program each room runs on each weekday "
                                               "and the slots of the programs in use."),
                                0, 1))
        return *done;
    // Without a FILE the default memory file is read; "-" passes through here and is recognised by
    // ReadMemoryImage.
    const QString path = parser.positionalArguments().value(0, kDefaultMemoryFile);
    const std::optional<MemoryInput> in = ReadMemory(arguments.first(), path);
    if (!in)
        return kExitUsage;
    // The size goes along because the decoded memory alone does not tell how long the file was.
    Print(stdout, memdoc::ShowText(in->memory, in->size));
    return kExitOk;
}

int Export(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("the memory file (memory.bin; - for standard input)"),
                                 QStringLiteral("[FILE]"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the document to OUT (standard output by default, or -)."),
                                    QStringLiteral("OUT"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("json (the default), csv, ics (an iCalendar of the rooms' "
                                                   "week) or ha-schedule (Home Assistant's schedule helper, "
                                                   "YAML); an OUT ending in .csv, .ics or .yaml chooses it."),
                                    QStringLiteral("format"));
    const QCommandLineOption weekOf(QStringLiteral("week-of"),
                                    QStringLiteral("For ics: the events start in the week (Monday to Sunday) of "
                                                   "this date (today's by default)."),
                                    QStringLiteral("YYYY-MM-DD"));
    parser.addOptions({output, format, weekOf});
    if (const auto done = Parse(parser, arguments,
                                QStringLiteral("Writes the memory as a JSON or CSV document, or the rooms' week as "
                                               "a calendar."),
                                0, 1))
        return *done;
    // An absent -o turns into "-", so that standard output is a single case from here on, for the
    // choice of format as well as for WriteOutput.
    const QString out = parser.isSet(output) ? parser.value(output) : QStringLiteral("-");
    QString kind = parser.value(format).toLower();
    // A given --format wins, since the endings are looked at only without one. Plan.CSV gives csv
    // in spite of its capitals; plan.txt and standard output stay at json.
    if (kind.isEmpty()) {
        kind = QStringLiteral("json");
        for (const auto& [ending, name] : {std::pair{".csv", "csv"}, {".ics", "ics"}, {".yaml", "ha-schedule"}})
            if (out.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
                kind = QLatin1String(name);
    }
    const QStringList kinds{QStringLiteral("json"), QStringLiteral("csv"), QStringLiteral("ics"),
                            QStringLiteral("ha-schedule")};
    // Tested before the memory file is opened, so a mistyped option is reported first. The
    // comparison uses the lower-case form, which lets JSON pass, while the message quotes what was
    // typed.
    if (!kinds.contains(kind))
        return Fail(arguments.first(),
                    QStringLiteral("unknown format \"%1\" (json, csv, ics or ha-schedule)").arg(parser.value(format)));
    QDate week = QDate::currentDate();
    // Checked for every format, although only ToIcs takes the date: a bad --week-of ends a JSON
    // export too. A day that does not exist, such as 2023-02-30, is invalid as well.
    if (parser.isSet(weekOf)) {
        week = QDate::fromString(parser.value(weekOf), QStringLiteral("yyyy-MM-dd"));
        if (!week.isValid())
            return Fail(arguments.first(),
                        QStringLiteral("\"%1\" is not a date as YYYY-MM-DD").arg(parser.value(weekOf)));
    }
    const std::optional<MemoryInput> in =
        ReadMemory(arguments.first(), parser.positionalArguments().value(0, kDefaultMemoryFile));
    if (!in)
        return kExitUsage;
    QByteArray bytes;
    // The last branch takes json, the one kind left after the test against `kinds`. A format added
    // there without a branch here would be written as JSON.
    if (kind == QLatin1String("csv"))
        bytes = memdoc::ToCsv(in->memory);
    else if (kind == QLatin1String("ics"))
        bytes = calendar::ToIcs(in->memory, week);
    else if (kind == QLatin1String("ha-schedule"))
        bytes = calendar::ToHaSchedule(in->memory);
    else
        bytes = memdoc::ToJson(in->memory);
    return WriteOutput(arguments.first(), out, bytes);
}

// Works in a fixed order: the document is read and checked as a whole, then the lock is asked for,
// then leftovers are removed and the file is saved. The target is not touched before the document
// has proved valid, so a bad document cannot cost the user the old memory file.
int Import(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("IN"),
                                 QStringLiteral("the JSON or CSV document (- for standard input)"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The memory file to write (memory.bin; - for standard output)."),
                                    QStringLiteral("OUT"), kDefaultMemoryFile);
    const QCommandLineOption damaged(QStringLiteral("allow-damaged"),
                                     QStringLiteral("Write values outside their ranges as given, as far as their "
                                                    "stored width holds them (to test the firmware against "
                                                    "damaged files)."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Replace the memory file even while another process (an "
                                                  "emulator, a kv5 run) holds its lock, or when its lock "
                                                  "cannot be taken; that process may save its own memory "
                                                  "over it later."));
    parser.addOptions({output, damaged, force});
    if (const auto done = Parse(parser, arguments,
                                QStringLiteral("Checks a JSON or CSV document and writes the 4976-byte memory file; "
                                               "on any error every error is listed and nothing is written. "
                                               "A file that another process holds is not replaced "
                                               "without --force."),
                                1, 1))
        return *done;
    // Parse has let exactly one argument through, so first is valid here.
    const QString inPath = parser.positionalArguments().first();
    const std::optional<QByteArray> text = ReadText(arguments.first(), inPath);
    if (!text)
        return kExitUsage;
    // The opposite mistake of a document given where a memory file belongs:
    // binary (its numbers' high bytes are NULs) and of the memory file's size.
    if (text->size() == kMemoryFileSize && (text->contains('\0') || !QUtf8StringView(*text).isValidUtf8()))
        return Fail(arguments.first(), QStringLiteral("%1: this is a memory file (%2 bytes); use kv5 memory export "
                                                      "to make a document of it")
                                           .arg(DisplayName(inPath))
                                           .arg(kMemoryFileSize));
    const memdoc::ReadResult result = memdoc::ReadDocument(*text, {parser.isSet(damaged)});
    if (!result.memory) {
        // Each error gets a line of its own that names the document; the line from Fail closes the
        // list with their number and supplies the exit status.
        for (const memdoc::DocumentError& e : result.errors)
            Print(stderr, e.textIn(DisplayName(inPath)) + QLatin1Char('\n'));
        return Fail(
            arguments.first(),
            QStringLiteral("%1: %2 error(s); nothing written").arg(DisplayName(inPath)).arg(result.errors.size()));
    }
    const QString out = parser.value(output);
    // Standard output has no file to lock or tidy up, so it leaves before both. The image goes
    // through WriteOutput, while the file branch below uses Save, which encodes for itself from
    // the memory.
    if (out == QLatin1String("-")) {
        // The bytes are copied with their length given, since the image may hold zero bytes that
        // would end a C string.
        const MemoryImage image = Encode(*result.memory);
        return WriteOutput(
            arguments.first(), out,
            QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size())));
    }
    // Held for the write only. A failed write leaves the old file as it was,
    // and the document is still there to import again: no rescue file.
    const WriteLock lock = LockForWrite(out);
    // A refusal ends the command unless --force is set; then it is only a warning on standard
    // error and the write goes ahead. A forced import that succeeds still ends with kExitOk.
    if (lock.refusal) {
        if (!parser.isSet(force))
            return Fail(arguments.first(),
                        lock.refusal->text() + QStringLiteral("; nothing written (--force replaces it)"));
        Print(stderr,
              QStringLiteral("%1: %2; replaced all the same (--force)\n").arg(arguments.first(), lock.refusal->text()));
    }
    // The clean-up waits until the lock has been asked for: before that, a temporary file beside
    // `out` could belong to an import still at work. `lock` stays in scope until the function
    // returns, past the end of Save.
    try {
        // What imports killed halfway left beside it.
        RemoveLeftoverTempFiles(out);
        Save(out, *result.memory);
    } catch (const RuntimeError& e) {
        return Fail(arguments.first(), e.info().Description);
    }
    return kExitOk;
}

int Check(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the memory file (- for standard input)"));
    if (const auto done = Parse(parser, arguments,
                                QStringLiteral("Lists every value outside its range with its byte offset, and a size "
                                               "other than 4976 bytes."),
                                1, 1, "0 clean, 1 damaged, 2 a usage error or a file that cannot be read"))
        return *done;
    const QString path = parser.positionalArguments().first();
    const std::optional<MemoryInput> in = ReadMemory(arguments.first(), path);
    if (!in)
        return kExitUsage;
    // An empty list is the only sign of a clean file. The size is passed as well, because a file
    // of the wrong length can still decode to values that are all in range.
    const QStringList lines = memdoc::CheckLines(in->memory, in->size);
    if (lines.isEmpty()) {
        Print(stdout, QStringLiteral("%1: clean (4976 bytes, every value in range)\n").arg(DisplayName(path)));
        return kExitOk;
    }
    // The findings are the result of the command and go to standard output; standard error is kept
    // for failures. The status also differs, kExitCheckFailed against kExitUsage, so that a script
    // can tell a damaged file from one it could not read.
    for (const QString& line : lines)
        Print(stdout, QStringLiteral("%1: %2\n").arg(DisplayName(path), line));
    return kExitCheckFailed;
}

int Diff(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("A"), QStringLiteral("the memory file before"));
    parser.addPositionalArgument(QStringLiteral("B"), QStringLiteral("the memory file after"));
    if (const auto done =
            Parse(parser, arguments, QStringLiteral("Lists the changes from A to B as the unit reads them."), 2, 2,
                  "0 equal, 1 different, 2 a usage error or a file that cannot be read"))
        return *done;
    // A is read first, and its failure ends the command before B is opened, so that only one
    // reason is reported. Parse has required both names, which makes at(0) and at(1) valid.
    const std::optional<MemoryInput> a = ReadMemory(arguments.first(), parser.positionalArguments().at(0));
    if (!a)
        return kExitUsage;
    const std::optional<MemoryInput> b = ReadMemory(arguments.first(), parser.positionalArguments().at(1));
    if (!b)
        return kExitUsage;
    // Only the decoded memories are compared and not the sizes, so files that decode alike give
    // the same result whatever their lengths.
    const QStringList lines = memdoc::DiffLines(a->memory, b->memory);
    for (const QString& line : lines)
        Print(stdout, line + QLatin1Char('\n'));
    // A difference is not a failure of the command, yet it needs a status of its own, so that
    // scripts can test for it without reading the lines.
    return lines.isEmpty() ? kExitOk : kExitCheckFailed;
}

int Chart(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("the memory file (memory.bin; - for standard input)"),
                                 QStringLiteral("[FILE]"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the chart to OUT: an SVG or PNG file by its ending "
                                                   "(- or none: SVG on standard output)."),
                                    QStringLiteral("OUT"));
    const QCommandLineOption room(QStringLiteral("room"),
                                  QStringLiteral("Draw only room N (1-8); repeat it for several rooms."),
                                  QStringLiteral("N"));
    parser.addOptions({output, room});
    if (const auto done = Parse(parser, arguments,
                                QStringLiteral("Draws the temperature of each room over the week, Monday to Sunday, "
                                               "as the schedule editor's chart does. A used slot holds from its start "
                                               "until the next used slot of the day; before the first one the "
                                               "previous day's last slot carries on (Monday follows Sunday)."),
                                0, 1))
        return *done;
    const QString out = parser.isSet(output) ? parser.value(output) : QStringLiteral("-");
    // Standard output has no ending to go by and gets SVG. For a file ChartFormatFor decides, and
    // an empty result means an ending it does not know; the test below has to come before
    // `*format` is used.
    const std::optional<ChartFormat> format =
        out == QLatin1String("-") ? std::optional(ChartFormat::Svg) : ChartFormatFor(out);
    if (!format)
        return Fail(arguments.first(),
                    QStringLiteral("%1: unknown chart format (an OUT ending in .svg or .png, or -)").arg(out));
    QList<int> rooms;
    for (const QString& value : parser.values(room)) {
        bool number = false;
        const int n = value.toInt(&number);
        // toInt clears `number` for text such as 2a, which is refused along with 0 and with
        // numbers above kRooms. One bad value ends the command, even if others were good.
        if (!number || n < 1 || n > kRooms)
            return Fail(arguments.first(),
                        QStringLiteral("room \"%1\" is not a room number 1–%2").arg(value).arg(kRooms));
        // A repeated room counts once: --room 3 --room 1 --room 3 leaves 3, 1 here and 1, 3 after
        // the sort.
        if (!rooms.contains(n))
            rooms << n;
    }
    const std::optional<MemoryInput> in =
        ReadMemory(arguments.first(), parser.positionalArguments().value(0, kDefaultMemoryFile));
    if (!in)
        return kExitUsage;
    // Sorting makes the chart independent of the order on the command line. An empty list means
    // that no --room was given and stands for all rooms, so it must not reach WeekChart as it is.
    std::sort(rooms.begin(), rooms.end());
    const WeekChart chart(in->memory, rooms.isEmpty() ? WeekChart::allRooms() : rooms);
    return WriteOutput(arguments.first(), out, WeekChartFile(chart, *format));
}

int Now(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("the memory file (memory.bin; - for standard input)"),
                                 QStringLiteral("[FILE]"));
    const QCommandLineOption at(QStringLiteral("at"),
                                QStringLiteral("The moment to look at, local time (the clock of this machine by "
                                               "default)."),
                                QStringLiteral("YYYY-MM-DD HH:MM"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print JSON for programs instead of lines."));
    parser.addOptions({at, json});
    if (const auto done = Parse(parser, arguments,
                                QStringLiteral("Shows the temperature each room is set to at a moment, by the rule "
                                               "of the week chart: the last used slot of the day's program that has "
                                               "started, else the previous day's last one."),
                                0, 1))
        return *done;
    // Local time in both cases: fromString yields a local QDateTime too, with its seconds at 0.
    // The default is taken once, so every room is judged at the same moment.
    QDateTime moment = QDateTime::currentDateTime();
    if (parser.isSet(at)) {
        moment = QDateTime::fromString(parser.value(at), QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!moment.isValid())
            return Fail(arguments.first(),
                        QStringLiteral("\"%1\" is not a moment as YYYY-MM-DD HH:MM").arg(parser.value(at)));
    }
    const std::optional<MemoryInput> in =
        ReadMemory(arguments.first(), parser.positionalArguments().value(0, kDefaultMemoryFile));
    if (!in)
        return kExitUsage;
    // JSON goes out through WriteOutput as finished bytes, so a failed write ends the command with
    // kExitUsage. Both forms are made from the same memory and moment.
    if (parser.isSet(json))
        return WriteOutput(arguments.first(), QStringLiteral("-"), memdoc::NowJson(in->memory, moment));
    Print(stdout, memdoc::NowText(in->memory, moment));
    return kExitOk;
}

} // namespace

// Picks the handler by the second argument and passes its exit status on. Handlers rely on the
// list they get: its first entry is the full command name, which they use in messages, and Parse
// takes it for the program's name.
int MemoryCommand(const QStringList& arguments)
{
    // Messages name the command as the user types it, whatever path started kv5.
    const QString program = QStringLiteral("kv5 memory");
    // value gives an empty string where at would fail, so a bare "kv5 memory" matches no entry of
    // the table and ends at the usage error below.
    const QString command = arguments.value(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kMemoryUsage, stdout);
        return kExitOk;
    }
    using Handler = int (*)(const QStringList&);
    // The handlers share one signature, so a new command needs only its function and an entry here
    // to be reached.
    const std::pair<const char*, Handler> commands[] = {{"show", Show},   {"export", Export}, {"import", Import},
                                                        {"check", Check}, {"diff", Diff},     {"chart", Chart},
                                                        {"now", Now}};
    for (const auto& [name, handler] : commands) {
        if (command != QLatin1String(name))
            continue;
        // Drops the first two entries and puts the joined name in front: memory, diff, a.bin,
        // b.bin becomes "kv5 memory diff", a.bin, b.bin. Without that entry the parser would skip
        // a.bin as the program's name.
        QStringList rest = arguments.mid(2);
        rest.prepend(program + QLatin1Char(' ') + command);
        return handler(rest);
    }
    // Reached only when no name matched. An empty command gets a message of its own, since quoting
    // an empty name would tell the user nothing.
    Print(stderr, FormErrorText(program, command.isEmpty() ? QStringLiteral("no command given")
                                                           : QStringLiteral("unknown command \"%1\"").arg(command)));
    return kExitUsage;
}

} // namespace kv5::tool
