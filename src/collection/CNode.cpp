/*
 * Manages slot numbers as a linked chain kept inside one array. Init and a growing Alloc link new
 * slots through chainSlots; otherwise Alloc takes the head of the chain and Free puts a slot back
 * there. Init comes first: before it the bound is 0, which cannot grow, so Alloc raises an error.
 */
#include "collection/CNode.h"

#include "base/RuntimeError.h"
#include "internal/Growth.h"

namespace kv5 {

namespace {
[[noreturn]] void slotOutOfRange() { RaiseError(err::SubscriptOutOfRange, QStringLiteral("CNode")); }
} // namespace

void CNode::Init(std::int32_t InitialAllocVal, float GrowthFactorVal)
{
    if (InitialAllocVal < 1)
        slotOutOfRange();
    m_growthFactor = GrowthFactorVal;
    m_nextFree.assign(static_cast<std::size_t>(InitialAllocVal) + 1, 0);
    chainSlots(1, InitialAllocVal);
    m_freeHead = 1;
}

std::int32_t CNode::Alloc()
{
    if (m_freeHead == 0) {
        const std::int32_t upper = UpperBound();
        const std::int32_t grown = GrownBound(upper, m_growthFactor, QStringLiteral("CNode"));
        // Bound 1 with factor 1.25 rounds back to 1 and ends here. The resize comes after both
        // error cases, so a failed growth changes nothing.
        if (grown <= upper)
            slotOutOfRange(); // the new first free slot U + 1 would not exist
        m_nextFree.resize(static_cast<std::size_t>(grown) + 1);
        chainSlots(upper + 1, grown);
        m_freeHead = upper + 1;
    }
    const std::int32_t s = m_freeHead;
    m_freeHead = m_nextFree[static_cast<std::size_t>(s)];
    return s;
}

void CNode::Free(std::int32_t i)
{
    if (i < 1 || i > UpperBound())
        slotOutOfRange();
    m_nextFree[static_cast<std::size_t>(i)] = m_freeHead;
    m_freeHead = i;
}

void CNode::chainSlots(std::int32_t from, std::int32_t to)
{
    for (std::int32_t s = from; s < to; ++s)
        m_nextFree[static_cast<std::size_t>(s)] = s + 1;
    m_nextFree[static_cast<std::size_t>(to)] = 0;
}

} // namespace kv5
