#pragma once
// The help and the usage errors of every kv5 command in one form. Help:
// "Usage: kv5 run [options] SCRIPT...", the command as the user types it,
// never the executable's path; -h and --help, and no --help-all (the tool
// takes none of Qt's own options); the exit statuses at the end. Errors: one
// line "kv5 run: <reason>"; when the command line's form is wrong (an unknown
// option or command, a value or argument missing or one too many) a second
// line says where the help is: Try "kv5 run --help".

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace kv5 {

// The -h, --help option of every command.
QCommandLineOption HelpOption();
// The parser's help with `command` ("kv5 memory show") as the program.
QString HelpText(const QCommandLineParser& parser, const QString& command);
// The two lines of an error in the command line's form.
QString FormErrorText(const QString& command, const QString& reason);
// Why the parser refused the command line, in the words of our messages
// ("unknown option --bogus", "--memory needs a value").
QString ParseErrorText(const QCommandLineParser& parser);

} // namespace kv5
