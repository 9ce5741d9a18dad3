#pragma once
// The last minutes of a unit, so that any moment of them can be had back:
// a state every few seconds and the input between them (keys, resets, and
// memory changes made from outside the firmware). The moment is the last
// state before it, loaded into a unit of its own on a virtual clock, with
// the input after it played again up to that moment.

#include "memory/MemoryFile.h"
#include "state/UnitState.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kv5 {

class RewindHistory {
public:
    struct Input {
        // As Kv5Unit::Input::Kind names them.
        enum class Kind : std::uint8_t { KeyDown, KeyUp, Reset, PowerCut, Memory };
        std::int64_t atMs;
        Kind kind;
        std::uint8_t key = 0;     // KeyDown, KeyUp
        std::int32_t memory = -1; // Memory: the number of its image
    };

    // Keeps `spanMs` of history, a state every `everyMs`.
    explicit RewindHistory(std::int64_t spanMs = 10 * 60 * 1000, std::int64_t everyMs = 10 * 1000);

    // Whether a state is due at `nowMs` (on the unit's host clock).
    bool stateDue(std::int64_t nowMs) const;
    // Keeps the state (taken at its host.nowMs) and forgets what is older
    // than the span before it.
    void addState(const state::UnitState& state);
    // The input, at the host's time it came.
    void addKey(std::int64_t atMs, int key, bool down);
    void addReset(std::int64_t atMs);
    void addPowerCut(std::int64_t atMs);
    void addMemory(std::int64_t atMs, const ProgramMemory& memory);
    // Forgets everything (after a state was loaded from elsewhere).
    void clear();

    // The first moment that can be had back (the oldest state kept), and the
    // moment of the last thing recorded.
    std::optional<std::int64_t> firstMs() const;
    std::int64_t lastMs() const { return m_lastMs; }
    // When keys went down, for the marks of a slider.
    std::vector<std::int64_t> keyMoments() const;
    // The unit as it was at `atMs`, from firstMs() up to the owner's now:
    // the state, its virtual time `atMs`. Nothing before the history.
    std::optional<state::UnitState> stateAt(std::int64_t atMs) const;

    // The bytes the history holds.
    std::size_t bytes() const;

private:
    struct Kept {
        std::int64_t atMs;
        QByteArray bytes;        // the state file's bytes
        std::int64_t firstInput; // the number of the first input after it
    };
    void forgetBefore(std::int64_t ms);

    std::int64_t m_spanMs;
    std::int64_t m_everyMs;
    std::int64_t m_lastMs = 0;
    std::deque<Kept> m_states;
    // The inputs, numbered from m_firstInput on, and the memories they set.
    std::deque<Input> m_inputs;
    std::int64_t m_firstInput = 0;
    std::deque<MemoryImage> m_memories;
    std::int32_t m_firstMemory = 0; // the number of m_memories.front()
};

} // namespace kv5
