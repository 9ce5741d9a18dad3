/*
 * Builds the queue's command strings and takes them apart again. SplitCommand undoes the outer
 * step; its argument then goes to SplitWriteArguments or ReadSpeedArgument, depending on the code.
 * Numbers that cannot be read come back as an empty optional or as code -1, so the caller must
 * check before use.
 */
#include "lcd/LcdCommands.h"

#include <QStringBuilder>

namespace kv5::lcd {

namespace {

QString Code(CommandCode code) { return QString::number(static_cast<int>(code)); }

std::optional<std::int32_t> readLong(QStringView field)
{
    // An empty field or a number beyond 32 bits clears ok, which keeps it distinct from a real 0.
    bool ok = false;
    const std::int32_t value = field.toInt(&ok, 10);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}

std::optional<std::int16_t> readInteger(QStringView field)
{
    bool ok = false;
    const std::int16_t value = field.toShort(&ok, 10);
    return ok ? std::optional<std::int16_t>(value) : std::nullopt;
}

} // namespace

QString WriteCommand(const CommandSeparators& sep, const QString& text, std::int32_t align, std::int16_t row,
                     std::int16_t col)
{
    return Code(CommandCode::Write) % sep.cmd % text % sep.arg % QString::number(align) % sep.arg % QString::number(row)
           % sep.arg % QString::number(col);
}

QString SpeedCommand(const CommandSeparators& sep, std::int16_t speed)
{
    return Code(CommandCode::WriteSpeed) % sep.cmd % QString::number(speed);
}

QString PlainCommand(const CommandSeparators& sep, CommandCode code) { return Code(code) % sep.cmd; }

Command SplitCommand(const CommandSeparators& sep, const QString& command)
{
    const qsizetype at = command.indexOf(sep.cmd);
    if (at < 0)
        return {};
    Command result;
    result.argument = command.mid(at + sep.cmd.size());
    bool ok = false;
    // A separator at position 0 leaves an empty code field, which also gives -1.
    const int code = QStringView(command).first(at).toInt(&ok, 10);
    result.code = ok ? code : -1;
    return result;
}

std::optional<WriteArguments> SplitWriteArguments(const CommandSeparators& sep, const QString& argument)
{
    // The three number fields, found from the end.
    const qsizetype colAt = argument.lastIndexOf(sep.arg);
    // The guard matters at colAt 0: lastIndexOf takes a start of -1 as the last character and
    // would search the whole argument again.
    const qsizetype rowAt = colAt > 0 ? argument.lastIndexOf(sep.arg, colAt - 1) : -1;
    const qsizetype alignAt = rowAt > 0 ? argument.lastIndexOf(sep.arg, rowAt - 1) : -1;
    if (alignAt < 0)
        return std::nullopt;
    const QStringView all(argument);
    const qsizetype n = sep.arg.size();
    const auto align = readLong(all.sliced(alignAt + n, rowAt - alignAt - n));
    const auto row = readInteger(all.sliced(rowAt + n, colAt - rowAt - n));
    const auto col = readInteger(all.sliced(colAt + n));
    if (!align || !row || !col)
        return std::nullopt;
    // With | for the argument separator, "A|B|0|2|1" gives text "A|B", align 0, row 2 and col 1.
    return WriteArguments{argument.first(alignAt), *align, *row, *col};
}

std::optional<std::int16_t> ReadSpeedArgument(const QString& argument) { return readInteger(argument); }

} // namespace kv5::lcd
