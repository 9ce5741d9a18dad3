#include "memory/DayNames.h"

namespace kv5 {

// The LCD's character set has no Czech diacritics, so the firmware writes
// the names without them; the documents and reports use the same spelling.
const QStringList& dayNames()
{
    static const QStringList names =
        QStringLiteral("Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele").split(QLatin1Char(','));
    return names;
}

} // namespace kv5
