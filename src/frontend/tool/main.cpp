// kv5: the command-line front end of the KV5 core. It needs no display and
// no widgets: a QGuiApplication on Qt's offscreen platform, whatever the
// environment says, which draws the text of the charts.

#include "base/RuntimeDirectoryNotes.h"
#include "base/TextInput.h"
#include "frontend/mcp/McpCommand.h"
#include "frontend/tool/Help.h"
#include "frontend/tool/ToolCommands.h"
#include "frontend/web/WebServer.h"

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

namespace {

const char kUsage[] = "Usage: kv5 <command> [options] [arguments]\n"
                      "\n"
                      "Commands:\n"
                      "  run      run scripts of key presses and checks on the unit, on virtual time\n"
                      "  memory   show, export, import, check or compare program memory files\n"
                      "  serve    serve the unit as a web page (see \"kv5 serve --help\")\n"
                      "  mcp      serve the unit to AI agents (Model Context Protocol on stdio)\n"
                      "  mqtt     publish the rooms of a memory file to Home Assistant over MQTT\n"
                      "\n"
                      "  kv5 <command> --help   the options of a command\n"
                      "  kv5 --version          the version\n"
                      "\n"
                      "Exit status: 0 success, 1 a check failed (an expectation, a damaged file,\n"
                      "a difference), 2 a usage or input error, 3 the firmware raised a run-time\n"
                      "error; each command's --help lists its own.\n";

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries our messages only, not Qt's about a folder we never use.
    const kv5::RuntimeDirectoryNoteFilter runtimeDirectoryNotes;
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kv5"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KV5_VERSION));

    QStringList args = QGuiApplication::arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("--version") || command == QLatin1String("-v")) {
        std::printf("kv5 %s\n", KV5_VERSION);
        return kv5::tool::kExitOk;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return kv5::tool::kExitOk;
    }
    // The subcommand sees "kv5 <command>" as its program name.
    if (command == QLatin1String("run") || command == QLatin1String("memory") || command == QLatin1String("serve")
        || command == QLatin1String("mcp") || command == QLatin1String("mqtt")) {
        args[0] += QLatin1Char(' ') + command;
        args.removeAt(1);
        if (command == QLatin1String("serve"))
            return kv5::web::ServeCommand(args);
        if (command == QLatin1String("mcp"))
            return kv5::mcp::McpCommand(args);
        if (command == QLatin1String("mqtt"))
            return kv5::tool::MqttCommand(args);
        return command == QLatin1String("run") ? kv5::tool::RunCommand(args) : kv5::tool::MemoryCommand(args);
    }
    const QString reason = command.isEmpty()          ? QStringLiteral("no command given")
                           : command.startsWith(u'-') ? QStringLiteral("unknown option %1").arg(command)
                                                      : QStringLiteral("unknown command \"%1\"").arg(command);
    // The name the user typed may hold characters that would drive the terminal.
    std::fputs(kv5::EscapeControls(kv5::FormErrorText(QStringLiteral("kv5"), reason), true).toUtf8().constData(),
               stderr);
    return kv5::tool::kExitUsage;
}
