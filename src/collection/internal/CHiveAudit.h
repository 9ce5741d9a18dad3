#pragma once
// Read access to the insides of a CHive, for tests, fuzz targets and
// benchmarks that check it: the node table, Positions, the tree, the pool,
// the walk state, and Check(), which tests every rule that must hold after
// each public operation.

#include "collection/CHive.h"

#include <string>
#include <vector>

namespace kv5 {

class CHiveAudit {
public:
    explicit CHiveAudit(const CHive& hive) : m_hive(hive) {}

    bool hasStorage() const { return m_hive.m_NodePool != nullptr; }
    std::int32_t root() const { return m_hive.m_Root; }
    // Upper bounds of Nodes (slots 0..) and Positions (1..); -1 and 0
    // without storage.
    std::int32_t nodesUpperBound() const { return m_hive.nodesUpperBound(); }
    std::int32_t positionsUpperBound() const;
    const HiveNode& node(std::int32_t slot) const { return m_hive.m_Nodes.at(static_cast<std::size_t>(slot)); }
    // Positions(p), p = 1..positionsUpperBound().
    std::int32_t position(std::int32_t p) const;
    // The item at position p (1..Count), read without a lookup or a report.
    const Variant& itemAt(std::int32_t p) const { return node(position(p)).Item; }
    // The first position whose item equals `item`, 0 when none does.
    std::int32_t positionOfItem(const Variant& item) const;
    const CNode* nodePool() const { return m_hive.m_NodePool.get(); }
    std::int16_t walkTop() const { return m_hive.m_WalkTop; }
    std::int32_t walkNode() const { return m_hive.m_WalkNode; }
    double growthFactor() const { return m_hive.m_GrowthFactor; }

    // The slots of the tree in key order.
    std::vector<std::int32_t> inOrderSlots() const;
    // Empty when every rule holds: the red-black rules, the parent links, the
    // key order under the current CompareMode, the sentinel, Positions
    // against the tree and Count, the pool's free chain and bounds, released
    // keys and items in unused slots. Otherwise it names the first rule that
    // fails.
    std::string check() const;

private:
    std::string checkPositions(std::vector<char>& inUse) const;
    std::string checkTree(const std::vector<char>& inUse) const;
    std::string checkPool(const std::vector<char>& inUse) const;

    const CHive& m_hive;
};

} // namespace kv5
