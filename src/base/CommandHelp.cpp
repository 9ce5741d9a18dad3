#include "base/CommandHelp.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace kv5 {

QCommandLineOption HelpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
}

QString HelpText(const QCommandLineParser& parser, const QString& command)
{
    // Qt names the program by the path it was started as.
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const QString program = usage + QCoreApplication::arguments().value(0);
    if (text.startsWith(program))
        text.replace(0, program.size(), usage + command);
    return text;
}

QString FormErrorText(const QString& command, const QString& reason)
{
    return QStringLiteral("%1: %2\nTry \"%1 --help\".\n").arg(command, reason);
}

QString ParseErrorText(const QCommandLineParser& parser)
{
    // An option's name as it is typed: -j, --memory.
    const auto typed = [](const QString& name) {
        return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    };
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
        return QStringLiteral("unknown option %1").arg(typed(unknown.first()));
    // Qt's other refusals name the option in quotes: "Missing value after
    // '--memory'.", "Unexpected value after '--trace'.".
    const QString text = parser.errorText();
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString option = quoted.match(text).captured(1);
    if (text.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("%1 needs a value").arg(option);
    if (text.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("%1 takes no value").arg(option);
    QString reason = text;
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

} // namespace kv5
