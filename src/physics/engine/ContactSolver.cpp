/*
 * Turns each contact's manifold into two parallel records, one for velocities and one for
 * positions, and pushes the bodies apart with impulses. The constructor copies masses, radii and
 * cached impulses, so the later loops work on these records and on the position and velocity
 * arrays shared through the definition. The velocity side runs in the order
 * InitializeVelocityConstraints, WarmStart, repeated SolveVelocityConstraints, then StoreImpulses,
 * and each stage relies on what the one before it left. The position side needs only the
 * constructor, because it rebuilds its geometry from the current positions on each visit.
 */
#include "physics/engine/ContactSolver.h"

#include "physics/engine/Body.h"
#include "physics/engine/Contact.h"
#include "physics/engine/Settings.h"
#include "physics/engine/StackAllocator.h"

namespace physics {

namespace {

// Below this closing speed contacts do not bounce.
constexpr float kVelocityThreshold = 1.0f;
// A two-point contact worse conditioned than this is solved as one point.
constexpr float kMaxConditionNumber = 1000.0f;
// With 0.2, an overlap of 0.1 beyond the slop asks for a correction of 0.02 in one pass; the
// time-of-impact factor below asks for 0.075.
constexpr float kBaumgarte = 0.2f;
constexpr float kToiBaumgarte = 0.75f;
constexpr float kMaxLinearCorrection = 0.2f;

// Should low exceed high, low wins, since it is applied last.
float Clamp(float a, float low, float high) { return b2MaxOf(low, b2MinOf(a, high)); }

// The members ex and ey are the columns of the matrix, so ex.y is the entry in row two, column
// one.
b2Vec2 Mul(const b2Mat22& A, b2Vec2 v) { return {A.ex.x * v.x + A.ey.x * v.y, A.ex.y * v.x + A.ey.y * v.y}; }

// A zero determinant is left at zero, so a singular matrix yields the zero matrix instead of a
// division by zero. With columns (2, 1) and (1, 2) the determinant is 3 and the result has columns
// (2/3, -1/3) and (-1/3, 2/3).
b2Mat22 Inverse(const b2Mat22& K)
{
    const float a = K.ex.x, b = K.ey.x, c = K.ex.y, d = K.ey.y;
    float det = a * d - b * c;
    if (det != 0.0f) det = 1.0f / det;
    return {{det * d, -det * c}, {-det * b, det * a}};
}

// The solver moves and turns bodies about their centre of mass, while shape geometry is relative
// to the body origin; this steps back from the centre to that origin.
inline b2Transform TransformOf(const b2Position& position, b2Vec2 localCenter)
{
    b2Transform xf;
    xf.q.Set(position.a);
    xf.p = position.c - b2Mul(xf.q, localCenter);
    return xf;
}

// Returns the inverse of the effective mass: the change in relative speed along a direction per
// unit impulse, where rnA and rnB are the lever arms crossed with that direction. With both
// inverse masses 1, both inverse inertias 0.5 and both crosses 1 it gives 3, so one unit of speed
// takes an impulse of 1/3. It is zero when neither body can move, so callers test it before
// dividing.
float EffectiveMass(float mA, float mB, float iA, float iB, float rnA, float rnB)
{
    return mA + mB + iA * rnA * rnA + iB * rnB * rnB;
}

// One point of a contact at the current positions, for the position solve.
struct PositionSolverManifold {
    PositionSolverManifold(const b2ContactPositionConstraint* pc, const b2Transform& xfA, const b2Transform& xfB,
                           int32_t index)
    {
        switch (pc->type) {
        case b2Manifold::e_circles: {
            // Here the two local points are the circle centres, each in its own body's frame.
            // Centres 1.5 apart with radii of 1 each give a separation of -0.5.
            const b2Vec2 pointA = b2Mul(xfA, pc->localPoint);
            const b2Vec2 pointB = b2Mul(xfB, pc->localPoints[0]);
            normal = pointB - pointA;
            normal.Normalize();
            point = 0.5f * (pointA + pointB);
            separation = b2Dot(pointB - pointA, normal) - pc->radiusA - pc->radiusB;
            break;
        }
        case b2Manifold::e_faceA: Face(pc, xfA, xfB, index); break;
        case b2Manifold::e_faceB:
            // The same code serves both faces by swapping the transforms. The separation is
            // measured against the unflipped face normal, so the flip must come afterwards; it
            // lets SolvePositions use one sign rule for all kinds.
            Face(pc, xfB, xfA, index);
            normal = -normal;  // from A to B
            break;
        }
    }

    void Face(const b2ContactPositionConstraint* pc, const b2Transform& xfRef, const b2Transform& xfInc,
              int32_t index)
    {
        normal = b2Mul(xfRef.q, pc->localNormal);
        const b2Vec2 planePoint = b2Mul(xfRef, pc->localPoint);
        // The clip point belongs to the other body, and its signed distance from the face plane,
        // less both radii, is the separation.
        const b2Vec2 clipPoint = b2Mul(xfInc, pc->localPoints[index]);
        separation = b2Dot(clipPoint - planePoint, normal) - pc->radiusA - pc->radiusB;
        point = clipPoint;
    }

    // Set by every kind above; zero for a manifold of no kind.
    b2Vec2 normal;
    b2Vec2 point;
    float separation = 0.0f;
};

}  // namespace

b2ContactSolver::b2ContactSolver(const b2ContactSolverDef* def)
    : m_count(def->count),
      m_step(def->step),
      m_positions(def->positions),
      m_velocities(def->velocities),
      m_allocator(def->allocator),
      m_contacts(def->contacts)
{
    // No constructors run on this raw memory, so a field added to either record must be given a
    // value before it is read. The loop below sets what later stages need except the velocity
    // record's normal, which InitializeVelocityConstraints supplies.
    m_positionConstraints = static_cast<b2ContactPositionConstraint*>(
        m_allocator->Allocate(m_count * static_cast<int32_t>(sizeof(b2ContactPositionConstraint))));
    m_velocityConstraints = static_cast<b2ContactVelocityConstraint*>(
        m_allocator->Allocate(m_count * static_cast<int32_t>(sizeof(b2ContactVelocityConstraint))));
    for (int32_t i = 0; i < m_count; ++i) {
        b2Contact* contact = m_contacts[i];
        const b2Fixture* fixtureA = contact->m_fixtureA;
        const b2Fixture* fixtureB = contact->m_fixtureB;
        const b2Body* bodyA = fixtureA->m_body;
        const b2Body* bodyB = fixtureB->m_body;
        const b2Manifold* manifold = contact->GetManifold();
        const int32_t pointCount = manifold->pointCount;

        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        vc->friction = contact->m_friction;
        vc->restitution = contact->m_restitution;
        vc->tangentSpeed = contact->m_tangentSpeed;
        // These indices select entries of m_positions and m_velocities, so the bodies must have
        // their island indices before the solver is built.
        vc->indexA = bodyA->m_islandIndex;
        vc->indexB = bodyB->m_islandIndex;
        vc->invMassA = bodyA->m_invMass;
        vc->invMassB = bodyB->m_invMass;
        vc->invIA = bodyA->m_invI;
        vc->invIB = bodyB->m_invI;
        vc->contactIndex = i;
        vc->pointCount = pointCount;
        vc->K = {};
        vc->normalMass = {};

        b2ContactPositionConstraint* pc = m_positionConstraints + i;
        pc->indexA = bodyA->m_islandIndex;
        pc->indexB = bodyB->m_islandIndex;
        pc->invMassA = bodyA->m_invMass;
        pc->invMassB = bodyB->m_invMass;
        pc->localCenterA = bodyA->m_sweep.localCenter;
        pc->localCenterB = bodyB->m_sweep.localCenter;
        pc->invIA = bodyA->m_invI;
        pc->invIB = bodyB->m_invI;
        pc->localNormal = manifold->localNormal;
        pc->localPoint = manifold->localPoint;
        // This count stays as it is even if InitializeVelocityConstraints lowers the one in the
        // velocity record, so the position solve still handles both points.
        pc->pointCount = pointCount;
        pc->radiusA = fixtureA->m_shape->m_radius;
        pc->radiusB = fixtureB->m_shape->m_radius;
        pc->type = manifold->type;

        for (int32_t j = 0; j < pointCount; ++j) {
            const b2ManifoldPoint* cp = manifold->points + j;
            b2VelocityConstraintPoint* vcp = vc->points + j;
            const bool warm = m_step.warmStarting;
            // An impulse is force times time, so last step's value is scaled by the ratio of the
            // step lengths: a stored 4 with a ratio of 0.5 starts at 2. Without warm starting the
            // accumulated impulses begin at zero.
            vcp->normalImpulse = warm ? m_step.dtRatio * cp->normalImpulse : 0.0f;
            vcp->tangentImpulse = warm ? m_step.dtRatio * cp->tangentImpulse : 0.0f;
            vcp->rA.SetZero();
            vcp->rB.SetZero();
            vcp->normalMass = vcp->tangentMass = vcp->velocityBias = 0.0f;
            pc->localPoints[j] = cp->localPoint;
        }
    }
}

b2ContactSolver::~b2ContactSolver()
{
    // Freed in the reverse of the order of allocation, as a stack allocator requires.
    m_allocator->Free(m_velocityConstraints);
    m_allocator->Free(m_positionConstraints);
}

// Must run before WarmStart, because the restitution bias is taken from the approach speed before
// any contact impulse changes it.
void b2ContactSolver::InitializeVelocityConstraints()
{
    for (int32_t i = 0; i < m_count; ++i) {
        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        const b2ContactPositionConstraint* pc = m_positionConstraints + i;
        const b2Manifold* manifold = m_contacts[vc->contactIndex]->GetManifold();
        const float mA = vc->invMassA, mB = vc->invMassB;
        const float iA = vc->invIA, iB = vc->invIB;
        const b2Vec2 cA = m_positions[vc->indexA].c, cB = m_positions[vc->indexB].c;
        const b2Velocity velA = m_velocities[vc->indexA], velB = m_velocities[vc->indexB];
        const b2Transform xfA = TransformOf(m_positions[vc->indexA], pc->localCenterA);
        const b2Transform xfB = TransformOf(m_positions[vc->indexB], pc->localCenterB);

        b2WorldManifold worldManifold;
        worldManifold.Initialize(manifold, xfA, pc->radiusA, xfB, pc->radiusB);
        vc->normal = worldManifold.normal;
        // The normal turned a quarter turn clockwise: (0, 1) becomes (1, 0). WarmStart and
        // SolveVelocityConstraints derive it in the same way, which keeps the sign of the tangent
        // impulse consistent.
        const b2Vec2 tangent = b2Cross(vc->normal, 1.0f);
        for (int32_t j = 0; j < vc->pointCount; ++j) {
            b2VelocityConstraintPoint* vcp = vc->points + j;
            vcp->rA = worldManifold.points[j] - cA;
            vcp->rB = worldManifold.points[j] - cB;
            const float kNormal = EffectiveMass(mA, mB, iA, iB, b2Cross(vcp->rA, vc->normal),
                                                b2Cross(vcp->rB, vc->normal));
            // Two immovable bodies give zero here, and a zero mass makes the computed impulse zero
            // too.
            vcp->normalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;
            const float kTangent =
                EffectiveMass(mA, mB, iA, iB, b2Cross(vcp->rA, tangent), b2Cross(vcp->rB, tangent));
            vcp->tangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;
            vcp->velocityBias = 0.0f;
            // Negative while the bodies approach. At -4 with a restitution of 0.5 the bias is 2,
            // so the solver aims for a separating speed of 2; at -0.5 the bias stays zero and the
            // contact comes to rest.
            const float vRel = b2Dot(vc->normal, velB.v + b2Cross(velB.w, vcp->rB) - velA.v -
                                                     b2Cross(velA.w, vcp->rA));
            if (vRel < -kVelocityThreshold) vcp->velocityBias = -vc->restitution * vRel;
        }
        if (vc->pointCount != 2) continue;
        const b2VelocityConstraintPoint* vcp1 = vc->points;
        const b2VelocityConstraintPoint* vcp2 = vc->points + 1;
        const float rn1A = b2Cross(vcp1->rA, vc->normal), rn1B = b2Cross(vcp1->rB, vc->normal);
        const float rn2A = b2Cross(vcp2->rA, vc->normal), rn2B = b2Cross(vcp2->rB, vc->normal);
        const float k11 = mA + mB + iA * rn1A * rn1A + iB * rn1B * rn1B;
        const float k22 = mA + mB + iA * rn2A * rn2A + iB * rn2B * rn2B;
        // The coupling term: how much an impulse at one point changes the normal speed at the
        // other.
        const float k12 = mA + mB + iA * rn1A * rn2A + iB * rn1B * rn2B;
        // The bracket is the determinant of K. With k11 = k22 = 3 and k12 = 1 the test is 9 < 8000
        // and the block solver is used; with k12 = 3 the determinant is zero and the test fails.
        if (k11 * k11 < kMaxConditionNumber * (k11 * k22 - k12 * k12)) {
            vc->K = {{k11, k12}, {k12, k22}};
            vc->normalMass = Inverse(vc->K);
        } else {
            vc->pointCount = 1;  // the points nearly coincide: solve one
        }
    }
}

// SolveVelocityConstraints applies only differences from the accumulated impulses, so the starting
// impulses must already be contained in the velocities. This puts them there.
void b2ContactSolver::WarmStart()
{
    for (int32_t i = 0; i < m_count; ++i) {
        const b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        b2Velocity& velA = m_velocities[vc->indexA];
        b2Velocity& velB = m_velocities[vc->indexB];
        const b2Vec2 tangent = b2Cross(vc->normal, 1.0f);
        for (int32_t j = 0; j < vc->pointCount; ++j) {
            const b2VelocityConstraintPoint* vcp = vc->points + j;
            // The impulse acts on B as it stands and on A reversed, which conserves momentum.
            const b2Vec2 P = vcp->normalImpulse * vc->normal + vcp->tangentImpulse * tangent;
            velA.w -= vc->invIA * b2Cross(vcp->rA, P);
            velA.v -= vc->invMassA * P;
            velB.w += vc->invIB * b2Cross(vcp->rB, P);
            velB.v += vc->invMassB * P;
        }
    }
}

namespace {

// The velocities of one constraint's bodies, read once and written once.
struct ConstraintBodies {
    b2Vec2 vA, vB;
    float wA, wB;
    float mA, mB, iA, iB;

    b2Vec2 RelativeVelocity(const b2VelocityConstraintPoint& cp) const
    {
        // Velocity of B relative to A at the contact point, including the part due to rotation; a
        // negative component along the normal means the bodies are closing.
        return vB + b2Cross(wB, cp.rB) - vA - b2Cross(wA, cp.rA);
    }
    void Apply(const b2VelocityConstraintPoint& cp, b2Vec2 P)
    {
        vA -= mA * P;
        wA -= iA * b2Cross(cp.rA, P);
        vB += mB * P;
        wB += iB * b2Cross(cp.rB, P);
    }
    void ApplyBoth(const b2VelocityConstraintPoint& cp1, const b2VelocityConstraintPoint& cp2, b2Vec2 P1, b2Vec2 P2)
    {
        vA -= mA * (P1 + P2);
        wA -= iA * (b2Cross(cp1.rA, P1) + b2Cross(cp2.rA, P2));
        vB += mB * (P1 + P2);
        wB += iB * (b2Cross(cp1.rB, P1) + b2Cross(cp2.rB, P2));
    }
};

// The exact solution of the two-point linear complementarity problem, by
// trying each of the four sets of active points in turn.
void SolveBlock(b2ContactVelocityConstraint* vc, ConstraintBodies* b)
{
    b2VelocityConstraintPoint* cp1 = vc->points;
    b2VelocityConstraintPoint* cp2 = vc->points + 1;
    const b2Vec2 normal = vc->normal;
    // The impulses accumulated so far. The solve below looks for new totals x rather than
    // increments, so that "no pulling" can be required of the total.
    const b2Vec2 a(cp1->normalImpulse, cp2->normalImpulse);
    const float vn1 = b2Dot(b->RelativeVelocity(*cp1), normal);
    const float vn2 = b2Dot(b->RelativeVelocity(*cp2), normal);
    b2Vec2 bias(vn1 - cp1->velocityBias, vn2 - cp2->velocityBias);
    // After this the normal speeds, less their targets, are K * x + bias for any totals x. Taking
    // out K * a removes the share that the current velocities already owe to the old impulses.
    bias -= Mul(vc->K, a);

    // In order: both points push, only the first, only the second, neither. A pushing point has
    // its speed brought to the target; the other has zero impulse.
    const b2Vec2 candidates[4] = {
        -Mul(vc->normalMass, bias),
        {-cp1->normalMass * bias.x, 0.0f},
        {0.0f, -cp2->normalMass * bias.y},
        {0.0f, 0.0f},
    };
    // A candidate fits if no impulse is negative and no idle point closes faster than its target.
    // Take K with rows (3, 1) and (1, 3) and a bias of (-2, 1): case 0 gives (7/8, -5/8) and is
    // refused, while case 1 gives x = 2/3 and leaves the second point at 2/3 + 1 = 5/3, so it is
    // accepted.
    for (int32_t k = 0; k < 4; ++k) {
        const b2Vec2 x = candidates[k];
        bool accept;
        switch (k) {
        case 0: accept = x.x >= 0.0f && x.y >= 0.0f; break;
        case 1: accept = x.x >= 0.0f && vc->K.ex.y * x.x + bias.y >= 0.0f; break;
        case 2: accept = x.y >= 0.0f && vc->K.ey.x * x.y + bias.x >= 0.0f; break;
        default: accept = bias.x >= 0.0f && bias.y >= 0.0f; break;
        }
        if (!accept) continue;
        // The velocities already hold the old totals, so just the difference is applied.
        const b2Vec2 d = x - a;
        b->ApplyBoth(*cp1, *cp2, d.x * normal, d.y * normal);
        cp1->normalImpulse = x.x;
        cp2->normalImpulse = x.y;
        return;
    }
    // No set fits (numerical trouble): leave this contact for this pass.
}

}  // namespace

// One pass over the contacts. Each one sees the velocities left by those before it, so the order
// of contacts affects the result and repeated passes are needed for the impulses to settle.
void b2ContactSolver::SolveVelocityConstraints()
{
    for (int32_t i = 0; i < m_count; ++i) {
        b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        b2Velocity& velA = m_velocities[vc->indexA];
        b2Velocity& velB = m_velocities[vc->indexB];
        ConstraintBodies b{velA.v, velB.v, velA.w, velB.w, vc->invMassA, vc->invMassB, vc->invIA, vc->invIB};
        const b2Vec2 normal = vc->normal;
        const b2Vec2 tangent = b2Cross(normal, 1.0f);

        // Friction first: non-penetration matters more, so it goes last.
        for (int32_t j = 0; j < vc->pointCount; ++j) {
            b2VelocityConstraintPoint* vcp = vc->points + j;
            // Subtracting the tangent speed makes friction drive the surfaces towards that sliding
            // speed instead of towards rest, as on a conveyor belt.
            const float vt = b2Dot(b.RelativeVelocity(*vcp), tangent) - vc->tangentSpeed;
            const float lambda = vcp->tangentMass * (-vt);
            // The limit uses the normal impulse known so far, from the warm start or the previous
            // pass. With friction 0.5, a normal impulse of 10, a tangent impulse of 4 and a lambda
            // of 3, the total 7 is cut to 5 and just 1 is applied.
            const float maxFriction = vc->friction * vcp->normalImpulse;
            const float newImpulse = Clamp(vcp->tangentImpulse + lambda, -maxFriction, maxFriction);
            b.Apply(*vcp, (newImpulse - vcp->tangentImpulse) * tangent);
            vcp->tangentImpulse = newImpulse;
        }
        if (vc->pointCount == 1) {
            b2VelocityConstraintPoint* vcp = vc->points;
            const float vn = b2Dot(b.RelativeVelocity(*vcp), normal);
            const float lambda = -vcp->normalMass * (vn - vcp->velocityBias);
            // The total is clamped, not the increment, so a later pass may take back an earlier
            // excess: from 5, a lambda of -2 leaves 3, and a lambda of -8 leaves 0 and applies -5.
            const float newImpulse = b2MaxOf(vcp->normalImpulse + lambda, 0.0f);
            b.Apply(*vcp, (newImpulse - vcp->normalImpulse) * normal);
            vcp->normalImpulse = newImpulse;
        } else {
            // Reached for any count other than one, and it reads two points, so a contact handed
            // to this solver must have at least one point.
            SolveBlock(vc, &b);
        }
        velA.v = b.vA, velA.w = b.wA;
        velB.v = b.vB, velB.w = b.wB;
    }
}

// Called after the last velocity pass; a solver built later from the same manifolds reads these
// values as its warm start.
void b2ContactSolver::StoreImpulses()
{
    for (int32_t i = 0; i < m_count; ++i) {
        const b2ContactVelocityConstraint* vc = m_velocityConstraints + i;
        b2Manifold* manifold = m_contacts[vc->contactIndex]->GetManifold();
        for (int32_t j = 0; j < vc->pointCount; ++j) {
            manifold->points[j].normalImpulse = vc->points[j].normalImpulse;
            manifold->points[j].tangentImpulse = vc->points[j].tangentImpulse;
        }
    }
}

bool b2ContactSolver::SolvePositionConstraints()
{
    // The correction aims at an overlap of one slop, not at zero, so accepting up to three slops
    // lets the caller's iterations end before the target is met exactly.
    return SolvePositions(-1, -1, kBaumgarte, -3.0f * b2_linearSlop);
}

bool b2ContactSolver::SolveTOIPositionConstraints(int32_t toiIndexA, int32_t toiIndexB)
{
    // A larger share of the overlap is removed per pass than in the ordinary solve, and the
    // tolerance is half as wide.
    return SolvePositions(toiIndexA, toiIndexB, kToiBaumgarte, -1.5f * b2_linearSlop);
}

// toiIndexA < 0: every body moves; otherwise only the two event bodies do.
bool b2ContactSolver::SolvePositions(int32_t toiIndexA, int32_t toiIndexB, float baumgarte, float minSeparation)
{
    // Starting from zero, this records overlaps and ignores gaps, and with no contacts the result
    // is true. Separations are taken before each correction, so the answer describes what this
    // pass found, not what it left.
    float worst = 0.0f;
    for (int32_t i = 0; i < m_count; ++i) {
        const b2ContactPositionConstraint* pc = m_positionConstraints + i;
        const int32_t indexA = pc->indexA, indexB = pc->indexB;
        const auto moves = [&](int32_t index) { return toiIndexA < 0 || index == toiIndexA || index == toiIndexB; };
        // Zero inverse mass and inertia make a body immovable in the formulas below, so bodies
        // outside the event act as fixed obstacles.
        const float mA = moves(indexA) ? pc->invMassA : 0.0f;
        const float iA = moves(indexA) ? pc->invIA : 0.0f;
        const float mB = moves(indexB) ? pc->invMassB : 0.0f;
        const float iB = moves(indexB) ? pc->invIB : 0.0f;
        b2Position posA = m_positions[indexA];
        b2Position posB = m_positions[indexB];
        for (int32_t j = 0; j < pc->pointCount; ++j) {
            // Rebuilt for each point, since correcting the first point has already moved the
            // bodies.
            const b2Transform xfA = TransformOf(posA, pc->localCenterA);
            const b2Transform xfB = TransformOf(posB, pc->localCenterB);
            const PositionSolverManifold psm(pc, xfA, xfB, j);
            const b2Vec2 rA = psm.point - posA.c;
            const b2Vec2 rB = psm.point - posB.c;
            worst = b2MinOf(worst, psm.separation);
            // Push apart a fraction of the overlap beyond the slop, limited
            // so that deep overlaps do not explode.
            const float C = Clamp(baumgarte * (psm.separation + b2_linearSlop), -kMaxLinearCorrection, 0.0f);
            const float K = EffectiveMass(mA, mB, iA, iB, b2Cross(rA, psm.normal), b2Cross(rB, psm.normal));
            const float impulse = K > 0.0f ? -C / K : 0.0f;
            const b2Vec2 P = impulse * psm.normal;
            posA.c -= mA * P;
            posA.a -= iA * b2Cross(rA, P);
            posB.c += mB * P;
            posB.a += iB * b2Cross(rB, P);
        }
        m_positions[indexA] = posA;
        m_positions[indexB] = posB;
    }
    return worst >= minSeparation;
}

}  // namespace physics
