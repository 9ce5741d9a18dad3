#pragma once
// The rooms' week as other programs' calendars read it: iCalendar (one weekly
// recurring event for each used slot of each room) and Home Assistant's
// schedule helper (one schedule for each room, its blocks carrying the
// temperature). Both follow the week chart's rule (memory/WeekProfile.h).

#include "memory/ProgramMemory.h"

#include <QByteArray>
#include <QDate>

namespace kv5::calendar {

// An iCalendar text (RFC 5545): for each room and each used slot that takes
// effect, an event from the slot's start to the next step of its day (or
// midnight) on the first day of the week of `weekOf` that runs its program,
// repeated weekly on every such day. Times are local ("floating").
QByteArray ToIcs(const ProgramMemory& memory, QDate weekOf);

// A `schedule:` section for Home Assistant's configuration.yaml: schedule
// kv5_room_N per room, a block per step of each day (the morning carried from
// the day before included), with data temperature, program and slot.
QByteArray ToHaSchedule(const ProgramMemory& memory);

} // namespace kv5::calendar
