/*
 * Turns the program's arguments into a CommandLine: the action to take, the text to print, the
 * memory file's path and the broker's URL. Parsing creates nothing on disk; it only names the
 * directory that --user-memory needs, and CreateMemoryDirectory makes it in a separate call before
 * the memory file can be written there. Environment variables are read through a lookup passed in,
 * and the overload without one uses the process's own environment.
 */
#include "frontend/window/CommandLine.h"

#include "mqtt/HomeAssistant.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <filesystem>
#include <system_error>

namespace kv5 {

namespace {

constexpr const char* kDataDirectoryName = "Kv5_emulator";
constexpr const char* kMemoryFileName = "memory.bin";

// An empty result stands for a path that cannot be used, whether unset or relative. A usable one
// is tidied: "/home/a/../b/" becomes "/home/b".
QString AbsoluteDirectory(const QString& path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

} // namespace

QString ProgramVersion() { return QStringLiteral(KV5_VERSION); }

// With XDG_DATA_HOME "/data" this gives "/data/Kv5_emulator/memory.bin"; with it unset and HOME
// "/home/u", "/home/u/.local/share/Kv5_emulator/memory.bin". If neither is an absolute path the
// result is empty, which ParseCommandLine reports as a usage error.
QString UserMemoryPath(const EnvironmentLookup& environment)
{
    // A relative XDG_DATA_HOME is not valid and is ignored, as for an unset one.
    QString base = AbsoluteDirectory(environment("XDG_DATA_HOME"));
    if (base.isEmpty()) {
        const QString home = AbsoluteDirectory(environment("HOME"));
        if (home.isEmpty())
            return {};
        base = home + QStringLiteral("/.local/share");
    }
    return base + QLatin1Char('/') + QLatin1String(kDataDirectoryName) + QLatin1Char('/')
           + QLatin1String(kMemoryFileName);
}

CommandLine ParseCommandLine(const QStringList& arguments, const EnvironmentLookup& environment)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The KV5 emulator: the unit's front panel in a window.\n"
                       "Without options the program memory is memory.bin in the working directory."));
    // A single dash then works like two: "-memory FILE" is --memory, not a row of one-letter
    // options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption memory(QStringLiteral("memory"), QStringLiteral("Keep the program memory in FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption userMemory(
        QStringLiteral("user-memory"),
        QStringLiteral("Keep the program memory in $XDG_DATA_HOME/Kv5_emulator/memory.bin "
                       "(by default ~/.local/share/Kv5_emulator/memory.bin); the directory "
                       "is made on the first start."));
    const QCommandLineOption mqttUrl(
        QStringLiteral("mqtt"),
        QStringLiteral("Publish the rooms to Home Assistant through the MQTT broker at URL, "
                       "mqtt://[USER@]HOST[:PORT] or mqtts://... (see kv5 mqtt)."),
        QStringLiteral("URL"));
    parser.addOptions({help, version, memory, userMemory, mqttUrl});

    CommandLine result;
    // The first line names the program as Qt finds it (before the application
    // object exists it has no name); it is always Kv5_emulator.
    QString usage = parser.helpText();
    // Replaces only the text before the first line break, so the rest of Qt's help stays as it is.
    usage.replace(0, usage.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: Kv5_emulator [options]"));
    // Returns a copy of result, in which fields set before the error, such as memoryPath, keep
    // their values. The action therefore has to be looked at before the paths.
    const auto usageError = [&result, &usage](const QString& reason) {
        result.action = CommandLine::Action::UsageError;
        result.output = QStringLiteral("Kv5_emulator: ") + reason + QStringLiteral("\n\n") + usage;
        return result;
    };

    // parse, unlike process, neither prints nor exits on an error, so the caller decides what
    // happens with the text.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    // Help comes before version, and both before the checks of the other options: "--help --memory
    // a --memory b" shows the help. An unknown option or a stray argument has already ended in an
    // error above.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        result.output = usage;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.output = QStringLiteral("Kv5_emulator ") + ProgramVersion() + QLatin1Char('\n');
        return result;
    }
    // value() would quietly take the last of several files, so a repeated option is refused here.
    if (parser.values(memory).size() > 1)
        return usageError(QStringLiteral("--memory is given more than once"));
    if (parser.isSet(memory) && parser.isSet(userMemory))
        return usageError(QStringLiteral("--memory and --user-memory exclude each other"));

    // A relative path, so the default file depends on the directory the program is started in.
    result.memoryPath = QStringLiteral("memory.bin");
    if (parser.isSet(memory)) {
        result.memoryPath = parser.value(memory);
        if (result.memoryPath.isEmpty())
            return usageError(QStringLiteral("--memory needs a file name"));
    } else if (parser.isSet(userMemory)) {
        result.memoryPath = UserMemoryPath(environment);
        if (result.memoryPath.isEmpty())
            return usageError(QStringLiteral("--user-memory needs XDG_DATA_HOME or HOME to be an absolute directory"));
        // Set for --user-memory alone, as the directory to be made: "/data/Kv5_emulator" for
        // "/data/Kv5_emulator/memory.bin". A file given with --memory names no directory to make.
        result.memoryDirectory = QFileInfo(result.memoryPath).path();
    }
    if (parser.isSet(mqttUrl)) {
        QString error;
        // Parsed here only to reject a bad URL at the start; the parsed parts are dropped and the
        // text is kept as given.
        if (!mqtt::ParseBrokerUrl(parser.value(mqttUrl), error))
            return usageError(QStringLiteral("--mqtt: ") + error);
        result.mqttUrl = parser.value(mqttUrl);
    }
    return result;
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    // An unset variable comes back as an empty string, which AbsoluteDirectory treats as unusable.
    return ParseCommandLine(arguments, [](const char* name) { return qEnvironmentVariable(name); });
}

std::optional<FileError> CreateMemoryDirectory(const QString& directory)
{
    std::error_code error;
    const std::filesystem::path path(directory.toLocal8Bit().toStdString());
    // A directory that is already there is success, so calling this on each start does no harm. An
    // error from this check is not reported, because create_directories sets the code anew.
    if (std::filesystem::is_directory(path, error))
        return std::nullopt;
    std::filesystem::create_directories(path, error);
    // Success is believed only if a directory is really there afterwards; otherwise the error
    // becomes not_a_directory, so that a failure never leaves with an empty code.
    if (!error && !std::filesystem::is_directory(path, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error)
        return std::nullopt;
    return FileError{directory, QString::fromLocal8Bit(error.message().c_str()), error.value(),
                     QStringLiteral("Path/File access error: the directory %1 cannot be created (%2)")};
}

} // namespace kv5
