#pragma once
// The emulator's command line. Without options the emulator keeps its memory
// in memory.bin in the working directory; --memory FILE names another file,
// and --user-memory puts it in the user's data directory
// ($XDG_DATA_HOME/Kv5_emulator/memory.bin, by default under ~/.local/share),
// which is what the desktop entry uses: started from a menu, the working
// directory is the home folder or /. The parse is a plain function of the
// arguments and the environment, so tests call it without a window.

#include "os/FileError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kv5 {

struct CommandLine {
    enum class Action {
        Run,      // start the window with memoryPath
        ShowHelp, // print `output` on stdout, exit 0
        ShowVersion,
        UsageError, // print `output` on stderr, exit 2, open nothing, write nothing
    };
    Action action = Action::Run;
    // The memory file to use (Action::Run).
    QString memoryPath;
    // With --user-memory: the directory to create before the memory is read.
    QString memoryDirectory;
    // With --mqtt URL: the broker to publish the rooms to (checked here).
    QString mqttUrl;
    // The text to print for every action but Run.
    QString output;

    int exitCode() const { return action == Action::UsageError ? 2 : 0; }
};

// Looks up an environment variable; empty when unset.
using EnvironmentLookup = std::function<QString(const char* name)>;

// `arguments` as main() receives them, the program's name first.
CommandLine ParseCommandLine(const QStringList& arguments, const EnvironmentLookup& environment);
// The same with the process's own environment.
CommandLine ParseCommandLine(const QStringList& arguments);

// The memory file of --user-memory for the given environment: under
// XDG_DATA_HOME when that is an absolute path, else under HOME/.local/share.
// Empty when neither gives an absolute directory.
QString UserMemoryPath(const EnvironmentLookup& environment);

// The project's version, as --version prints it.
QString ProgramVersion();

// Creates the directory (and its parents): nothing on success, otherwise the
// error whose text the program shows.
[[nodiscard]] std::optional<FileError> CreateMemoryDirectory(const QString& directory);

} // namespace kv5
