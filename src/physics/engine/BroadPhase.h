// The broad-phase: proxies in a dynamic tree, the ids of those that moved,
// and the pair search that turns moved proxies into candidate pairs.
#pragma once

#include "physics/engine/DynamicTree.h"

#include <algorithm>

namespace physics {

struct b2Pair {
    int32_t proxyIdA;  // always the smaller id
    int32_t proxyIdB;
};

class b2BroadPhase {
public:
    b2BroadPhase();
    ~b2BroadPhase();
    b2BroadPhase(const b2BroadPhase&) = delete;
    b2BroadPhase& operator=(const b2BroadPhase&) = delete;

    // A proxy for the box; it is searched for pairs at the next UpdatePairs.
    int32_t CreateProxy(const b2AABB& aabb, void* userData);
    void DestroyProxy(int32_t proxyId);
    // A move within the fat box costs nothing; otherwise the proxy is
    // reinserted and buffered.
    void MoveProxy(int32_t proxyId, const b2AABB& aabb, b2Vec2 displacement);
    // Buffers the proxy so that its pairs are searched again.
    void TouchProxy(int32_t proxyId) { BufferMove(proxyId); }

    const b2AABB& GetFatAABB(int32_t proxyId) const { return m_tree.GetFatAABB(proxyId); }
    void* GetUserData(int32_t proxyId) const { return m_tree.GetUserData(proxyId); }
    bool TestOverlap(int32_t proxyIdA, int32_t proxyIdB) const
    {
        return b2TestOverlap(m_tree.GetFatAABB(proxyIdA), m_tree.GetFatAABB(proxyIdB));
    }
    int32_t GetProxyCount() const { return m_proxyCount; }
    int32_t GetMoveCount() const { return m_moveCount; }

    // Calls callback->AddPair(userDataA, userDataB) once for every pair of
    // overlapping proxies of which at least one moved since the last call.
    template <typename T>
    void UpdatePairs(T* callback);

    template <typename T>
    void Query(T* callback, const b2AABB& aabb) const
    {
        m_tree.Query(callback, aabb);
    }

    // Called by the tree query of the pair search.
    bool QueryCallback(int32_t proxyId);

private:
    void BufferMove(int32_t proxyId);
    void UnBufferMove(int32_t proxyId);
    // Doubles the pair buffer; without memory raises the pair-buffer error,
    // cuts the search short and answers false.
    bool GrowPairBuffer();
    // Drops the searched moves before `first`, keeping the rest in order.
    void KeepMovesFrom(int32_t first);
    // Doubles a buffer; false, with the buffer kept, when memory ran out.
    template <typename E>
    static bool Grow(E** buffer, int32_t* capacity, int32_t count);

    b2DynamicTree m_tree;
    int32_t m_proxyCount = 0;
    int32_t* m_moveBuffer;
    int32_t m_moveCapacity = 16;
    int32_t m_moveCount = 0;
    b2Pair* m_pairBuffer;
    int32_t m_pairCapacity = 16;
    int32_t m_pairCount = 0;
    int32_t m_queryProxyId = b2_nullNode;
    bool m_pairSearchCut = false;  // the pair buffer could not grow during this search
};

template <typename T>
void b2BroadPhase::UpdatePairs(T* callback)
{
    m_pairCount = 0;
    m_pairSearchCut = false;
    int32_t searched = 0;
    for (; searched < m_moveCount && !m_pairSearchCut; ++searched) {
        m_queryProxyId = m_moveBuffer[searched];
        if (m_queryProxyId == b2_nullNode) continue;
        m_tree.Query(this, m_tree.GetFatAABB(m_queryProxyId));
    }
    // A cut search leaves its last proxy, partly searched, and the rest for
    // the next search; the pairs found so far are made now (a pair found
    // twice finds its contact already there).
    KeepMovesFrom(m_pairSearchCut ? searched - 1 : m_moveCount);
    std::sort(m_pairBuffer, m_pairBuffer + m_pairCount, [](const b2Pair& a, const b2Pair& b) {
        return a.proxyIdA < b.proxyIdA || (a.proxyIdA == b.proxyIdA && a.proxyIdB < b.proxyIdB);
    });
    for (int32_t i = 0; i < m_pairCount;) {
        const b2Pair& pair = m_pairBuffer[i];
        callback->AddPair(m_tree.GetUserData(pair.proxyIdA), m_tree.GetUserData(pair.proxyIdB));
        // Moved proxies that overlap each other found the pair twice.
        do {
            ++i;
        } while (i < m_pairCount && m_pairBuffer[i].proxyIdA == pair.proxyIdA &&
                 m_pairBuffer[i].proxyIdB == pair.proxyIdB);
    }
}

}  // namespace physics
