// The particle side of a room's physics world: the group definition that
// scripts fill before building a group, the table behind script group ids,
// region deletion, data export into buffers and sprite drawing.
#pragma once

#include "physics/engine/CircleShape.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"

#include <cstdint>
#include <vector>

class IBuffer;
class CSprite;
struct Vertex24;

// The selection bits of the data export, in the order the fields go out.
enum ParticleDataBits : uint32_t {
    PARTICLE_DATA_FLAGS = 1,
    PARTICLE_DATA_POSITION = 2,
    PARTICLE_DATA_VELOCITY = 4,
    PARTICLE_DATA_COLOUR = 8,
    PARTICLE_DATA_CATEGORY = 16,
};

// The quads of one particle drawing call: where each corner goes relative
// to the particle, and the colours when the particles' own are not used.
struct ParticleQuadStyle {
    float xscale = 1, yscale = 1;
    float angle = 0;  // radians
    const uint32_t* cornerColours = nullptr;  // null: each particle's colour
};

// One sprite frame's texture coordinates and its corners' offsets from a
// particle: left, right, top, bottom.
struct ParticleSpriteFrame {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float left = 0, right = 0, top = 0, bottom = 0;
};

// Room for the given number of vertices.
using ParticleVertexRequest = Vertex24* (*)(void* context, int32_t vertices);

class PhysicsParticles {
public:
    PhysicsParticles(physics::b2World* engine, const float* scale);
    // Deletes every group slot.
    ~PhysicsParticles();
    PhysicsParticles(const PhysicsParticles&) = delete;
    PhysicsParticles& operator=(const PhysicsParticles&) = delete;

    // The pending definition's shape; setting one replaces the last.
    void SetCircle(float radius);
    void SetBox(float hx, float hy);
    void SetPolygon();
    // Appends to a polygon (a box counts) of fewer than 32 points.
    void AddPoint(physics::b2Vec2 point);
    // Builds a group (none while the world is locked) and gives it a slot.
    int32_t EndGroup();
    // The group of an id, or null for an id outside the table or empty.
    physics::b2ParticleGroup* Group(int32_t id) const;
    // Marks the group's particles (unless locked) and empties the slot.
    void DeleteGroup(int32_t id);
    // B's slot is emptied in any case.
    void JoinGroups(int32_t a, int32_t b);

    // Marks the particles inside the shape at the identity transform,
    // unless the world is locked.
    void DeleteInShape(const physics::b2Shape& shape, const physics::b2Transform& xf);
    // The particles of [start, end) into the buffer field by field; the
    // buffer's position is put back. Nothing for a range outside the count.
    void WriteData(IBuffer* buffer, uint32_t bits, int32_t start, int32_t end) const;
    // One quad per particle whose flags match the mask (flags 0 always do)
    // and whose category matches (0: any), in index order.
    void Draw(uint32_t typeMask, int32_t category, const CSprite& sprite, int32_t subImage,
              const ParticleQuadStyle& style);
    // Draw's quads (six vertices each) for a frame, asked for in runs of
    // whole quads, at most 16,380 vertices a run.
    void WriteQuads(uint32_t typeMask, int32_t category, const ParticleSpriteFrame& frame,
                    const ParticleQuadStyle& style, ParticleVertexRequest request, void* context) const;

    // The engine destroyed a group (compaction, join): its slot empties.
    // The room's world passes the engine's goodbye on.
    void SayGoodbye(physics::b2ParticleGroup* group);

    physics::b2ParticleGroupDef pending;

private:
    int32_t AllocSlot();

    physics::b2World* m_engine;
    const float* m_scale;
    std::vector<physics::b2ParticleGroup*> m_groups;
    physics::b2CircleShape m_circle;
    physics::b2PolygonShape m_polygon;
    physics::b2Vec2 m_points[physics::b2_maxPolygonVertices];
    int32_t m_pointCount = 0;
};

// A script colour (0xBBGGRR) and alpha (0..1, truncated to a byte without
// clamping) as particle colour bytes.
physics::b2ParticleColor PhysicsParticles_Colour(int32_t colour, float alpha);
// A category kept sign-extended in the particle's user data.
inline void* PhysicsParticles_Category(int32_t category)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(category));
}
inline int32_t PhysicsParticles_CategoryOf(void* userData)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
}
