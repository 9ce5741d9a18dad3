#pragma once
// Everything a unit is, as plain data: the program memory, the firmware's
// variables and where its loop stands, the keys, the LCD (buffer, typing,
// queue, settings, picture), the timers and the clocks. A state file holds
// one (StateFile.h); the unit captures and restores it. Nothing here knows
// the classes it comes from, so that an editor or a checker can read a state
// without a unit.

#include "memory/MemoryFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv5::state {

// A timer of the event host. `dueMs` is on the host's clock (the virtual
// time of UnitState::host); `order` breaks ties between timers due at the
// same moment, the one started first ticking first.
struct TimerState {
    bool enabled = false;
    std::int32_t intervalMs = 0;
    std::int64_t dueMs = 0;
    std::uint64_t order = 0;

    bool operator==(const TimerState&) const = default;
};

// An image's pixels, 32 bits each (0xAARRGGBB), rows top-down.
struct Pixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> argb;

    bool operator==(const Pixels&) const = default;
};

// A picture property: nothing, the empty picture, a numbered bitmap
// resource of the program, or the picture's own pixels.
struct PictureState {
    enum class Kind : std::uint8_t { Nothing = 0, Empty = 1, Resource = 2, Image = 3 };
    Kind kind = Kind::Nothing;
    std::int32_t resource = 0; // Resource: 101 or 102
    Pixels image;              // Image

    bool operator==(const PictureState&) const = default;
};

struct ControllerState {
    // The selection and input variables, as the firmware names them.
    std::int32_t lState = 1;
    std::int32_t lKeyUp = 0;
    std::int32_t lLastKey = 0;
    std::int16_t bLongPress = 0;
    std::int32_t lRoom = 1;
    std::int32_t lDay = 1;
    std::int32_t lProgram = 0;
    std::int32_t lSlot = 1;
    std::int32_t lTemperature = 0;
    std::uint8_t bytHour = 0;
    std::uint8_t bytMinute = 0;
    std::int16_t bRefresh = 0;
    // Where the loop stands: the screen whose passes run (0 none yet), and
    // whether that screen has started (the next step is one of its passes)
    // or the next step starts the screen that lState names.
    std::int32_t runningScreen = 0;
    bool inScreen = false;
    // The loop's own: the time text of the last once-a-second redraw, the
    // second of the day it stands for (-1 none), and the clock's colon.
    QString sLastTime;
    std::int32_t lastSecond = -1;
    std::int16_t bColon = 0;
    TimerState longPressTimer{false, 1000, 0, 0};

    bool operator==(const ControllerState&) const = default;
};

// An input that a stepped unit's owner has given and that has not reached
// the firmware yet: it comes in the pump at its timer's due time.
struct PendingInput {
    enum class Kind : std::uint8_t {
        KeyDown = 0,
        KeyUp = 1,
        Press = 2, // the key goes down, and comes up holdMs later
        Reset = 3,
    };
    Kind kind = Kind::KeyDown;
    std::uint8_t key = 0;    // 1..4, 0 for a reset
    std::int64_t holdMs = 0; // Press
    TimerState timer;

    bool operator==(const PendingInput&) const = default;
};

struct KeyState {
    // Bit k - 1 set: key k is held down now.
    std::uint8_t held = 0;
    // The host's time of the last key that went down, -1 before any.
    std::int64_t lastDownMs = -1;
    // The inputs on their way, in the order they were given.
    std::vector<PendingInput> pending;

    bool operator==(const KeyState&) const = default;
};

struct LcdState {
    // The settings.
    std::int16_t autoSize = 0;
    std::int32_t mode = 0;
    std::int16_t scrollable = -1;
    std::int16_t totalCols = 50;
    std::int16_t totalRows = 8;
    std::int16_t writeSpeed = 0;
    bool designMode = false;
    PictureState charset;
    PictureState drawing;
    // The Drawing bitmap's size as last read (graphic mode with AutoSize).
    std::int32_t drawingWidth = 0;
    std::int32_t drawingHeight = 0;
    // The text buffer (row 1 first; empty before the first layout) and the
    // cursor row.
    QStringList lines;
    std::int16_t cursorRow = 0;
    // The write being typed, and the commands waiting behind it, oldest first.
    QString typeText;
    std::int16_t typePos = 0;
    std::int16_t typeEnd = 0;
    std::int16_t typeRow = 0;
    QStringList commands;
    TimerState writeTimer{false, 1, 0, 0};
    TimerState commandTimer{false, 1, 0, 0};
    // The display image as it shows now (a typing shows part of its row).
    Pixels display;

    bool operator==(const LcdState&) const = default;
};

struct HostState {
    enum class Clock : std::uint8_t {
        Virtual = 0, // a stepped unit: the clock is its own
        Live = 1,    // the window: the clock is the system's
    };
    Clock clock = Clock::Virtual;
    // The host's time in milliseconds: the virtual time of a stepped unit,
    // the steady clock of a live one. Timers are due on it.
    std::int64_t nowMs = 0;
    // The unit's clock: the instant (UTC milliseconds) and the zone's offset
    // from UTC then, in seconds, so that it reads the same local time anywhere.
    std::int64_t clockEpochMs = 0;
    std::int32_t utcOffsetSeconds = 0;
    // The host's counter of timer starts, past every timer's `order`.
    std::uint64_t timerOrder = 0;

    bool operator==(const HostState&) const = default;
};

struct UnitState {
    MemoryImage memory{}; // the program memory, as memory.bin holds it
    ControllerState controller;
    KeyState keys;
    LcdState lcd;
    HostState host;

    bool operator==(const UnitState&) const = default;
};

} // namespace kv5::state
