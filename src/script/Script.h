#pragma once
// The scripts of `kv5 run`: UTF-8 text, one command a line, `#` starting a
// comment outside quotes. The parser checks everything that can be checked
// before a run (names, numbers, ranges, quotes), so a script that parses
// runs to its end or to a failed expectation, never into a script error.
// A plain unit: no widgets, no unit, and no file read (PlaceFilesBesideScript
// only looks up which folder a name is).
//
// Texts are written in double quotes; inside them \" is a quote and \\ a
// backslash. A duration is whole numbers with units, largest first:
// 250ms, 2s, 1m30s, 1h5m. File names may be quoted or bare.

#include "script/Duration.h"
#include "script/ScreenNames.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kv5::script {

// What a script can name on the unit.
inline constexpr int kScriptKeys = 4;
inline constexpr int kScriptRows = 8;
inline constexpr int kScriptColumns = 50;
inline constexpr int kMaxSnapshotScale = 8;
inline constexpr std::int64_t kDefaultHoldMs = 1500;
inline constexpr std::int64_t kShortPressMs = 100;
inline constexpr std::int64_t kDefaultWaitForMs = 10000;
// A run's timing, which the writer counts on: a key event reaches the unit
// kEventDelayMs after its command, and the unit then runs kAnswerMs more so
// that the screen shows its answer when the next command looks.
inline constexpr std::int64_t kEventDelayMs = 1;
inline constexpr std::int64_t kAnswerMs = 3;
// The scale of an animation that names none.
inline constexpr int kDefaultRecordScale = 2;
// `press K TIMES` and `hold K [DURATION] TIMES` repeat a press at most this often.
inline constexpr int kMaxTimes = 999;
// `expect picture FILE [tolerance N]`: at most this many dots may be allowed to differ.
inline constexpr int kMaxPictureTolerance = 100000;

enum class Op {
    Press,         // key, durationMs (100), times
    Hold,          // key, durationMs, times
    Down,          // key
    Up,            // key
    Wait,          // durationMs
    Clock,         // dateTime
    ExpectRow,     // row, text
    ExpectText,    // text
    ExpectScreen,  // screen (1 A1 .. 5 B4)
    ExpectPanel,   // text
    ExpectPicture, // text (the golden .png), tolerance
    WaitForText,   // text, durationMs (the limit)
    Show,
    Snapshot, // text (the file), scale
    Reset,
    MemoryLoad,  // text (the file)
    MemorySave,  // text (the file)
    RecordStart, // text (the .gif file), scale
    RecordStop,
    StateSave, // text (the .kv5state file)
    StateLoad, // text (the .kv5state file)
};

struct Command {
    Op op = Op::Show;
    int line = 0;   // in the script, from 1
    QString source; // the command as written, without its comment
    int key = 0;
    int row = 0;
    int screen = 0;
    int scale = 1;
    int times = 1;     // presses of a press or hold, one after the other
    int tolerance = 0; // dots of a picture that may differ
    std::int64_t durationMs = 0;
    QString text;
    QDateTime dateTime; // local date and time, seconds included
};

struct ScriptError {
    int line = 0; // 0: the whole script (too long, UTF-16)
    QString message;
};

// Every error of a script, in line order, at most one per line.
using ScriptErrors = std::vector<ScriptError>;
using ParseResult = std::variant<std::vector<Command>, ScriptErrors>;

// Parses a whole script: its commands, or the error of every line that has
// one. A script longer than 16 MiB, in UTF-16 or with a line longer than
// 64 KiB is refused before (base/TextInput.h).
ParseResult ParseScript(const QByteArray& utf8);

// Files that a script names are found beside it, as its reader expects:
// each relative file of `commands` is joined to the folder of `scriptPath`
// ("walks/a.kv5" and "m.bin" give "walks/m.bin"). The names of a script in
// the working directory stay as written, so its messages name them so.
void PlaceFilesBesideScript(std::vector<Command>& commands, const QString& scriptPath);

} // namespace kv5::script
