/*
 * Solves one constraint row along the line between two anchors. InitVelocityConstraints has to run
 * first in a step: it sets the axis m_u, the mass and the soft terms that the velocity passes
 * read, and the position pass reuses its m_mass. The accumulated m_impulse outlives the step, so
 * the next one can start from it.
 */
#include "physics/engine/DistanceJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/JointMath.h"
#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

b2DistanceJoint::b2DistanceJoint(const b2DistanceJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_length(def->length)
{
}


void b2DistanceJoint::InitVelocityConstraints(const b2SolverData& data)
{
    InitLeverArms(data);
    const b2Position& pA = data.positions[m_solver.indexA];
    const b2Position& pB = data.positions[m_solver.indexB];
    m_u = pB.c + m_rB - pA.c - m_rA;
    const float length = m_u.Length();
    // Anchors closer than the slop give no dependable direction; with a zero axis the impulses
    // applied along it vanish.
    m_u = length > b2_linearSlop ? (1.0f / length) * m_u : b2Vec2();

    const float invMass = AxisInvMass(m_rA, m_rB, m_u);
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;
    m_gamma = 0.0f;
    m_bias = 0.0f;
    if (m_frequencyHz > 0.0f) {
        // The soft row is built from the rigid mass, so m_mass may be replaced only after this
        // call.
        const b2SoftRow soft = b2MakeSoftRow(m_mass, m_frequencyHz, m_dampingRatio, data.step.dt, length - m_length);
        m_gamma = soft.gamma;
        m_bias = soft.bias;
        m_mass = b2InvOrZero(invMass + m_gamma);
    }
    WarmStartAxis(data, &m_impulse, m_rA, m_rB, m_u);
}

void b2DistanceJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    const float Cdot = AxisSpeed(data, m_rA, m_rB, m_u);
    // With inverse mass 1 and gamma 1, m_mass is 0.5: a Cdot of 2 with no bias or earlier impulse
    // gives -1, leaving speed 1, and 1 + 1 * -1 = 0 satisfies the row.
    const float impulse = -m_mass * (Cdot + m_bias + m_gamma * m_impulse);
    m_impulse += impulse;
    ApplyAxisVelocity(data, m_rA, m_rB, impulse * m_u);
}

// A spring has no position correction.
bool b2DistanceJoint::SolvePositionConstraints(const b2SolverData& data)
{
    if (m_frequencyHz > 0.0f) return true;
    b2Position pA = data.positions[m_solver.indexA];
    b2Position pB = data.positions[m_solver.indexB];
    const b2Vec2 rA = LeverArm(pA.a, m_localAnchorA, m_solver.localCenterA);
    const b2Vec2 rB = LeverArm(pB.a, m_localAnchorB, m_solver.localCenterB);
    b2Vec2 u = pB.c + rB - pA.c - rA;
    const float length = u.Normalize();
    const float err = b2MaxOf(-b2_maxLinearCorrection, b2MinOf(length - m_length, b2_maxLinearCorrection));
    ApplyPosition(pA, pB, rA, rB, (-m_mass * err) * u);
    WriteBack(data.positions, pA, pB);
    // The error was measured before this correction, so only a pass that began within the slop
    // reports success.
    return std::fabs(err) < b2_linearSlop;
}

}  // namespace physics
