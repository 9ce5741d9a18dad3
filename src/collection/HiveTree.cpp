// The key tree of CHive: a red-black tree whose nodes are the slots of the
// node table, linked by slot number.
//
// Red-black rules:
//
//  1) A node is either red or black.
//  2) The root is black.
//  3) Every missing child is the sentinel, slot 0, which is black.
//  4) Both children of every red node are black.
//  5) Every path from a node down to the sentinel passes the same number of
//     black nodes.
//
// Rules 4 and 5 bound the height. By rule 5 the subtree under a node whose
// paths pass b black nodes holds at least 2^b - 1 nodes; by rule 4 at least
// half of the nodes on any path from the root are black. So a tree of n nodes
// is at most 2·log2(n + 1) nodes high, and lookup, insertion and removal take
// a number of comparisons logarithmic in n.
//
// The keys (HiveKeyOrder.h) are in order along the in-order walk: no key
// orders before the one ahead of it. A new key that equals stored keys goes
// to their right, behind all of them, so equal keys are walked in the order
// in which they were added. (After rotations an equal key may also sit in a
// left subtree; lookups only rely on the walk order.)
//
// Slot 0 is the one sentinel. Its links and colour never change; only its
// Parent field does: a removal writes it when the sentinel takes the removed
// node's place, and DeleteFixup reads it back within that removal.
//
// In the drawings, capitals are black nodes and small letters red ones; a
// node in parentheses may be either. The mirror cases (left and right
// exchanged) run through the same code with `side` flipped.

#include "collection/CHive.h"

#include "base/RuntimeError.h"

#include <utility>

namespace kv5 {

namespace {
constexpr std::int16_t WalkStackSize = 32;
} // namespace

// ---------------------------------------------------------------------------
// Small helpers

std::int32_t& CHive::child(std::int32_t s, Side side) { return side == LeftSide ? m_Nodes[s].Left : m_Nodes[s].Right; }

std::int32_t CHive::child(std::int32_t s, Side side) const
{
    return side == LeftSide ? m_Nodes[s].Left : m_Nodes[s].Right;
}

namespace {
constexpr auto opposite(int side) { return side == 0 ? 1 : 0; }
} // namespace

int CHive::compareWith(const KeyProbe& probe, std::int32_t slot) const
{
    const HiveNode& node = m_Nodes[slot];
    return CompareKey(probe, node.Key, node.FoldedKey);
}

// Puts newChild where oldChild hangs under `parent` (the root when parent is 0).
void CHive::replaceChild(std::int32_t parent, std::int32_t oldChild, std::int32_t newChild)
{
    if (parent == 0)
        m_Root = newChild;
    else if (m_Nodes[parent].Left == oldChild)
        m_Nodes[parent].Left = newChild;
    else
        m_Nodes[parent].Right = newChild;
}

/*
 * rotate(x, LeftSide) is the left rotation: x goes down to the left and its
 * right child y comes up; rotate(x, RightSide) is the mirror image. Colours
 * play no part here.
 *
 *        X                 Y
 *       / \               / \
 *      a   Y     -->     X   c
 *         / \           / \
 *        b   c         a   b
 */
void CHive::rotate(std::int32_t x, Side down)
{
    const Side up = Side(opposite(down));
    const std::int32_t y = child(x, up);
    const std::int32_t b = child(y, down);
    child(x, up) = b;
    if (b != 0)
        m_Nodes[b].Parent = x;
    if (y != 0)
        m_Nodes[y].Parent = parentOf(x);
    replaceChild(parentOf(x), x, y);
    child(y, down) = x;
    if (x != 0)
        m_Nodes[x].Parent = y;
}

// ---------------------------------------------------------------------------
// Lookup

std::int32_t CHive::FindNode(const KeyProbe& probe) const
{
    std::int32_t x = m_Root;
    while (x != 0) {
        const int c = compareWith(probe, x);
        if (c == 0)
            return x;
        x = c < 0 ? m_Nodes[x].Left : m_Nodes[x].Right;
    }
    return 0;
}

CHive::Placement CHive::FindParent(const KeyProbe& probe, bool duplicatesAllowed) const
{
    Placement place;
    std::int32_t x = m_Root;
    while (x != 0) {
        const int c = compareWith(probe, x);
        if (c == 0 && !duplicatesAllowed) {
            place.present = true;
            return place;
        }
        place.parent = x;
        place.side = c < 0 ? LeftSide : RightSide;
        x = child(x, place.side);
    }
    return place;
}

// ---------------------------------------------------------------------------
// Insertion

// The caller has set Nodes(s): no children, red, its parent, its key.
void CHive::LinkNode(std::int32_t s, const Placement& place)
{
    if (place.parent == 0)
        m_Root = s;
    else
        child(place.parent, place.side) = s;
    InsertFixup(s);
}

// x is red; while its parent p is red too, rule 4 is broken between them.
void CHive::InsertFixup(std::int32_t x)
{
    while (x != m_Root && isRed(parentOf(x))) {
        std::int32_t p = parentOf(x);
        std::int32_t g = parentOf(p);
        const Side side = m_Nodes[g].Left == p ? LeftSide : RightSide;
        const std::int32_t u = child(g, Side(opposite(side)));

        if (isRed(u)) {
            /*
             * Case 1: the uncle is red. Recolour and go on from g, whose
             * parent may be red.
             *
             *        G              g
             *       / \            / \
             *      p   u   -->    P   U
             *     /              /
             *    x              x
             */
            paint(p, HiveNode::Black);
            paint(u, HiveNode::Black);
            paint(g, HiveNode::Red);
            x = g;
            continue;
        }
        if (x == child(p, Side(opposite(side)))) {
            /*
             * Case 2: x is the inner grandchild. Rotate at p to make it the
             * outer one, and go on with p as x.
             *
             *        G              G
             *       / \            / \
             *      p   U   -->    x   U
             *       \            /
             *        x          p
             */
            x = p;
            rotate(x, side);
            p = parentOf(x);
            g = parentOf(p);
        }
        /*
         * Case 3: x is the outer grandchild. Rotate at g; p takes g's place
         * and colour, and the loop ends.
         *
         *          G              P
         *         / \            / \
         *        p   U   -->    x   g
         *       /                    \
         *      x                      U
         */
        paint(p, HiveNode::Black);
        paint(g, HiveNode::Red);
        rotate(g, Side(opposite(side)));
    }
    paint(m_Root, HiveNode::Black);
}

// ---------------------------------------------------------------------------
// Removal

// Takes the key of z out of the tree and gives the slot that left it. A node
// with two children stays in place: its in-order successor y (the leftmost
// node of its right subtree) leaves instead, and z takes over y's key and
// item, keeping its own links and colour.
std::int32_t CHive::UnlinkNode(std::int32_t z)
{
    std::int32_t y = z;
    if (m_Nodes[z].Left != 0 && m_Nodes[z].Right != 0) {
        y = m_Nodes[z].Right;
        while (m_Nodes[y].Left != 0)
            y = m_Nodes[y].Left;
    }
    // y has at most one child, x (perhaps the sentinel), which takes its place.
    const std::int32_t x = m_Nodes[y].Left != 0 ? m_Nodes[y].Left : m_Nodes[y].Right;
    m_Nodes[x].Parent = parentOf(y); // also for the sentinel: DeleteFixup reads it
    replaceChild(parentOf(y), y, x);

    if (y != z) {
        HiveNode& target = m_Nodes[z];
        HiveNode& source = m_Nodes[y];
        target.Key = std::exchange(source.Key, Variant());
        target.Item = std::exchange(source.Item, Variant());
        target.FoldedKey = std::exchange(source.FoldedKey, QString());
    }
    if (!isRed(y))
        DeleteFixup(x);
    return y;
}

// A black node left the path through x: the paths through x lack one black
// node ("x is doubly black"). Move the lack up, or end it by rotations.
void CHive::DeleteFixup(std::int32_t x)
{
    while (x != m_Root && !isRed(x)) {
        const std::int32_t p = parentOf(x);
        const Side side = m_Nodes[p].Left == x ? LeftSide : RightSide;
        const Side far = Side(opposite(side));
        std::int32_t w = child(p, far);

        if (isRed(w)) {
            /*
             * Case 1: the sibling is red. Rotate at p so that x gets a black
             * sibling (w's near child), then go on to case 2, 3 or 4.
             *
             *      P                 W
             *     / \               / \
             *    X   w     -->     p   Sf
             *       / \           / \
             *      Sn  Sf        X   Sn
             */
            paint(w, HiveNode::Black);
            paint(p, HiveNode::Red);
            rotate(p, side);
            w = child(parentOf(x), far);
        }
        if (!isRed(m_Nodes[w].Left) && !isRed(m_Nodes[w].Right)) {
            /*
             * Case 2: the sibling and both its children are black. Paint the
             * sibling red, so that p's subtree lacks the black node, and go
             * on from p (a red p ends the loop and is painted black).
             *
             *     (p)              (p)
             *     / \              / \
             *    X   W     -->    X   w
             *       / \              / \
             *      Sn  Sf           Sn  Sf
             */
            paint(w, HiveNode::Red);
            x = parentOf(x);
            continue;
        }
        if (!isRed(child(w, far))) {
            /*
             * Case 3: the sibling's far child is black, its near child red.
             * Rotate at w so that the far child is red, for case 4.
             *
             *     (p)              (p)
             *     / \              / \
             *    X   W     -->    X   Sn
             *       / \                \
             *      sn  Sf               w
             *                            \
             *                             Sf
             */
            paint(child(w, side), HiveNode::Black);
            paint(w, HiveNode::Red);
            rotate(w, far);
            w = child(parentOf(x), far);
        }
        /*
         * Case 4: the sibling's far child is red. Rotate at p; w takes p's
         * place and colour, p and the far child turn black, and the lack is
         * made up.
         *
         *     (p)               (w)
         *     / \               / \
         *    X   W      -->    P   Sf
         *       / \           / \
         *     (sn) sf        X  (sn)
         */
        paint(w, m_Nodes[parentOf(x)].Color);
        paint(parentOf(x), HiveNode::Black);
        paint(child(w, far), HiveNode::Black);
        rotate(parentOf(x), side);
        x = m_Root;
    }
    paint(x, HiveNode::Black);
}

// ---------------------------------------------------------------------------
// The in-order walk

// One step: descend to the leftmost node not yet walked, stacking the nodes
// passed, and give the top of the stack. The stack never holds more nodes
// than one path, so 32 places hold any walk over up to 65535 items; a 33rd
// push is an index-out-of-range error.
std::int32_t CHive::GetNextNode()
{
    if (m_WalkNode == 0 && m_WalkTop == 0)
        return 0;
    while (m_WalkNode != 0) {
        if (m_WalkTop == WalkStackSize)
            kv5::RaiseError(err::SubscriptOutOfRange, QStringLiteral("CHive"));
        ++m_WalkTop;
        m_WalkStack[m_WalkTop] = m_WalkNode;
        m_WalkNode = m_Nodes[m_WalkNode].Left;
    }
    const std::int32_t s = m_WalkStack[m_WalkTop];
    --m_WalkTop;
    m_WalkNode = m_Nodes[s].Right;
    return s;
}

} // namespace kv5
