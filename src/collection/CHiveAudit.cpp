/*
 * Walks the internal tables of a collection and reports the first broken rule as text, or an empty
 * string when the rules hold. The check first tests the shape of the tables and the sentinel, then
 * runs checkPositions, checkTree and checkPool in that order. The order matters: checkPositions
 * fills inUse, one mark per slot, which the other two read, and the shape tests make the unchecked
 * indexing of the later steps valid.
 */
#include "internal/CHiveAudit.h"

#include <stdexcept>
#include <string>

namespace kv5 {

namespace {
std::string at(const char* what, std::int64_t slot)
{
    return std::string(what) + " (slot " + std::to_string(slot) + ")";
}
} // namespace

std::int32_t CHiveAudit::positionsUpperBound() const
{
    // Entry 0 is not a position, so a table of 11 entries has the upper bound 10. An empty table
    // gives 0, not -1.
    return m_hive.m_Positions.empty() ? 0 : static_cast<std::int32_t>(m_hive.m_Positions.size()) - 1;
}

std::int32_t CHiveAudit::position(std::int32_t p) const
{
    // Entry 0 exists in the table, so at() alone would let 0 through. Above the upper bound, at()
    // throws the same exception type.
    if (p < 1)
        throw std::out_of_range("Positions starts at 1");
    return m_hive.m_Positions.at(static_cast<std::size_t>(p));
}

std::int32_t CHiveAudit::positionOfItem(const Variant& item) const
{
    // A linear search from the front, so of several equal items the lowest position is returned. 0
    // can mean "not found" because positions start at 1.
    for (std::int32_t p = 1; p <= m_hive.m_Count; ++p)
        if (itemAt(p) == item)
            return p;
    return 0;
}

std::vector<std::int32_t> CHiveAudit::inOrderSlots() const
{
    std::vector<std::int32_t> order;
    std::vector<std::int32_t> stack;
    std::int32_t x = m_hive.m_Root;
    // The limit counts slot 0 too, so a sound tree, with at most size - 1 nodes, never reaches it.
    // On damaged links that form a cycle it ends both loops, and the result is then cut short.
    const std::size_t limit = m_hive.m_Nodes.size();
    while ((x != 0 || !stack.empty()) && order.size() < limit) {
        // Goes down the left links and stacks the nodes passed. With root 2, left child 1 and
        // right child 3, the stack holds 2 and 1, and the walk gives 1, 2, 3.
        while (x != 0 && stack.size() < limit) {
            stack.push_back(x);
            x = node(x).Left;
        }
        x = stack.back();
        stack.pop_back();
        order.push_back(x);
        x = node(x).Right;
    }
    return order;
}

std::string CHiveAudit::check() const
{
    const CHive& h = m_hive;
    if (!hasStorage()) {
        if (h.m_Count != 0 || h.m_Root != 0 || !h.m_Nodes.empty() || !h.m_Positions.empty())
            return "no storage, yet Count, Root or the tables are set";
        return {};
    }
    const std::int32_t upper = nodesUpperBound();
    if (upper < 1)
        return "storage without slots";
    // Nodes with upper bound 10 need Positions up to at least 11. As Count is at most 10,
    // checkPositions then meets every listed entry and at least one that must be 0.
    if (positionsUpperBound() < upper + 1)
        return "Positions is shorter than Nodes + 1";
    if (h.m_Count < 0 || h.m_Count > upper)
        return "Count outside 0..upper bound of Nodes";
    // Slot 0 stands for every missing child. checkTree reads its colour like that of a real node,
    // so a red sentinel would make a red node above a missing child look wrong.
    const HiveNode& sentinel = node(0);
    if (sentinel.Left != 0 || sentinel.Right != 0 || sentinel.Color != HiveNode::Black || !sentinel.Key.isEmpty()
        || !sentinel.Item.isEmpty())
        return "the sentinel changed";

    // Indexed directly by slot number, hence the extra entry. Mark 0 stays clear, since
    // checkPositions accepts only slots from 1 up.
    std::vector<char> inUse(static_cast<std::size_t>(upper) + 1, 0);
    if (std::string failure = checkPositions(inUse); !failure.empty())
        return failure;
    if (std::string failure = checkTree(inUse); !failure.empty())
        return failure;
    return checkPool(inUse);
}

// Positions(1..Count) are distinct slots in use, the entries above are 0.
std::string CHiveAudit::checkPositions(std::vector<char>& inUse) const
{
    const CHive& h = m_hive;
    const std::int32_t* positions = h.m_Positions.data();
    const HiveNode* nodes = h.m_Nodes.data();
    const std::int32_t upper = nodesUpperBound();
    for (std::int32_t p = 1, last = positionsUpperBound(); p <= last; ++p) {
        const std::int32_t s = positions[p];
        if (p > h.m_Count) {
            if (s != 0)
                return at("an entry of Positions above Count is not 0", p);
            continue;
        }
        // The range test must come before s is used as an index into inUse.
        if (s < 1 || s > upper)
            return at("Positions lists a slot outside the table", p);
        if (inUse[static_cast<std::size_t>(s)])
            return at("Positions lists a slot twice", s);
        inUse[static_cast<std::size_t>(s)] = 1;
    }
    // Needs the finished marks, so it cannot be merged into the loop above: a slot may be listed
    // by a later position.
    for (std::int32_t s = 1; s <= upper; ++s) {
        const HiveNode& node = nodes[s];
        if (!inUse[static_cast<std::size_t>(s)] && (!node.Key.isEmpty() || !node.Item.isEmpty()))
            return at("an unused slot still holds a key or an item", s);
    }
    return {};
}

// The red-black rules, the links, the cached folded keys and the key order.
std::string CHiveAudit::checkTree(const std::vector<char>& inUse) const
{
    const CHive& h = m_hive;
    if (h.m_Root == 0)
        return h.m_Count == 0 ? std::string() : "the tree is empty but Count is not";
    if (node(h.m_Root).Parent != 0)
        return "the root has a parent";
    if (node(h.m_Root).Color != HiveNode::Black)
        return "the root is red";

    // Depth first, each entry with the number of black nodes above it.
    struct Visit {
        std::int32_t slot;
        std::int32_t parent;
        int blacksAbove;
    };
    const HiveNode* nodes = h.m_Nodes.data();
    const std::int32_t upper = nodesUpperBound();
    std::vector<Visit> pending;
    pending.reserve(64);
    pending.push_back({h.m_Root, 0, 0});
    // -1 means not measured yet. The first path to reach slot 0 sets the value and the others must
    // match it. A black root with two red children gives 1 on each path, because the red nodes add
    // nothing.
    int blackHeight = -1; // black nodes on every path down to the sentinel
    QString folded;
    std::int32_t visited = 0;
    while (!pending.empty()) {
        const Visit v = pending.back();
        pending.pop_back();
        if (v.slot == 0) {
            if (blackHeight < 0)
                blackHeight = v.blacksAbove;
            else if (blackHeight != v.blacksAbove)
                return "two paths pass different numbers of black nodes";
            continue;
        }
        if (v.slot < 0 || v.slot > upper)
            return at("a link leads outside the table", v.slot);
        if (!inUse[static_cast<std::size_t>(v.slot)])
            return at("a node of the tree is not listed in Positions", v.slot);
        // This count also bounds the walk: a cycle fails at the latest on node Count + 1 instead
        // of running forever.
        if (++visited > h.m_Count)
            return "the tree holds more nodes than Count (or a cycle)";
        const HiveNode& node = nodes[v.slot];
        if (node.Parent != v.parent)
            return at("a parent link is wrong", v.slot);
        if (node.Color != HiveNode::Red && node.Color != HiveNode::Black)
            return at("a colour is neither red nor black", v.slot);
        // Both links are tested before the next condition uses them as indexes. 0 is allowed and
        // leads to the sentinel.
        if (node.Left < 0 || node.Left > upper || node.Right < 0 || node.Right > upper)
            return at("a link leads outside the table", v.slot);
        if (node.Color == HiveNode::Red
            && (nodes[node.Left].Color == HiveNode::Red || nodes[node.Right].Color == HiveNode::Red))
            return at("a red node has a red child", v.slot);
        // A key that is not text must have an empty folded copy. The string is reused between
        // nodes, so it has to be cleared here or the previous key's text would remain.
        if (node.Key.isText())
            FoldCaseInto(node.Key.text(), folded);
        else
            folded.clear();
        if (node.FoldedKey != folded)
            return at("the lower-cased copy of a key is stale", v.slot);
        // The node's own colour counts for its children, not for itself, so the number is complete
        // when a path arrives at slot 0.
        const int blacks = v.blacksAbove + (node.Color == HiveNode::Black ? 1 : 0);
        pending.push_back({node.Left, v.slot, blacks});
        pending.push_back({node.Right, v.slot, blacks});
    }
    if (visited != h.m_Count)
        return "the tree holds fewer nodes than Count";

    const std::vector<std::int32_t> order = inOrderSlots();
    // Comparing neighbours is enough because the key order is transitive. Only a negative result
    // fails, so equal keys may stand side by side: a, b, b passes, while b, a fails.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const HiveNode& before = nodes[order[i - 1]];
        const HiveNode& node = nodes[order[i]];
        const KeyProbe next(node.Key, h.m_CompareMode, node.FoldedKey); // checked above
        if (CompareKey(next, before.Key, before.FoldedKey) < 0)
            return at("a key orders before the one ahead of it in the walk", order[i]);
    }
    return {};
}

// The pool's bounds match Nodes, and its free chain holds exactly the slots
// that are not in use.
std::string CHiveAudit::checkPool(const std::vector<char>& inUse) const
{
    const CNode& pool = *m_hive.m_NodePool;
    // Equal bounds let the chain's slot numbers index inUse and free, which are both sized from
    // Nodes.
    if (pool.UpperBound() != nodesUpperBound())
        return "the pool and Nodes have different upper bounds";
    std::vector<char> free(inUse.size(), 0);
    std::int32_t freeCount = 0;
    // The range test in the body runs before NextFree(s) reads the table. A chain that loops back
    // ends at the "twice" test, because each slot passed is marked.
    for (std::int32_t s = pool.FreeHead(); s != 0; s = pool.NextFree(s)) {
        if (s < 1 || s > pool.UpperBound())
            return at("the free chain leads outside the table", s);
        if (inUse[static_cast<std::size_t>(s)])
            return at("the free chain holds a slot in use", s);
        if (free[static_cast<std::size_t>(s)])
            return at("the free chain holds a slot twice", s);
        free[static_cast<std::size_t>(s)] = 1;
        ++freeCount;
    }
    // Free slots and slots in use are distinct and do not overlap by now, so their sum must cover
    // the table. With bound 10 and Count 4 the chain needs 6 slots; with 5, one slot is in neither
    // set.
    if (freeCount + m_hive.m_Count != pool.UpperBound())
        return "the pool has handed out more slots than Count";
    return {};
}

} // namespace kv5
