// A bounding-volume hierarchy of fattened boxes: every leaf is one proxy,
// every inner node the union of its two children, kept balanced by local
// rotations. Nodes live in one array addressed by index so that it can grow.
#pragma once

#include "physics/engine/Settings.h"
#include "physics/engine/Shape.h"

#include <cstdint>
#include <cstring>

namespace physics {

constexpr int32_t b2_nullNode = -1;
// Every side of a proxy's box is pushed out by this much, so that small
// moves stay inside it.
constexpr float b2_aabbExtension = 0.1f;
// A moved proxy's box is stretched ahead by this many displacements.
constexpr float b2_aabbMultiplier = 2.0f;

inline float b2Perimeter(const b2AABB& box)
{
    return 2.0f * ((box.upperBound.x - box.lowerBound.x) + (box.upperBound.y - box.lowerBound.y));
}
inline b2AABB b2Combine(const b2AABB& a, const b2AABB& b)
{
    return {b2Min(a.lowerBound, b.lowerBound), b2Max(a.upperBound, b.upperBound)};
}
inline bool b2Contains(const b2AABB& outer, const b2AABB& inner)
{
    return outer.lowerBound.x <= inner.lowerBound.x && outer.lowerBound.y <= inner.lowerBound.y &&
           inner.upperBound.x <= outer.upperBound.x && inner.upperBound.y <= outer.upperBound.y;
}
// Touching boxes overlap.
inline bool b2TestOverlap(const b2AABB& a, const b2AABB& b)
{
    return !(b.lowerBound.x - a.upperBound.x > 0.0f || b.lowerBound.y - a.upperBound.y > 0.0f ||
             a.lowerBound.x - b.upperBound.x > 0.0f || a.lowerBound.y - b.upperBound.y > 0.0f);
}

struct b2TreeNode {
    bool IsLeaf() const { return child1 == b2_nullNode; }

    b2AABB aabb;
    void* userData;
    int32_t parent;  // the next free node while on the free list
    int32_t child1;
    int32_t child2;
    int32_t height;  // 0 for a leaf, -1 for a free node
};

class b2DynamicTree {
public:
    b2DynamicTree();
    ~b2DynamicTree();
    b2DynamicTree(const b2DynamicTree&) = delete;
    b2DynamicTree& operator=(const b2DynamicTree&) = delete;

    // A leaf for the box fattened by the extension; returns its id.
    int32_t CreateProxy(const b2AABB& aabb, void* userData);
    void DestroyProxy(int32_t proxyId);
    // Nothing when the fat box still holds the new box (returns false);
    // otherwise the leaf is reinserted with a box fattened and stretched
    // along the displacement (returns true).
    bool MoveProxy(int32_t proxyId, const b2AABB& aabb, b2Vec2 displacement);

    void* GetUserData(int32_t proxyId) const { return m_nodes[proxyId].userData; }
    const b2AABB& GetFatAABB(int32_t proxyId) const { return m_nodes[proxyId].aabb; }

    // Calls callback->QueryCallback(id) for every leaf overlapping the box
    // until it returns false.
    template <typename T>
    void Query(T* callback, const b2AABB& aabb) const;

    int32_t GetHeight() const { return m_root == b2_nullNode ? 0 : m_nodes[m_root].height; }
    int32_t GetRoot() const { return m_root; }
    int32_t GetNodeCount() const { return m_nodeCount; }
    int32_t GetNodeCapacity() const { return m_nodeCapacity; }
    const b2TreeNode& GetNode(int32_t index) const { return m_nodes[index]; }

    int32_t AllocateNode();
    void FreeNode(int32_t node);
    void InsertLeaf(int32_t leaf);
    void RemoveLeaf(int32_t leaf);
    int32_t Balance(int32_t index);

private:
    void ChainFreeNodes(int32_t from);
    int32_t FindSibling(const b2AABB& leafAABB) const;
    void Refit(int32_t index);
    // Lifts child (the right one when right) of node A into A's place.
    int32_t Rotate(int32_t iA, bool right);

    int32_t m_root;
    b2TreeNode* m_nodes;
    int32_t m_nodeCount;
    int32_t m_nodeCapacity;
    int32_t m_freeList;
};

// A stack of node indices: 256 held inline, doubled from the heap after.
class b2GrowableStack {
public:
    ~b2GrowableStack()
    {
        if (m_stack != m_array) b2Free(m_stack);
    }
    void Push(int32_t value)
    {
        if (m_count == m_capacity) Grow();
        m_stack[m_count++] = value;
    }
    int32_t Pop() { return m_stack[--m_count]; }
    int32_t GetCount() const { return m_count; }

private:
    void Grow()
    {
        int32_t* old = m_stack;
        m_capacity *= 2;
        m_stack = static_cast<int32_t*>(b2Alloc(m_capacity * static_cast<int32_t>(sizeof(int32_t))));
        std::memcpy(m_stack, old, m_count * sizeof(int32_t));
        if (old != m_array) b2Free(old);
    }

    int32_t m_array[256];
    int32_t* m_stack = m_array;
    int32_t m_count = 0;
    int32_t m_capacity = 256;
};

template <typename T>
void b2DynamicTree::Query(T* callback, const b2AABB& aabb) const
{
    b2GrowableStack stack;
    stack.Push(m_root);
    while (stack.GetCount() > 0) {
        const int32_t nodeId = stack.Pop();
        if (nodeId == b2_nullNode) continue;
        const b2TreeNode* node = m_nodes + nodeId;
        if (!b2TestOverlap(node->aabb, aabb)) continue;
        if (node->IsLeaf()) {
            if (!callback->QueryCallback(nodeId)) return;
        } else {
            stack.Push(node->child1);
            stack.Push(node->child2);
        }
    }
}

}  // namespace physics
