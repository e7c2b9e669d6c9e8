// The world through the debug drawer: shapes, joints, proxy boxes and
// centres.
#include "physics/engine/Body.h"
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/Joint.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/PulleyJoint.h"
#include "physics/engine/World.h"

namespace physics {

namespace {

// The order of the tests decides: an inactive static body gets the inactive colour, and a sleeping
// kinematic body keeps the kinematic one. Only dynamic bodies reach the sleep test.
b2Color ColorOf(const b2Body* b)
{
    if (!b->IsActive()) return {0.5f, 0.5f, 0.3f};
    if (b->m_type == b2_staticBody) return {0.5f, 0.9f, 0.5f};
    if (b->m_type == b2_kinematicBody) return {0.5f, 0.5f, 0.9f};
    if (!b->IsAwake()) return {0.6f, 0.6f, 0.6f};
    return {0.9f, 0.7f, 0.7f};
}

}  // namespace

// Uses the drawer without a check; DrawDebugData has already made sure there is one.
void b2World::DrawJoint(b2Joint* joint)
{
    const b2Color color{0.5f, 0.8f, 0.8f};
    const b2Vec2 p1 = joint->GetAnchorA();
    const b2Vec2 p2 = joint->GetAnchorB();
    switch (joint->GetType()) {
    case e_distanceJoint: m_debugDraw->DrawSegment(p1, p2, color); break;
    // The rope is drawn as three segments: each ground anchor down to its body's anchor, and one
    // between the two ground anchors.
    case e_pulleyJoint: {
        const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
        m_debugDraw->DrawSegment(pulley->m_groundAnchorA, p1, color);
        m_debugDraw->DrawSegment(pulley->m_groundAnchorB, p2, color);
        m_debugDraw->DrawSegment(pulley->m_groundAnchorA, pulley->m_groundAnchorB, color);
        break;
    }
    case e_mouseJoint: break;
    // Other joints, the wheel joint among them, show a path from A's position through both anchors
    // to B's position, so a gap between the anchors is visible.
    default:
        m_debugDraw->DrawSegment(joint->GetBodyA()->GetPosition(), p1, color);
        m_debugDraw->DrawSegment(p1, p2, color);
        m_debugDraw->DrawSegment(joint->GetBodyB()->GetPosition(), p2, color);
        break;
    }
}

// Shape geometry is stored in the body's frame, so each point goes through xf before it is drawn.
void b2World::DrawShape(b2Fixture* fixture, const b2Transform& xf, const b2Color& color)
{
    const b2Shape* shape = fixture->m_shape;
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        // The axis is rotated but not translated, since it is a direction; it lets the drawer show
        // how far the circle has turned.
        m_debugDraw->DrawSolidCircle(b2Mul(xf, circle->m_p), circle->m_radius, b2Mul(xf.q, b2Vec2(1.0f, 0.0f)),
                                     color);
        break;
    }
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        m_debugDraw->DrawSegment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), color);
        break;
    }
    case b2Shape::e_chain: {
        const auto* chain = static_cast<const b2ChainShape*>(shape);
        // Four vertices give three segments, with a small circle at the start of each, so the last
        // vertex gets none. Fewer than two vertices draw nothing.
        for (int32_t i = 0; i + 1 < chain->m_count; ++i) {
            const b2Vec2 v1 = b2Mul(xf, chain->m_vertices[i]);
            m_debugDraw->DrawSegment(v1, b2Mul(xf, chain->m_vertices[i + 1]), color);
            m_debugDraw->DrawCircle(v1, 0.05f, color);
        }
        break;
    }
    case b2Shape::e_polygon: {
        const auto* poly = static_cast<const b2PolygonShape*>(shape);
        // The buffer has a fixed size, so the polygon's count must not exceed
        // b2_maxPolygonVertices.
        b2Vec2 vertices[b2_maxPolygonVertices];
        for (int32_t i = 0; i < poly->m_count; ++i) vertices[i] = b2Mul(xf, poly->m_vertices[i]);
        m_debugDraw->DrawSolidPolygon(vertices, poly->m_count, color);
        break;
    }
    default: break;
    }
}

void b2World::DrawDebugData()
{
    if (!m_debugDraw) return;
    // Each flag switches its own layer independently, and later layers are issued after earlier
    // ones, so boxes and centres follow the shapes.
    const uint32_t flags = m_debugDraw->GetFlags();
    if (flags & b2Draw::e_shapeBit) {
        for (b2Body* b = m_bodyList; b; b = b->GetNext())
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) DrawShape(f, b->m_xf, ColorOf(b));
        const b2ParticleSystem& particles = m_particleSystem;
        // Particles have no flag of their own: they come with the shapes, in one call for the
        // whole buffer, and an empty system makes no call.
        if (particles.GetParticleCount() > 0)
            m_debugDraw->DrawParticles(particles.GetPositionBuffer(), particles.GetRadius(),
                                       particles.PeekColorBuffer(), particles.GetParticleCount());
    }
    if (flags & b2Draw::e_jointBit)
        for (b2Joint* j = m_jointList; j; j = j->GetNext()) DrawJoint(j);
    if (flags & b2Draw::e_aabbBit) {
        const b2Color color{0.9f, 0.3f, 0.9f};
        const b2BroadPhase& bp = m_contactManager.m_broadPhase;
        for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
            // Inactive bodies get no boxes here, though their shapes are still drawn above.
            if (!b->IsActive()) continue;
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
                // A fixture may hold several proxies, and each has its own box in the broad-phase.
                for (int32_t i = 0; i < f->m_proxyCount; ++i) {
                    const b2AABB aabb = bp.GetFatAABB(f->m_proxies[i].proxyId);
                    // The corners run counter-clockwise from the lower bound: a box from (0, 0) to
                    // (2, 1) gives (0, 0), (2, 0), (2, 1), (0, 1).
                    const b2Vec2 vs[4] = {aabb.lowerBound,
                                          {aabb.upperBound.x, aabb.lowerBound.y},
                                          aabb.upperBound,
                                          {aabb.lowerBound.x, aabb.upperBound.y}};
                    m_debugDraw->DrawPolygon(vs, 4, color);
                }
            }
        }
    }
    if (flags & b2Draw::e_centerOfMassBit) {
        for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
            // Works on a copy, so moving the origin to the centre of mass leaves the body's own
            // transform untouched while the drawn axes keep its rotation.
            b2Transform xf = b->m_xf;
            xf.p = b->GetWorldCenter();
            m_debugDraw->DrawTransform(xf);
        }
    }
}

}  // namespace physics
