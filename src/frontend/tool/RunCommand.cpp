// kv5 run in three steps: reading the arguments (ReadArguments), reading,
// parsing and checking every script before any runs (CheckScripts), and
// running them (RunScripts: in this process, or one process per script with
// -j), printing their reports in script order and writing the JUnit report.

#include "base/TextInput.h"
#include "frontend/tool/Help.h"
#include "frontend/tool/JUnit.h"
#include "frontend/tool/Shard.h"
#include "frontend/tool/ToolCommands.h"
#include "memory/MemoryFile.h"
#include "os/FileSystem.h"
#include "os/SignalPipe.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "storage/WriteLock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace kv5::tool {

using script::Command;
using script::kDefaultRecordScale;
using script::kMaxSnapshotScale;
using script::Op;
using script::ParseResult;
using script::RunOptions;
using script::RunScript;
using script::ScriptError;
using script::ScriptErrors;
using script::ScriptResult;

namespace {

const char kDescription[] = "Runs scripts of key presses and checks on the KV5 unit, headless and on\n"
                            "virtual time. A script has one command a line; # starts a comment.\n"
                            "\n"
                            "  press K [TIMES]          a short press of key K (1-4): down, 100 ms, up;\n"
                            "                           TIMES (1-999) presses one after the other\n"
                            "  hold K [DURATION] [TIMES]   a long press (default 1500ms)\n"
                            "  down K, up K             the halves of a press\n"
                            "  wait DURATION            let the unit run (250ms, 2s, 1m30s, 1h)\n"
                            "  clock YYYY-MM-DD HH:MM[:SS]   set the unit's local date and time\n"
                            "                           (a run starts at 2024-01-01 12:00:00)\n"
                            "  expect row R \"TEXT\"      row R (1-8) reads TEXT, then only spaces\n"
                            "  expect text \"TEXT\"       TEXT stands in some row (texts hold only\n"
                            "                           characters the LCD shows as they are)\n"
                            "  expect screen NAME       the running screen is A1, B1, B2, B3 or B4\n"
                            "  expect panel \"LINE\"      a line of the variables panel reads LINE\n"
                            "  expect picture FILE.png [tolerance N]   the LCD dot for dot as the golden\n"
                            "                           picture FILE (beside the script; at most N dots\n"
                            "                           differ); a difference writes FILE.diff.png\n"
                            "  wait-for text \"TEXT\" [within DURATION]   run until TEXT shows (10s)\n"
                            "  show                     print the 8 rows in a frame\n"
                            "  snapshot FILE.png [scale N]   the LCD's dots as a PNG, N = 1-8\n"
                            "  reset                    the reset button, answered Yes\n"
                            "  memory load FILE, memory save FILE   the program memory file; a save\n"
                            "                           refuses a file that another process holds\n"
                            "  record start FILE.gif [scale N], record stop   an animation of the LCD\n"
                            "                           in between (N = 1-8, default 2)\n"
                            "\n"
                            "Key events reach the unit 1 ms after their command, which then runs 3 ms\n"
                            "more so that the screen shows the answer: down and up take 4 ms, press\n"
                            "104 ms, hold K D takes D + 4 ms.\n"
                            "\n"
                            "The clock runs in the local time zone (TZ), daylight-saving changes\n"
                            "included; TZ=UTC gives a clock without them.\n"
                            "\n"
                            "Exit status: 0 every expectation held, 1 an expectation failed, 2 a usage,\n"
                            "script or file error (every script error of every script is listed and\n"
                            "no script runs), 3 the firmware raised a run-time error, 4 the time limit\n"
                            "of --timeout ran out. With several scripts, the highest status of them.\n"
                            "With -j, SIGTERM, SIGINT or SIGHUP ends the scripts' processes and the run\n"
                            "with 128 + the signal's number.";

struct Job {
    QString name; // the script's path, or "-e"
    std::vector<Command> commands;
    QStringList childArguments; // how a child process is given this script
    ScriptErrors errors;        // why it cannot run (line 0: the file itself)
};

// Standard error gets every control character that a script or a file name
// brought along escaped (\x1B), so that none can drive the terminal.
void Print(FILE* stream, const QString& text)
{
    // Text for standard output passes unchanged. The stream pointer itself decides, so a caller
    // that wants escaping has to pass stderr.
    const QByteArray bytes = (stream == stderr ? EscapeControls(text, true) : text).toUtf8();
    // The length comes from the byte array and not from a terminating zero, so a NUL character
    // inside a script's text does not cut the output short.
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    // Flushing after each piece keeps the two streams in the order of the calls when both go to
    // the same terminal or file.
    std::fflush(stream);
}

// A usage error: one line, and where the help is when the form of the
// command line is wrong (Help.h).
int Usage(const QString& message, bool form = true)
{
    const QString command = QStringLiteral("kv5 run");
    Print(stderr, form ? FormErrorText(command, message) : QStringLiteral("%1: %2\n").arg(command, message));
    return kExitUsage;
}

QJsonObject ToJson(const ScriptResult& r)
{
    return {{QStringLiteral("name"), r.name},
            {QStringLiteral("status"), r.status},
            {QStringLiteral("out"), r.out},
            {QStringLiteral("err"), r.err},
            {QStringLiteral("failure"), r.failure},
            {QStringLiteral("unitMs"), static_cast<double>(r.unitMs)},
            {QStringLiteral("wallSeconds"), r.wallSeconds},
            {QStringLiteral("commandsRun"), r.commandsRun},
            {QStringLiteral("attachments"), QJsonArray::fromStringList(r.attachments)}};
}

ScriptResult FromJson(const QJsonObject& o)
{
    ScriptResult r;
    r.name = o.value(QStringLiteral("name")).toString();
    r.status = o.value(QStringLiteral("status")).toInt(kExitRuntimeError);
    r.out = o.value(QStringLiteral("out")).toString();
    r.err = o.value(QStringLiteral("err")).toString();
    r.failure = o.value(QStringLiteral("failure")).toString();
    r.unitMs = static_cast<std::int64_t>(o.value(QStringLiteral("unitMs")).toDouble());
    r.wallSeconds = o.value(QStringLiteral("wallSeconds")).toDouble();
    r.commandsRun = o.value(QStringLiteral("commandsRun")).toInt();
    for (const QJsonValue& v : o.value(QStringLiteral("attachments")).toArray())
        r.attachments << v.toString();
    return r;
}

// Ends the children that run, as the parent is asked to end: each gets
// SIGTERM, and SIGKILL when it has not ended a second later.
void EndChildren(std::vector<std::unique_ptr<QProcess>>& processes)
{
    // Every running child gets SIGTERM before the first wait, so they all wind down at the same
    // time. Slots of jobs that were not started yet are still null and are skipped.
    for (auto& p : processes)
        if (p && p->state() != QProcess::NotRunning)
            p->terminate();
    // waitForFinished delivers the finished signal from inside this call, so the handler in
    // RunInChildren runs here. It only counts once stoppedBy is set, which is why the caller sets
    // stoppedBy first.
    for (auto& p : processes)
        if (p && p->state() != QProcess::NotRunning && !p->waitForFinished(1000)) {
            // SIGKILL cannot be caught by the child; the second wait lets QProcess collect the
            // ended process before its object is destroyed.
            p->kill();
            p->waitForFinished(1000);
        }
}

// Runs every job in a process of its own, at most `jobs` at a time, and
// returns the results in the jobs' order. SIGTERM, SIGINT or SIGHUP to this
// process ends the children and the run; `stoppedBy` is then the signal.
std::vector<ScriptResult> RunInChildren(const std::vector<Job>& list, int jobs, const QStringList& commonArguments,
                                        int& stoppedBy)
{
    std::vector<ScriptResult> results(list.size());
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes(list.size());
    std::size_t next = 0;
    std::size_t finished = 0;
    int running = 0;
    stoppedBy = 0;
    QEventLoop loop;
    SignalPipe signalPipe;
    QSocketNotifier notifier(signalPipe.readDescriptor(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        const std::vector<int> arrived = signalPipe.takeSignals();
        if (arrived.empty() || stoppedBy != 0)
            return;
        stoppedBy = arrived.front();
        EndChildren(processes);
        loop.quit();
    });
    const auto resultFile = [&dir](std::size_t i) {
        return dir.filePath(QString::number(i) + QStringLiteral(".json"));
    };
    std::function<void()> startMore = [&] {
        while (stoppedBy == 0 && running < jobs && next < list.size()) {
            const std::size_t i = next++;
            auto& p = processes[i];
            p = std::make_unique<QProcess>();
            p->setProgram(QCoreApplication::applicationFilePath());
            p->setArguments(QStringList{QStringLiteral("run"), QStringLiteral("--result"), resultFile(i)}
                            + commonArguments + list[i].childArguments);
            // A child of a parent that dies however it dies is ended too.
            p->setChildProcessModifier([] { EndWithParent(); });
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QObject::connect(p.get(), &QProcess::finished, &loop, [&, i](int code, QProcess::ExitStatus how) {
                --running;
                ++finished;
                if (stoppedBy != 0)
                    return;
                QFile file(resultFile(i));
                const QJsonDocument doc =
                    file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
                if (doc.isObject()) {
                    results[i] = FromJson(doc.object());
                } else {
                    results[i].name = list[i].name;
                    results[i].status = kExitRuntimeError;
                    results[i].failure =
                        QStringLiteral("%1: the run ended without a result (%2 %3)")
                            .arg(list[i].name,
                                 how == QProcess::CrashExit ? QStringLiteral("crash") : QStringLiteral("exit status"))
                            .arg(code);
                    results[i].err = results[i].failure + QLatin1Char('\n');
                }
                startMore();
                if (finished == list.size())
                    loop.quit();
            });
            QObject::connect(p.get(), &QProcess::errorOccurred, &loop, [&, i](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) {
                    --running;
                    ++finished;
                    results[i].name = list[i].name;
                    results[i].status = kExitUsage;
                    results[i].failure = QStringLiteral("%1: could not start a process: %2")
                                             .arg(list[i].name, processes[i]->errorString());
                    results[i].err = results[i].failure + QLatin1Char('\n');
                    startMore();
                    if (finished == list.size())
                        loop.quit();
                }
            });
            ++running;
            p->start();
        }
    };
    startMore();
    if (finished < list.size() && stoppedBy == 0)
        loop.exec();
    return results;
}

// At most this many script errors are listed; the rest are counted.
constexpr int kMaxListedErrors = 20;

// "script:line: reason", or "script: reason" for the file itself.
QString ErrorText(const Job& job, const ScriptError& e)
{
    return e.line > 0 ? QStringLiteral("%1:%2: %3\n").arg(job.name).arg(e.line).arg(e.message)
                      : QStringLiteral("%1: %2\n").arg(job.name, e.message);
}

// The script errors of every job, in order, up to kMaxListedErrors lines and
// then how many more there are.
QString ErrorListing(const std::vector<Job>& list)
{
    // The limit counts over all jobs together, not for each one: 25 errors in three scripts give
    // 20 lines and "and 5 more script errors". The text stays empty when no job has an error, and
    // RunCommand relies on that to go on.
    QString text;
    int listed = 0;
    int more = 0;
    for (const Job& job : list)
        for (const ScriptError& e : job.errors) {
            if (listed < kMaxListedErrors) {
                text += ErrorText(job, e);
                ++listed;
            } else {
                ++more;
            }
        }
    if (more > 0)
        text += QStringLiteral("and %1 more script error%2\n").arg(more).arg(more == 1 ? "" : "s");
    return text;
}

// The result of a script that did not run: its own errors, or `why` the run
// ended before it (the same for every script that has none).
ScriptResult NotRun(const Job& job, int status, const QString& why)
{
    ScriptResult r;
    r.name = job.name;
    r.status = status;
    // Here every error of the job is kept, without the limit of ErrorListing, since this text goes
    // into the job's own entry of the report.
    for (const ScriptError& e : job.errors)
        r.err += ErrorText(job, e);
    if (r.err.isEmpty())
        r.err = QStringLiteral("%1: not run: %2\n").arg(job.name, why);
    r.failure = r.err.left(r.err.indexOf(QLatin1Char('\n')));
    return r;
}

// Every job gets the same status, also those without errors of their own, because one bad script
// keeps all of them from running.
std::vector<ScriptResult> NoneRun(const std::vector<Job>& list, int status, const QString& why)
{
    std::vector<ScriptResult> results;
    for (const Job& job : list)
        results.push_back(NotRun(job, status, why));
    return results;
}

// The jobs of the command line, inline commands first, each read and parsed
// (a file that cannot be read is an error of the job). The files a script
// file names are found beside it; those of -e in the working directory.
std::vector<Job> ReadJobs(const QStringList& inlineLines, const QStringList& files)
{
    std::vector<Job> list;
    const auto add = [&](const QString& name, const QByteArray& text, const QStringList& childArgs) {
        Job job{name, {}, childArgs, {}};
        ParseResult parsed = script::ParseScript(text);
        if (auto* errors = std::get_if<ScriptErrors>(&parsed))
            job.errors = std::move(*errors);
        else
            job.commands = std::move(std::get<std::vector<Command>>(parsed));
        list.push_back(std::move(job));
    };
    if (!inlineLines.isEmpty()) {
        QStringList childArgs;
        for (const QString& line : inlineLines)
            childArgs << QStringLiteral("-e") << line;
        add(QStringLiteral("-e"), inlineLines.join(QLatin1Char('\n')).toUtf8(), childArgs);
    }
    for (const QString& path : files) {
        // After "--", so that a name starting with "-" stays a name.
        const QStringList childArgs{QStringLiteral("--"), path};
        FileError error;
        const std::optional<QByteArray> text = ReadInputFile(path, kMaxInputBytes, error);
        if (!text) {
            // The listing names the file once.
            list.push_back({path, {}, childArgs, {{0, error.path == path ? error.reason : error.text()}}});
            continue;
        }
        add(path, *text, childArgs);
        script::PlaceFilesBesideScript(list.back().commands, path);
    }
    return list;
}

// The jobs named on the command line, unread: for a report of a run that a
// usage error stopped.
std::vector<Job> NamedJobs(const QStringList& inlineLines, const QStringList& files)
{
    // The order matches that of ReadJobs, so reports look alike either way. With no errors in the
    // jobs, NotRun falls back to the usage message as the reason for each.
    std::vector<Job> list;
    if (!inlineLines.isEmpty())
        list.push_back({QStringLiteral("-e"), {}, {}, {}});
    for (const QString& path : files)
        list.push_back({path, {}, {}, {}});
    return list;
}

// The wall-clock limit of --timeout, or of --deadline (the absolute
// deadline a parent of -j passes on); Forever without either. The usage
// error when the option's value is wrong.
std::optional<QString> ReadDeadline(const QCommandLineParser& parser, QDeadlineTimer& out)
{
    const QString deadline = QStringLiteral("deadline");
    const QString timeout = QStringLiteral("timeout");
    if (parser.isSet(deadline)) {
        bool ok = false;
        const qint64 ns = parser.value(deadline).toLongLong(&ok);
        if (!ok)
            return QStringLiteral("--deadline takes nanoseconds of the monotonic clock");
        out.setPreciseDeadline(ns / 1000000000, ns % 1000000000);
    } else if (parser.isSet(timeout)) {
        const std::optional<std::int64_t> ms = script::ParseDuration(parser.value(timeout));
        if (!ms)
            return QStringLiteral("--timeout \"%1\": a wall-clock limit is written as 30s, 5m or 1h "
                                  "(whole numbers with units, largest first, up to 24h)")
                .arg(parser.value(timeout));
        out = QDeadlineTimer(*ms, Qt::PreciseTimer);
    }
    return std::nullopt;
}

// Why an animation cannot be written to `path`: its folder is missing or
// cannot be written, or the path names a folder. Empty when it can.
QString OutputProblem(const QString& path)
{
    const QFileInfo file(path);
    const QString name = QDir::toNativeSeparators(path);
    // A relative path is resolved against the current folder, so "out/a.gif" run from /work checks
    // /work/out.
    const QFileInfo folder(file.absolutePath());
    // Checked first, so that a missing folder is reported as missing and not as one that cannot be
    // written.
    if (!folder.isDir())
        return QStringLiteral("%1: the folder %2 does not exist")
            .arg(name, QDir::toNativeSeparators(folder.filePath()));
    if (const std::string reason = CreateInDirectoryProblem(QFile::encodeName(folder.filePath()).toStdString());
        !reason.empty())
        return QStringLiteral("%1: the folder %2 cannot be written (%3)")
            .arg(name, QDir::toNativeSeparators(folder.filePath()), QString::fromLocal8Bit(reason));
    // A plain file that exists already is not a problem here; only a folder of that name is.
    if (file.isDir())
        return QStringLiteral("%1: is a folder").arg(name);
    return {};
}

// The animations of the run, checked before anything runs: --record and its
// scale, and the file of every `record start` (script:line and the reason).
QString CheckRecordings(const QString& recordFile, const QString& recordScale, const std::vector<Job>& list)
{
    // A null string means that the option was not given. RunCommand passes one explicitly, because
    // parser.value() would return the default scale and this test would then reject every run
    // without --record.
    if (!recordScale.isNull() && recordFile.isNull())
        return QStringLiteral("kv5 run: --record-scale needs --record FILE.gif\n");
    bool scaleOk = false;
    const int scale = recordScale.isNull() ? kDefaultRecordScale : recordScale.toInt(&scaleOk);
    if (!recordScale.isNull() && (!scaleOk || scale < 1 || scale > kMaxSnapshotScale))
        return QStringLiteral("kv5 run: --record-scale takes a whole number from 1 to 8\n");
    if (!recordFile.isNull()) {
        if (!recordFile.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
            return QStringLiteral("kv5 run: --record %1: an animation is written as a .gif file\n")
                .arg(QDir::toNativeSeparators(recordFile));
        // The -e lines count as one script, so --record with only -e options is accepted, while -e
        // together with one file makes two jobs and is refused.
        if (list.size() != 1)
            return QStringLiteral("kv5 run: --record records one script; give each script its own "
                                  "\"record start FILE.gif\"\n");
        if (const QString problem = OutputProblem(recordFile); !problem.isEmpty())
            return QStringLiteral("kv5 run: --record %1\n").arg(problem);
    }
    QString problems;
    // Unlike the option errors above, which return at once, problems of the scripts are collected,
    // so that all unusable files are listed in one go.
    for (const Job& job : list)
        for (const Command& cmd : job.commands) {
            if (cmd.op != Op::RecordStart)
                continue;
            QString problem = OutputProblem(cmd.text);
            // The whole-run recording and a script's own one exclude each other. The file's own
            // problem is kept when there is one, so each command gives at most one line.
            if (problem.isEmpty() && !recordFile.isNull())
                problem = QStringLiteral("the whole run is recorded already (--record)");
            if (!problem.isEmpty())
                problems += QStringLiteral("%1:%2: %3\n").arg(job.name).arg(cmd.line).arg(problem);
        }
    return problems;
}

// Where the JUnit report goes (empty: nowhere), and its test suite's name.
struct JUnitTarget {
    QString path;
    QString suite = QStringLiteral("kv5 run");
};

// Writes the JUnit report when one was asked for; the status, raised to 2
// when it cannot be written.
int Report(const JUnitTarget& junitFile, const std::vector<ScriptResult>& results, int status)
{
    if (junitFile.path.isEmpty())
        return status;
    if (const auto error = WriteJUnit(junitFile.path, results, junitFile.suite)) {
        Print(stderr, QStringLiteral("kv5 run: %1\n").arg(error->text()));
        return std::max(status, kExitUsage);
    }
    return status;
}

// Ends a run that stops before any script runs: the message, the report
// with every script an error, and the status.
int StopBeforeRunning(const JUnitTarget& junitFile, const std::vector<Job>& list, int status, const QString& message,
                      const QString& why)
{
    Print(stderr, message);
    return Report(junitFile, NoneRun(list, status, why), status);
}

// What the command line asks for.
struct RunRequest {
    QStringList files;       // the scripts, in order
    QStringList inlineLines; // -e lines, one script run before the files
    JUnitTarget junitFile;   // an empty path: no report
    bool child = false;      // a child of -j: its one result goes to resultFile
    QString resultFile;
    QString recordFile;  // null without --record
    QString recordScale; // null without --record-scale
    int jobs = 1;
    RunOptions options;
};

// A usage error of a run whose scripts are named: the message (with where
// the help is when `form` says the command line's form is wrong), and the
// report with each of them an error.
int UsageOfScripts(const RunRequest& request, const QString& message, bool form = false)
{
    Usage(message, form);
    return Report(request.junitFile, NoneRun(NamedJobs(request.inlineLines, request.files), kExitUsage, message),
                  kExitUsage);
}

// The scripts of the run, checked, or the status that ends it before any runs.
using Checked = std::variant<std::vector<Job>, int>;

// The options of kv5 run, on `parser`; they are read by their long names.
void AddRunOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const auto option = [&parser](const QStringList& names, const char* text, const QString& value = {},
                                  const QString& defaultValue = {}) {
        QCommandLineOption o(names, QString::fromUtf8(text), value, defaultValue);
        // Hidden: the options a parent of -j gives its children.
        if (!text[0])
            o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    };
    const QString file = QStringLiteral("FILE");
    parser.addOption(HelpOption());
    option({QStringLiteral("e"), QStringLiteral("execute")},
           "A script line; repeat it for more lines. The files it names are relative to the working directory.",
           QStringLiteral("COMMAND"));
    option({QStringLiteral("memory")},
           "Load the program memory from FILE at the start (when it exists) and save it there at the end, "
           "holding the file's lock meanwhile; when that save fails, the memory goes to a rescue file. Without "
           "it a run starts from empty memory and writes no memory file.",
           file);
    option({QStringLiteral("junit")},
           "Write a JUnit XML report to FILE, one test case per script; also when no script could run (each one "
           "an error case).",
           file);
    option({QStringLiteral("trace")}, "Print each command and the screen after it.");
    option({QStringLiteral("quiet")},
           "Print nothing for scripts that pass, not even their show frames; a script that fails is reported in "
           "full.");
    option({QStringLiteral("force")},
           "Go on when the lock of the --memory file (or of a script's memory save) cannot be taken.");
    option({QStringLiteral("j"), QStringLiteral("jobs")}, "Run N scripts at once, each in its own process.",
           QStringLiteral("N"), QStringLiteral("1"));
    option({QStringLiteral("timeout")},
           "End the whole run after DURATION of wall-clock time (30s, 5m, 1h): the script then running stops, "
           "the ones after it do not run, and the status is 4.",
           QStringLiteral("DURATION"));
    // A child of -j: write the result to FILE instead of printing it, and
    // stop at the parent's deadline.
    option({QStringLiteral("result")}, "", file);
    option({QStringLiteral("deadline")}, "", QStringLiteral("NS"));
    option({QStringLiteral("record")},
           "Record the whole run as an animated GIF: a frame each time the LCD changes, at its moment of the "
           "unit's time. One script only.",
           QStringLiteral("FILE.gif"));
    option({QStringLiteral("record-scale")}, "Each dot of the animation N x N pixels, N = 1-8 (default 2).",
           QStringLiteral("N"), QString::number(kDefaultRecordScale));
    option({QStringLiteral("shard")},
           "Run only part K of N of the scripts (1 <= K <= N): sorted by name, every N-th from the K-th, so "
           "that N machines given the same scripts run each once. The JUnit suite is named after the part.",
           QStringLiteral("K/N"));
    option({QStringLiteral("update-pictures")},
           "Write the LCD's picture as the golden file of every \"expect picture\" instead of comparing.");
    option({QStringLiteral("state")},
           "Start each script from the unit saved in FILE (a .kv5state, see kv5-state(5)) instead of A1.", file);
    option({QStringLiteral("state-on-failure")},
           "When an expectation fails, write the unit's state then, a snapshot of the LCD and the last 50 "
           "commands to DIR (SCRIPT.kv5state, SCRIPT.png, SCRIPT.commands.kv5); the JUnit report attaches them.",
           QStringLiteral("DIR"));
    option({QStringLiteral("no-skip")},
           "Run every 1 ms pass of the unit, also those that change nothing (which are otherwise skipped, "
           "with the same outcome).");
    parser.addPositionalArgument(QStringLiteral("SCRIPT"),
                                 QStringLiteral("Script files to run, in order. The files a script names "
                                                "are relative to its folder."),
                                 QStringLiteral("SCRIPT..."));
}

// Reads the command line: the run it asks for, or the status of a run that
// ends here (the help printed, or a usage error printed and reported).
std::variant<RunRequest, int> ReadArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    AddRunOptions(parser);
    const auto isSet = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&parser](const char* name) { return parser.value(QString::fromLatin1(name)); };
    if (!parser.parse(arguments))
        return Usage(ParseErrorText(parser));
    if (isSet("help")) {
        Print(stdout, HelpText(parser, QStringLiteral("kv5 run")));
        return kExitOk;
    }
    RunRequest request;
    request.junitFile.path = value("junit");
    request.files = parser.positionalArguments();
    request.inlineLines = parser.values(QStringLiteral("execute"));
    // A usage error found from here on still leaves a report of the scripts named.
    const auto usageError = [&request](const QString& message, bool form = false) {
        return UsageOfScripts(request, message, form);
    };
    bool jobsOk = false;
    request.jobs = value("jobs").toInt(&jobsOk);
    if (!jobsOk || request.jobs < 1 || request.jobs > 64)
        return usageError(QStringLiteral("-j takes a number of processes from 1 to 64"));
    if (isSet("trace") && isSet("quiet"))
        return usageError(QStringLiteral("--trace and --quiet exclude each other"));
    if (request.files.isEmpty() && request.inlineLines.isEmpty())
        return usageError(QStringLiteral("no script given"), true);
    RunOptions& options = request.options;
    if (const auto error = ReadDeadline(parser, options.deadline))
        return usageError(*error);
    if (isSet("shard")) {
        const std::optional<ShardPart> shard = ParseShard(value("shard"));
        if (!shard)
            return usageError(
                QStringLiteral("--shard takes K/N: part K of N parts, 1 <= K <= N <= %1").arg(kMaxShards));
        // The -e commands are one script, named "-e".
        QStringList names = request.files;
        if (!request.inlineLines.isEmpty())
            names.prepend(QStringLiteral("-e"));
        QStringList mine;
        bool inlineMine = false;
        for (int i : ShardIndexes(names, *shard)) {
            if (!request.inlineLines.isEmpty() && i == 0)
                inlineMine = true;
            else
                mine << names[i];
        }
        request.files = mine;
        if (!inlineMine)
            request.inlineLines.clear();
        request.junitFile.suite += QStringLiteral(" (part %1 of %2)").arg(shard->part).arg(shard->count);
        if (request.files.isEmpty() && request.inlineLines.isEmpty()) {
            Print(stderr, QStringLiteral("kv5 run: part %1 of %2 has no scripts\n").arg(shard->part).arg(shard->count));
            return Report(request.junitFile, {}, kExitOk);
        }
    }
    options.trace = isSet("trace");
    options.quiet = isSet("quiet");
    options.memoryFile = value("memory");
    options.recordFile = value("record");
    options.recordScale = value("record-scale").toInt();
    options.force = isSet("force");
    options.updatePictures = isSet("update-pictures");
    options.stateFile = value("state");
    options.failureDir = value("state-on-failure");
    options.skipIdle = !isSet("no-skip");
    request.child = isSet("result");
    request.resultFile = value("result");
    if (isSet("record"))
        request.recordFile = value("record");
    if (isSet("record-scale"))
        request.recordScale = value("record-scale");
    return request;
}

bool RunsInChildren(const RunRequest& request, const std::vector<Job>& list)
{
    return request.jobs > 1 && list.size() > 1;
}

// Reads and parses every script, and checks the run's animations, before
// anything runs: the scripts, or the status of a run that ends here.
Checked CheckScripts(const RunRequest& request)
{
    std::vector<Job> list = ReadJobs(request.inlineLines, request.files);
    if (const QString errors = ErrorListing(list); !errors.isEmpty())
        return StopBeforeRunning(request.junitFile, list, kExitUsage, errors,
                                 QStringLiteral("other scripts of the run have errors"));
    if (const QString problem = CheckRecordings(request.recordFile, request.recordScale, list); !problem.isEmpty())
        return StopBeforeRunning(request.junitFile, list, kExitUsage, problem,
                                 QStringLiteral("an animation of the run cannot be written"));
    if (RunsInChildren(request, list) && !request.options.memoryFile.isEmpty())
        return UsageOfScripts(request, QStringLiteral("--memory with -j: scripts that share a memory file run "
                                                      "one after the other"));
    return list;
}

// A child of -j: runs its one script and leaves the printing to its parent.
int RunAsChild(const RunRequest& request, const std::vector<Job>& list)
{
    if (list.size() != 1)
        return Usage(QStringLiteral("--result takes exactly one script"));
    const ScriptResult r = RunScript(list.front().name, list.front().commands, request.options);
    QFile file(request.resultFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(ToJson(r)).toJson(QJsonDocument::Compact)) < 0)
        return Usage(QStringLiteral("%1: %2").arg(request.resultFile, file.errorString()), false);
    return r.status;
}

// Runs the checked scripts, in this process or one process each, printing
// their reports in script order; the highest status of them, or the one of
// a run that a signal or the memory file's lock stopped.
int RunScripts(const RunRequest& request, const std::vector<Job>& list)
{
    const RunOptions& options = request.options;
    // The memory file is this run's from before its load to after its save,
    // across all its scripts, as memory.bin is an emulator's.
    WriteLock memoryLock;
    if (!options.memoryFile.isEmpty()) {
        memoryLock = LockForWrite(options.memoryFile);
        if (memoryLock.refusal) {
            if (!options.force)
                return StopBeforeRunning(request.junitFile, list, kExitUsage,
                                         QStringLiteral("kv5 run: %1; nothing was run (--force runs all the same)\n")
                                             .arg(memoryLock.refusal->text()),
                                         memoryLock.refusal->text());
            Print(stderr, QStringLiteral("kv5 run: %1; run all the same (--force)\n").arg(memoryLock.refusal->text()));
        }
        // What runs killed in the middle of their save left beside it.
        RemoveLeftoverTempFiles(options.memoryFile);
    }
    if (request.child)
        return RunAsChild(request, list);

    std::vector<ScriptResult> results;
    if (RunsInChildren(request, list)) {
        QStringList common;
        if (options.trace)
            common << QStringLiteral("--trace");
        if (options.quiet)
            common << QStringLiteral("--quiet");
        if (options.updatePictures)
            common << QStringLiteral("--update-pictures");
        if (!options.stateFile.isEmpty())
            common << QStringLiteral("--state") << options.stateFile;
        if (!options.failureDir.isEmpty())
            common << QStringLiteral("--state-on-failure") << options.failureDir;
        if (!options.skipIdle)
            common << QStringLiteral("--no-skip");
        if (!options.deadline.isForever())
            common << QStringLiteral("--deadline") << QString::number(options.deadline.deadlineNSecs());
        int stoppedBy = 0;
        results = RunInChildren(list, request.jobs, common, stoppedBy);
        if (stoppedBy != 0) {
            Print(stderr, QStringLiteral("kv5 run: ended by signal %1; its scripts were stopped\n")
                              .arg(QString::fromLatin1(SignalName(stoppedBy))));
            return kExitSignalBase + stoppedBy;
        }
        for (const ScriptResult& r : results) {
            Print(stdout, r.out);
            Print(stderr, r.err);
        }
    } else {
        for (const Job& job : list) {
            results.push_back(options.deadline.hasExpired()
                                  ? NotRun(job, kExitTimeout, QStringLiteral("the run's time limit ran out"))
                                  : RunScript(job.name, job.commands, options));
            Print(stdout, results.back().out);
            Print(stderr, results.back().err);
        }
    }

    int status = kExitOk;
    for (const ScriptResult& r : results)
        status = std::max(status, r.status);
    return Report(request.junitFile, results, status);
}

} // namespace

int RunCommand(const QStringList& arguments)
{
    const std::variant<RunRequest, int> request = ReadArguments(arguments);
    if (const int* status = std::get_if<int>(&request))
        return *status;
    const RunRequest& run = std::get<RunRequest>(request);
    const Checked checked = CheckScripts(run);
    if (const int* status = std::get_if<int>(&checked))
        return *status;
    return RunScripts(run, std::get<std::vector<Job>>(checked));
}

} // namespace kv5::tool
