/*
 * Records encoded unit states and the inputs between them, and rebuilds a past moment by replaying
 * from the nearest earlier state. Inputs and memory images carry running numbers that go on as old
 * entries leave the front of their deques, so an index is the number minus m_firstInput or
 * m_firstMemory. Each state holds the number of the input that follows it, which ties replay and
 * forgetting together. States must be added in time order, since the lookup is a binary search.
 */
#include "firmware/RewindHistory.h"

#include "firmware/SteppedUnit.h"
#include "state/StateFile.h"

#include <algorithm>

namespace kv5 {

RewindHistory::RewindHistory(std::int64_t spanMs, std::int64_t everyMs) : m_spanMs(spanMs), m_everyMs(everyMs) {}

bool RewindHistory::stateDue(std::int64_t nowMs) const
{
    // With the default 10000 ms and the last state at 20000, the next is due from 30000 on; an
    // empty history wants one at once.
    return m_states.empty() || nowMs - m_states.back().atMs >= m_everyMs;
}

void RewindHistory::addState(const state::UnitState& state)
{
    QByteArray bytes;
    if (state::encodeState(state, bytes))
        return; // a state the file cannot hold is not kept, and the history goes on without it
    // The number the next input will get: with m_firstInput 5 and 3 inputs held it is 8, so a
    // replay from this state skips 5 to 7, even one that came in the same millisecond.
    m_states.push_back({state.host.nowMs, std::move(bytes), m_firstInput + static_cast<std::int64_t>(m_inputs.size())});
    m_lastMs = std::max(m_lastMs, state.host.nowMs);
    // Must follow the push, as forgetBefore reads m_states.front().
    forgetBefore(state.host.nowMs - m_spanMs);
}

void RewindHistory::addKey(std::int64_t atMs, int key, bool down)
{
    m_inputs.push_back({atMs, down ? Input::Kind::KeyDown : Input::Kind::KeyUp, static_cast<std::uint8_t>(key)});
    m_lastMs = std::max(m_lastMs, atMs);
}

void RewindHistory::addReset(std::int64_t atMs)
{
    m_inputs.push_back({atMs, Input::Kind::Reset});
    m_lastMs = std::max(m_lastMs, atMs);
}

void RewindHistory::addPowerCut(std::int64_t atMs)
{
    m_inputs.push_back({atMs, Input::Kind::PowerCut});
    m_lastMs = std::max(m_lastMs, atMs);
}

void RewindHistory::addMemory(std::int64_t atMs, const ProgramMemory& memory)
{
    m_memories.push_back(Encode(memory));
    // The image is already in the deque, so its own number is one less than first plus size.
    m_inputs.push_back(
        {atMs, Input::Kind::Memory, 0, m_firstMemory + static_cast<std::int32_t>(m_memories.size()) - 1});
    m_lastMs = std::max(m_lastMs, atMs);
}

void RewindHistory::clear()
{
    m_states.clear();
    m_firstInput += static_cast<std::int64_t>(m_inputs.size());
    m_inputs.clear();
    m_firstMemory += static_cast<std::int32_t>(m_memories.size());
    m_memories.clear();
    m_lastMs = 0;
}

void RewindHistory::forgetBefore(std::int64_t ms)
{
    // The oldest state stays while the next one is not older than `ms`: a
    // moment `ms` needs the state before it.
    while (m_states.size() > 1 && m_states[1].atMs <= ms)
        m_states.pop_front();
    // Inputs numbered below this are already part of the oldest state, so no replay asks for them.
    const std::int64_t keepInput = m_states.front().firstInput;
    while (m_firstInput < keepInput) {
        m_inputs.pop_front();
        ++m_firstInput;
    }
    // Images are numbered in the order of their inputs, so the first memory input still held names
    // the oldest image needed. With no such input the result is one past the last image, and all
    // of them go.
    const std::int32_t keepMemory = [&] {
        for (const Input& in : m_inputs)
            if (in.kind == Input::Kind::Memory)
                return in.memory;
        return m_firstMemory + static_cast<std::int32_t>(m_memories.size());
    }();
    while (m_firstMemory < keepMemory) {
        m_memories.pop_front();
        ++m_firstMemory;
    }
}

std::optional<std::int64_t> RewindHistory::firstMs() const
{
    if (m_states.empty())
        return std::nullopt;
    return m_states.front().atMs;
}

std::vector<std::int64_t> RewindHistory::keyMoments() const
{
    std::vector<std::int64_t> moments;
    for (const Input& in : m_inputs)
        if (in.kind == Input::Kind::KeyDown)
            moments.push_back(in.atMs);
    return moments;
}

std::optional<state::UnitState> RewindHistory::stateAt(std::int64_t atMs) const
{
    if (m_states.empty() || atMs < m_states.front().atMs)
        return std::nullopt;
    // The search gives the first state later than atMs, and the one before it is the start. The
    // check above rules out a result at begin(), where std::prev would be invalid.
    const auto kept = std::prev(std::upper_bound(m_states.begin(), m_states.end(), atMs,
                                                 [](std::int64_t ms, const Kept& k) { return ms < k.atMs; }));
    state::UnitState start;
    if (state::decodeState(kept->bytes, {}, start))
        return std::nullopt;

    // The moment is played again on a unit of its own.
    SteppedUnit unit(QDateTime::fromMSecsSinceEpoch(start.host.clockEpochMs));
    unit.startUp();
    if (!unit.loadState(start).isEmpty())
        return std::nullopt;
    std::vector<ProgramMemory> memories;
    // The actions below keep pointers into this vector until the run, so it must not reallocate.
    // One place per image held is enough, since each memory input has its own.
    memories.reserve(m_memories.size());
    for (std::int64_t n = kept->firstInput; n < m_firstInput + static_cast<std::int64_t>(m_inputs.size()); ++n) {
        const Input& in = m_inputs[static_cast<std::size_t>(n - m_firstInput)];
        if (in.atMs > atMs)
            break;
        const ProgramMemory* memory = nullptr;
        if (in.kind == Input::Kind::Memory) {
            memories.push_back(Decode(m_memories[static_cast<std::size_t>(in.memory - m_firstMemory)]));
            memory = &memories.back();
        }
        const Kv5Unit::Input given{static_cast<Kv5Unit::Input::Kind>(in.kind), in.key};
        // An input stamped earlier than the loaded state's time is given at that time instead.
        unit.host().at(std::max(in.atMs, unit.nowMs()), [&unit, given, memory] { unit.inputNow(given, memory); });
    }
    unit.run(atMs - unit.nowMs());
    return unit.saveState();
}

std::size_t RewindHistory::bytes() const
{
    std::size_t n = m_inputs.size() * sizeof(Input) + m_memories.size() * sizeof(MemoryImage);
    for (const Kept& k : m_states)
        n += sizeof(Kept) + static_cast<std::size_t>(k.bytes.size());
    return n;
}

} // namespace kv5
