#pragma once
// Small text helpers that the parser, the writer and the runner share.

#include <QString>

namespace kv5::script {

// A text in double quotes, as the messages show it (nothing escaped).
inline QString InQuotes(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// A row without the spaces that pad it to the LCD's width.
inline QString TrimmedRight(QString s)
{
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

} // namespace kv5::script
