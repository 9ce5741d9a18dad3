#include "base/ErrorLine.h"

#include <cstdio>

namespace kv5 {

namespace {

QString& ProgramName()
{
    static QString name = QStringLiteral("Kv5_emulator");
    return name;
}

} // namespace

void SetErrorLineProgram(const QString& name) { ProgramName() = name; }

void WriteErrorLine(const QString& message)
{
    QString line = message;
    // A paragraph break of a message box's text becomes one space.
    line.replace(QStringLiteral("\n\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s: %s\n", ProgramName().toLocal8Bit().constData(), line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace kv5
