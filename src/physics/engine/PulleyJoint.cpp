/*
 * Treats the two sides as one constraint row, so a single scalar impulse acts on both bodies along
 * their sides. InitVelocityConstraints runs first in a step: it caches the lever arms, side
 * directions and effective mass, then reapplies the previous impulse when warm starting is on.
 * SolveVelocityConstraints works from those cached values, while SolvePositionConstraints rebuilds
 * them through SidesAt from the positions it is correcting.
 */
#include "physics/engine/PulleyJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/JointMath.h"
#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

namespace {

// A side shorter than this has no direction for the step.
constexpr float kShortSide = 10.0f * b2_linearSlop;

// Normalizes u in place and returns the length it had before. A side of 0.05 or less becomes the
// zero vector, so no impulse acts along it, yet its true length still counts in the position
// error.
float DirectionOf(b2Vec2* u)
{
    const float length = u->Length();
    if (length > kShortSide)
        *u = (1.0f / length) * *u;
    else
        u->SetZero();
    return length;
}

}  // namespace

void b2PulleyJointDef::Initialize(b2Body* a, b2Body* b, b2Vec2 groundA, b2Vec2 groundB, b2Vec2 anchorA,
                                  b2Vec2 anchorB, float r)
{
    bodyA = a;
    bodyB = b;
    groundAnchorA = groundA;
    groundAnchorB = groundB;
    localAnchorA = a->GetLocalPoint(anchorA);
    localAnchorB = b->GetLocalPoint(anchorB);
    lengthA = b2Distance(anchorA, groundA);
    lengthB = b2Distance(anchorB, groundB);
    ratio = r;
}

b2PulleyJoint::b2PulleyJoint(const b2PulleyJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB),
      m_groundAnchorA(def->groundAnchorA),
      m_groundAnchorB(def->groundAnchorB),
      m_lengthA(def->lengthA),
      m_lengthB(def->lengthB),
      m_constant(def->lengthA + def->ratio * def->lengthB),
      m_ratio(def->ratio)
{
    // A zero ratio would take side B out of the row, since both its impulse and its share of the
    // mass are multiplied by the ratio.
    b2Assert(def->ratio != 0.0f, "def->ratio != 0.0f");
}

void b2PulleyJoint::ShiftOrigin(b2Vec2 newOrigin)
{
    // The ground points are world coordinates that belong to no body, so they have to follow the
    // origin here; the local anchors do not.
    m_groundAnchorA -= newOrigin;
    m_groundAnchorB -= newOrigin;
}

b2PulleyJoint::Sides b2PulleyJoint::SidesAt(const b2Position& a, const b2Position& b, b2Vec2 rA, b2Vec2 rB) const
{
    Sides s;
    s.uA = a.c + rA - m_groundAnchorA;
    s.uB = b.c + rB - m_groundAnchorB;
    s.lengthA = DirectionOf(&s.uA);
    s.lengthB = DirectionOf(&s.uB);
    const float ruA = b2Cross(rA, s.uA);
    const float ruB = b2Cross(rB, s.uB);
    const float mA = m_solver.mA + m_solver.iA * ruA * ruA;
    const float mB = m_solver.mB + m_solver.iB * ruB * ruB;
    // Side B moves ratio times as far per unit of impulse and feels it ratio times as strongly,
    // hence the square. With ratio 2, inverse masses of 1 and no turning, the sum is 1 + 4 = 5.
    s.mass = b2InvOrZeroPositive(mA + m_ratio * m_ratio * mB);
    return s;
}

// Shortening side A by the impulse lengthens side B by ratio times it.
void b2PulleyJoint::Apply(b2Velocity& a, b2Velocity& b, float impulse) const
{
    // The directions point from the ground to the anchors, so a positive impulse pulls both bodies
    // towards their ground points, B ratio times as hard.
    const b2Vec2 PA = -impulse * m_uA;
    const b2Vec2 PB = (-m_ratio * impulse) * m_uB;
    a.v += m_solver.mA * PA;
    a.w += m_solver.iA * b2Cross(m_rA, PA);
    b.v += m_solver.mB * PB;
    b.w += m_solver.iB * b2Cross(m_rB, PB);
}

void b2PulleyJoint::InitVelocityConstraints(const b2SolverData& data)
{
    InitLeverArms(data);
    const Sides s = SidesAt(data.positions[m_solver.indexA], data.positions[m_solver.indexB], m_rA, m_rB);
    m_uA = s.uA;
    m_uB = s.uB;
    m_mass = s.mass;
    if (!data.step.warmStarting) {
        m_impulse = 0.0f;
        return;
    }
    m_impulse *= data.step.dtRatio;
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    Apply(vA, vB, m_impulse);
    WriteBack(data.velocities, vA, vB);
}

void b2PulleyJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    const b2Vec2 vpA = vA.v + b2Cross(vA.w, m_rA);
    const b2Vec2 vpB = vB.v + b2Cross(vB.w, m_rB);
    // With ratio 2, A leaving its ground point at 2 while B nears its own at 1 gives -2 + 2 = 0,
    // and no impulse is needed.
    const float Cdot = -b2Dot(m_uA, vpA) - m_ratio * b2Dot(m_uB, vpB);
    const float impulse = -m_mass * Cdot;
    m_impulse += impulse;
    Apply(vA, vB, impulse);
    WriteBack(data.velocities, vA, vB);
}

bool b2PulleyJoint::SolvePositionConstraints(const b2SolverData& data)
{
    b2Position pA = data.positions[m_solver.indexA];
    b2Position pB = data.positions[m_solver.indexB];
    const b2Vec2 rA = LeverArm(pA.a, m_localAnchorA, m_solver.localCenterA);
    const b2Vec2 rB = LeverArm(pB.a, m_localAnchorB, m_solver.localCenterB);
    const Sides s = SidesAt(pA, pB, rA, rB);
    // With constant 10, ratio 2 and lengths 4 and 3.5 the error is 10 - 4 - 7 = -1, so the impulse
    // is positive and shortens both sides.
    const float err = m_constant - s.lengthA - m_ratio * s.lengthB;
    const float impulse = -s.mass * err;
    const b2Vec2 PA = -impulse * s.uA;
    const b2Vec2 PB = (-m_ratio * impulse) * s.uB;
    pA.c += m_solver.mA * PA;
    pA.a += m_solver.iA * b2Cross(rA, PA);
    pB.c += m_solver.mB * PB;
    pB.a += m_solver.iB * b2Cross(rB, PB);
    WriteBack(data.positions, pA, pB);
    // Judges the error found before this pass's correction.
    return std::fabs(err) < b2_linearSlop;
}

}  // namespace physics
