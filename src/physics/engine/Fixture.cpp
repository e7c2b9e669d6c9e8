/*
 * Ties a shape to a body and to the broad phase. Create clones the shape and reserves one proxy
 * slot per child, CreateProxies fills the slots and registers them, and Synchronize moves them
 * with the body. DestroyProxies must come before Destroy, which frees the slots without telling
 * the broad phase.
 */
#include "physics/engine/Fixture.h"

#include "physics/engine/BlockAllocator.h"
#include "physics/engine/BroadPhase.h"
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"

namespace physics {

namespace {

// The allocator wants the size back on Free, so this must match the size the shape's Clone asked
// for.
int32_t ShapeSize(const b2Shape* shape)
{
    switch (shape->GetType()) {
    case b2Shape::e_circle: return sizeof(b2CircleShape);
    case b2Shape::e_edge: return sizeof(b2EdgeShape);
    case b2Shape::e_polygon: return sizeof(b2PolygonShape);
    case b2Shape::e_chain: return sizeof(b2ChainShape);
    default: return 0;
    }
}

int32_t ProxyArraySize(int32_t childCount)
{
    return b2MaxOf(childCount, 0) * static_cast<int32_t>(sizeof(b2FixtureProxy));
}

}  // namespace

void b2Fixture::Create(b2BlockAllocator* allocator, b2Body* body, const b2FixtureDef* def)
{
    m_userData = def->userData;
    m_friction = def->friction;
    m_restitution = def->restitution;
    m_body = body;
    m_next = nullptr;
    m_filter = def->filter;
    m_isSensor = def->isSensor;
    // The fixture owns this copy, so the definition's shape need not outlive the call.
    m_shape = def->shape->Clone(allocator);
    const int32_t childCount = m_shape->GetChildCount();
    m_proxies = static_cast<b2FixtureProxy*>(allocator->Allocate(ProxyArraySize(childCount)));
    for (int32_t i = 0; i < childCount; ++i) {
        m_proxies[i].fixture = nullptr;
        m_proxies[i].proxyId = -1;
    }
    m_proxyCount = 0;
    m_density = def->density;
}

void b2Fixture::Destroy(b2BlockAllocator* allocator)
{
    // Sized by the child count and not by m_proxyCount, which is 0 again after DestroyProxies; the
    // shape must therefore still be alive here.
    allocator->Free(m_proxies, ProxyArraySize(m_shape->GetChildCount()));
    m_proxies = nullptr;
    // Read before the destructor runs, since the type cannot be asked for afterwards.
    const int32_t size = ShapeSize(m_shape);
    m_shape->~b2Shape();
    allocator->Free(m_shape, size);
    m_shape = nullptr;
}

void b2Fixture::CreateProxies(b2BroadPhase* broadPhase, const b2Transform& xf)
{
    m_proxyCount = m_shape->GetChildCount();
    for (int32_t i = 0; i < m_proxyCount; ++i) {
        b2FixtureProxy* proxy = m_proxies + i;
        m_shape->ComputeAABB(&proxy->aabb, xf, i);
        // The slot's own address goes along as user data, so the array has to stay in place while
        // its proxies are registered.
        proxy->proxyId = broadPhase->CreateProxy(proxy->aabb, proxy);
        proxy->fixture = this;
        proxy->childIndex = i;
    }
}

void b2Fixture::DestroyProxies(b2BroadPhase* broadPhase)
{
    for (int32_t i = 0; i < m_proxyCount; ++i) {
        broadPhase->DestroyProxy(m_proxies[i].proxyId);
        m_proxies[i].proxyId = -1;
    }
    m_proxyCount = 0;
}

void b2Fixture::Synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2)
{
    for (int32_t i = 0; i < m_proxyCount; ++i) {
        b2FixtureProxy* proxy = m_proxies + i;
        b2AABB aabb1, aabb2;
        m_shape->ComputeAABB(&aabb1, xf1, proxy->childIndex);
        m_shape->ComputeAABB(&aabb2, xf2, proxy->childIndex);
        // The union of the boxes at both transforms covers the start and end of the move: x from 0
        // to 1 and from 3 to 4 give 0 to 4.
        proxy->aabb = {b2Min(aabb1.lowerBound, aabb2.lowerBound), b2Max(aabb1.upperBound, aabb2.upperBound)};
        broadPhase->MoveProxy(proxy->proxyId, proxy->aabb, xf2.p - xf1.p);
    }
}

void b2Fixture::Free(b2Fixture* fixture, b2BlockAllocator* allocator)
{
    fixture->Destroy(allocator);
    // Destroy releases only what the fixture owns; the object itself came from raw memory, so its
    // destructor is called by hand before the block goes back.
    fixture->~b2Fixture();
    allocator->Free(fixture, sizeof(b2Fixture));
}

}  // namespace physics
