#include "frontend/tool/Help.h"

#include <QCoreApplication>

namespace kv5::tool {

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

} // namespace kv5::tool
