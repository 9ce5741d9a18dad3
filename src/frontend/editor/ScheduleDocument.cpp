/*
 * Edits the program memory through undoable commands and tells listeners when it has changed. A
 * setter compares the new value with the stored one, then pushes a command holding both; redo and
 * undo each pass one of them to a write function. Those functions all end in write(), which hands
 * the edit to the writer given at construction and emits the signals. refresh() covers changes
 * made elsewhere, by comparing the memory with m_seen, the copy last announced.
 */
#include "frontend/editor/ScheduleDocument.h"

#include <QUndoCommand>

namespace kv5 {

bool IsValidAssignment(std::int64_t program) { return program >= 0 && program <= kPrograms; }
bool IsValidHour(int hour) { return hour >= 0 && hour <= kMaxHour; }
bool IsValidMinute(int minute) { return minute >= 0 && minute <= kMaxMinute; }
bool IsValidTemperature(int temperature) { return temperature >= 0 && temperature <= kMaxTemperature; }
// A 16-bit flag can hold other values than these two; such a slot is not valid, whatever IsTrue
// makes of it.
bool IsPlainUsedFlag(Bool16 used) { return used == False16 || used == True16; }

bool IsValidSlot(const TimeSlot& slot)
{
    return IsValidHour(slot.Hour) && IsValidMinute(slot.Minute) && IsValidTemperature(slot.Temperature)
           && IsPlainUsedFlag(slot.Used);
}

namespace {

// One undo step: the value of a part of the memory before and after the edit.
template <class Value, class Write>
class SetCommand final : public QUndoCommand {
public:
    SetCommand(const QString& text, Value before, Value after, Write write)
        : QUndoCommand(text), m_before(before), m_after(after), m_write(write)
    {}
    // QUndoStack calls redo() when a command is pushed, so the push itself makes the first write,
    // and the setters do not write on their own.
    void redo() override { m_write(m_after); }
    void undo() override { m_write(m_before); }

private:
    Value m_before;
    Value m_after;
    Write m_write;
};

// Deduces the type of the lambda, which cannot be named at the call.
template <class Value, class Write>
QUndoCommand* MakeCommand(const QString& text, Value before, Value after, Write write)
{
    return new SetCommand<Value, Write>(text, std::move(before), std::move(after), std::move(write));
}

} // namespace

ScheduleDocument::ScheduleDocument(const ProgramMemory& memory, QStringList dayNames, MemoryWriter writer,
                                   QObject* parent)
    : QObject(parent), m_memory(memory), m_writer(std::move(writer)), m_seen(memory), m_dayNames(std::move(dayNames))
{}

// The writer made here edits `memory` in place and holds it by reference, so it must outlive the
// document.
ScheduleDocument::ScheduleDocument(ProgramMemory& memory, QStringList dayNames, QObject* parent)
    : ScheduleDocument(
        memory, std::move(dayNames), [&memory](const std::function<void(ProgramMemory&)>& edit) { edit(memory); },
        parent)
{}

ProgramSlots ScheduleDocument::programSlots(int program) const
{
    ProgramSlots values;
    // Slots are numbered from 1 in the memory and from 0 in ProgramSlots.
    for (int s = 1; s <= kSlotsPerProgram; ++s)
        values[s - 1] = m_memory.tSlots(program, s);
    return values;
}

bool ScheduleDocument::isAssigned(int program) const
{
    for (const std::int32_t a : m_memory.lAssignment.items())
        if (a == program)
            return true;
    return false;
}

int ScheduleDocument::usedSlotCount(int program) const
{
    int used = 0;
    for (const TimeSlot& s : programSlots(program))
        used += IsTrue(s.Used) ? 1 : 0;
    return used;
}

void ScheduleDocument::setAssignment(int room, int day, std::int32_t program)
{
    const std::int32_t before = m_memory.lAssignment(room, day);
    // An unchanged value pushes nothing, so the undo list gets no empty step and no signal goes
    // out.
    if (before == program)
        return;
    const QString text = tr("Místnost %1, %2: program %3").arg(room).arg(m_dayNames.value(day - 1)).arg(program);
    m_undo.push(
        MakeCommand(text, before, program, [this, room, day](std::int32_t v) { writeAssignment(room, day, v); }));
}

void ScheduleDocument::setSlot(int program, int slot, const TimeSlot& value)
{
    // One slot is changed in a copy of the whole program, slot 3 at index 2, so undoing it puts
    // back all slots of that program.
    ProgramSlots after = programSlots(program);
    if (after[slot - 1] == value)
        return;
    after[slot - 1] = value;
    setProgramSlots(program, after, tr("Program %1, úsek %2").arg(program).arg(slot));
}

void ScheduleDocument::setProgramSlots(int program, const ProgramSlots& values, const QString& description)
{
    const ProgramSlots before = programSlots(program);
    if (before == values)
        return;
    m_undo.push(MakeCommand(description, before, values,
                            [this, program](const ProgramSlots& v) { writeProgramSlots(program, v); }));
}

void ScheduleDocument::replaceMemory(const ProgramMemory& memory, const QString& description)
{
    if (memory == m_memory)
        return;
    // The command keeps two full copies of the memory, before and after.
    m_undo.push(MakeCommand(description, m_memory, memory, [this](const ProgramMemory& v) { writeMemory(v); }));
}

void ScheduleDocument::writeAssignment(int room, int day, std::int32_t program)
{
    write([&](ProgramMemory& m) { m.lAssignment(room, day) = program; });
}

void ScheduleDocument::writeProgramSlots(int program, const ProgramSlots& values)
{
    write([&](ProgramMemory& m) {
        for (int s = 1; s <= kSlotsPerProgram; ++s)
            m.tSlots(program, s) = values[s - 1];
    });
}

void ScheduleDocument::writeMemory(const ProgramMemory& memory)
{
    write([&](ProgramMemory& m) { m = memory; });
}

void ScheduleDocument::write(const std::function<void(ProgramMemory&)>& edit)
{
    // While the writer runs, a refresh() it sets off returns at once, so the edit is announced
    // once, below.
    m_writing = true;
    m_writer(edit);
    m_writing = false;
    // Updated before the signals, so that a refresh() called from a listener finds nothing new.
    m_seen = m_memory;
    emit changed();
    // Sent for writes through this document, undo and redo included; refresh() emits only
    // changed().
    emit edited();
}

void ScheduleDocument::refresh()
{
    // Memory equal to the last announced copy needs no signal, so repeated calls cost a comparison
    // and nothing more.
    if (m_writing || m_seen == m_memory)
        return;
    m_seen = m_memory;
    emit changed();
}

} // namespace kv5
