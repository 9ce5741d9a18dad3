#pragma once
// CNode: hands out and takes back the slot numbers of one collection's node
// table. It keeps no node data, only the chain of free slots: for a free slot
// s, NextFree(s) is the next free slot, 0 at the end of the chain, which
// starts at FreeHead. Slots run from 1 to the upper bound U; 0 is never
// handed out. The chain is last in, first out.
//
// When the chain is empty, Alloc grows the table to U × GrowthFactor (see
// Growth.h) and chains the new slots in rising order. Alloc and Free take
// constant time and allocate nothing except when Alloc grows the table.

#include <cstdint>
#include <vector>

namespace kv5 {

class CNode {
public:
    // Starts afresh with the slots 1..InitialAllocVal, handed out in rising
    // order. InitialAllocVal below 1 raises an index-out-of-range error.
    void Init(std::int32_t InitialAllocVal, float GrowthFactorVal);
    // A free slot number, growing the table when none is left. A growth that
    // would not enlarge the table raises an index-out-of-range error, one
    // beyond the 32-bit range an overflow error; either leaves the pool as it
    // was.
    std::int32_t Alloc();
    // Gives slot i back; it is the next one handed out. A number outside
    // 1..U raises an index-out-of-range error. Each slot is given back once.
    void Free(std::int32_t i);

    // For checks: the table's upper bound U (0 before Init) and the head of
    // the free chain.
    std::int32_t UpperBound() const { return static_cast<std::int32_t>(m_nextFree.size()) - 1; }
    std::int32_t FreeHead() const { return m_freeHead; }
    // For checks: the entry of slot s (1..U) in the free chain.
    std::int32_t NextFree(std::int32_t s) const { return m_nextFree.at(static_cast<std::size_t>(s)); }

private:
    // Chains the slots from..to in rising order, ending the chain at `to`.
    void chainSlots(std::int32_t from, std::int32_t to);

    // NextFree(1..U); entry 0 is unused so that slot numbers index directly.
    std::vector<std::int32_t> m_nextFree = {0};
    std::int32_t m_freeHead = 0;
    float m_growthFactor = 1.5f;
};

} // namespace kv5
