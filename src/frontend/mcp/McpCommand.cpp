// kv5 mcp: the unit for AI agents, as a Model Context Protocol server on
// standard input and output. Standard output carries protocol lines only;
// messages for people go to standard error.

#include "frontend/mcp/McpCommand.h"

#include "base/CommandHelp.h"
#include "base/RuntimeError.h"
#include "frontend/mcp/JsonRpc.h"
#include "frontend/mcp/McpServer.h"
#include "memory/MemoryFile.h"
#include "script/RunStatus.h"
#include "script/ScriptRunner.h"
#include "script/UnitDriver.h"
#include "storage/WriteLock.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace kv5::mcp {

namespace {

// The text that --help shows. It is read with fromLatin1, so it must keep to Latin-1 characters.
const char kDescription[] = "Serves one KV5 unit, on virtual time, to an AI agent or another client of\n"
                            "the Model Context Protocol over standard input and output (JSON-RPC 2.0, one\n"
                            "message a line). Its tools press and hold keys, wait, read the screen, take\n"
                            "a PNG of the LCD, show and import the program memory and run kv5 scripts;\n"
                            "the resource kv5://manual describes the screens and keys.\n"
                            "\n"
                            "A client starts it itself, e.g. {\"command\": \"kv5\", \"args\": [\"mcp\"]}.";

// For people: the text goes out in the local 8-bit encoding. Protocol answers do not pass here;
// the loop in McpCommand writes their bytes unchanged.
void Print(std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}


// Reads a line of at most kMaxMessageBytes from standard input into `line`;
// a longer one is read to its end and `tooLong` set. False at the end.
bool ReadLine(QByteArray& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    char chunk[65536];
    bool any = false;
    // fgets takes at most 65,535 bytes at a time, so a line of 100,000 bytes with its newline
    // comes as 65,535 and then 34,465. The loop joins the pieces until one ends in a newline.
    while (std::fgets(chunk, sizeof chunk, stdin)) {
        any = true;
        const qsizetype n = static_cast<qsizetype>(std::strlen(chunk));
        const bool ends = n > 0 && chunk[n - 1] == '\n';
        // The rest of a line that is too long is still read but not kept, so memory stays bounded
        // and the next call starts at a new message, not in the middle of this one.
        if (!tooLong) {
            line.append(chunk, ends ? n - 1 : n);
            if (line.size() > kMaxMessageBytes) {
                tooLong = true;
                line.clear();
            }
        }
        if (ends)
            break;
    }
    // A line that ends in CR LF leaves its CR here; the CR has already counted towards the limit.
    if (line.endsWith('\r'))
        line.chop(1);
    // True also for a last line without a newline; the call after that one finds nothing and
    // returns false.
    return any;
}

} // namespace

int McpCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help = HelpOption();
    const QCommandLineOption memory(QStringLiteral("memory"),
                                    QStringLiteral("The program memory file, read at the start when it exists and "
                                                   "saved after every change, under its lock."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Start from the unit saved in this .kv5state file."),
                                   QStringLiteral("FILE"));
    parser.addOptions({help, memory, state});
    // parse(), unlike process(), returns on an error, so the exit status is chosen here. It skips
    // the first argument, which must therefore be a program or command name.
    if (!parser.parse(arguments)) {
        Print(stderr, FormErrorText(QStringLiteral("kv5 mcp"), ParseErrorText(parser)));
        return script::kExitUsage;
    }
    if (parser.isSet(help)) {
        Print(stdout, HelpText(parser, QStringLiteral("kv5 mcp")));
        return script::kExitOk;
    }
    if (!parser.positionalArguments().isEmpty()) {
        Print(stderr, QStringLiteral("kv5 mcp: takes no arguments, only options (see kv5 mcp --help)\n"));
        return script::kExitUsage;
    }

    const QString memoryFile = parser.value(memory);
    // Declared at function level so that it lives until serving ends, not just while the file is
    // first read. Without --memory the name is empty and no lock is asked for.
    WriteLock lock;
    if (!memoryFile.isEmpty()) {
        lock = LockForWrite(memoryFile);
        if (lock.refusal) {
            Print(stderr, QStringLiteral("kv5 mcp: %1; not started\n").arg(lock.refusal->text()));
            return script::kExitUsage;
        }
        RemoveLeftoverTempFiles(memoryFile);
    }
    // Declared outside the try block because the server and save() below go on using the unit by
    // reference.
    std::unique_ptr<script::UnitDriver> unit;
    try {
        unit = std::make_unique<script::UnitDriver>(script::DefaultStart(), memoryFile);
    } catch (const RuntimeError& e) {
        Print(stderr, QStringLiteral("kv5 mcp: %1\n").arg(script::OneLine(e)));
        return script::kExitUsage;
    }
    // The memory file follows every change of the memory, a state's included.
    ProgramMemory saved = unit->memory();
    // The state is loaded after `saved` was taken, so a state whose memory differs from the file's
    // counts as a change for save().
    if (parser.isSet(state)) {
        if (const QString error = unit->loadState(parser.value(state)); !error.isEmpty()) {
            Print(stderr, QStringLiteral("kv5 mcp: %1; not started\n").arg(error));
            return script::kExitUsage;
        }
    }
    // Writes when the memory differs from the last copy written. After a failed write `saved`
    // keeps its old value, so the next call tries again.
    const auto save = [&]() -> QString {
        if (memoryFile.isEmpty() || unit->memory() == saved)
            return {};
        try {
            unit->saveMemoryFile();
            saved = unit->memory();
        } catch (const RuntimeError& e) {
            const QString problem = QStringLiteral("the memory file was not saved: ") + script::OneLine(e);
            Print(stderr, QStringLiteral("kv5 mcp: %1\n").arg(problem));
            return problem;
        }
        return {};
    };
    // Brings the file up to date before the first request. A failure here is reported on standard
    // error and serving still starts.
    if (parser.isSet(state))
        save();
    McpServer server(*unit, save);

    QByteArray line;
    bool tooLong = false;
    while (ReadLine(line, tooLong)) {
        // The text of a message that is too long was dropped, so its id is unknown and the error
        // carries a null one. Blank lines get no answer.
        const QByteArray answer =
            tooLong                    ? ErrorLine(QJsonValue::Null, kInvalidRequest,
                                                   QStringLiteral("the message is longer than %1 bytes").arg(kMaxMessageBytes))
            : line.trimmed().isEmpty() ? QByteArray()
                                       : server.handle(line);
        // No newline is added here, so the answer must bring its own. The flush matters because
        // output to a pipe is buffered and the client would wait for an answer that never left.
        if (!answer.isEmpty()) {
            std::fwrite(answer.constData(), 1, static_cast<std::size_t>(answer.size()), stdout);
            std::fflush(stdout);
        }
    }
    return script::kExitOk;
}

} // namespace kv5::mcp
