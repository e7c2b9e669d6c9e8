/*
 * Builds the contact object that fits a pair of shape types, recomputes its manifold and reports
 * changes of touching to the listener. A table indexed by the two types supplies a factory and
 * says whether the fixtures must change places, so each collide function sees its shapes in the
 * one order it accepts. From then on Update drives everything: it calls the virtual Evaluate, or
 * the plain overlap test for sensors, carries impulses over from the previous manifold and sets
 * the flags before calling the listener.
 */
#include "physics/engine/Contact.h"

#include "physics/engine/BlockAllocator.h"
#include "physics/engine/Body.h"
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/WorldCallbacks.h"

#include <cmath>
#include <new>

namespace physics {

namespace {

// The collide function is a template argument, so these classes add no fields. The casts in
// Evaluate rely on the register having chosen the class from the fixtures' shape types.
template <typename ShapeA, typename ShapeB,
          void (*Collide)(b2Manifold*, const ShapeA*, const b2Transform&, const ShapeB*, const b2Transform&)>
class ShapeContact final : public b2Contact {
public:
    // The child indices are dropped and stored as 0, since these shapes are collided whole.
    ShapeContact(b2Fixture* fixtureA, int32_t, b2Fixture* fixtureB, int32_t) : b2Contact(fixtureA, 0, fixtureB, 0) {}
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override
    {
        Collide(manifold, static_cast<const ShapeA*>(m_fixtureA->m_shape), xfA,
                static_cast<const ShapeB*>(m_fixtureB->m_shape), xfB);
    }
};

// A chain collides one link at a time, as an edge that knows its neighbours.
template <typename ShapeB,
          void (*Collide)(b2Manifold*, const b2EdgeShape*, const b2Transform&, const ShapeB*, const b2Transform&)>
class ChainContact final : public b2Contact {
public:
    ChainContact(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB)
        : b2Contact(fixtureA, indexA, fixtureB, indexB)
    {
    }
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override
    {
        // The link is a temporary rebuilt for each evaluation from m_indexA, so the collide
        // function must not keep its address.
        b2EdgeShape edge;
        static_cast<const b2ChainShape*>(m_fixtureA->m_shape)->GetChildEdge(&edge, m_indexA);
        Collide(manifold, &edge, xfA, static_cast<const ShapeB*>(m_fixtureB->m_shape), xfB);
    }
};

using CircleContact = ShapeContact<b2CircleShape, b2CircleShape, b2CollideCircles>;
using PolygonAndCircleContact = ShapeContact<b2PolygonShape, b2CircleShape, b2CollidePolygonAndCircle>;
using PolygonContact = ShapeContact<b2PolygonShape, b2PolygonShape, b2CollidePolygons>;
using EdgeAndCircleContact = ShapeContact<b2EdgeShape, b2CircleShape, b2CollideEdgeAndCircle>;
using EdgeAndPolygonContact = ShapeContact<b2EdgeShape, b2PolygonShape, b2CollideEdgeAndPolygon>;
using ChainAndCircleContact = ChainContact<b2CircleShape, b2CollideEdgeAndCircle>;
using ChainAndPolygonContact = ChainContact<b2PolygonShape, b2CollideEdgeAndPolygon>;

using CreateFcn = b2Contact* (*)(b2Fixture*, int32_t, b2Fixture*, int32_t, b2BlockAllocator*);

template <typename Kind>
b2Contact* CreateKind(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB,
                      b2BlockAllocator* allocator)
{
    // b2Contact::Destroy no longer knows the kind and frees with the size of CircleContact, so
    // every kind must have exactly that size. A field added to one of them stops the build here.
    static_assert(sizeof(Kind) == sizeof(ShapeContact<b2CircleShape, b2CircleShape, b2CollideCircles>));
    void* memory = allocator->Allocate(sizeof(Kind));
    return memory ? new (memory) Kind(fixtureA, indexA, fixtureB, indexB) : nullptr;
}

struct ContactRegister {
    CreateFcn create;
    bool primary;
};

// [kind of fixture A][kind of fixture B]; a non-primary entry is the
// primary one with the fixtures exchanged.
constexpr ContactRegister kRegisters[b2Shape::e_typeCount][b2Shape::e_typeCount] = {
    {{CreateKind<CircleContact>, true}, {CreateKind<EdgeAndCircleContact>, false},
     {CreateKind<PolygonAndCircleContact>, false}, {CreateKind<ChainAndCircleContact>, false}},
    {{CreateKind<EdgeAndCircleContact>, true}, {nullptr, false}, {CreateKind<EdgeAndPolygonContact>, true},
     {nullptr, false}},
    {{CreateKind<PolygonAndCircleContact>, true}, {CreateKind<EdgeAndPolygonContact>, false},
     {CreateKind<PolygonContact>, true}, {CreateKind<ChainAndPolygonContact>, false}},
    {{CreateKind<ChainAndCircleContact>, true}, {nullptr, false}, {CreateKind<ChainAndPolygonContact>, true},
     {nullptr, false}},
};

}  // namespace

bool b2ContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    const b2Filter& filterA = fixtureA->m_filter;
    const b2Filter& filterB = fixtureB->m_filter;
    // An equal non-zero group overrides the masks: both 3 always collide, both -2 never do. Groups
    // 1 and 2, or two zeros, fall through to the masks, where each side must accept the other's
    // category.
    if (filterA.groupIndex == filterB.groupIndex && filterA.groupIndex != 0) return filterA.groupIndex > 0;
    return (filterA.maskBits & filterB.categoryBits) != 0 && (filterA.categoryBits & filterB.maskBits) != 0;
}

b2Contact::b2Contact(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB)
    : m_flags(e_enabledFlag),
      m_prev(nullptr),
      m_next(nullptr),
      m_nodeA{},
      m_nodeB{},
      m_fixtureA(fixtureA),
      m_fixtureB(fixtureB),
      m_indexA(indexA),
      m_indexB(indexB),
      m_manifold{},
      m_toiCount(0),
      m_toi(0.0f),
      m_friction(std::sqrt(fixtureA->m_friction * fixtureB->m_friction)),
      m_restitution(b2MaxOf(fixtureA->m_restitution, fixtureB->m_restitution)),
      m_tangentSpeed(0.0f)
{
}

b2Contact* b2Contact::Create(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB,
                             b2BlockAllocator* allocator)
{
    const int32_t typeA = fixtureA->m_shape->GetType();
    const int32_t typeB = fixtureB->m_shape->GetType();
    const ContactRegister& reg = kRegisters[typeA][typeB];
    if (!reg.create) return nullptr;
    if (reg.primary) return reg.create(fixtureA, indexA, fixtureB, indexB, allocator);
    // Each index moves with its fixture. A circle against a polygon lands here, and the contact
    // then has the polygon as fixture A, so callers must read the order back from the contact.
    return reg.create(fixtureB, indexB, fixtureA, indexA, allocator);
}

void b2Contact::Destroy(b2Contact* contact, b2BlockAllocator* allocator)
{
    // The object was made by placement new in allocator memory, so its destructor is run by hand
    // before the block is returned.
    contact->~b2Contact();
    allocator->Free(contact, sizeof(CircleContact));
}

void b2Contact::Update(b2ContactListener* listener)
{
    // Evaluate overwrites m_manifold in place, so the copy is needed both to match impulses and to
    // hand to PreSolve.
    const b2Manifold oldManifold = m_manifold;
    // A SetEnabled(false) therefore lasts only until the next update; a listener that wants the
    // contact off must repeat it in each PreSolve.
    m_flags |= e_enabledFlag;
    const bool wasTouching = IsTouching();
    const bool sensor = m_fixtureA->m_isSensor || m_fixtureB->m_isSensor;
    b2Body* bodyA = m_fixtureA->m_body;
    b2Body* bodyB = m_fixtureB->m_body;
    const b2Transform& xfA = bodyA->m_xf;
    const b2Transform& xfB = bodyB->m_xf;
    bool touching;
    if (sensor) {
        touching = b2TestOverlap(m_fixtureA->m_shape, m_indexA, m_fixtureB->m_shape, m_indexB, xfA, xfB);
        // Sensors produce no points, so there is nothing to solve and their touching state rests
        // on the flag alone.
        m_manifold.pointCount = 0;
    } else {
        Evaluate(&m_manifold, xfA, xfB);
        touching = m_manifold.pointCount > 0;
        // Warm starting: a point the last step also had keeps its impulses.
        for (int32_t i = 0; i < m_manifold.pointCount; ++i) {
            b2ManifoldPoint* mp2 = m_manifold.points + i;
            mp2->normalImpulse = 0.0f;
            mp2->tangentImpulse = 0.0f;
            for (int32_t j = 0; j < oldManifold.pointCount; ++j) {
                const b2ManifoldPoint* mp1 = oldManifold.points + j;
                // Matching is by feature key and not by position, so a point may slide and keep
                // its impulses; one with a new key starts from zero.
                if (mp1->id.key != mp2->id.key) continue;
                mp2->normalImpulse = mp1->normalImpulse;
                mp2->tangentImpulse = mp1->tangentImpulse;
                break;
            }
        }
        // Only a change of touching wakes the bodies, so a resting pair can fall asleep. Sensors
        // never come here.
        if (touching != wasTouching) {
            bodyA->SetAwake(true);
            bodyB->SetAwake(true);
        }
    }
    // Set before the listener is called, so IsTouching already gives the new state inside
    // BeginContact and EndContact.
    m_flags = touching ? (m_flags | e_touchingFlag) : (m_flags & ~e_touchingFlag);
    if (!listener) return;
    if (!wasTouching && touching) listener->BeginContact(this);
    if (wasTouching && !touching) listener->EndContact(this);
    // Runs on every touching update, including the one that began the contact. The old manifold is
    // a local, so its address is valid only during the call.
    if (!sensor && touching) listener->PreSolve(this, &oldManifold);
}

}  // namespace physics
