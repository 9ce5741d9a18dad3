/*
 * Splits each comma-separated literal into a seven-name list on first call, then hands out that
 * same list by reference.
 */
#include "memory/Weekdays.h"

namespace kv5 {

const QStringList& DayNames()
{
    // Index 0 is Monday, so day 1..7 of the tables reads entry day - 1.
    static const QStringList names =
        QStringLiteral("Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele").split(QLatin1Char(','));
    return names;
}

const QStringList& CzechDayNames()
{
    static const QStringList names =
        QStringLiteral("pondělí,úterý,středa,čtvrtek,pátek,sobota,neděle").split(QLatin1Char(','));
    return names;
}

} // namespace kv5
