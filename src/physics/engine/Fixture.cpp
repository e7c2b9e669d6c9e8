#include "physics/engine/Fixture.h"

#include "physics/engine/BlockAllocator.h"
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"

namespace physics {

namespace {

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
    allocator->Free(m_proxies, ProxyArraySize(m_shape->GetChildCount()));
    m_proxies = nullptr;
    const int32_t size = ShapeSize(m_shape);
    m_shape->~b2Shape();
    allocator->Free(m_shape, size);
    m_shape = nullptr;
}

void b2Fixture::Free(b2Fixture* fixture, b2BlockAllocator* allocator)
{
    fixture->Destroy(allocator);
    fixture->~b2Fixture();
    allocator->Free(fixture, sizeof(b2Fixture));
}

}  // namespace physics
