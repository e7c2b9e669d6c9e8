// One step of the particles: gravity, collision with fixtures, rigid
// groups, integration, then the passes that turn contacts into velocity
// changes for the next step.
#include "physics/engine/Body.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/Settings.h"
#include "physics/engine/World.h"

#include <cfloat>
#include <cmath>

namespace physics {

namespace {

// Only dynamic bodies take impulses; a sleeping one wakes.
void ApplyImpulse(b2Body* body, b2Vec2 impulse, b2Vec2 point)
{
    // An impulse on a static or kinematic body is dropped here, so the particle passes can call
    // this for each contact without checking the body type themselves.
    if (body->m_type != b2_dynamicBody) return;
    if (!body->IsAwake()) {
        // The flag is set directly and the sleep timer starts again from zero, so the body does
        // not doze off on the time it had gathered before.
        body->m_flags |= b2Body::e_awakeFlag;
        body->m_sleepTime = 0.0f;
    }
    body->m_linearVelocity += body->m_invMass * impulse;
    // The lever arm runs from the centre of mass. An upward impulse (0, 1) applied one unit to the
    // right of the centre has a cross product of 1 and adds m_invI to the spin.
    body->m_angularVelocity += body->m_invI * b2Cross(point - body->m_sweep.c, impulse);
}

// Velocity of the body's material at a world point: the linear part plus the spin turned across
// the arm. With a spin of 2 and an arm of (1, 0), the spin adds (0, 2).
b2Vec2 BodyVelocityAt(const b2Body* body, b2Vec2 point)
{
    const b2Vec2 arm = point - body->m_sweep.c;
    const float w = body->m_angularVelocity;
    return body->m_linearVelocity + b2Vec2(-w * arm.y, w * arm.x);
}

b2AABB Widened(const b2AABB& box, float by)
{
    return {box.lowerBound - b2Vec2(by, by), box.upperBound + b2Vec2(by, by)};
}

// ProxyRange returns whole stretches of tag order, which run across full rows, so particles far to
// the left or right come through as well. This exact test on the position removes them.
bool ContainsInclusive(const b2AABB& box, b2Vec2 p)
{
    return box.lowerBound.x <= p.x && p.x <= box.upperBound.x && box.lowerBound.y <= p.y &&
           p.y <= box.upperBound.y;
}

}  // namespace

// The fixture half of a box query over the particles: for every child of
// every non-sensor fixture, the particles near the child's box.
class ParticleFixtureVisitor : public b2QueryCallback {
public:
    explicit ParticleFixtureVisitor(b2ParticleSystem* system) : m_system(system) {}
    // Returning false ends the particle half of a query at its first hit. The particles are looked
    // up per fixture child below instead.
    bool ReportParticle(int32_t) override { return false; }
    bool ReportFixture(b2Fixture* fixture) override
    {
        // True keeps the query going to the next fixture; only this one is passed over.
        if (fixture->IsSensor()) return true;
        // Runs once per fixture, before its children, so a subclass can cache per-body values that
        // each Visit then reuses.
        Begin(fixture);
        for (int32_t child = 0; child < fixture->m_proxyCount; ++child) {
            // The margin of one diameter brings in particles that lie outside the child's box but
            // may still touch its surface or reach it within the step.
            const b2AABB box = Widened(fixture->m_proxies[child].aabb, m_system->m_particleDiameter);
            int32_t first = 0, last = 0;
            m_system->ProxyRange(box, &first, &last);
            for (int32_t k = first; k < last; ++k) {
                const int32_t a = m_system->m_proxies[k].index;
                if (ContainsInclusive(box, m_system->m_positions[a])) Visit(fixture, child, a);
            }
        }
        return true;
    }

protected:
    virtual void Begin(b2Fixture*) {}
    virtual void Visit(b2Fixture* fixture, int32_t child, int32_t a) = 0;
    b2ParticleSystem* m_system;
};

namespace {

// Stops particles at fixture surfaces they would cross this step.
class CollisionVisitor final : public ParticleFixtureVisitor {
public:
    CollisionVisitor(b2ParticleSystem* system, const b2TimeStep& step)
        : ParticleFixtureVisitor(system), m_step(step), m_mass(system->GetParticleMass())
    {
    }

private:
    // Casts the particle's path for this step against one child and, on a hit, shortens the
    // velocity so that the integration in Solve lands the particle at the surface instead of
    // beyond it.
    void Visit(b2Fixture* fixture, int32_t child, int32_t a) override
    {
        b2Body* body = fixture->m_body;
        const b2Vec2 p = m_system->m_positions[a];
        b2Vec2& v = m_system->m_velocities[a];
        b2RayCastInput input;
        // Where the particle would be had it moved with the body last step.
        input.p1 = b2Mul(body->m_xf, b2MulT(body->m_xf0, p));
        // This must predict the same end point as the integration in Solve, or the stop computed
        // below would not match where the particle goes.
        input.p2 = p + m_step.dt * v;
        input.maxFraction = 1.0f;
        b2RayCastOutput output;
        if (!fixture->m_shape->RayCast(&output, input, body->m_xf, child)) return;
        const b2Vec2 n = output.normal;
        const float t = output.fraction;
        // The hit point is interpolated along the ray and then moved out by b2_linearSlop along
        // the normal, so the particle ends just off the surface rather than on it.
        const b2Vec2 hit = (1.0f - t) * input.p1 + t * input.p2 + b2_linearSlop * n;
        // The velocity that takes the particle from p to the hit point in exactly one step. With
        // dt 0.1, a speed of 10 and a hit halfway along the path, it becomes 5, leaving aside the
        // slop.
        const b2Vec2 stopped = m_step.inv_dt * (hit - p);
        // The body receives the normal part of the momentum the particle loses. With mass 1, v (0,
        // -10), stopped (0, -5) and normal (0, 1), the impulse is (0, -5). It has to be computed
        // before v is overwritten, since v refers to the stored velocity.
        const b2Vec2 impulse = (m_mass * b2Dot(v - stopped, n)) * n;
        ApplyImpulse(body, impulse, hit);
        v = stopped;
    }

    // Held by reference, so the visitor must not outlive the step it was given; SolveCollision
    // keeps it on its own stack.
    const b2TimeStep& m_step;
    float m_mass;
};

// Records every particle within a diameter of a fixture's surface.
class BodyContactVisitor final : public ParticleFixtureVisitor {
public:
    explicit BodyContactVisitor(b2ParticleSystem* system)
        : ParticleFixtureVisitor(system), m_invParticleMass(system->GetParticleInvMass())
    {
    }

private:
    void Begin(b2Fixture* fixture) override
    {
        const b2Body* body = fixture->m_body;
        // A body without mass or inertia gets an inverse of zero, which makes it immovable in the
        // effective mass computed in Visit.
        m_invBodyMass = body->GetMass() > 0.0f ? 1.0f / body->GetMass() : 0.0f;
        m_invBodyInertia = body->GetInertia() > 0.0f ? 1.0f / body->GetInertia() : 0.0f;
    }
    void Visit(b2Fixture* fixture, int32_t child, int32_t a) override
    {
        b2Body* body = fixture->m_body;
        const b2Vec2 p = m_system->m_positions[a];
        float d = 0.0f;
        b2Vec2 n;
        fixture->m_shape->ComputeDistance(body->m_xf, p, &d, &n, child);
        // Written as a negated comparison so that a NaN distance is rejected too. What passes has
        // a weight above zero.
        if (!(d < m_system->m_particleDiameter)) return;
        const float invA = (m_system->m_flags[a] & b2_wallParticle) ? 0.0f : m_invParticleMass;
        // The lever arm of the normal about the centre of mass: the further the contact line
        // passes from the centre, the more easily the body yields by turning.
        const float rn = b2Cross(p - body->GetWorldCenter(), n);
        // Inverse masses add up along the normal. With 1 for the particle, 0.5 for the body, an
        // inverse inertia of 0.25 and rn 2, the sum is 1 + 0.5 + 1 = 2.5, an effective mass of
        // 0.4.
        const float invM = invA + m_invBodyMass + m_invBodyInertia * rn * rn;
        b2ParticleBodyContact* contact = m_system->AppendBodyContact();
        if (!contact) return;
        contact->index = a;
        contact->body = body;
        // The weight is 1 at the surface, 0.5 at half a diameter and approaches 0 at a full
        // diameter.
        contact->weight = 1.0f - d * m_system->m_inverseDiameter;
        // Flipped to point from the particle towards the body, as a particle contact's normal
        // points from A to B. The passes rely on this when they subtract from the particle and add
        // to the body.
        contact->normal = -n;
        // When neither side can move, the sum is zero; the fixed value keeps the mass finite.
        contact->mass = invM > 0.0f ? 1.0f / invM : 10000.0f;
    }

    float m_invParticleMass;
    float m_invBodyMass = 0.0f;
    float m_invBodyInertia = 0.0f;
};

}  // namespace

b2AABB b2ParticleSystem::ParticleBounds() const
{
    // Starts inside out, so the first particle sets both corners. Without particles, the inverted
    // box is what the caller gets.
    b2AABB box{{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
    for (int32_t i = 0; i < m_count; ++i) {
        box.lowerBound = b2Min(box.lowerBound, m_positions[i]);
        box.upperBound = b2Max(box.upperBound, m_positions[i]);
    }
    return box;
}

void b2ParticleSystem::ApplyGravityAndLimit(const b2TimeStep& step)
{
    const b2Vec2 g = (step.dt * m_gravityScale) * m_world->GetGravity();
    // No particle may cover more than one diameter per step. With a diameter of 0.1 and 60 steps
    // per second the limit is 6.
    const float vmax = m_particleDiameter * step.inv_dt;
    const float vmax2 = vmax * vmax;
    for (int32_t i = 0; i < m_count; ++i) {
        b2Vec2& v = m_velocities[i];
        v += g;
        const float v2 = b2Dot(v, v);
        // Scaling the whole vector keeps its direction: at a limit of 3, a speed of 6 is
        // multiplied by 0.5. The division is reached only when v2 is above vmax2, so v2 is not
        // zero.
        if (v2 > vmax2) v *= std::sqrt(vmax2 / v2);
    }
}

void b2ParticleSystem::SolveCollision(const b2TimeStep& step)
{
    // The box takes in the start and predicted end of each path, so a single world query finds the
    // fixtures for all particles.
    b2AABB box{{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
    for (int32_t i = 0; i < m_count; ++i) {
        const b2Vec2 p1 = m_positions[i];
        const b2Vec2 p2 = p1 + step.dt * m_velocities[i];
        box.lowerBound = b2Min(box.lowerBound, b2Min(p1, p2));
        box.upperBound = b2Max(box.upperBound, b2Max(p1, p2));
    }
    CollisionVisitor visitor(this, step);
    m_world->QueryAABB(&visitor, box);
}

void b2ParticleSystem::UpdateBodyContacts()
{
    // Widened so that a fixture up to a diameter away from the outermost particle is still
    // reported.
    const b2AABB box = Widened(ParticleBounds(), m_particleDiameter);
    m_bodyContactCount = 0;
    BodyContactVisitor visitor(this);
    m_world->QueryAABB(&visitor, box);
}

void b2ParticleSystem::SolveRigid(const b2TimeStep& step)
{
    for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) {
        if (!(group->m_groupFlags & b2_rigidParticleGroup)) continue;
        // Gravity and collision have just changed the velocities, so the group's centre and motion
        // are brought up to date before they are read.
        UpdateStatistics(group);
        const b2Rot r(step.dt * group->m_angularVelocity);
        // Chosen so that the map x -> r*x + t turns about the group's centre: the centre itself
        // lands at centre + dt * velocity, because the two rotated terms cancel.
        const b2Vec2 t = group->m_center + step.dt * group->m_linearVelocity - b2Mul(r, group->m_center);
        b2Transform& xf = group->m_transform;
        xf.p = b2Mul(r, xf.p) + t;
        b2Rot q;
        // The angle-sum formulas join this step's rotation to the group's orientation without
        // going back to an angle.
        q.s = r.s * xf.q.c + r.c * xf.q.s;
        q.c = r.c * xf.q.c - r.s * xf.q.s;
        xf.q = q;
        // The velocity that carries each particle along the rigid motion.
        const float s = step.inv_dt * r.s;
        // The velocity is ((R - I)p + t) / dt, so p + dt * v gives exactly R*p + t. For a quarter
        // turn with no shift, p (1, 0) is displaced by (-1, 1) and ends at (0, 1).
        const float c1 = step.inv_dt * (r.c - 1.0f);
        const b2Vec2 tv = step.inv_dt * t;
        for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i) {
            const b2Vec2 p = m_positions[i];
            // Replaces the particle's own velocity, including what gravity and collision left
            // there, so the group keeps its shape through the integration.
            m_velocities[i] = b2Vec2(c1 * p.x - s * p.y, s * p.x + c1 * p.y) + tv;
        }
    }
}

// Runs last before the integration, so wall particles stay where they are whatever gravity,
// collision or a rigid group gave them.
void b2ParticleSystem::SolveWall()
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_flags[i] & b2_wallParticle) m_velocities[i].SetZero();
}

void b2ParticleSystem::SolveViscous()
{
    const float k = m_viscousStrength;
    const float invMass = GetParticleInvMass();
    for (int32_t n = 0; n < m_bodyContactCount; ++n) {
        const b2ParticleBodyContact& c = m_bodyContacts[n];
        const int32_t a = c.index;
        if (!(m_flags[a] & b2_viscousParticle)) continue;
        const b2Vec2 p = m_positions[a];
        // Pulls the particle towards the velocity of the body at the contact point; the body gets
        // the opposite impulse, so what one gains the other loses.
        const b2Vec2 f = (k * c.mass * c.weight) * (BodyVelocityAt(c.body, p) - m_velocities[a]);
        m_velocities[a] += invMass * f;
        ApplyImpulse(c.body, -f, p);
    }
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        if (!(c.flags & b2_viscousParticle)) continue;
        // Particles share one mass, so it drops out here. With k 0.25 and weight 0.5, speeds of 0
        // and 8 become 1 and 7.
        const b2Vec2 f = (k * c.weight) * (m_velocities[c.indexB] - m_velocities[c.indexA]);
        m_velocities[c.indexA] += f;
        m_velocities[c.indexB] -= f;
    }
}

void b2ParticleSystem::SolvePowder(const b2TimeStep& step)
{
    const float k = m_powderStrength * m_particleDiameter * step.inv_dt;
    const float invMass = GetParticleInvMass();
    // A weight above this means a distance below b2_particleStride diameters, so grains push apart
    // only when packed more tightly than the normal spacing.
    constexpr float kMinWeight = 1.0f - b2_particleStride;
    for (int32_t n = 0; n < m_bodyContactCount; ++n) {
        const b2ParticleBodyContact& c = m_bodyContacts[n];
        const int32_t a = c.index;
        if (!(m_flags[a] & b2_powderParticle) || !(c.weight > kMinWeight)) continue;
        const b2Vec2 f = (k * c.mass * (c.weight - kMinWeight)) * c.normal;
        m_velocities[a] -= invMass * f;
        ApplyImpulse(c.body, f, m_positions[a]);
    }
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        if (!(c.flags & b2_powderParticle) || !(c.weight > kMinWeight)) continue;
        const b2Vec2 f = (k * (c.weight - kMinWeight)) * c.normal;
        m_velocities[c.indexA] -= f;
        m_velocities[c.indexB] += f;
    }
}

void b2ParticleSystem::SolveTensile(const b2TimeStep& step)
{
    b2Vec2* accumulation2 = GetAccumulation2Buffer();
    if (!accumulation2) return;
    // m_accumulation is shared with SolvePressure, so each pass clears it before summing.
    for (int32_t i = 0; i < m_count; ++i) {
        m_accumulation[i] = 0.0f;
        accumulation2[i].SetZero();
    }
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        if (!(c.flags & b2_tensileParticle)) continue;
        m_accumulation[c.indexA] += c.weight;
        m_accumulation[c.indexB] += c.weight;
        // The factor is zero both at full overlap and at the edge of contact, with a peak of 0.25
        // at weight 0.5. Neighbours on opposite sides cancel, so the sum is large mainly at the
        // rim of the fluid and points away from its neighbours.
        const b2Vec2 w = ((1.0f - c.weight) * c.weight) * c.normal;
        accumulation2[c.indexA] -= w;
        accumulation2[c.indexB] += w;
    }
    const float strengthA = m_surfaceTensionStrengthA * m_particleDiameter * step.inv_dt;
    const float strengthB = m_surfaceTensionStrengthB * m_particleDiameter * step.inv_dt;
    // A second loop is needed because each force reads the finished sums of both particles.
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        if (!(c.flags & b2_tensileParticle)) continue;
        const float h = m_accumulation[c.indexA] + m_accumulation[c.indexB];
        const b2Vec2 s = accumulation2[c.indexB] - accumulation2[c.indexA];
        // A negative value draws the pair together and a positive one pushes it apart. With sums
        // of 0.5 and 0.7, h - 2 is -0.8, so sparsely surrounded particles attract.
        const float fn = (strengthA * (h - 2.0f) + strengthB * b2Dot(s, c.normal)) * c.weight;
        const b2Vec2 f = fn * c.normal;
        m_velocities[c.indexA] -= f;
        m_velocities[c.indexB] += f;
    }
}

void b2ParticleSystem::SolveElastic(const b2TimeStep& step)
{
    const float k = m_elasticStrength * step.inv_dt;
    for (int32_t n = 0; n < m_triadCount; ++n) {
        const b2ParticleTriad& triad = m_triads[n];
        if (!(triad.flags & b2_elasticParticle)) continue;
        const int32_t a = triad.indexA, b = triad.indexB, c = triad.indexC;
        b2Vec2 pa = m_positions[a], pb = m_positions[b], pc = m_positions[c];
        // Offsets from the centroid take the triad's movement out, leaving its rotation and
        // deformation.
        const b2Vec2 mid = 0.33333334f * (pa + pb + pc);
        pa -= mid;
        pb -= mid;
        pc -= mid;
        b2Rot r;
        // The summed cross and dot products are the sine and cosine, up to a common factor, of the
        // rotation that best fits the rest shape to the current one. A rest corner (1, 0) now at
        // (0, 1) adds 1 to the sine and 0 to the cosine.
        r.s = b2Cross(triad.pa, pa) + b2Cross(triad.pb, pb) + b2Cross(triad.pc, pc);
        r.c = b2Dot(triad.pa, pa) + b2Dot(triad.pb, pb) + b2Dot(triad.pc, pc);
        // For sums of zero the approximation gives a large but finite factor, so r stays zero
        // instead of turning into NaN.
        const float invR = b2ParticleInvSqrt(r.s * r.s + r.c * r.c);
        r.s *= invR;
        r.c *= invR;
        const float s = k * triad.strength;
        // Each corner is driven towards its turned rest position. A strength product of 1 gives
        // the speed that would close the gap in one step.
        m_velocities[a] += s * (b2Mul(r, triad.pa) - pa);
        m_velocities[b] += s * (b2Mul(r, triad.pb) - pb);
        m_velocities[c] += s * (b2Mul(r, triad.pc) - pc);
    }
}

void b2ParticleSystem::SolveSpring(const b2TimeStep& step)
{
    const float k = m_springStrength * step.inv_dt;
    for (int32_t n = 0; n < m_pairCount; ++n) {
        const b2ParticlePair& pair = m_pairs[n];
        if (!(pair.flags & b2_springParticle)) continue;
        const b2Vec2 d = m_positions[pair.indexB] - m_positions[pair.indexA];
        const float r = d.Length();
        // Coincident particles have no direction to push along.
        if (r == 0.0f) continue;
        // The division by r turns d into a direction. With a rest length of 1 and a distance of 2
        // the factor is -0.5 before strength, so a stretched pair is pulled together and a
        // compressed one pushed apart.
        const b2Vec2 f = (k * pair.strength * (pair.distance - r) / r) * d;
        m_velocities[pair.indexA] -= f;
        m_velocities[pair.indexB] += f;
    }
}

void b2ParticleSystem::SolveSolid(const b2TimeStep& step)
{
    const float k = m_ejectionStrength * step.inv_dt;
    const float* depth = GetDepthBuffer();
    if (!depth) return;
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        // Two particles outside any group both hold null and are skipped here too.
        if (m_groups[c.indexA] == m_groups[c.indexB]) continue;
        // The depths of both particles add up, so the deeper two groups overlap, the harder they
        // are driven apart.
        const b2Vec2 f = (k * (depth[c.indexA] + depth[c.indexB]) * c.weight) * c.normal;
        m_velocities[c.indexA] -= f;
        m_velocities[c.indexB] += f;
    }
}

namespace {

// Moves a share of the difference from b to a, in wrapping 8-bit steps.
void MixChannel(uint8_t& a, uint8_t& b, int32_t k)
{
    // The same step is added to one side and taken from the other, so the sum is kept: 100 and 200
    // with k 64 give 25, hence 125 and 175. The shift rounds down, so a difference of 1 moves
    // nothing while -1 moves a whole unit.
    const int32_t d = ((static_cast<int32_t>(b) - static_cast<int32_t>(a)) * k) >> 8;
    a = static_cast<uint8_t>(a + d);
    b = static_cast<uint8_t>(b - d);
}

}  // namespace

void b2ParticleSystem::SolveColorMixing()
{
    b2ParticleColor* colors = GetColorBuffer();
    if (!colors) return;
    const auto k = static_cast<int32_t>(256.0f * m_colorMixingStrength);
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        // Both particles must carry the flag; the contact's own flags would not do, since they
        // join the two with an or.
        if (!(m_flags[c.indexA] & m_flags[c.indexB] & b2_colorMixingParticle)) continue;
        b2ParticleColor& a = colors[c.indexA];
        b2ParticleColor& b = colors[c.indexB];
        MixChannel(a.r, b.r, k);
        MixChannel(a.g, b.g, k);
        MixChannel(a.b, b.b, k);
        MixChannel(a.a, b.a, k);
    }
}

void b2ParticleSystem::SolvePressure(const b2TimeStep& step)
{
    for (int32_t i = 0; i < m_count; ++i) m_accumulation[i] = 0.0f;
    // Fixtures count as neighbours too, so a particle pressed against a body builds up pressure.
    for (int32_t n = 0; n < m_bodyContactCount; ++n) m_accumulation[m_bodyContacts[n].index] += m_bodyContacts[n].weight;
    for (int32_t n = 0; n < m_contactCount; ++n) {
        m_accumulation[m_contacts[n].indexA] += m_contacts[n].weight;
        m_accumulation[m_contacts[n].indexB] += m_contacts[n].weight;
    }
    if (m_allParticleFlags & b2_powderParticle)
        for (int32_t i = 0; i < m_count; ++i)
            if (m_flags[i] & b2_powderParticle) m_accumulation[i] = 0.0f;
    const float criticalVelocity = m_particleDiameter * step.inv_dt;
    const float pressurePerWeight = m_pressureStrength * m_density * criticalVelocity * criticalVelocity;
    for (int32_t i = 0; i < m_count; ++i) {
        const float w = m_accumulation[i];
        // Only the weight above 1 produces pressure, and it is capped: 0.8 gives 0, 3 gives 2 and
        // 9 gives 4 times pressurePerWeight. It is never negative, so pressure only pushes.
        m_accumulation[i] = pressurePerWeight * b2MaxOf(0.0f, b2MinOf(w, 5.0f) - 1.0f);
    }
    // Turns pressure back into speed: m_density * criticalVelocity squared, times this factor, is
    // criticalVelocity again.
    const float velocityPerPressure = step.dt / (m_density * m_particleDiameter);
    const float invMass = GetParticleInvMass();
    for (int32_t n = 0; n < m_bodyContactCount; ++n) {
        const b2ParticleBodyContact& c = m_bodyContacts[n];
        const int32_t a = c.index;
        // Walls neither move nor push bodies.
        if (m_flags[a] & b2_wallParticle) continue;
        // A body has no accumulated pressure of its own, so the contact's weight supplies its
        // side.
        const float h = m_accumulation[a] + pressurePerWeight * c.weight;
        const b2Vec2 f = (velocityPerPressure * c.weight * c.mass * h) * c.normal;
        m_velocities[a] -= invMass * f;
        ApplyImpulse(c.body, f, m_positions[a]);
    }
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        const float h = m_accumulation[c.indexA] + m_accumulation[c.indexB];
        const b2Vec2 f = (velocityPerPressure * c.weight * h) * c.normal;
        if (!(m_flags[c.indexA] & b2_wallParticle)) m_velocities[c.indexA] -= f;
        if (!(m_flags[c.indexB] & b2_wallParticle)) m_velocities[c.indexB] += f;
    }
}

void b2ParticleSystem::SolveDamping()
{
    const float k = m_dampingStrength;
    const float invMass = GetParticleInvMass();
    for (int32_t n = 0; n < m_bodyContactCount; ++n) {
        const b2ParticleBodyContact& c = m_bodyContacts[n];
        const int32_t a = c.index;
        const b2Vec2 p = m_positions[a];
        const float vn = b2Dot(BodyVelocityAt(c.body, p) - m_velocities[a], c.normal);
        // The normal points from the particle to the body, so a negative value means they are
        // closing in. Separating pairs keep their speed.
        if (!(vn < 0.0f)) continue;
        const b2Vec2 f = (k * c.weight * c.mass * vn) * c.normal;
        m_velocities[a] += invMass * f;
        ApplyImpulse(c.body, -f, p);
    }
    for (int32_t n = 0; n < m_contactCount; ++n) {
        const b2ParticleContact& c = m_contacts[n];
        const float vn = b2Dot(m_velocities[c.indexB] - m_velocities[c.indexA], c.normal);
        if (!(vn < 0.0f)) continue;
        // With k 1, weight 0.5 and A moving at 2 towards a resting B, vn is -2 and the change is
        // 1, leaving both at 1.
        const b2Vec2 f = (k * c.weight * vn) * c.normal;
        m_velocities[c.indexA] += f;
        m_velocities[c.indexB] -= f;
    }
}

void b2ParticleSystem::Solve(const b2TimeStep& step)
{
    // Counted even for an empty system, so statistics cached against an earlier step are not taken
    // for current.
    ++m_timestamp;
    if (m_count == 0) return;
    m_allParticleFlags = 0;
    for (int32_t i = 0; i < m_count; ++i) m_allParticleFlags |= m_flags[i];
    // Removal comes first, so the later passes meet only live particles and dense indices. The
    // combined flags may still hold bits of removed particles, which costs at most a pass that
    // finds nothing.
    if (m_allParticleFlags & b2_zombieParticle) SolveZombie();
    // Gathered after the removal, which can destroy groups.
    m_allGroupFlags = 0;
    for (b2ParticleGroup* group = m_groupList; group; group = group->m_next) m_allGroupFlags |= group->m_groupFlags;
    ApplyGravityAndLimit(step);
    SolveCollision(step);
    if (m_allGroupFlags & b2_rigidParticleGroup) SolveRigid(step);
    if (m_allParticleFlags & b2_wallParticle) SolveWall();
    // From here on positions are fixed for the step. The contacts are rebuilt from them, and the
    // velocity changes that follow take effect at the next integration.
    for (int32_t i = 0; i < m_count; ++i) m_positions[i] += step.dt * m_velocities[i];
    UpdateBodyContacts();
    UpdateContacts(false);
    if (m_allParticleFlags & b2_viscousParticle) SolveViscous();
    if (m_allParticleFlags & b2_powderParticle) SolvePowder(step);
    if (m_allParticleFlags & b2_tensileParticle) SolveTensile(step);
    if (m_allParticleFlags & b2_elasticParticle) SolveElastic(step);
    if (m_allParticleFlags & b2_springParticle) SolveSpring(step);
    if (m_allGroupFlags & b2_solidParticleGroup) SolveSolid(step);
    if (m_allParticleFlags & b2_colorMixingParticle) SolveColorMixing();
    SolvePressure(step);
    // Damping comes last, so it acts on the closing speeds that the other passes leave behind.
    SolveDamping();
}

}  // namespace physics
