#pragma once
// Runs a parsed script on a fresh headless unit (Session.h) and reports what
// happened: the text for standard output and standard error, the exit
// status, and the unit's time it took.
//
// Timing. Time moves only in `wait`, `wait-for` and the key commands. A key
// event (down, up, a press's two halves, the reset button) reaches the unit
// 1 ms after its command, in the loop's pump; a key command then lets the
// unit run 3 ms more, so that the screen shows its answer (a new screen
// included) when the next command looks. So `down K` and `up K` take 4 ms,
// `press K` 104 ms (up 100 ms after down) and `hold K D` D + 4 ms.

#include "script/RunStatus.h"
#include "script/Script.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv5 {
class RuntimeError;
}

namespace kv5::script {

class Session;

// A run-time error's message on one line, as the tool prints it.
QString OneLine(const RuntimeError& e);

// The unit's local date and time when a run starts: Monday 1 January 2024,
// 12:00:00, so that every run repeats exactly.
QDateTime DefaultStart();

struct RunOptions {
    bool trace = false; // each command and the screen after it
    bool quiet = false; // nothing on standard output for a script that passes
    QString memoryFile; // loaded at the start (when present), saved at the end;
                        // its lock is the caller's to hold (WriteLock.h)
    QDateTime start = DefaultStart();
    QString recordFile; // an animation of the whole run (--record)
    int recordScale = kDefaultRecordScale;
    bool force = false; // a script's `memory save` goes on when the lock cannot be taken
    QString stateFile;  // the state the unit starts from (--state), after the memory file
    // Where a run whose expectation failed leaves the unit's state then, a
    // snapshot of its LCD and its last commands (--state-on-failure).
    QString failureDir;
    bool skipIdle = true; // passes that change nothing are skipped (off: --no-skip)
    // The wall-clock limit of the run: the script stops with kExitTimeout
    // when it passes (checked between commands and every second of the
    // unit's time).
    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    // The folder that relative file names in the script are taken from;
    // empty: the working directory (the golden pictures of `expect picture`:
    // the script's own folder).
    QString baseDir;
    // `expect picture` writes the LCD's picture as its golden file instead
    // of comparing (--update-pictures).
    bool updatePictures = false;
};

struct ScriptResult {
    QString name;            // as given: the script's path, or "-e"
    int status = 0;          // kExitOk ... kExitTimeout (RunStatus.h)
    QString out;             // for standard output
    QString err;             // for standard error
    QString failure;         // the failure's first line, empty when it passed
    std::int64_t unitMs = 0; // the unit's time the run took
    double wallSeconds = 0;
    int commandsRun = 0;
    // The files written for the run (--state-on-failure), absolute paths.
    QStringList attachments;
};

// How many of a run's last commands --state-on-failure writes down.
inline constexpr int kFailureCommands = 50;

ScriptResult RunScript(const QString& name, const std::vector<Command>& commands, const RunOptions& options);
// The same on a unit that is already running (the Python module's, the
// agent server's): it goes on from where it stands and stays as the script
// leaves it. The options' memory file and start are not used.
ScriptResult RunScriptOn(Session& unit, const QString& name, const std::vector<Command>& commands,
                         const RunOptions& options);

// The 8 rows in a frame, numbered; `marked` (1..8) is flagged with ">".
QString FramedScreen(const QStringList& rows, int marked = 0);

} // namespace kv5::script
