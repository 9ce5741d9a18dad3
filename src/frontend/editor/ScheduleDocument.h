#pragma once
// The schedule editor's view of the unit's program memory: the very memory
// the firmware runs on (no copy that could drift), the edits as undoable
// steps, and the notices that keep the editor's tables and the unit in step.

#include "memory/ProgramMemory.h"

#include <QObject>
#include <QStringList>
#include <QUndoStack>

#include <array>
#include <functional>

namespace kv5 {

using ProgramSlots = std::array<TimeSlot, kSlotsPerProgram>;

// Whether a stored value lies in the range the unit's own editors keep.
bool IsValidAssignment(std::int64_t program);
bool IsValidHour(int hour);
bool IsValidMinute(int minute);
bool IsValidTemperature(int temperature);
// A used flag as the unit writes it: 0 or -1 (any other non-zero value still
// counts as used, but only a damaged file holds one).
bool IsPlainUsedFlag(Bool16 used);
// Whether every field of the slot is in its range.
bool IsValidSlot(const TimeSlot& slot);

// Carries out an edit of the unit's memory (the unit's changeMemory, which
// tells whoever saves it).
using MemoryWriter = std::function<void(const std::function<void(ProgramMemory&)>& edit)>;

class ScheduleDocument : public QObject {
    Q_OBJECT
public:
    // `memory` is the unit's own memory, changed only through `writer`; it
    // must outlive the document. `dayNames` are the firmware's names of the
    // weekdays, Monday first.
    ScheduleDocument(const ProgramMemory& memory, QStringList dayNames, MemoryWriter writer, QObject* parent = nullptr);
    // A document on a memory of its own that edits write directly.
    ScheduleDocument(ProgramMemory& memory, QStringList dayNames, QObject* parent = nullptr);

    const ProgramMemory& memory() const { return m_memory; }
    const QStringList& dayNames() const { return m_dayNames; }
    QUndoStack& undoStack() { return m_undo; }

    ProgramSlots programSlots(int program) const;
    // Whether the program is assigned to some room and day, and how many of
    // its slots are in use.
    bool isAssigned(int program) const;
    int usedSlotCount(int program) const;

    // Edits: each one is one undo step and goes straight into the memory; an
    // edit that changes nothing adds no step.
    void setAssignment(int room, int day, std::int32_t program);
    void setSlot(int program, int slot, const TimeSlot& value);
    void setProgramSlots(int program, const ProgramSlots& values, const QString& description);
    void replaceMemory(const ProgramMemory& memory, const QString& description);

    // Looks for changes made elsewhere (the unit's keys) since the last look
    // or edit, and reports them with changed().
    void refresh();

    // Used by the undo steps: writes without a new step.
    void writeAssignment(int room, int day, std::int32_t program);
    void writeProgramSlots(int program, const ProgramSlots& values);
    void writeMemory(const ProgramMemory& memory);

signals:
    // The memory differs from what the editor showed last: redraw the tables.
    void changed();
    // The editor changed the memory (an edit, an undo or a redo): the unit
    // shows and saves it.
    void edited();

private:
    void write(const std::function<void(ProgramMemory&)>& edit);

    const ProgramMemory& m_memory;
    MemoryWriter m_writer;
    bool m_writing = false; // write() is under way: its own change is no news
    ProgramMemory m_seen;   // the memory as the tables show it
    QStringList m_dayNames;
    QUndoStack m_undo;
};

} // namespace kv5
