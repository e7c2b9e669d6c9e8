/*
 * Holds a weighted sum of two joint coordinates constant by pushing on up to four bodies with one
 * shared impulse. The constructor copies what it needs from the two joints and records the sum. In
 * each step InitVelocityConstraints finds the bodies' slots and caches the Jacobians, and the
 * velocity passes then read those. The solver methods copy the four bodies' state with Read,
 * change the copy and store it with Write. The position pass works out fresh Jacobians, because
 * the positions move between passes.
 */
#include "physics/engine/GearJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/PrismaticJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/Settings.h"

namespace physics {

namespace {

bool IsCouplable(const b2Joint* joint)
{
    return joint && (joint->GetType() == e_revoluteJoint || joint->GetType() == e_prismaticJoint);
}

// Copies the joint's bodies, anchors and angle, so the solver methods need not go back to the
// joint. The joint must already have passed IsCouplable, since anything that is not revolute is
// cast to prismatic here.
b2GearJoint::Coupled SideOf(const b2Joint* joint)
{
    b2GearJoint::Coupled side{};
    side.type = joint->GetType();
    side.first = joint->GetBodyA();
    side.second = joint->GetBodyB();
    if (side.type == e_revoluteJoint) {
        const auto* revolute = static_cast<const b2RevoluteJoint*>(joint);
        side.anchorFirst = revolute->m_localAnchorA;
        side.anchorSecond = revolute->m_localAnchorB;
        side.referenceAngle = revolute->m_referenceAngle;
    } else {
        const auto* prismatic = static_cast<const b2PrismaticJoint*>(joint);
        side.anchorFirst = prismatic->m_localAnchorA;
        side.anchorSecond = prismatic->m_localAnchorB;
        side.referenceAngle = prismatic->m_referenceAngle;
        side.axis = prismatic->m_localXAxisA;
    }
    return side;
}

}  // namespace

bool b2GearJoint::CheckCouplable(const b2GearJointDef* def)
{
    const bool ok1 = IsCouplable(def->joint1);
    const bool ok2 = IsCouplable(def->joint2);
    // The result is returned as well as checked, so a caller still learns of a wrong kind when a
    // failed check does not raise.
    b2Assert(ok1, "m_typeA == e_revoluteJoint || m_typeA == e_prismaticJoint");
    b2Assert(ok2, "m_typeB == e_revoluteJoint || m_typeB == e_prismaticJoint");
    return ok1 && ok2;
}

// The world builds a gear only over two couplable joints.
b2GearJoint::b2GearJoint(const b2GearJointDef* def)
    : b2Joint(def), m_joint1(def->joint1), m_joint2(def->joint2), m_side1(SideOf(def->joint1)), m_side2(SideOf(def->joint2)),
      m_ratio(def->ratio)
{
    // Replaces the bodies the base class took from the definition: the gear's own A and B are the
    // second bodies of the two joints.
    m_bodyA = m_side1.second;
    m_bodyB = m_side2.second;
    // For two revolute joints at 0.5 and 0.25 rad with ratio 2 the constant is 0.5 + 2 × 0.25 = 1.
    // If the first later turns to 0.7, the second has to go to 0.15.
    m_constant = CoordinateAtCreation(m_side1) + m_ratio * CoordinateAtCreation(m_side2);
}

// Works from the bodies' own sweeps and transforms, because no solver arrays exist at creation.
// Coordinate measures the same quantity during a step, and the two must agree or the gear would
// start with an error.
float b2GearJoint::CoordinateAtCreation(const Coupled& side)
{
    if (side.type == e_revoluteJoint) return side.second->m_sweep.a - side.first->m_sweep.a - side.referenceAngle;
    const b2Transform& xfFirst = side.first->GetTransform();
    const b2Transform& xfSecond = side.second->GetTransform();
    // The second anchor expressed in the first body's frame; its offset from the first anchor
    // along the axis is the prismatic coordinate.
    const b2Vec2 p = b2MulT(xfFirst.q, b2Mul(xfSecond.q, side.anchorSecond) + (xfSecond.p - xfFirst.p));
    return b2Dot(p - side.anchorFirst, side.axis);
}

b2Vec2 b2GearJoint::GetAnchorA() const { return b2Mul(m_bodyA->GetTransform(), m_side1.anchorSecond); }
b2Vec2 b2GearJoint::GetAnchorB() const { return b2Mul(m_bodyB->GetTransform(), m_side2.anchorSecond); }

// A body outside the island (one made inactive) has no slot of its own:
// the gear reads it from the body and leaves it where it is.
b2GearJoint::Slot b2GearJoint::SlotOf(b2Body* body, const b2SolverData& data)
{
    Slot slot{body, body->m_islandIndex, body->m_sweep.localCenter, body->m_invMass, body->m_invI};
    // The stored index may be left over from another island, so it counts only if that slot really
    // holds this body. The range tests come first to keep the array read within bounds.
    const bool inIsland = slot.index >= 0 && slot.index < data.bodyCount && data.bodies[slot.index] == body;
    if (!inIsland) {
        slot.index = -1;
        // With zero inverse mass and inertia the body adds nothing to the effective mass and no
        // impulse moves it.
        slot.m = slot.i = 0.0f;
    }
    return slot;
}

// Gives the coordinate's rate of change per unit of body velocity, times scale, along with this
// side's share of the inverse effective mass. The scale is 1 for side 1 and the ratio for side 2.
b2GearJoint::Jacobian b2GearJoint::JacobianOf(const Coupled& side, const Slot& first, const Slot& second,
                                              const b2Position& pFirst, const b2Position& pSecond, float scale)
{
    Jacobian j;
    if (side.type == e_revoluteJoint) {
        j.JwFirst = scale;
        j.JwSecond = scale;
        // A revolute coordinate is a plain angle difference, so only inertia counts. Scale 2 with
        // inverse inertias 0.5 and 0.25 gives 4 × 0.75 = 3.
        j.mass = scale * scale * (second.i + first.i);
        return j;
    }
    const b2Vec2 u = b2Mul(b2Rot(pFirst.a), side.axis);
    const b2Vec2 rFirst = LeverArm(pFirst.a, side.anchorFirst, first.localCenter);
    const b2Vec2 rSecond = LeverArm(pSecond.a, side.anchorSecond, second.localCenter);
    j.Jv = scale * u;
    j.JwFirst = scale * b2Cross(rFirst, u);
    j.JwSecond = scale * b2Cross(rSecond, u);
    // The angular terms need no extra scale squared, since JwFirst and JwSecond already contain
    // the scale.
    j.mass = scale * scale * (first.m + second.m) + first.i * j.JwFirst * j.JwFirst + second.i * j.JwSecond * j.JwSecond;
    return j;
}

float b2GearJoint::Coordinate(const Coupled& side, const Slot& first, const Slot& second, const b2Position& pFirst,
                              const b2Position& pSecond)
{
    if (side.type == e_revoluteJoint) return pSecond.a - pFirst.a - side.referenceAngle;
    const b2Vec2 rSecond = LeverArm(pSecond.a, side.anchorSecond, second.localCenter);
    const b2Vec2 p = b2MulT(b2Rot(pFirst.a), rSecond + (pSecond.c - pFirst.c));
    // Solver positions are centres of mass, so the first anchor is also taken relative to its
    // body's centre before the two are compared.
    return b2Dot(p - (side.anchorFirst - first.localCenter), side.axis);
}

void b2GearJoint::Read(const b2SolverData& data, State* s) const
{
    for (int k = 0; k < 4; ++k) {
        const Slot& slot = m_slots[k];
        if (slot.index >= 0) {
            s->p[k] = data.positions[slot.index];
            s->v[k] = data.velocities[slot.index];
        } else {
            s->p[k] = {slot.body->m_sweep.c, slot.body->m_sweep.a};
            s->v[k] = {slot.body->m_linearVelocity, slot.body->m_angularVelocity};
        }
    }
}

// In the order A, B, C, D: where two of the bodies are one, the last wins.
void b2GearJoint::Write(const b2SolverData& data, const State& s, bool positions) const
{
    for (int k = 0; k < 4; ++k) {
        const int32_t index = m_slots[k].index;
        if (index < 0) continue;
        if (positions)
            data.positions[index] = s.p[k];
        else
            data.velocities[index] = s.v[k];
    }
}

// A and C share one linear direction with opposite signs, as do B and D, but the angular factors
// differ because each body has its own lever arm.
void b2GearJoint::ApplyToVelocities(State* s, float impulse) const
{
    const Slot* k = m_slots;
    s->v[A].v += (k[A].m * impulse) * m_JvAC;
    s->v[A].w += k[A].i * impulse * m_JwA;
    s->v[B].v += (k[B].m * impulse) * m_JvBD;
    s->v[B].w += k[B].i * impulse * m_JwB;
    s->v[C].v -= (k[C].m * impulse) * m_JvAC;
    s->v[C].w -= k[C].i * impulse * m_JwC;
    s->v[D].v -= (k[D].m * impulse) * m_JvBD;
    s->v[D].w -= k[D].i * impulse * m_JwD;
}

void b2GearJoint::InitVelocityConstraints(const b2SolverData& data)
{
    // Slots are looked up anew each step, since island indices change whenever islands are built.
    m_slots[A] = SlotOf(m_bodyA, data);
    m_slots[B] = SlotOf(m_bodyB, data);
    m_slots[C] = SlotOf(m_side1.first, data);
    m_slots[D] = SlotOf(m_side2.first, data);
    State s;
    Read(data, &s);
    const Jacobian j1 = JacobianOf(m_side1, m_slots[C], m_slots[A], s.p[C], s.p[A], 1.0f);
    const Jacobian j2 = JacobianOf(m_side2, m_slots[D], m_slots[B], s.p[D], s.p[B], m_ratio);
    m_JvAC = j1.Jv;
    m_JwC = j1.JwFirst;
    m_JwA = j1.JwSecond;
    m_JvBD = j2.Jv;
    m_JwD = j2.JwFirst;
    m_JwB = j2.JwSecond;
    // From here on m_mass is the inverse of the summed terms, or zero when nothing can move.
    m_mass = b2InvOrZeroPositive(j1.mass + j2.mass);

    if (!data.step.warmStarting) {
        // Without warm starting the total has to begin at zero, or the last step's impulse would
        // still be counted in the reaction force.
        m_impulse = 0.0f;
        return;
    }
    ApplyToVelocities(&s, m_impulse);
    Write(data, s, false);
}

void b2GearJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    State s;
    Read(data, &s);
    float Cdot = b2Dot(m_JvAC, s.v[A].v - s.v[C].v) + b2Dot(m_JvBD, s.v[B].v - s.v[D].v);
    Cdot += (m_JwA * s.v[A].w - m_JwC * s.v[C].w) + (m_JwB * s.v[B].w - m_JwD * s.v[D].w);
    // No clamp follows: the gear is an equality, so the impulse may push either way.
    const float impulse = -m_mass * Cdot;
    m_impulse += impulse;
    ApplyToVelocities(&s, impulse);
    Write(data, s, false);
}

// Corrects drift in the coordinates by moving centres and angles directly, leaving velocities and
// m_impulse alone.
bool b2GearJoint::SolvePositionConstraints(const b2SolverData& data)
{
    State s;
    Read(data, &s);
    const Slot* k = m_slots;
    const Jacobian j1 = JacobianOf(m_side1, k[C], k[A], s.p[C], s.p[A], 1.0f);
    const Jacobian j2 = JacobianOf(m_side2, k[D], k[B], s.p[D], s.p[B], m_ratio);
    const float mass = j1.mass + j2.mass;
    const float coordinateA = Coordinate(m_side1, k[C], k[A], s.p[C], s.p[A]);
    const float coordinateB = Coordinate(m_side2, k[D], k[B], s.p[D], s.p[B]);
    const float error = coordinateA + m_ratio * coordinateB - m_constant;
    // With coordinates 0.7 and 0.2, ratio 2 and constant 1 the error is 0.1; a mass term of 4
    // gives an impulse of -0.025. A zero term means no body can move, and the division is skipped.
    const float impulse = mass > 0.0f ? -error / mass : 0.0f;
    s.p[A].c += (k[A].m * impulse) * j1.Jv;
    s.p[A].a += k[A].i * impulse * j1.JwSecond;
    s.p[B].c += (k[B].m * impulse) * j2.Jv;
    s.p[B].a += k[B].i * impulse * j2.JwSecond;
    s.p[C].c -= (k[C].m * impulse) * j1.Jv;
    s.p[C].a -= k[C].i * impulse * j1.JwFirst;
    s.p[D].c -= (k[D].m * impulse) * j2.Jv;
    s.p[D].a -= k[D].i * impulse * j2.JwFirst;
    Write(data, s, true);
    return true;
}

}  // namespace physics
