#pragma once
// CHive: a collection of items in an order of positions 1..Count, each item
// carrying a key, reached by its position or by its key.
//
// The items live in the slots of one node table (Nodes); the node pool
// (CNode) hands out the slot numbers. Each slot is also a node of a red-black
// tree ordered by key (HiveTree.cpp), which gives lookup by key and the walk
// in key order. Positions lists the slot of each position, which gives lookup
// by position and the order of the items.
//
// A whole number (Byte, Integer, Long) given to a lookup is always a
// position; any other value is a key, so Double(1.0) is the key 1.0. Whole
// numbers and the empty text are refused as keys by Add. Text keys compare
// without regard to case unless CompareMode is 0 (HiveKeyOrder.h), and equal
// keys are refused unless AllowDuplicate is set.
//
// Failures are either recorded in Errors or raised, as RaiseError chooses;
// the numbers are the base of object-defined errors plus 5000 plus a code:
//
//     code 1 "Invalid Index."      code 2 "Key not Found in the Hive."
//     code 4 "Key cannot be Integer or Long or Byte or any kind of Fixed Digit."
//     code 8 "Duplicate Key."      code 4096 (an empty text key) no description
//
// The LCD's command queue uses it first in, first out:
//
//     hive.Add(Variant::fromText(cmd));
//     while (hive.Count() > 0) {
//         run(hive.Item(Variant::fromInteger(1)).toString());
//         hive.Remove(Variant::fromInteger(1));
//     }

#include "base/Variant.h"
#include "collection/CErrorCollection.h"
#include "collection/CNode.h"
#include "collection/HiveKeyOrder.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv5 {

// One slot of the node table: a node of the key tree with its key and item.
struct HiveNode {
    static constexpr std::int32_t Black = 0;
    static constexpr std::int32_t Red = 1;

    std::int32_t Left = 0;   // keys that order before Key; 0 = none
    std::int32_t Right = 0;  // keys that do not order before Key; 0 = none
    std::int32_t Parent = 0; // 0 = none (the root)
    std::int32_t Color = Black;
    Variant Key; // exactly as the caller gave it
    Variant Item;
    QString FoldedKey; // FoldCase(Key) for a text key, kept for comparisons
};

class CHive : public ObjectBase {
public:
    CHive() = default;
    ~CHive() override;
    CHive(const CHive&) = delete;
    CHive& operator=(const CHive&) = delete;

    // The error records; may hold no collection (the next recorded failure
    // then makes one).
    const std::shared_ptr<CErrorCollection>& Errors() const { return m_Errors; }
    void setErrors(std::shared_ptr<CErrorCollection> errors) { m_Errors = std::move(errors); }
    // True: failures are raised to the caller; false (the default): recorded.
    bool RaiseError() const { return m_RaiseError; }
    void setRaiseError(bool raise) { m_RaiseError = raise; }
    bool AllowDuplicate() const { return m_AllowDuplicate; }
    void setAllowDuplicate(bool allow) { m_AllowDuplicate = allow; }

    // A new GUID in its 38-character form, or the empty text when none can be
    // made.
    QString CreateGUIDKey() const;

    // Adds Item (an object is shared, anything else copied) under Key, or
    // under a new GUID key when Key is not given. It goes in front of the
    // item that Before names, else right behind the one After names, else at
    // the end. Gives the empty value.
    Variant Add(const Variant& Item, const OptionalVariant& Key = std::nullopt,
                const OptionalVariant& Before = std::nullopt, const OptionalVariant& After = std::nullopt);
    // Removes the item at a position or under a key; gives the position it
    // held (the items behind move up one place), 0 when none was removed.
    std::int32_t Remove(const Variant& KeyVal);

    // The walk in key order: FindFirst starts it, FindNext goes on. Each gives
    // the next item and sets KeyVal to its key; at the end both are empty (and
    // the end is reported). Items with equal keys come in the order they were
    // added. A walk is restarted after the collection changes.
    Variant FindFirst(Variant& KeyVal);
    Variant FindNext(Variant& KeyVal);

    // Sets storage up afresh for InitialAllocVal slots, growing by
    // GrowthFactorVal; drops every item and error record.
    void Init(std::int32_t InitialAllocVal, float GrowthFactorVal);
    // Releases storage and the error records; the next Add sets storage up
    // again. Always gives 0.
    std::int32_t Clear();

    bool Exist(const Variant& vKey);
    // The item at a position or under a key; the null object reference when
    // there is none.
    Variant Item(const Variant& vKey);
    Variant operator[](const Variant& vKey) { return Item(vKey); }
    void setItem(const Variant& vKey, const Variant& vNewValue);
    // The key of the item at position Index, exactly as it was given.
    Variant Key(std::int32_t Index);
    // Files the item at position Index under a new key; it keeps its position
    // and item. The new key's kind is not tested.
    void setKey(std::int32_t Index, const Variant& vNewKey);

    std::int32_t Count() const { return m_Count; }
    // 0: text keys compare with case; any other value: without.
    std::int32_t CompareMode() const { return m_CompareMode; }
    void setCompareMode(std::int32_t NewMode) { m_CompareMode = NewMode; }

private:
    friend class CHiveAudit;

    enum Side : int { LeftSide = 0, RightSide = 1 };
    // Where FindParent would put a new key.
    struct Placement {
        bool present = false;    // the key is there and duplicates are refused
        std::int32_t parent = 0; // 0: the new node becomes the root
        Side side = LeftSide;    // which child of `parent` it becomes
    };

    // The collection (CHive.cpp).
    void ReportError(std::int32_t code, const char* name);
    std::int32_t GetIndex(const Variant& v);
    std::int32_t GetPosition(std::int32_t slot) const;
    void OpenGap(std::int32_t p);
    void CloseGap(std::int32_t p);
    std::int32_t allocSlot();
    void storeKey(std::int32_t slot, const KeyProbe& probe);
    Variant walkStep(Variant& KeyVal);
    std::int32_t nodesUpperBound() const { return static_cast<std::int32_t>(m_Nodes.size()) - 1; }

    // The key tree (HiveTree.cpp).
    std::int32_t FindNode(const KeyProbe& probe) const;
    Placement FindParent(const KeyProbe& probe, bool duplicatesAllowed) const;
    void LinkNode(std::int32_t s, const Placement& place);
    std::int32_t UnlinkNode(std::int32_t z);
    void InsertFixup(std::int32_t x);
    void DeleteFixup(std::int32_t x);
    std::int32_t GetNextNode();
    // RotateLeft(x) is rotate(x, LeftSide), RotateRight(x) rotate(x, RightSide).
    void rotate(std::int32_t x, Side down);
    void replaceChild(std::int32_t parent, std::int32_t oldChild, std::int32_t newChild);
    int compareWith(const KeyProbe& probe, std::int32_t slot) const;
    std::int32_t& child(std::int32_t s, Side side);
    std::int32_t child(std::int32_t s, Side side) const;
    std::int32_t parentOf(std::int32_t s) const { return m_Nodes[s].Parent; }
    bool isRed(std::int32_t s) const { return m_Nodes[s].Color == HiveNode::Red; }
    void paint(std::int32_t s, std::int32_t color) { m_Nodes[s].Color = color; }

    std::shared_ptr<CErrorCollection> m_Errors;
    bool m_RaiseError = false;
    bool m_AllowDuplicate = false;
    double m_GrowthFactor = 1.5;
    std::int32_t m_InitialAlloc = 100;
    // Slots 0..upper bound; slot 0 is the tree's black sentinel. Empty while
    // no storage is set up.
    std::vector<HiveNode> m_Nodes;
    // The walk: a stack of slots (places 1..32), its height, and the slot
    // where the walk goes on down.
    std::array<std::int32_t, 33> m_WalkStack{};
    std::int16_t m_WalkTop = 0;
    std::int32_t m_WalkNode = 0;
    std::int32_t m_Root = 0;
    // Holding none means that no storage is set up.
    std::unique_ptr<CNode> m_NodePool;
    std::int32_t m_Count = 0;
    // Positions(1..upper bound): entry p for p = 1..Count is the slot of the
    // item at position p, entries above Count are 0. Entry 0 is unused.
    std::vector<std::int32_t> m_Positions;
    std::int32_t m_CompareMode = 1;
};

} // namespace kv5
