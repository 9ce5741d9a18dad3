#pragma once
// The writer of scripts: what a front end recorded (the window's recorder)
// as a `kv5 run` script. The inputs in the order and at the moments they
// came, and the screen once the unit had answered each, become commands
// whose replay on the unit's virtual clock repeats them. A plain unit: no
// widgets, no files.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv5::script {

// What the unit showed: the running screen (1 A1 .. 5 B4) and its 8 rows.
struct RecordedScreen {
    int screen = 0;
    QStringList rows;
};

struct RecordedEvent {
    enum class Kind { KeyDown, KeyUp, Reset, MemoryLoad };
    Kind kind = Kind::KeyDown;
    std::int64_t atMs = 0;  // since the recording started
    int key = 0;            // KeyDown, KeyUp: 1..4
    bool longPress = false; // KeyUp: the unit took the press as long
    QString file;           // MemoryLoad: the memory file as the script names it
    // KeyUp, Reset: the screen just before the input, and once the unit had
    // answered it (none when the next input came first).
    RecordedScreen before;
    std::optional<RecordedScreen> answer;
};

struct RecordingStart {
    QDateTime localTime; // the unit's local date and time at the start, to the ms
    QString memoryFile;  // the memory at the start, as the script names it
};

// The script: its start, then its commands.
QString RecordedScriptText(const RecordingStart& start, const std::vector<RecordedEvent>& events);
// The start: a comment with the date, `memory load` and `clock`.
QString RecordedScriptStart(const RecordingStart& start);
// The events as commands with the waits between them, each answered input
// followed by its checks, for a start `phaseMs` into its clock's second.
// It formats no date or time, so it also serves while the program ends.
QString RecordedScriptCommands(int phaseMs, const std::vector<RecordedEvent>& events);

} // namespace kv5::script
