#pragma once
// The command strings of the LCD's queue.
//
// A command is its code as one decimal digit, the command separator (the
// character of code 255), then its argument:
//
//     0 <cmd> text <arg> Align <arg> iRow <arg> iCol    a write
//     1 <cmd> speed                                     a WriteSpeed change
//     2 <cmd>                                           Clear
//     3 <cmd>                                           ScrollUp
//
// <arg> is the argument separator, the character of code 254. Numbers are
// decimal with a minus sign when negative.
//
// A written text may itself hold either separator, and it is queued as it
// is. Reading a command back therefore takes the code from before the FIRST
// command separator, and the last three argument fields of a write as its
// Align, iRow and iCol: everything in front of them, separators included, is
// the text, intact.

#include <QString>
#include <cstdint>
#include <optional>

namespace kv5::lcd {

enum class CommandCode : int { Write = 0, WriteSpeed = 1, Clear = 2, Scroll = 3 };

// The two separators, as the control makes them when it is created.
struct CommandSeparators {
    QString cmd; // code 255
    QString arg; // code 254
};

QString WriteCommand(const CommandSeparators& sep, const QString& text, std::int32_t align, std::int16_t row,
                     std::int16_t col);
QString SpeedCommand(const CommandSeparators& sep, std::int16_t speed);
QString PlainCommand(const CommandSeparators& sep, CommandCode code); // Clear or Scroll

// A command split into its code and argument. The code is -1 when the text
// before the first command separator is not a number, or there is none.
struct Command {
    int code = -1;
    QString argument;
};
Command SplitCommand(const CommandSeparators& sep, const QString& command);

struct WriteArguments {
    QString text;
    std::int32_t align = 0;
    std::int16_t row = 0;
    std::int16_t col = 1;
};
// The four arguments of a write; nothing when the argument does not end in
// three numeric fields of their ranges.
std::optional<WriteArguments> SplitWriteArguments(const CommandSeparators& sep, const QString& argument);
// The argument of a speed change; nothing when it is not a 16-bit number.
std::optional<std::int16_t> ReadSpeedArgument(const QString& argument);

} // namespace kv5::lcd
