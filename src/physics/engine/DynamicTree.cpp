/*
 * Keeps leaf boxes in a binary tree that stays shallow as leaves come and go. Creating a proxy
 * takes a node from the free list, picks a sibling by cost and joins the two under a new parent;
 * removal puts the sibling in the parent's place. Both then walk upwards through Refit, which
 * rotates lopsided nodes and recomputes boxes and heights. Node ids stay valid when the array
 * grows, but pointers and references into it do not.
 */
#include "physics/engine/DynamicTree.h"

#include <cstring>

namespace physics {

namespace {

constexpr int32_t kInitialCapacity = 16;

b2AABB Fatten(const b2AABB& aabb)
{
    const b2Vec2 r(b2_aabbExtension, b2_aabbExtension);
    return {aabb.lowerBound - r, aabb.upperBound + r};
}

}  // namespace

b2DynamicTree::b2DynamicTree() : m_root(b2_nullNode), m_nodeCount(0), m_nodeCapacity(kInitialCapacity)
{
    m_nodes = static_cast<b2TreeNode*>(b2Alloc(m_nodeCapacity * static_cast<int32_t>(sizeof(b2TreeNode))));
    ChainFreeNodes(0);
}

b2DynamicTree::~b2DynamicTree() { b2Free(m_nodes); }

// Links the nodes from the given index to the end through their parent fields. With capacity 16
// and from 0, node 0 leads to 1 and so on, and node 15 ends the list.
void b2DynamicTree::ChainFreeNodes(int32_t from)
{
    for (int32_t i = from; i < m_nodeCapacity; ++i) {
        m_nodes[i].parent = i + 1 < m_nodeCapacity ? i + 1 : b2_nullNode;
        m_nodes[i].height = -1;
    }
    m_freeList = from;
}

int32_t b2DynamicTree::AllocateNode()
{
    if (m_freeList == b2_nullNode) {
        // Grow first, then swap: a failed growth leaves the tree as it was.
        const int32_t capacity = m_nodeCapacity * 2;
        auto* nodes = static_cast<b2TreeNode*>(b2Alloc(capacity * static_cast<int32_t>(sizeof(b2TreeNode))));
        if (!nodes) return b2_nullNode;
        // An empty free list means that m_nodeCount equals the capacity, so this copies the whole
        // array, and the new free nodes begin at index m_nodeCount.
        std::memcpy(nodes, m_nodes, m_nodeCount * sizeof(b2TreeNode));
        b2Free(m_nodes);
        m_nodes = nodes;
        m_nodeCapacity = capacity;
        ChainFreeNodes(m_nodeCount);
    }
    const int32_t nodeId = m_freeList;
    b2TreeNode& node = m_nodes[nodeId];
    m_freeList = node.parent;
    node.parent = node.child1 = node.child2 = b2_nullNode;
    node.height = 0;
    node.userData = nullptr;
    ++m_nodeCount;
    return nodeId;
}

void b2DynamicTree::FreeNode(int32_t nodeId)
{
    // The parent link is overwritten here, so callers must read what they need from the node
    // before freeing it.
    m_nodes[nodeId].parent = m_freeList;
    m_nodes[nodeId].height = -1;
    m_freeList = nodeId;
    --m_nodeCount;
}

int32_t b2DynamicTree::CreateProxy(const b2AABB& aabb, void* userData)
{
    const int32_t proxyId = AllocateNode();
    if (proxyId == b2_nullNode) return b2_nullNode;
    m_nodes[proxyId].aabb = Fatten(aabb);
    m_nodes[proxyId].userData = userData;
    m_nodes[proxyId].height = 0;
    InsertLeaf(proxyId);
    return proxyId;
}

void b2DynamicTree::DestroyProxy(int32_t proxyId)
{
    RemoveLeaf(proxyId);
    FreeNode(proxyId);
}

bool b2DynamicTree::MoveProxy(int32_t proxyId, const b2AABB& aabb, b2Vec2 displacement)
{
    // Most of the saving lies here: while the fat box still holds the shape, the tree is left
    // untouched.
    if (b2Contains(m_nodes[proxyId].aabb, aabb)) return false;
    RemoveLeaf(proxyId);
    b2AABB b = Fatten(aabb);
    // The stretch goes only to the side being moved towards: a displacement of 1 in x adds 2 to
    // the upper bound, one of -1.5 takes 3 off the lower bound.
    const b2Vec2 d = b2_aabbMultiplier * displacement;
    (d.x < 0.0f ? b.lowerBound.x : b.upperBound.x) += d.x;
    (d.y < 0.0f ? b.lowerBound.y : b.upperBound.y) += d.y;
    m_nodes[proxyId].aabb = b;
    // Needs no growth of the array: a leaf that had a parent has just freed it, and that node
    // serves as the new parent.
    InsertLeaf(proxyId);
    return true;
}

// The greedy descent by perimeter cost; ties go to child2.
int32_t b2DynamicTree::FindSibling(const b2AABB& leafAABB) const
{
    int32_t index = m_root;
    while (!m_nodes[index].IsLeaf()) {
        const b2TreeNode& node = m_nodes[index];
        const float area = b2Perimeter(node.aabb);
        const float combinedArea = b2Perimeter(b2Combine(node.aabb, leafAABB));
        // Cost of pairing the leaf with this whole node: the new parent's box, counted twice. A
        // unit square (perimeter 4) joined with a unit square three to its right spans 4 by 1, so
        // the combined perimeter is 10 and the cost 20.
        const float cost = 2.0f * combinedArea;
        // What going deeper adds to this node's own box whichever child is chosen; in the same
        // example 2 * (10 - 4) = 12.
        const float inheritanceCost = 2.0f * (combinedArea - area);
        auto descentCost = [&](int32_t child) {
            const b2TreeNode& c = m_nodes[child];
            const float combined = b2Perimeter(b2Combine(leafAABB, c.aabb));
            // A leaf child would need a new parent around both boxes, so its full combined
            // perimeter counts; an inner child already exists, so only its growth does.
            return (c.IsLeaf() ? combined : combined - b2Perimeter(c.aabb)) + inheritanceCost;
        };
        const float cost1 = descentCost(node.child1);
        const float cost2 = descentCost(node.child2);
        if (cost < cost1 && cost < cost2) break;
        index = cost1 < cost2 ? node.child1 : node.child2;
    }
    return index;
}

void b2DynamicTree::InsertLeaf(int32_t leaf)
{
    if (m_root == b2_nullNode) {
        m_root = leaf;
        m_nodes[m_root].parent = b2_nullNode;
        return;
    }
    // Held by value because AllocateNode below may move the node array; for the same reason the
    // reference to the new parent is taken only after that call.
    const b2AABB leafAABB = m_nodes[leaf].aabb;
    const int32_t sibling = FindSibling(leafAABB);
    const int32_t oldParent = m_nodes[sibling].parent;
    const int32_t newParent = AllocateNode();
    if (newParent == b2_nullNode) return;
    b2TreeNode& parent = m_nodes[newParent];
    parent.parent = oldParent;
    parent.userData = nullptr;
    parent.aabb = b2Combine(leafAABB, m_nodes[sibling].aabb);
    parent.height = m_nodes[sibling].height + 1;
    parent.child1 = sibling;
    parent.child2 = leaf;
    m_nodes[sibling].parent = newParent;
    m_nodes[leaf].parent = newParent;
    if (oldParent == b2_nullNode) {
        m_root = newParent;
    } else if (m_nodes[oldParent].child1 == sibling) {
        m_nodes[oldParent].child1 = newParent;
    } else {
        m_nodes[oldParent].child2 = newParent;
    }
    Refit(m_nodes[leaf].parent);
}

// Walks to the root rebalancing and recomputing heights and boxes.
void b2DynamicTree::Refit(int32_t index)
{
    while (index != b2_nullNode) {
        // A rotation may put another node at this place in the tree, so the walk goes on from the
        // index returned.
        index = Balance(index);
        b2TreeNode& node = m_nodes[index];
        const b2TreeNode& child1 = m_nodes[node.child1];
        const b2TreeNode& child2 = m_nodes[node.child2];
        node.height = 1 + b2MaxOf(child1.height, child2.height);
        node.aabb = b2Combine(child1.aabb, child2.aabb);
        index = node.parent;
    }
}

void b2DynamicTree::RemoveLeaf(int32_t leaf)
{
    // The root can be a leaf only when it is the sole node, so nothing is left to relink.
    if (leaf == m_root) {
        m_root = b2_nullNode;
        return;
    }
    const int32_t parent = m_nodes[leaf].parent;
    const int32_t grandParent = m_nodes[parent].parent;
    const int32_t sibling = m_nodes[parent].child1 == leaf ? m_nodes[parent].child2 : m_nodes[parent].child1;
    if (grandParent == b2_nullNode) {
        m_root = sibling;
        m_nodes[sibling].parent = b2_nullNode;
        FreeNode(parent);
        return;
    }
    if (m_nodes[grandParent].child1 == parent)
        m_nodes[grandParent].child1 = sibling;
    else
        m_nodes[grandParent].child2 = sibling;
    m_nodes[sibling].parent = grandParent;
    FreeNode(parent);
    // The sibling's subtree is unchanged; only the ancestors can have a smaller box or height now.
    Refit(grandParent);
}

// Returns the index of the node that now stands where iA stood. Children may differ in height by
// one; a gap of two or more means the taller one has height 2 at least, so it has the two children
// that Rotate reads.
int32_t b2DynamicTree::Balance(int32_t iA)
{
    const b2TreeNode& A = m_nodes[iA];
    if (A.IsLeaf() || A.height < 2) return iA;
    const int32_t balance = m_nodes[A.child2].height - m_nodes[A.child1].height;
    if (balance > 1) return Rotate(iA, true);
    if (balance < -1) return Rotate(iA, false);
    return iA;
}

// With a staying child of height 0 and a lifted one of height 2 whose children have heights 1 and
// 0, A gets the 0 and drops to height 1, and the lifted node ends at 2 where A had stood at 3.
int32_t b2DynamicTree::Rotate(int32_t iA, bool right)
{
    b2TreeNode* A = m_nodes + iA;
    const int32_t iUp = right ? A->child2 : A->child1;     // the child lifted
    const int32_t iStay = right ? A->child1 : A->child2;   // A's other child
    b2TreeNode* up = m_nodes + iUp;
    const int32_t iU1 = up->child1, iU2 = up->child2;

    up->child1 = iA;
    up->parent = A->parent;
    A->parent = iUp;
    if (up->parent == b2_nullNode) {
        m_root = iUp;
    } else if (m_nodes[up->parent].child1 == iA) {
        m_nodes[up->parent].child1 = iUp;
    } else {
        m_nodes[up->parent].child2 = iUp;
    }
    // The taller grandchild stays with the lifted node, the other moves
    // down to A in the lifted node's old slot.
    const bool firstTaller = m_nodes[iU1].height > m_nodes[iU2].height;
    const int32_t iKeep = firstTaller ? iU1 : iU2;
    const int32_t iGive = firstTaller ? iU2 : iU1;
    up->child2 = iKeep;
    (right ? A->child2 : A->child1) = iGive;
    m_nodes[iGive].parent = iA;
    const b2TreeNode& stay = m_nodes[iStay];
    const b2TreeNode& give = m_nodes[iGive];
    const b2TreeNode& keep = m_nodes[iKeep];
    // A is now a child of the lifted node, so its box and height must be computed first.
    A->aabb = b2Combine(stay.aabb, give.aabb);
    up->aabb = b2Combine(A->aabb, keep.aabb);
    A->height = 1 + b2MaxOf(stay.height, give.height);
    up->height = 1 + b2MaxOf(A->height, keep.height);
    return iUp;
}

}  // namespace physics
