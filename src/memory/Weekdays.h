#pragma once
// The names of the weekdays, Monday first, for every layer that shows them.

#include <QStringList>

namespace kv5 {

// The firmware's ASCII day names ("Pondeli" ...).
const QStringList& DayNames();
// Lower-case Czech day names with diacritics ("pondělí" ...).
const QStringList& CzechDayNames();

} // namespace kv5
