#include "frontend/mcp/McpServer.h"

namespace kv5::mcp {

// What an agent needs to drive the unit: the screens and what each key does
// there, as the labels on rows 7 and 8 say.
QString Manual()
{
    // A raw string: quotes and line breaks stand as typed, and a closing parenthesis directly
    // followed by a double quote would end it early. The 1.5 s default of `hold` also stands in
    // that tool's schema and as the fallback in callTool; the three must agree.
    return QStringLiteral(R"(# The KV5 unit, in short

A room-thermostat control unit for 8 rooms: each room runs, on each weekday,
one of 99 programs; a program has 8 time slots (start time, temperature in
degrees C, used or not). The unit has an LCD of 8 rows x 50 characters and
4 keys, numbered 1-4 from the left.

## Keys

- A short press (the `press` tool) does what row 8 names above the key.
- A long press, held 1 s or more (the `hold` tool, 1.5 s by default), does
  what row 7 names above the key.
- Row 8 is split into four columns of about 12 characters, one per key;
  row 7 the same. A key with nothing above it does nothing there.

## Screens

- A1, home: the clock. Key 1 short ("INFORMACE"): B1.
- B1, the assigned programs: shows room and day, moving to the next one
  every second. Key 1 long ("NASTAVENI"): B2. Key 4 short ("ZPET"): A1.
- B2, assign a program: room, day and program number. Short: 1 room +1,
  2 day +1, 3 program +1, 4 program -1. Long: 2 ("ULOZIT") saves and goes
  back to B1; 1 ("CAS/TEPLOTA", once a program is chosen): B3.
- B3, a time slot of that program: short 1 slot +1, 2 use or do not use
  the slot, 3 temperature +1, 4 temperature -1. Long: 1 ("CAS"): B4;
  2 ("ULOZIT") saves and goes back to B2.
- B4, the slot's start time: short 1 hour +1, 2 hour -1, 3 minute +1,
  4 minute -1. Long: 2 ("ULOZIT") back to B3; 3 ("PROGRAMY") to B2.

## Working with it

- Time passes only in `press` (104 ms), `hold` (its seconds + 4 ms) and
  `wait`. B1 changes once a second, so wait a little before reading it.
- `screen` gives the rows, the screen's name and the variables panel (the
  firmware's state: screen, room, day, program, slot, temperature, hours,
  minutes); `snapshot` gives a PNG of the LCD.
- `memory_show` gives the program memory as a kv5-memory/1 JSON document;
  `memory_import` takes one (it lists every error and changes nothing when
  there are errors).
- `state_save` saves the whole unit to a .kv5state file and `state_load`
  brings it back exactly (a refused file changes nothing).
- `run_script` runs a kv5 script: one command a line, such as
  `press 1`, `hold 1 1500ms`, `wait 2s`, `expect screen B2`,
  `expect row 5 "  Nastaveny program: 1"`, `wait-for text "Den: 2" within 2s`.
)");
}

} // namespace kv5::mcp
