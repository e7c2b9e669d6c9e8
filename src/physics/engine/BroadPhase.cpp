/*
 * Keeps the proxies in a dynamic tree and records the ids of those created, touched or moved out
 * of their fat box. The pair search in the header walks that move buffer and queries the tree,
 * which reports each overlap to QueryCallback. Both buffers start at 16 entries and double on
 * demand.
 */
#include "physics/engine/BroadPhase.h"

#include "core/Error.h"

#include <climits>
#include <cstring>

namespace physics {

b2BroadPhase::b2BroadPhase()
{
    m_moveBuffer = static_cast<int32_t*>(b2Alloc(m_moveCapacity * static_cast<int32_t>(sizeof(int32_t))));
    m_pairBuffer = static_cast<b2Pair*>(b2Alloc(m_pairCapacity * static_cast<int32_t>(sizeof(b2Pair))));
}

b2BroadPhase::~b2BroadPhase()
{
    b2Free(m_moveBuffer);
    b2Free(m_pairBuffer);
}

int32_t b2BroadPhase::CreateProxy(const b2AABB& aabb, void* userData)
{
    const int32_t proxyId = m_tree.CreateProxy(aabb, userData);
    if (proxyId == b2_nullNode) return proxyId;
    ++m_proxyCount;
    BufferMove(proxyId);
    return proxyId;
}

void b2BroadPhase::DestroyProxy(int32_t proxyId)
{
    // The id must leave the move buffer before the tree drops the node, or the next search would
    // ask for the box of a dead proxy.
    UnBufferMove(proxyId);
    --m_proxyCount;
    m_tree.DestroyProxy(proxyId);
}

void b2BroadPhase::MoveProxy(int32_t proxyId, const b2AABB& aabb, b2Vec2 displacement)
{
    if (m_tree.MoveProxy(proxyId, aabb, displacement)) BufferMove(proxyId);
}

template <typename E>
bool b2BroadPhase::Grow(E** buffer, int32_t* capacity, int32_t count)
{
    // A size past int32 is a failure like any other.
    if (*capacity > INT32_MAX / 2 / static_cast<int32_t>(sizeof(E))) return false;
    const int32_t newCapacity = *capacity * 2;
    E* grown = static_cast<E*>(b2Alloc(newCapacity * static_cast<int32_t>(sizeof(E))));
    if (!grown) return false;
    std::memcpy(grown, *buffer, count * sizeof(E));
    b2Free(*buffer);
    *buffer = grown;
    *capacity = newCapacity;
    return true;
}

// Without memory the search stops; the old buffer and what it holds stay
// valid and the proxies not yet searched stay buffered for the next search.
bool b2BroadPhase::GrowPairBuffer()
{
    if (Grow(&m_pairBuffer, &m_pairCapacity, m_pairCount)) return true;
    m_pairSearchCut = true;
    Error_Raise("Physics::Unable to allocate pair Buffer with capacity %d\nPlease reduce physics world complexity\n",
                m_pairCapacity * 2);
    return false;
}

void b2BroadPhase::KeepMovesFrom(int32_t first)
{
    // The ranges may overlap, hence memmove: with 5 moves and first = 3, entries 3 and 4 slide to
    // 0 and 1.
    std::memmove(m_moveBuffer, m_moveBuffer + first, static_cast<size_t>(m_moveCount - first) * sizeof(int32_t));
    m_moveCount -= first;
}

void b2BroadPhase::BufferMove(int32_t proxyId)
{
    if (m_moveCount == m_moveCapacity && !Grow(&m_moveBuffer, &m_moveCapacity, m_moveCount)) return;
    m_moveBuffer[m_moveCount++] = proxyId;
}

void b2BroadPhase::UnBufferMove(int32_t proxyId)
{
    // Entries are blanked, not removed, and the loop runs on after a match because an id can be
    // buffered more than once.
    for (int32_t i = 0; i < m_moveCount; ++i)
        if (m_moveBuffer[i] == proxyId) m_moveBuffer[i] = b2_nullNode;
}

bool b2BroadPhase::QueryCallback(int32_t proxyId)
{
    if (proxyId == m_queryProxyId) return true;
    if (m_pairCount == m_pairCapacity && !GrowPairBuffer()) return false;
    // Smaller id first, so 7 finding 3 and 3 finding 7 give equal entries that sort side by side.
    m_pairBuffer[m_pairCount].proxyIdA = b2MinOf(proxyId, m_queryProxyId);
    m_pairBuffer[m_pairCount].proxyIdB = b2MaxOf(proxyId, m_queryProxyId);
    ++m_pairCount;
    return true;
}

}  // namespace physics
