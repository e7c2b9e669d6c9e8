// Particle groups: filling a shape, the spring pairs and elastic triads
// between neighbours, the depth of solids, joining and the statistics.
#include "physics/engine/ParticleGroup.h"

#include "physics/engine/Shape.h"
#include "physics/engine/VoronoiDiagram.h"
#include "physics/engine/World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace physics {

// Statistics are computed on demand: the getters here first let the system refresh all of them
// together, and calls that find the group's stamp current just read the cached value.
float b2ParticleGroup::GetMass()
{
    m_system->UpdateStatistics(this);
    return m_mass;
}

float b2ParticleGroup::GetInertia()
{
    m_system->UpdateStatistics(this);
    return m_inertia;
}

b2Vec2 b2ParticleGroup::GetCenter()
{
    m_system->UpdateStatistics(this);
    return m_center;
}

b2Vec2 b2ParticleGroup::GetLinearVelocity()
{
    m_system->UpdateStatistics(this);
    return m_linearVelocity;
}

float b2ParticleGroup::GetAngularVelocity()
{
    m_system->UpdateStatistics(this);
    return m_angularVelocity;
}

namespace {

// The union of the boxes of all the shape's children.
b2AABB ShapeBounds(const b2Shape& shape)
{
    const b2Transform identity;
    b2AABB box;
    // Child 0 seeds the box, so the union never includes an unset box.
    shape.ComputeAABB(&box, identity, 0);
    for (int32_t child = 1; child < shape.GetChildCount(); ++child) {
        b2AABB childBox;
        shape.ComputeAABB(&childBox, identity, child);
        box.lowerBound = b2Min(box.lowerBound, childBox.lowerBound);
        box.upperBound = b2Max(box.upperBound, childBox.upperBound);
    }
    return box;
}

// A polygon of collinear points has no inside to fill (its centre and
// hence the positions built from it would be NaN); nor has a non-finite box.
bool CanBeFilled(const b2Shape& shape, const b2AABB& box)
{
    if (!(std::isfinite(box.lowerBound.x) && std::isfinite(box.lowerBound.y) && std::isfinite(box.upperBound.x) &&
          std::isfinite(box.upperBound.y)))
        return false;
    // Only polygons get the area test; for other kinds the point tests during the fill decide what
    // is inside.
    if (shape.GetType() != b2Shape::e_polygon) return true;
    b2MassData area;
    shape.ComputeMass(&area, 1.0f);
    return area.mass > 0.0f;
}

}  // namespace

// Counts the grid points FillShape would visit over the shape's box, an upper limit on the
// particles it creates. The result is a double so that a huge shape cannot overflow an integer
// before the caller compares it with the particle limit.
double b2ParticleSystem::FillCandidates(const b2ParticleGroupDef& def) const
{
    if (!def.shape) return 0;
    const b2AABB box = ShapeBounds(*def.shape);
    if (!CanBeFilled(*def.shape, box)) return 0;
    const double stride = GetParticleStride();
    auto along = [stride](float lower, float upper) {
        // Mirrors the fill loop: with a stride of 0.75 and a range of 1 to 3, the grid starts at
        // 0.75 and (3 - 0.75) / 0.75 gives 3 points, namely 0.75, 1.5 and 2.25.
        return std::max(0.0, std::ceil((upper - std::floor(lower / stride) * stride) / stride));
    };
    return along(box.lowerBound.x, box.upperBound.x) * along(box.lowerBound.y, box.upperBound.y);
}

// Walks a square grid whose points are multiples of the stride in the shape's own frame, keeps
// those inside the shape and moves them into the world by xf. The grid therefore turns with the
// group.
void b2ParticleSystem::FillShape(const b2ParticleGroupDef& def, const b2Transform& xf)
{
    const float stride = GetParticleStride();
    const b2Shape& shape = *def.shape;
    const b2AABB box = ShapeBounds(shape);
    if (!CanBeFilled(shape, box)) return;
    b2ParticleDef particle;
    particle.flags = def.flags;
    particle.color = def.color;
    particle.userData = def.userData;
    const b2Transform identity;
    const float w = def.angularVelocity;
    // A stride lost against the coordinates would never end the loops.
    for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y && y + stride > y;
         y += stride) {
        for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x && x + stride > x;
             x += stride) {
            const b2Vec2 local(x, y);
            if (!shape.TestPoint(identity, local)) continue;
            particle.position = b2Mul(xf, local);
            const b2Vec2 arm = particle.position - def.position;
            // Rigid rotation about the group's position, on top of the linear velocity: an arm of
            // (1, 0) with w = 2 adds (0, 2).
            particle.velocity = def.linearVelocity + b2Vec2(-w * arm.y, w * arm.x);
            // Nothing frees room during the fill: once refused, always refused.
            if (CreateParticle(particle) < 0) return;
        }
    }
}

// Joins touching particles with springs, one end in each range. The ends are ordered by index
// first, so when the ranges differ, A's must lie below B's; equal ranges select the contacts
// inside one group.
void b2ParticleSystem::MakePairs(int32_t firstA, int32_t lastA, int32_t firstB, int32_t lastB, float strength)
{
    for (int32_t k = 0; k < m_contactCount; ++k) {
        const b2ParticleContact& contact = m_contacts[k];
        const int32_t a = b2MinOf(contact.indexA, contact.indexB);
        const int32_t b = b2MaxOf(contact.indexA, contact.indexB);
        if (a < firstA || a >= lastA || b < firstB || b >= lastB) continue;
        b2ParticlePair* pair = Append(m_pairs, m_pairCount, m_pairCapacity);
        if (!pair) return;  // no memory: the group holds together less
        pair->indexA = a;
        pair->indexB = b;
        pair->flags = contact.flags;
        pair->strength = strength;
        // The present distance becomes the spring's rest length, so a new pair starts without
        // tension.
        pair->distance = b2Distance(m_positions[a], m_positions[b]);
    }
}

// Triangles of neighbouring particles of [first, last). With a seam, only
// elastic, unmarked particles count and a triangle must cross the seam.
void b2ParticleSystem::MakeTriads(int32_t first, int32_t last, int32_t seam, float strength)
{
    // A negative seam means a fresh group, where the elastic and crossing tests are skipped.
    const bool joining = seam >= 0;
    b2VoronoiDiagram diagram(&m_world->m_stackAllocator, last - first);
    for (int32_t i = first; i < last; ++i)
        if (!joining || !(m_flags[i] & b2_zombieParticle)) diagram.AddGenerator(m_positions[i], i);
    diagram.Generate(0.5f * GetParticleStride());
    // Compared with squared lengths, so a side must be shorter than two diameters. This drops long
    // triangles that would bridge gaps or hollows.
    const float maxSide2 = 4.0f * m_squaredDiameter;
    auto accept = [&](int32_t a, int32_t b, int32_t c) {
        if (joining) {
            // With a seam at 10, the corners 8, 9 and 12 give 2 and pass, while 7, 8 and 9 give 3
            // and are refused: that triangle lies wholly within the first group.
            const int32_t below = (a < seam) + (b < seam) + (c < seam);
            if (below == 0 || below == 3) return false;
            if (!(m_flags[a] & m_flags[b] & m_flags[c] & b2_elasticParticle)) return false;
        }
        const b2Vec2 pa = m_positions[a], pb = m_positions[b], pc = m_positions[c];
        return b2DistanceSquared(pa, pb) < maxSide2 && b2DistanceSquared(pb, pc) < maxSide2 &&
               b2DistanceSquared(pc, pa) < maxSide2;
    };
    diagram.GetNodes([&](int32_t a, int32_t b, int32_t c) {
        if (!accept(a, b, c)) return;
        b2ParticleTriad* triad = Append(m_triads, m_triadCount, m_triadCapacity);
        // Leaves only this callback; the walk over the remaining nodes goes on.
        if (!triad) return;
        const b2Vec2 pa = m_positions[a], pb = m_positions[b], pc = m_positions[c];
        // The corners are stored relative to their centroid, which records the triangle's
        // undeformed shape independently of where it lies.
        const b2Vec2 mid = 0.33333334f * (pa + pb + pc);
        *triad = {a, b, c, m_flags[a] | m_flags[b] | m_flags[c], strength, pa - mid, pb - mid, pc - mid};
    });
}

b2ParticleGroup* b2ParticleSystem::CreateParticleGroup(const b2ParticleGroupDef& def)
{
    // Checked before anything is created, so this refusal leaves the system unchanged. The count
    // covers the whole box, so a shape that fills little of its box can be refused although its
    // particles would fit.
    if (m_count + FillCandidates(def) > b2_maxParticleCount) return nullptr;
    const b2Transform xf(def.position, b2Rot(def.angle));
    // New particles go to the end of the buffers, so the group is the contiguous run [first,
    // last). It may be empty, for lack of a shape or of points inside it.
    const int32_t first = m_count;
    if (def.shape) FillShape(def, xf);
    const int32_t last = m_count;

    void* memory = m_world->m_blockAllocator.Allocate(sizeof(b2ParticleGroup));
    if (!memory) return nullptr;  // the particles stay, in no group
    auto* group = new (memory) b2ParticleGroup;
    group->m_system = this;
    group->m_firstIndex = first;
    group->m_lastIndex = last;
    group->m_groupFlags = def.groupFlags;
    group->m_strength = def.strength;
    group->m_transform = xf;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_next = m_groupList;
    if (m_groupList) m_groupList->m_prev = group;
    m_groupList = group;
    ++m_groupCount;
    for (int32_t i = first; i < last; ++i) m_groups[i] = group;

    // Pairs and depths are both read from the contact list, which has to include the new particles
    // first.
    UpdateContacts(true);
    if (def.flags & b2_springParticle) MakePairs(first, last, first, last, def.strength);
    if (def.flags & b2_elasticParticle) MakeTriads(first, last, -1, def.strength);
    if (def.groupFlags & b2_solidParticleGroup) ComputeDepthForGroup(group);
    return group;
}

// Finds how deep each particle sits below the group's surface as a shortest path over the
// contacts, where a contact costs 1 minus its weight. Only contacts with both ends in the group
// count, so touching another group does not hide the surface.
void b2ParticleSystem::ComputeDepthForGroup(b2ParticleGroup* group)
{
    const int32_t first = group->m_firstIndex, last = group->m_lastIndex;
    auto inGroup = [&](const b2ParticleContact& c) {
        return first <= c.indexA && c.indexA < last && first <= c.indexB && c.indexB < last;
    };
    for (int32_t i = first; i < last; ++i) m_accumulation[i] = 0.0f;
    for (int32_t k = 0; k < m_contactCount; ++k) {
        const b2ParticleContact& c = m_contacts[k];
        if (!inGroup(c)) continue;
        m_accumulation[c.indexA] += c.weight;
        m_accumulation[c.indexB] += c.weight;
    }
    float* depth = GetDepthBuffer();
    if (!depth) return;
    // A particle with little total contact weight is taken as surface and starts at depth 0; the
    // rest start as unreached.
    for (int32_t i = first; i < last; ++i) depth[i] = m_accumulation[i] < 0.8f ? 0.0f : FLT_MAX;
    // A shortest path passes each particle at most once, so as many sweeps as there are particles
    // are enough; the loop usually ends sooner, when a sweep changes nothing.
    for (int32_t sweep = 0; sweep < last - first; ++sweep) {
        bool updated = false;
        for (int32_t k = 0; k < m_contactCount; ++k) {
            const b2ParticleContact& c = m_contacts[k];
            if (!inGroup(c)) continue;
            const float r = 1.0f - c.weight;
            float& da = depth[c.indexA];
            float& db = depth[c.indexB];
            const float oldA = da;
            // A surface neighbour at 0 over a contact of weight 0.4 lowers this end to 0.6.
            // Between two unreached ends nothing changes, since FLT_MAX plus so small a cost is
            // still FLT_MAX.
            if (da > db + r) {
                da = db + r;
                updated = true;
            }
            if (db > oldA + r) {
                db = oldA + r;
                updated = true;
            }
        }
        if (!updated) break;
    }
    // Converts to world length. Particles with no path to a surface particle get 0, so the marker
    // value never leaves this method.
    for (int32_t i = first; i < last; ++i) depth[i] = depth[i] < FLT_MAX ? depth[i] * m_particleDiameter : 0.0f;
}

// Swaps the neighbouring blocks [start, mid) and [mid, end), keeping the order within each. With
// 2, 5 and 9, old index 5 moves to 2 and old index 2 moves to 6. Every per-particle array must
// turn alike, or a particle's data would be split between indices; a new per-particle buffer has
// to be added here.
void b2ParticleSystem::RotateBuffer(int32_t start, int32_t mid, int32_t end)
{
    if (start == mid || mid == end) return;
    std::rotate(m_flags + start, m_flags + mid, m_flags + end);
    std::rotate(m_positions + start, m_positions + mid, m_positions + end);
    std::rotate(m_velocities + start, m_velocities + mid, m_velocities + end);
    std::rotate(m_groups + start, m_groups + mid, m_groups + end);
    // The optional buffers are rotated only if they have been allocated.
    if (m_depth) std::rotate(m_depth + start, m_depth + mid, m_depth + end);
    if (m_colors) std::rotate(m_colors + start, m_colors + mid, m_colors + end);
    if (m_userData) std::rotate(m_userData + start, m_userData + mid, m_userData + end);
    const IndexMap map{nullptr, start, mid, end};
    RemapIndices(map);
    for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) {
        // An empty run has no last particle to follow: it stays empty where its first index goes.
        const bool empty = group->m_firstIndex == group->m_lastIndex;
        group->m_firstIndex = map(group->m_firstIndex);
        // The last index is exclusive and may belong to another block, so the last particle is
        // mapped instead. With 2, 5 and 9, the run [5, 9) maps 8 to 5 and ends at 6. This needs
        // each group to lie wholly within one block or outside both.
        group->m_lastIndex = empty ? group->m_firstIndex : map(group->m_lastIndex - 1) + 1;
    }
}

// Merges B into A by making their runs adjacent, linking particles across the border and then
// handing B's particles over. B is destroyed, so the caller must not use its pointer afterwards.
void b2ParticleSystem::JoinParticleGroups(b2ParticleGroup* groupA, b2ParticleGroup* groupB)
{
    // A group joined with itself would rotate its run out of order.
    if (!groupA || !groupB || groupA == groupB) return;
    // An empty run sits where it rotates to, so the runs stay disjoint.
    if (groupB->GetParticleCount() == 0) groupB->m_firstIndex = groupB->m_lastIndex = m_count;
    // Moves B to the end of the buffers; the next rotation brings A directly in front of it. The
    // rotations update both groups' indices, so the second call reads B's new start.
    RotateBuffer(groupB->m_firstIndex, groupB->m_lastIndex, m_count);
    if (groupA->GetParticleCount() == 0) groupA->m_firstIndex = groupA->m_lastIndex = groupB->m_firstIndex;
    RotateBuffer(groupA->m_firstIndex, groupA->m_lastIndex, groupB->m_firstIndex);

    uint32_t flags = 0;
    for (int32_t i = groupA->m_firstIndex; i < groupB->m_lastIndex; ++i) flags |= m_flags[i];
    // The links below need contacts that match the new indices, so this follows both rotations.
    UpdateContacts(true);
    // The new links take the weaker group's strength; those already inside either group keep their
    // own.
    const float strength = b2MinOf(groupA->m_strength, groupB->m_strength);
    if (flags & b2_springParticle)
        MakePairs(groupA->m_firstIndex, groupA->m_lastIndex, groupB->m_firstIndex, groupB->m_lastIndex, strength);
    // The whole joined run is triangulated, with B's start as the seam, so only triangles that
    // span both groups are added.
    if (flags & b2_elasticParticle)
        MakeTriads(groupA->m_firstIndex, groupB->m_lastIndex, groupB->m_firstIndex, strength);

    for (int32_t i = groupB->m_firstIndex; i < groupB->m_lastIndex; ++i) m_groups[i] = groupA;
    groupA->m_groupFlags |= groupB->m_groupFlags;
    groupA->m_lastIndex = groupB->m_lastIndex;
    // B's run is emptied before its destruction, because its particles now belong to A.
    groupB->m_firstIndex = groupB->m_lastIndex;
    DestroyParticleGroup(groupB);
    // Particles that were surface at the border may now be inside, so depths are redone over the
    // whole joined run.
    if (groupA->m_groupFlags & b2_solidParticleGroup) ComputeDepthForGroup(groupA);
}

// Needs two passes: the first finds the centre and mean velocity, the second measures inertia and
// spin relative to them. Nothing is recomputed while the group's stamp equals the system's.
void b2ParticleSystem::UpdateStatistics(b2ParticleGroup* group)
{
    if (group->m_timestamp == m_timestamp) return;
    const float m = GetParticleMass();
    group->m_mass = m * static_cast<float>(group->GetParticleCount());
    group->m_center.SetZero();
    group->m_linearVelocity.SetZero();
    for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i) {
        group->m_center += m * m_positions[i];
        group->m_linearVelocity += m * m_velocities[i];
    }
    // An empty group has no mass and keeps zero for its centre and velocity instead of dividing by
    // zero.
    if (group->m_mass > 0.0f) {
        group->m_center = (1.0f / group->m_mass) * group->m_center;
        group->m_linearVelocity = (1.0f / group->m_mass) * group->m_linearVelocity;
    }
    group->m_inertia = 0.0f;
    group->m_angularVelocity = 0.0f;
    for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i) {
        const b2Vec2 p = m_positions[i] - group->m_center;
        const b2Vec2 v = m_velocities[i] - group->m_linearVelocity;
        group->m_inertia += m * b2Dot(p, p);
        // Holds angular momentum until the division below. Two unit masses at distance 1 on
        // opposite sides, circling at speed 2, sum to 4 over an inertia of 2, which gives an
        // angular velocity of 2.
        group->m_angularVelocity += m * b2Cross(p, v);
    }
    // With one particle, or all at one point, the inertia is 0 and the angular velocity stays 0.
    if (group->m_inertia > 0.0f) group->m_angularVelocity *= 1.0f / group->m_inertia;
    group->m_timestamp = m_timestamp;
}

}  // namespace physics
