#include "collection/CHive.h"

#include "base/RuntimeError.h"
#include "collection/GuidKey.h"
#include "internal/Growth.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kv5 {

namespace {

// Number = code + the base of object-defined errors + 5000.
constexpr std::int32_t HiveErrorBase = err::ObjectErrorBase + 5000;

QString descriptionOf(std::int32_t code)
{
    switch (code) {
    case 1: return QStringLiteral("Invalid Index.");
    case 2: return QStringLiteral("Key not Found in the Hive.");
    case 4: return QStringLiteral("Key cannot be Integer or Long or Byte or any kind of Fixed Digit.");
    case 8: return QStringLiteral("Duplicate Key.");
    case 256: return QStringLiteral("Invalid Parameter.");
    default: return {};
    }
}

// The upper bound of Positions for a Nodes bound: one more after Init, two
// more after a growth, so that it stays at least the Nodes bound plus 1.
std::int32_t positionsBoundFor(std::int32_t nodesBound, std::int32_t extra)
{
    if (nodesBound > std::numeric_limits<std::int32_t>::max() - extra)
        RaiseError(err::Overflow, QStringLiteral("CHive"));
    return nodesBound + extra;
}

} // namespace

CHive::~CHive()
{
    Clear();
    m_Errors.reset();
}

void CHive::ReportError(std::int32_t code, const char* name)
{
    const std::int32_t number = static_cast<std::int32_t>(std::int64_t{code} + HiveErrorBase);
    const QString source = QString::fromLatin1(name);
    if (m_RaiseError)
        kv5::RaiseError(number, QStringLiteral("CHive.") + source, descriptionOf(code));
    if (!m_Errors)
        m_Errors = std::make_shared<CErrorCollection>();
    std::int32_t recorded = number;
    m_Errors->Add(recorded, source, descriptionOf(code), QString(), QString());
}

QString CHive::CreateGUIDKey() const { return NewGuidText(); }

// ---------------------------------------------------------------------------
// Positions and keys

std::int32_t CHive::GetIndex(const Variant& v)
{
    if (v.isWholeNumber()) {
        const auto p = static_cast<std::int64_t>(v.toDouble());
        if (p < 1 || p > m_Count) {
            ReportError(1, "GetIndex");
            return 0;
        }
        return m_Positions[static_cast<std::size_t>(p)];
    }
    const std::int32_t s = FindNode(KeyProbe(v, m_CompareMode));
    if (s == 0)
        ReportError(2, "FindNode");
    return s;
}

// A linear scan from position 1 upward. Blocks of 16 entries are compared
// four at a time with vector compares (GCC and Clang vector types), and the
// entry itself is then found inside the first block that holds it.
std::int32_t CHive::GetPosition(std::int32_t slot) const
{
    if (m_Count == 0)
        return 0;
    using Lanes = std::int32_t __attribute__((vector_size(16)));
    const std::int32_t* const first = &m_Positions[1];
    const std::int32_t* const last = first + m_Count;
    const Lanes wanted = {slot, slot, slot, slot};
    const std::int32_t* block = first;
    for (; last - block >= 16; block += 16) {
        Lanes a, b, c, d;
        std::memcpy(&a, block, sizeof a);
        std::memcpy(&b, block + 4, sizeof b);
        std::memcpy(&c, block + 8, sizeof c);
        std::memcpy(&d, block + 12, sizeof d);
        const Lanes hits = (a == wanted) | (b == wanted) | (c == wanted) | (d == wanted);
        if (hits[0] | hits[1] | hits[2] | hits[3])
            break;
    }
    const std::int32_t* found = std::find(block, last, slot);
    return found == last ? 0 : static_cast<std::int32_t>(found - first) + 1;
}

// Count has already been raised for the new item: entries p..Count-1 move up
// to p+1..Count in one overlapping move.
void CHive::OpenGap(std::int32_t p)
{
    const std::size_t n = static_cast<std::size_t>(m_Count - p);
    if (n > 0)
        std::memmove(&m_Positions[p + 1], &m_Positions[p], n * sizeof(std::int32_t));
}

// Before Count is lowered: entries p+1..Count move down to p..Count-1.
void CHive::CloseGap(std::int32_t p)
{
    const std::size_t n = static_cast<std::size_t>(m_Count - p);
    if (n > 0)
        std::memmove(&m_Positions[p], &m_Positions[p + 1], n * sizeof(std::int32_t));
}

// A slot from the pool. When the pool had to grow, it grew from the upper
// bound U of Nodes by the rule of Growth.h; Nodes and Positions follow it
// from the same U, so that Nodes has a record for every slot handed out.
std::int32_t CHive::allocSlot()
{
    const std::int32_t upper = nodesUpperBound();
    const std::int32_t s = m_NodePool->Alloc();
    if (s > upper) {
        const std::int32_t nodesBound = GrownBound(upper, m_GrowthFactor, QStringLiteral("CHive"));
        const std::int32_t positionsBound = positionsBoundFor(nodesBound, 2);
        m_Nodes.resize(static_cast<std::size_t>(nodesBound) + 1);
        m_Positions.resize(static_cast<std::size_t>(positionsBound) + 1, 0);
    }
    return s;
}

// `probe` is the key's own probe: under CompareMode nonzero it holds the
// lower-cased text already.
void CHive::storeKey(std::int32_t slot, const KeyProbe& probe)
{
    HiveNode& node = m_Nodes[slot];
    node.Key = probe.key;
    node.FoldedKey = probe.foldCase ? probe.folded : probe.key.isText() ? FoldCase(probe.key.text()) : QString();
}

// ---------------------------------------------------------------------------
// Storage

void CHive::Init(std::int32_t InitialAllocVal, float GrowthFactorVal)
{
    // Checked first, so that a refused size leaves the collection as it was.
    if (InitialAllocVal < 1)
        kv5::RaiseError(err::SubscriptOutOfRange, QStringLiteral("CHive"));
    const std::int32_t positionsBound = positionsBoundFor(InitialAllocVal, 1);
    auto pool = std::make_unique<CNode>();
    pool->Init(InitialAllocVal, GrowthFactorVal);

    m_GrowthFactor = GrowthFactorVal;
    m_Nodes.assign(static_cast<std::size_t>(InitialAllocVal) + 1, HiveNode{}); // slot 0: sentinel
    m_Positions.assign(static_cast<std::size_t>(positionsBound) + 1, 0);
    m_Root = 0;
    m_NodePool = std::move(pool);
    m_Errors = std::make_shared<CErrorCollection>();
    m_WalkTop = 0;
    // The walk's slot numbers belong to the old table; a FindNext before the
    // next FindFirst finds the walk over instead of reading them.
    m_WalkNode = 0;
    m_Count = 0;
}

std::int32_t CHive::Clear()
{
    if (!m_NodePool)
        return 0;
    m_NodePool.reset();
    m_Errors.reset();
    std::vector<HiveNode>().swap(m_Nodes);
    std::vector<std::int32_t>().swap(m_Positions);
    m_Count = 0;
    m_Root = 0;
    m_WalkTop = 0;
    m_WalkNode = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Adding and removing

Variant CHive::Add(const Variant& Item, const OptionalVariant& Key, const OptionalVariant& Before,
                   const OptionalVariant& After)
{
    // A GUID key is taken without the checks, so a failed GUID (the empty
    // text) is a key too.
    Variant key;
    if (!Key) {
        key = Variant::fromText(CreateGUIDKey());
    } else if (Key->isWholeNumber()) {
        ReportError(4, "Add");
        return {};
    } else if (Key->isText() && Key->text().isEmpty()) {
        ReportError(4096, "Add");
        return {};
    } else {
        key = *Key;
    }

    if (!m_NodePool)
        Init(m_InitialAlloc, static_cast<float>(m_GrowthFactor));

    const KeyProbe probe(key, m_CompareMode);
    const Placement place = FindParent(probe, m_AllowDuplicate);
    if (place.present) {
        ReportError(8, "Add");
        return {};
    }

    std::int32_t p = m_Count + 1;
    if (Before || After) {
        // Before decides when both are given.
        const std::int32_t named = GetIndex(Before ? *Before : *After);
        if (named == 0) {
            ReportError(2, "Add");
            return {};
        }
        p = GetPosition(named) + (Before ? 0 : 1);
    }

    // Nothing has changed up to here.
    const std::int32_t s = allocSlot();
    HiveNode& node = m_Nodes[s];
    node.Parent = place.parent;
    node.Left = 0;
    node.Right = 0;
    node.Color = HiveNode::Red;
    ++m_Count;
    OpenGap(p);
    m_Positions[p] = s;
    storeKey(s, probe);
    node.Item = Item;
    LinkNode(s, place);
    return {};
}

std::int32_t CHive::Remove(const Variant& KeyVal)
{
    const std::int32_t z = GetIndex(KeyVal);
    if (z == 0) {
        ReportError(1, "Remove");
        return 0;
    }
    const std::int32_t y = UnlinkNode(z);
    std::int32_t p = 0;
    if (y != z) {
        // Slot z now carries y's key and item, and slot y leaves: the position
        // of the item that goes lists y, that of the item that stays lists z.
        const std::int32_t pz = GetPosition(z);
        const std::int32_t py = GetPosition(y);
        m_Positions[pz] = y;
        m_Positions[py] = z;
        p = pz;
    } else {
        p = GetPosition(y);
    }
    HiveNode& leaving = m_Nodes[y];
    leaving.Item = Variant();
    leaving.Key = Variant();
    leaving.FoldedKey.clear();
    CloseGap(p);
    m_Positions[m_Count] = 0;
    --m_Count;
    m_NodePool->Free(y);
    return p;
}

// ---------------------------------------------------------------------------
// Reading and replacing

bool CHive::Exist(const Variant& vKey) { return GetIndex(vKey) > 0; }

Variant CHive::Item(const Variant& vKey)
{
    const std::int32_t s = GetIndex(vKey);
    if (s < 1) {
        ReportError(2, "Item");
        return Variant::nothing();
    }
    return m_Nodes[s].Item;
}

void CHive::setItem(const Variant& vKey, const Variant& vNewValue)
{
    const std::int32_t s = GetIndex(vKey);
    if (s >= 1)
        m_Nodes[s].Item = vNewValue;
}

Variant CHive::Key(std::int32_t Index)
{
    if (Index < 1 || Index > m_Count) {
        ReportError(1, "Key[Read]");
        return {};
    }
    return m_Nodes[m_Positions[Index]].Key;
}

void CHive::setKey(std::int32_t Index, const Variant& vNewKey)
{
    if (Index < 1 || Index > m_Count) {
        ReportError(1, "Key[Assign]");
        return;
    }
    const KeyProbe probe(vNewKey, m_CompareMode);
    if (FindNode(probe) != 0 && !m_AllowDuplicate) {
        ReportError(8, "Key[Assign]");
        return;
    }
    // The item is taken out of the tree with the steps of a removal and
    // linked again under its new key. When the removal moves the successor's
    // key and item into the item's slot, the slot that left (y) carries the
    // item from then on, and the two positions swap their slots.
    std::int32_t s = m_Positions[Index];
    Variant item = std::move(m_Nodes[s].Item);
    const std::int32_t y = UnlinkNode(s);
    if (y != s) {
        m_Positions[GetPosition(y)] = s;
        m_Positions[Index] = y;
        s = y;
    }
    HiveNode& node = m_Nodes[s];
    node.Left = 0;
    node.Right = 0;
    node.Color = HiveNode::Red;
    node.Item = std::move(item);
    storeKey(s, probe);
    // Duplicates were refused above, so this finds a place: behind the equal
    // keys when they are allowed.
    const Placement place = FindParent(probe, true);
    node.Parent = place.parent;
    LinkNode(s, place);
}

// ---------------------------------------------------------------------------
// The walk

Variant CHive::FindFirst(Variant& KeyVal)
{
    m_WalkTop = 0;
    m_WalkNode = m_Root;
    return walkStep(KeyVal);
}

Variant CHive::FindNext(Variant& KeyVal) { return walkStep(KeyVal); }

Variant CHive::walkStep(Variant& KeyVal)
{
    const std::int32_t s = GetNextNode();
    if (s == 0) {
        ReportError(2, "GetNextNode");
        KeyVal = Variant();
        return {};
    }
    KeyVal = m_Nodes[s].Key;
    return m_Nodes[s].Item;
}

} // namespace kv5
