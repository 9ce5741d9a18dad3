#pragma once
// The help of every kv5 command in one form: "Usage: kv5 run [options]
// SCRIPT...", the command as the user types it, never the executable's path;
// -h and --help, and no --help-all (the tool takes none of Qt's own options).

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace kv5::tool {

// The -h, --help option of every command.
QCommandLineOption HelpOption();
// The parser's help with `command` ("kv5 memory show") as the program.
QString HelpText(const QCommandLineParser& parser, const QString& command);

} // namespace kv5::tool
