#pragma once
// The weekday names as the firmware shows them on the LCD, Monday first.

#include <QStringList>

namespace kv5 {

// "Pondeli", "Utery", ... "Nedele": ASCII, indexed by weekday - 1.
const QStringList& dayNames();

} // namespace kv5
