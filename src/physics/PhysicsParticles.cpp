/*
 * Builds particle groups step by step and maps integer ids to the engine's groups. A shape call
 * chooses the pending definition's shape, AddPoint extends a polygon, and EndGroup creates the
 * group and stores it in a slot whose index is its id. Deleting or joining groups empties slots,
 * which later groups reuse. The engine's particles are left alone while the world is locked.
 * Lengths are held in metres, and WriteData converts them back to room units.
 */
#include "physics/PhysicsParticles.h"

#include "core/DebugConsole.h"
#include "core/RValue.h"
#include "ds/Buffer.h"

#include <cmath>

using namespace physics;

namespace {

constexpr int32_t kBufferU32 = 5;
constexpr int32_t kBufferS32 = 6;
constexpr int32_t kBufferF32 = 8;

// Truncation that wraps into a byte; what int64 cannot hold counts as 0.
uint8_t LowByte(float v)
{
    constexpr float kLimit = 9.2e18f;
    // NaN fails the comparison and gives 0 too. An alpha of 1.5 makes 382.5, which truncates to
    // 382 and wraps to 126.
    return -kLimit < v && v < kLimit ? static_cast<uint8_t>(static_cast<int64_t>(v)) : 0;
}

}  // namespace

b2ParticleColor PhysicsParticles_Colour(int32_t colour, float alpha)
{
    // Red is the lowest byte, so 0x0000FF is pure red.
    const auto c = static_cast<uint32_t>(colour);
    return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
            LowByte(alpha * 255.0f)};
}

PhysicsParticles::PhysicsParticles(b2World* engine, const float* scale) : m_engine(engine), m_scale(scale) {}

PhysicsParticles::~PhysicsParticles()
{
    // DeleteGroup calls into the engine, so the engine must outlive this object.
    for (int32_t id = 0; id < static_cast<int32_t>(m_groups.size()); ++id) DeleteGroup(id);
}

void PhysicsParticles::SetCircle(float radius)
{
    m_circle.m_p.SetZero();
    m_circle.m_radius = radius;
    pending.shape = &m_circle;
}

void PhysicsParticles::SetBox(float hx, float hy)
{
    m_polygon.SetAsBox(hx, hy);
    // EndGroup rebuilds the polygon from m_points, so the box's corners have to be copied there or
    // the box would be lost.
    m_pointCount = m_polygon.m_count;
    for (int32_t i = 0; i < m_pointCount; ++i) m_points[i] = m_polygon.m_vertices[i];
    pending.shape = &m_polygon;
}

void PhysicsParticles::SetPolygon()
{
    m_polygon = b2PolygonShape();
    m_pointCount = 0;
    pending.shape = &m_polygon;
}

void PhysicsParticles::AddPoint(b2Vec2 point)
{
    // Points are ignored while a circle or no shape is pending, and once the array is full.
    if (pending.shape != &m_polygon || m_pointCount >= b2_maxPolygonVertices) return;
    m_points[m_pointCount++] = point;
}

b2ParticleGroup* PhysicsParticles::Group(int32_t id) const
{
    return id >= 0 && id < static_cast<int32_t>(m_groups.size()) ? m_groups[static_cast<size_t>(id)] : nullptr;
}

int32_t PhysicsParticles::AllocSlot()
{
    for (size_t id = 0; id < m_groups.size(); ++id)
        if (!m_groups[id]) return static_cast<int32_t>(id);
    const size_t first = m_groups.size();
    // Grows from 0 to 1, 3, then 6 slots, so there is always a new one at first.
    m_groups.resize((first * 3 + 3) / 2, nullptr);
    return static_cast<int32_t>(first);
}

int32_t PhysicsParticles::EndGroup()
{
    // The hull orders the points and drops those inside it.
    if (pending.shape == &m_polygon) m_polygon.Set(m_points, m_pointCount);
    b2ParticleSystem& system = m_engine->GetParticleSystem();
    // Tested before creation, so a group that might not fit is refused whole instead of being cut
    // short.
    if (system.GetParticleCount() + system.FillCandidates(pending) > b2_maxParticleCount) {
        g_DebugConsole.Output("physics_particle_group_end: the group could pass %d particles; none were made\n",
                              b2_maxParticleCount);
        return -1;
    }
    // In a locked world the slot stays null, and the id returned names no group.
    b2ParticleGroup* group = m_engine->IsLocked() ? nullptr : system.CreateParticleGroup(pending);
    const int32_t id = AllocSlot();
    m_groups[static_cast<size_t>(id)] = group;
    return id;
}

void PhysicsParticles::DeleteGroup(int32_t id)
{
    b2ParticleGroup* group = Group(id);
    if (!group) return;
    if (!m_engine->IsLocked()) {
        b2ParticleSystem& system = m_engine->GetParticleSystem();
        // DestroyParticle only marks a particle for removal in a later step, so the indices hold
        // still during this loop.
        for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i) system.DestroyParticle(i, false);
    }
    m_groups[static_cast<size_t>(id)] = nullptr;
}

void PhysicsParticles::JoinGroups(int32_t a, int32_t b)
{
    b2ParticleGroup* groupA = Group(a);
    b2ParticleGroup* groupB = Group(b);
    if (!groupA || !groupB) return;
    if (!m_engine->IsLocked()) m_engine->GetParticleSystem().JoinParticleGroups(groupA, groupB);
    // The same id twice leaves the group where it was (the engine refuses
    // the join); only a consumed second group empties its slot.
    if (groupA != groupB) m_groups[static_cast<size_t>(b)] = nullptr;
}

// Clears the slot of a group that is going away, so no id leads to a dangling pointer.
void PhysicsParticles::SayGoodbye(b2ParticleGroup* group)
{
    for (b2ParticleGroup*& slot : m_groups)
        if (slot == group) slot = nullptr;
}

void PhysicsParticles::DeleteInShape(const b2Shape& shape, const b2Transform& xf)
{
    if (!m_engine->IsLocked()) m_engine->GetParticleSystem().DestroyParticlesInShape(shape, xf, false);
}

namespace {

void WriteNumber(IBuffer* buffer, int32_t type, double value)
{
    RValue v = {{value}, 0, RV_NUMBER};
    buffer->WriteTyped(type, &v);
}

}  // namespace

void PhysicsParticles::WriteData(IBuffer* buffer, uint32_t bits, int32_t start, int32_t end) const
{
    b2ParticleSystem& system = m_engine->GetParticleSystem();
    const int32_t count = system.GetParticleCount();
    // Also covers an empty system, where a start of 0 already equals the count.
    if (start < 0 || start >= count || end < start || end > count) return;
    const float inverse = 1.0f / *m_scale;
    const b2ParticleColor* colours = system.PeekColorBuffer();
    void* const* userData = system.PeekUserDataBuffer();
    // Kept so the final Seek can put the buffer back where it was, ready for reading what was
    // written.
    const int32_t position = buffer->m_position;
    for (int32_t i = start; i < end; ++i) {
        // The field order is fixed whatever the bits: flags, position, velocity, colour, category.
        // A reader must skip the fields it did not ask for.
        if (bits & PARTICLE_DATA_FLAGS) WriteNumber(buffer, kBufferU32, system.GetFlagsBuffer()[i]);
        if (bits & PARTICLE_DATA_POSITION) {
            const b2Vec2 p = system.GetPositionBuffer()[i];
            WriteNumber(buffer, kBufferF32, p.x * inverse);
            WriteNumber(buffer, kBufferF32, p.y * inverse);
        }
        if (bits & PARTICLE_DATA_VELOCITY) {
            const b2Vec2 v = system.GetVelocityBuffer()[i];
            WriteNumber(buffer, kBufferF32, v.x * inverse);
            WriteNumber(buffer, kBufferF32, v.y * inverse);
        }
        if (bits & PARTICLE_DATA_COLOUR) {
            const b2ParticleColor c = colours ? colours[i] : b2ParticleColor{};
            // Alpha is the top byte, then red, green and blue, so opaque red is 0xFFFF0000.
            WriteNumber(buffer, kBufferU32,
                        static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                            static_cast<uint32_t>(c.g) << 8 | c.b);
        }
        if (bits & PARTICLE_DATA_CATEGORY)
            WriteNumber(buffer, kBufferS32, userData ? PhysicsParticles_CategoryOf(userData[i]) : 0);
    }
    buffer->Seek(0, position);
}
