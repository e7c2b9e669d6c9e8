/*
 * Acts as a one-sided constraint along the line between the anchors, with an accumulated impulse
 * that is never positive. InitVelocityConstraints measures the length and caches direction and
 * mass for the velocity passes; the position pass measures the direction again but reuses that
 * mass.
 */
#include "physics/engine/RopeJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/Settings.h"

namespace physics {

b2RopeJoint::b2RopeJoint(const b2RopeJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB), m_maxLength(def->maxLength)
{
}


void b2RopeJoint::InitVelocityConstraints(const b2SolverData& data)
{
    InitLeverArms(data);
    const b2Position& pA = data.positions[m_solver.indexA];
    const b2Position& pB = data.positions[m_solver.indexB];
    m_u = pB.c + m_rB - pA.c - m_rA;
    m_length = m_u.Length();
    if (m_length <= b2_linearSlop) {
        // No direction to hold along.
        m_u.SetZero();
        // With zero mass and impulse, the later velocity and position passes apply nothing.
        m_mass = 0.0f;
        m_impulse = 0.0f;
        return;
    }
    m_u = (1.0f / m_length) * m_u;
    const float invMass = AxisInvMass(m_rA, m_rB, m_u);
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;
    WarmStartAxis(data, &m_impulse, m_rA, m_rB, m_u);
}

// Only pulls: the slack may close within the step, no further.
void b2RopeJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    const float err = m_length - m_maxLength;
    float Cdot = AxisSpeed(data, m_rA, m_rB, m_u);
    // Slack allows some separating speed. With 0.1 of slack at 60 steps a second, 6 is allowed: a
    // speed of 4 gives -2 and no pull from rest, a speed of 8 leaves 2 to remove.
    if (err < 0.0f) Cdot += data.step.inv_dt * err;
    const float old = m_impulse;
    // Clamping the total lets a later pass give back earlier pull without ever pushing.
    m_impulse = b2MinOf(0.0f, old - m_mass * Cdot);
    ApplyAxisVelocity(data, m_rA, m_rB, (m_impulse - old) * m_u);
}

bool b2RopeJoint::SolvePositionConstraints(const b2SolverData& data)
{
    b2Position pA = data.positions[m_solver.indexA];
    b2Position pB = data.positions[m_solver.indexB];
    const b2Vec2 rA = LeverArm(pA.a, m_localAnchorA, m_solver.localCenterA);
    const b2Vec2 rB = LeverArm(pB.a, m_localAnchorB, m_solver.localCenterB);
    b2Vec2 u = pB.c + rB - pA.c - rA;
    const float length = u.Normalize();
    // Slack gives no correction, and overshoot is capped for each pass.
    const float err = b2MaxOf(0.0f, b2MinOf(length - m_maxLength, b2_maxLinearCorrection));
    ApplyPosition(pA, pB, rA, rB, (-m_mass * err) * u);
    WriteBack(data.positions, pA, pB);
    return length - m_maxLength < b2_linearSlop;
}

}  // namespace physics
