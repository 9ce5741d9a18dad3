// kv5 run: the command line, reading and parsing every script before any
// runs, running them (in this process, or one process per script with -j),
// printing their reports in script order and writing the JUnit report.

#include "frontend/tool/JUnit.h"
#include "frontend/tool/Script.h"
#include "frontend/tool/ScriptRunner.h"
#include "frontend/tool/ToolCommands.h"
#include "frontend/tool/WriteLock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace kv5::tool {

namespace {

const char kDescription[] =
    "Runs scripts of key presses and checks on the KV5 unit, headless and on\n"
    "virtual time. A script has one command a line; # starts a comment.\n"
    "\n"
    "  press K                  a short press of key K (1-4): down, 100 ms, up\n"
    "  hold K [DURATION]        a long press (default 1500ms)\n"
    "  down K, up K             the halves of a press\n"
    "  wait DURATION            let the unit run (250ms, 2s, 1m30s, 1h)\n"
    "  clock YYYY-MM-DD HH:MM[:SS]   set the unit's local date and time\n"
    "                           (a run starts at 2024-01-01 12:00:00)\n"
    "  expect row R \"TEXT\"      row R (1-8) reads TEXT, then only spaces\n"
    "  expect text \"TEXT\"       TEXT stands in some row\n"
    "  expect screen NAME       the running screen is A1, B1, B2, B3 or B4\n"
    "  expect panel \"LINE\"      a line of the variables panel reads LINE\n"
    "  wait-for text \"TEXT\" [within DURATION]   run until TEXT shows (10s)\n"
    "  show                     print the 8 rows in a frame\n"
    "  snapshot FILE.png [scale N]   the LCD's dots as a PNG, N = 1-8\n"
    "  reset                    the reset button, answered Yes\n"
    "  memory load FILE, memory save FILE   the program memory file; a save\n"
    "                           refuses a file that another process holds\n"
    "\n"
    "Key events reach the unit 1 ms after their command, which then runs 3 ms\n"
    "more so that the screen shows the answer: down and up take 4 ms, press\n"
    "104 ms, hold K D takes D + 4 ms.\n"
    "\n"
    "Exit status: 0 every expectation held, 1 an expectation failed, 2 a usage,\n"
    "script or file error, 3 the firmware raised a run-time error. With several\n"
    "scripts, the highest status of them.";

struct Job {
    QString name;               // the script's path, or "-e"
    std::vector<Command> commands;
    QStringList childArguments; // how a child process is given this script
};

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int Usage(const QString& message)
{
    Print(stderr, QStringLiteral("kv5 run: %1\nTry \"kv5 run --help\".\n").arg(message));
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
            {QStringLiteral("commandsRun"), r.commandsRun}};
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
    return r;
}

// Runs every job in a process of its own, at most `jobs` at a time, and
// returns the results in the jobs' order.
std::vector<ScriptResult> RunInChildren(const std::vector<Job>& list, int jobs,
                                        const QStringList& commonArguments)
{
    std::vector<ScriptResult> results(list.size());
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes(list.size());
    std::size_t next = 0;
    std::size_t finished = 0;
    int running = 0;
    QEventLoop loop;
    const auto resultFile = [&dir](std::size_t i) { return dir.filePath(QString::number(i) + QStringLiteral(".json")); };
    std::function<void()> startMore = [&] {
        while (running < jobs && next < list.size()) {
            const std::size_t i = next++;
            auto& p = processes[i];
            p = std::make_unique<QProcess>();
            p->setProgram(QCoreApplication::applicationFilePath());
            p->setArguments(QStringList{QStringLiteral("run"), QStringLiteral("--result"), resultFile(i)}
                            + commonArguments + list[i].childArguments);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QObject::connect(p.get(), &QProcess::finished, &loop, [&, i](int code, QProcess::ExitStatus how) {
                --running;
                ++finished;
                QFile file(resultFile(i));
                const QJsonDocument doc = file.open(QIODevice::ReadOnly)
                                              ? QJsonDocument::fromJson(file.readAll())
                                              : QJsonDocument();
                if (doc.isObject()) {
                    results[i] = FromJson(doc.object());
                } else {
                    results[i].name = list[i].name;
                    results[i].status = kExitRuntimeError;
                    results[i].failure = QStringLiteral("%1: the run ended without a result (%2 %3)")
                                             .arg(list[i].name,
                                                  how == QProcess::CrashExit ? QStringLiteral("crash")
                                                                             : QStringLiteral("exit status"))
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
    if (finished < list.size())
        loop.exec();
    return results;
}

} // namespace

int RunCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption execute({QStringLiteral("e"), QStringLiteral("execute")},
                                     QStringLiteral("A script line; repeat it for more lines."),
                                     QStringLiteral("COMMAND"));
    const QCommandLineOption memory(QStringLiteral("memory"),
                                    QStringLiteral("Load the program memory from FILE at the start "
                                                   "(when it exists) and save it there at the end, "
                                                   "holding the file's lock meanwhile; when that save "
                                                   "fails, the memory goes to a rescue file. "
                                                   "Without it a run starts from empty memory and "
                                                   "writes no memory file."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption junit(QStringLiteral("junit"),
                                   QStringLiteral("Write a JUnit XML report to FILE."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Print each command and the screen after it."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Print nothing for scripts that pass."));
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")},
                                  QStringLiteral("Run N scripts at once, each in its own process."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    // A child of -j: write the result to FILE instead of printing it.
    QCommandLineOption result(QStringLiteral("result"), QString(), QStringLiteral("FILE"));
    result.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, execute, memory, junit, trace, quiet, jobs, result});
    parser.addPositionalArgument(QStringLiteral("SCRIPT"), QStringLiteral("Script files to run, in order."),
                                 QStringLiteral("[SCRIPT...]"));

    if (!parser.parse(arguments))
        return Usage(parser.errorText());
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        return kExitOk;
    }
    bool jobsOk = false;
    const int jobCount = parser.value(jobs).toInt(&jobsOk);
    if (!jobsOk || jobCount < 1 || jobCount > 64)
        return Usage(QStringLiteral("-j takes a number of processes from 1 to 64"));
    if (parser.isSet(trace) && parser.isSet(quiet))
        return Usage(QStringLiteral("--trace and --quiet exclude each other"));
    const QStringList files = parser.positionalArguments();
    const QStringList inline_ = parser.values(execute);
    if (files.isEmpty() && inline_.isEmpty())
        return Usage(QStringLiteral("no script given"));

    // Every script is read and parsed before anything runs.
    std::vector<Job> list;
    QString errors;
    const auto add = [&](const QString& name, const QByteArray& text, const QStringList& childArgs) {
        ParseResult parsed = ParseScript(text);
        if (const auto* e = std::get_if<ScriptError>(&parsed))
            errors += QStringLiteral("%1:%2: %3\n").arg(name).arg(e->line).arg(e->message);
        else
            list.push_back({name, std::move(std::get<std::vector<Command>>(parsed)), childArgs});
    };
    if (!inline_.isEmpty()) {
        QStringList childArgs;
        for (const QString& line : inline_)
            childArgs << QStringLiteral("-e") << line;
        add(QStringLiteral("-e"), inline_.join(QLatin1Char('\n')).toUtf8(), childArgs);
    }
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            errors += QStringLiteral("%1: %2\n").arg(QDir::toNativeSeparators(path), file.errorString());
            continue;
        }
        add(path, file.readAll(), {path});
    }
    if (!errors.isEmpty()) {
        Print(stderr, errors);
        return kExitUsage;
    }

    RunOptions options;
    options.trace = parser.isSet(trace);
    options.quiet = parser.isSet(quiet);
    options.memoryFile = parser.value(memory);
    const bool parallel = jobCount > 1 && list.size() > 1;
    if (parallel && !options.memoryFile.isEmpty())
        return Usage(QStringLiteral("--memory with -j: scripts that share a memory file run one "
                                    "after the other"));
    // The memory file is this run's from before its load to after its save,
    // across all its scripts, as memory.bin is an emulator's.
    WriteLock memoryLock;
    if (!options.memoryFile.isEmpty()) {
        memoryLock = LockForWrite(options.memoryFile);
        if (!memoryLock.refusal.isEmpty()) {
            Print(stderr, QStringLiteral("kv5 run: %1; nothing was run\n").arg(memoryLock.refusal));
            return kExitUsage;
        }
        if (!memoryLock.warning.isEmpty())
            Print(stderr, QStringLiteral("kv5 run: %1; another program may write the memory file too\n")
                              .arg(memoryLock.warning));
    }

    std::vector<ScriptResult> results;
    if (parser.isSet(result)) {
        // A child runs its one script and leaves the printing to its parent.
        if (list.size() != 1)
            return Usage(QStringLiteral("--result takes exactly one script"));
        const ScriptResult r = RunScript(list.front().name, list.front().commands, options);
        QFile file(parser.value(result));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QJsonDocument(ToJson(r)).toJson(QJsonDocument::Compact)) < 0)
            return Usage(QStringLiteral("%1: %2").arg(parser.value(result), file.errorString()));
        return r.status;
    }
    if (parallel) {
        QStringList common;
        if (options.trace)
            common << QStringLiteral("--trace");
        if (options.quiet)
            common << QStringLiteral("--quiet");
        results = RunInChildren(list, jobCount, common);
        for (const ScriptResult& r : results) {
            Print(stdout, r.out);
            Print(stderr, r.err);
        }
    } else {
        for (const Job& job : list) {
            results.push_back(RunScript(job.name, job.commands, options));
            Print(stdout, results.back().out);
            Print(stderr, results.back().err);
        }
    }

    int status = kExitOk;
    for (const ScriptResult& r : results)
        status = std::max(status, r.status);
    if (parser.isSet(junit))
        if (const QString error = WriteJUnit(parser.value(junit), results); !error.isEmpty()) {
            Print(stderr, QStringLiteral("kv5 run: %1\n").arg(error));
            status = std::max(status, kExitUsage);
        }
    return status;
}

} // namespace kv5::tool
