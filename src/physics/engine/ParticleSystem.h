// The world's soft-body and liquid particles: equal discs kept in parallel
// arrays, found through a sorted index of packed cell tags, grouped into
// runs made from shapes, and moved each step by a chain of passes.
#pragma once

#include "physics/engine/EngineMath.h"

#include <cstdint>
#include <span>

namespace physics {

class b2Body;
class b2ParticleGroup;
class b2QueryCallback;
class b2Shape;
class b2World;
struct b2AABB;
struct b2ParticleGroupDef;
struct b2TimeStep;

enum b2ParticleFlag : uint32_t {
    b2_waterParticle = 0,
    b2_zombieParticle = 1 << 1,
    b2_wallParticle = 1 << 2,
    b2_springParticle = 1 << 3,
    b2_elasticParticle = 1 << 4,
    b2_viscousParticle = 1 << 5,
    b2_powderParticle = 1 << 6,
    b2_tensileParticle = 1 << 7,
    b2_colorMixingParticle = 1 << 8,
    b2_destructionListenerParticle = 1 << 9,
};

enum b2ParticleGroupFlag : uint32_t { b2_solidParticleGroup = 1, b2_rigidParticleGroup = 2 };

// Particles sit this many diameters apart when a shape is filled.
constexpr float b2_particleStride = 0.75f;
constexpr int32_t b2_minParticleBufferCapacity = 256;
// A shape fill that could take the system past this many particles is
// refused before it starts (a tiny radius would otherwise fill for hours).
constexpr int32_t b2_maxParticleCount = 1000000;
// Smaller radii (metres) are refused: the contact grid's cells and the
// fill's steps must stay well inside float range.
constexpr float b2_minParticleRadius = 0.001f;

struct b2ParticleColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool IsZero() const { return (r | g | b | a) == 0; }
};

struct b2ParticleDef {
    uint32_t flags = 0;
    b2Vec2 position;
    b2Vec2 velocity;
    b2ParticleColor color;
    void* userData = nullptr;
};

struct b2ParticleProxy {
    int32_t index;
    uint32_t tag;
};

struct b2ParticleContact {
    int32_t indexA, indexB;
    uint32_t flags;
    float weight;   // 1 − distance / diameter
    b2Vec2 normal;  // unit, from A to B
};

struct b2ParticleBodyContact {
    int32_t index;
    b2Body* body;
    float weight;
    b2Vec2 normal;  // from the particle towards the fixture
    float mass;     // effective mass of the particle-body pair
};

struct b2ParticlePair {
    int32_t indexA, indexB;
    uint32_t flags;
    float strength;
    float distance;  // rest length
};

struct b2ParticleTriad {
    int32_t indexA, indexB, indexC;
    uint32_t flags;
    float strength;
    b2Vec2 pa, pb, pc;  // rest offsets from the centroid
};

// The bit-level estimate of 1/√x refined by one Newton step. The product
// is taken as ((x/2)·k)·k so that x = 0 gives a finite k, not NaN.
float b2ParticleInvSqrt(float x);

// The spatial tag of a point already divided by the diameter: the row in
// the top 12 bits, x in 1/256 diameters in the low 20, both offset by 2048
// diameters; wraps outside that range.
uint32_t b2ParticleTag(float x, float y);

class b2ParticleSystem {
public:
    explicit b2ParticleSystem(b2World* world) : m_world(world) {}
    // Every array goes back to the world's block allocator.
    ~b2ParticleSystem();
    b2ParticleSystem(const b2ParticleSystem&) = delete;
    b2ParticleSystem& operator=(const b2ParticleSystem&) = delete;

    // The new particle's index, or −1 when the maximum count leaves no room.
    int32_t CreateParticle(const b2ParticleDef& def);
    // Marks the particle; it goes at the start of the next step.
    void DestroyParticle(int32_t index, bool notify);
    // Marks the particles inside the shape; 0 while the world is locked.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf, bool notify);
    // Particles strictly inside the box, as indexed at the last contact update.
    void QueryAABB(b2QueryCallback* callback, const b2AABB& aabb) const;

    // Fills the shape with particles; the caller keeps the world unlocked.
    // Null when the fill could pass b2_maxParticleCount (nothing made).
    b2ParticleGroup* CreateParticleGroup(const b2ParticleGroupDef& def);
    // The grid points a fill of the definition's shape tests: an upper
    // bound on the particles it makes.
    double FillCandidates(const b2ParticleGroupDef& def) const;
    // A absorbs B, whose record goes; joining a group with itself does nothing.
    void JoinParticleGroups(b2ParticleGroup* groupA, b2ParticleGroup* groupB);
    // Frees the record; its particles stay, without a group.
    void DestroyParticleGroup(b2ParticleGroup* group);
    void UpdateStatistics(b2ParticleGroup* group);

    // One step of the particles; the world calls it before its island solve.
    void Solve(const b2TimeStep& step);

    // The optional arrays, made zero-filled on first request.
    b2ParticleColor* GetColorBuffer();
    void** GetUserDataBuffer();
    float* GetDepthBuffer();
    b2Vec2* GetAccumulation2Buffer();

    // Values that are not positive, or whose inverse or square is not
    // finite, keep the previous one: they would poison every particle.
    void SetDensity(float density);
    void SetRadius(float radius);
    float GetDensity() const { return m_density; }
    float GetRadius() const { return 0.5f * m_particleDiameter; }
    void SetGravityScale(float scale) { m_gravityScale = scale; }
    float GetGravityScale() const { return m_gravityScale; }
    void SetMaxParticleCount(int32_t count) { m_maxCount = count; }
    int32_t GetMaxParticleCount() const { return m_maxCount; }
    void SetDampingStrength(float damping) { m_dampingStrength = damping; }
    float GetDampingStrength() const { return m_dampingStrength; }

    int32_t GetParticleCount() const { return m_count; }
    int32_t GetParticleCapacity() const { return m_capacity; }
    int32_t GetParticleGroupCount() const { return m_groupCount; }
    const uint32_t* GetFlagsBuffer() const { return m_flags; }
    uint32_t* GetFlagsBuffer() { return m_flags; }
    b2Vec2* GetPositionBuffer() { return m_positions; }
    const b2Vec2* GetPositionBuffer() const { return m_positions; }
    b2Vec2* GetVelocityBuffer() { return m_velocities; }
    b2ParticleGroup* const* GetGroupBuffer() const { return m_groups; }
    const b2ParticleColor* PeekColorBuffer() const { return m_colors; }
    void* const* PeekUserDataBuffer() const { return m_userData; }
    const float* PeekDepthBuffer() const { return m_depth; }
    int32_t GetContactCount() const { return m_contactCount; }
    const b2ParticleContact* GetContacts() const { return m_contacts; }
    int32_t GetBodyContactCount() const { return m_bodyContactCount; }
    int32_t GetPairCount() const { return m_pairCount; }
    const b2ParticlePair* GetPairs() const { return m_pairs; }
    int32_t GetTriadCount() const { return m_triadCount; }
    const b2ParticleTriad* GetTriads() const { return m_triads; }
    int32_t GetTimestamp() const { return m_timestamp; }

    float GetParticleStride() const { return b2_particleStride * m_particleDiameter; }
    float GetParticleMass() const;
    float GetParticleInvMass() const;

    // Rebuilds the tags, the proxy order and the contact list; marked
    // particles' contacts are dropped when asked.
    void UpdateContacts(bool exceptZombie);
    // Removes the marked particles, keeping the order of the rest.
    void SolveZombie();
    // [first, last) of the proxies whose tags lie between the box's
    // corners, as sorted at the last contact update.
    void ProxyRange(const b2AABB& aabb, int32_t* first, int32_t* last) const;
    // Null when there is no memory for another.
    b2ParticleBodyContact* AppendBodyContact();

    int32_t m_timestamp = 0;
    uint32_t m_allParticleFlags = 0;
    uint32_t m_allGroupFlags = 0;
    float m_density = 1.0f;
    float m_inverseDensity = 1.0f;
    float m_gravityScale = 1.0f;
    float m_particleDiameter = 1.0f;
    float m_inverseDiameter = 1.0f;
    float m_squaredDiameter = 1.0f;

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_maxCount = 0;
    uint32_t* m_flags = nullptr;
    b2Vec2* m_positions = nullptr;
    b2Vec2* m_velocities = nullptr;
    float* m_accumulation = nullptr;
    b2Vec2* m_accumulation2 = nullptr;
    float* m_depth = nullptr;
    b2ParticleColor* m_colors = nullptr;
    b2ParticleGroup** m_groups = nullptr;
    void** m_userData = nullptr;

    int32_t m_proxyCount = 0, m_proxyCapacity = 0;
    b2ParticleProxy* m_proxies = nullptr;
    int32_t m_contactCount = 0, m_contactCapacity = 0;
    b2ParticleContact* m_contacts = nullptr;
    int32_t m_bodyContactCount = 0, m_bodyContactCapacity = 0;
    b2ParticleBodyContact* m_bodyContacts = nullptr;
    int32_t m_pairCount = 0, m_pairCapacity = 0;
    b2ParticlePair* m_pairs = nullptr;
    int32_t m_triadCount = 0, m_triadCapacity = 0;
    b2ParticleTriad* m_triads = nullptr;

    int32_t m_groupCount = 0;
    b2ParticleGroup* m_groupList = nullptr;

    float m_pressureStrength = 0.05f;
    float m_dampingStrength = 1.0f;
    float m_elasticStrength = 0.25f;
    float m_springStrength = 0.25f;
    float m_viscousStrength = 0.25f;
    float m_surfaceTensionStrengthA = 0.1f;
    float m_surfaceTensionStrengthB = 0.2f;
    float m_powderStrength = 0.5f;
    float m_ejectionStrength = 0.5f;
    float m_colorMixingStrength = 0.5f;

    b2World* m_world;

private:
    template <typename T>
    T* Reallocate(T* old, int32_t oldCapacity, int32_t newCapacity);
    template <typename T>
    T* RequestBuffer(T*& buffer);
    // The next entry, or null (nothing changed) when the buffer cannot grow.
    template <typename T>
    T* Append(T*& buffer, int32_t& count, int32_t& capacity);
    bool GrowParticleArrays();
    struct Regrowth {
        void* old;
        int32_t size;         // bytes per entry
        bool always = false;  // allocated even on the first growth
        void* fresh = nullptr;
    };
    bool Regrow(std::span<Regrowth> steps, int32_t grown);
    void AddContact(int32_t a, int32_t b);
    // A removal table (−1 drops the record) or the rotation of
    // [start, end) that brings [mid, end) first.
    struct IndexMap {
        const int32_t* table = nullptr;
        int32_t start = 0, mid = 0, end = 0;
        int32_t operator()(int32_t i) const;
    };
    void RemapIndices(const IndexMap& map);
    void CompactGroups(const int32_t* newIndices);
    void MoveParticle(int32_t from, int32_t to);

    // Group building (ParticleGroup.cpp).
    void FillShape(const b2ParticleGroupDef& def, const b2Transform& xf);
    void MakePairs(int32_t firstA, int32_t lastA, int32_t firstB, int32_t lastB, float strength);
    void MakeTriads(int32_t first, int32_t last, int32_t seam, float strength);
    void ComputeDepthForGroup(b2ParticleGroup* group);
    void RotateBuffer(int32_t start, int32_t mid, int32_t end);

    // The passes of a step (ParticleSolver.cpp).
    void ApplyGravityAndLimit(const b2TimeStep& step);
    void SolveCollision(const b2TimeStep& step);
    void UpdateBodyContacts();
    void SolveRigid(const b2TimeStep& step);
    void SolveWall();
    void SolveViscous();
    void SolvePowder(const b2TimeStep& step);
    void SolveTensile(const b2TimeStep& step);
    void SolveElastic(const b2TimeStep& step);
    void SolveSpring(const b2TimeStep& step);
    void SolveSolid(const b2TimeStep& step);
    void SolveColorMixing();
    void SolvePressure(const b2TimeStep& step);
    void SolveDamping();
    b2AABB ParticleBounds() const;
};

}  // namespace physics
