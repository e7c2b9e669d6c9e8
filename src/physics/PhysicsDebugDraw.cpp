/*
 * Turns engine geometry in metres into drawing calls in room units, by two separate routes. For a
 * whole world, a temporary drawer is handed to the engine, which calls back into it for whatever
 * the translated flags select, using the engine's own colours. For a single instance, the code
 * walks the body's fixtures and joints itself and uses the current draw colour. Both routes
 * multiply by the inverse of the world's scale, so that scale must not be zero.
 */
#include "physics/PhysicsDebugDraw.h"

#include "draw/Shapes.h"
#include "gfx/DrawColour.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/PulleyJoint.h"
#include "world/Instance.h"

using namespace physics;

namespace {

// Each channel × 256 truncated, so that 1.0 gives 0; the draw alpha.
uint32_t ColourWord(const b2Color& c)
{
    // The cast goes through a signed integer because converting a negative float straight to
    // unsigned is undefined. A channel of 0.5 gives 128.
    const auto channel = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 256.0f)) & 0xFFu; };
    // Red takes the lowest byte and blue the third: (0.5, 0.5, 0.9) becomes 0xE68080.
    const int32_t script = static_cast<int32_t>(channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16);
    return Draw_WithAlpha(script);
}

class PhysicsDebugDraw : public b2Draw {
public:
    // Holds room units per metre, so a scale of 0.1 gives a factor of 10.
    explicit PhysicsDebugDraw(float scale) : m_f(1.0f / scale) {}

    void DrawPolygon(const b2Vec2* v, int32_t count, const b2Color& colour) override
    {
        const uint32_t word = ColourWord(colour);
        for (int32_t i = 0; i < count; ++i) {
            // The modulo closes the outline: with 4 vertices the last edge runs from v[3] to v[0].
            const b2Vec2 a = v[i], b = v[(i + 1) % count];
            Draw_LineColour(a.x * m_f, a.y * m_f, b.x * m_f, b.y * m_f, word, word);
        }
    }
    void DrawSolidPolygon(const b2Vec2* v, int32_t count, const b2Color& colour) override
    {
        const int32_t script = static_cast<int32_t>(ColourWord(colour) & 0xFFFFFFu);
        // Fans out from v[0], which works because the engine's polygons are convex. Five vertices
        // give the triangles 0-1-2, 0-2-3 and 0-3-4; fewer than three draw nothing.
        for (int32_t i = 1; i + 1 < count; ++i)
            Draw_TriangleColour(v[0].x * m_f, v[0].y * m_f, v[i].x * m_f, v[i].y * m_f, v[i + 1].x * m_f,
                                v[i + 1].y * m_f, script, script, script, false);
    }
    void DrawCircle(b2Vec2 c, float r, const b2Color& colour) override { Ellipse(c, r, colour, true); }
    // The axis argument is dropped, so a filled circle does not show its rotation.
    void DrawSolidCircle(b2Vec2 c, float r, b2Vec2, const b2Color& colour) override { Ellipse(c, r, colour, false); }
    // An outline per particle in its colour at the draw alpha; white
    // where the particles have no colours.
    void DrawParticles(const b2Vec2* centres, float r, const void* colours, int32_t count) override
    {
        const uint32_t alpha = g_DrawColour.drawColour & 0xFF000000u;
        // The engine passes the colours untyped; they are read as one b2ParticleColor per centre,
        // and null means there are none.
        const auto* c = static_cast<const b2ParticleColor*>(colours);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t rgb = c ? c[i].r | static_cast<uint32_t>(c[i].g) << 8 | static_cast<uint32_t>(c[i].b) << 16
                                   : 0xFFFFFFu;
            const b2Vec2 p = centres[i];
            Draw_Ellipse((p.x - r) * m_f, (p.y - r) * m_f, (p.x + r) * m_f, (p.y + r) * m_f, alpha | rgb, alpha | rgb,
                         true);
        }
    }
    void DrawSegment(b2Vec2 p1, b2Vec2 p2, const b2Color& colour) override
    {
        const uint32_t word = ColourWord(colour);
        Draw_LineColour(p1.x * m_f, p1.y * m_f, p2.x * m_f, p2.y * m_f, word, word);
    }
    void DrawTransform(const b2Transform& xf) override
    {
        const uint32_t alpha = g_DrawColour.drawColour & 0xFF000000u;
        const b2Vec2 p = xf.p;
        // Each axis is 0.4 metres long, which is 4 room units at scale 0.1. The body's x axis is
        // drawn in red and its y axis in blue.
        const b2Vec2 ax = p + b2Mul(xf.q, {0.4f, 0}), ay = p + b2Mul(xf.q, {0, 0.4f});
        Draw_LineColour(p.x * m_f, p.y * m_f, ax.x * m_f, ax.y * m_f, alpha | 0xFFu, alpha | 0xFFu);
        Draw_LineColour(p.x * m_f, p.y * m_f, ay.x * m_f, ay.y * m_f, alpha | 0xFF0000u, alpha | 0xFF0000u);
    }

private:
    void Ellipse(b2Vec2 c, float r, const b2Color& colour, bool outline)
    {
        const uint32_t word = ColourWord(colour);
        // Draw_Ellipse takes the corners of the bounding box. Centre (5, 2) with radius 1 at scale
        // 0.1 gives (40, 10) to (60, 30).
        Draw_Ellipse((c.x - r) * m_f, (c.y - r) * m_f, (c.x + r) * m_f, (c.y + r) * m_f, word, word, outline);
    }

    float m_f;
};

// Script bits and engine bits are numbered differently, so each is mapped by hand and cannot be
// passed through. Flags of 5 select shapes and centres of mass.
uint32_t EngineFlags(int32_t flags)
{
    uint32_t engine = 0;
    if (flags & 1) engine |= b2Draw::e_shapeBit;
    if (flags & 2) engine |= b2Draw::e_jointBit;
    if (flags & 4) engine |= b2Draw::e_centerOfMassBit;
    if (flags & 8) engine |= b2Draw::e_aabbBit;
    if (flags & 64) engine |= 8;  // contact pairs
    return engine;
}

}  // namespace

void PhysicsDebugDraw_World(CPhysicsWorld* world, int32_t flags)
{
    PhysicsDebugDraw draw(world->scale);
    draw.SetFlags(EngineFlags(flags));
    b2World* engine = world->engine();
    engine->SetDebugDraw(&draw);
    engine->DrawDebugData();
    // The drawer lives on this function's stack, so the engine must let go of it before the
    // return.
    engine->SetDebugDraw(nullptr);
}

namespace {

// Takes no colour, so the lines come out in the current draw colour; f is room units per metre.
void DrawLineScaled(b2Vec2 a, b2Vec2 b, float f) { Draw_Line(a.x * f, a.y * f, b.x * f, b.y * f); }

// Each joint on the body by its kind: a revolute's pin as a small cross in
// room units, a prismatic's anchor to the body, a distance joint's span,
// a pulley's rope on this side.
void DrawInstanceJoints(b2Body* body, float f)
{
    // Walks the joints from this body's side, so a joint between two instances appears when either
    // one is drawn.
    for (b2JointEdge* edge = body->m_jointList; edge; edge = edge->next) {
        const b2Joint* joint = edge->joint;
        const b2Vec2 a = joint->GetAnchorA();
        switch (joint->GetType()) {
        case e_revoluteJoint: {
            const float x = a.x * f, y = a.y * f;
            // The 2 is added after scaling, so the cross spans 4 room units at any world scale.
            Draw_Line(x - 2, y - 2, x + 2, y + 2);
            Draw_Line(x - 2, y + 2, x + 2, y - 2);
            break;
        }
        case e_prismaticJoint: DrawLineScaled(a, body->GetPosition(), f); break;
        case e_distanceJoint: DrawLineScaled(a, joint->GetAnchorB(), f); break;
        case e_pulleyJoint: {
            // This body's side of the rope and the beam between the ground points.
            const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
            // The body may be either end of the joint, and this picks the rope end and ground
            // point that belong to it.
            const bool isA = joint->GetBodyA() == body;
            DrawLineScaled(isA ? a : joint->GetAnchorB(), isA ? pulley->m_groundAnchorA : pulley->m_groundAnchorB, f);
            DrawLineScaled(pulley->m_groundAnchorA, pulley->m_groundAnchorB, f);
            break;
        }
        default: break;
        }
    }
}

}  // namespace

void PhysicsDebugDraw_Instance(CPhysicsWorld* world, CInstance* instance)
{
    const CPhysicsObject* object = instance->m_physicsObject;
    if (!object) return;
    const float f = 1.0f / world->scale;
    const uint32_t word = g_DrawColour.drawColour;
    const b2Transform& xf = object->body->GetTransform();
    for (b2Fixture* fixture = object->body->GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // Shape coordinates are relative to the body, so they go through its transform before
            // being scaled to room units.
            const b2Vec2 c = b2Mul(xf, static_cast<const b2CircleShape*>(shape)->m_p);
            const float r = shape->m_radius;
            Draw_Ellipse((c.x - r) * f, (c.y - r) * f, (c.x + r) * f, (c.y + r) * f, word, word, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            for (int32_t i = 0; i < polygon->m_count; ++i) {
                const b2Vec2 a = b2Mul(xf, polygon->m_vertices[i]);
                const b2Vec2 b = b2Mul(xf, polygon->m_vertices[(i + 1) % polygon->m_count]);
                DrawLineScaled(a, b, f);
            }
        }
    }
    // Lies outside the fixture loop, so joints are drawn once, and also for a body without
    // fixtures.
    DrawInstanceJoints(object->body, f);
}
