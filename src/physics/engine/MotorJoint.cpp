/*
 * Steers body B towards the target offset and angle by velocity impulses alone; the position pass
 * has nothing to do. InitVelocityConstraints measures the error once per step and builds the
 * inverse masses, then each SolveVelocityConstraints pass reuses them unchanged. The accumulated
 * impulses survive from step to step, so they serve both as the warm start and as the totals that
 * the force and torque limits apply to.
 */
#include "physics/engine/MotorJoint.h"

#include "physics/engine/Body.h"

namespace physics {

b2MotorJoint::b2MotorJoint(const b2MotorJointDef* def)
    : b2Joint(def),
      m_linearOffset(def->linearOffset),
      m_angularOffset(def->angularOffset),
      m_maxForce(def->maxForce),
      m_maxTorque(def->maxTorque),
      m_correctionFactor(def->correctionFactor)
{
}

b2Vec2 b2MotorJoint::GetAnchorA() const { return m_bodyA->GetPosition(); }
b2Vec2 b2MotorJoint::GetAnchorB() const { return m_bodyB->GetPosition(); }

void b2MotorJoint::InitVelocityConstraints(const b2SolverData& data)
{
    CacheSolverBodies();
    const b2Position& pA = data.positions[m_solver.indexA];
    const b2Position& pB = data.positions[m_solver.indexB];
    const b2Rot qA(pA.a);
    // The anchor is the body's origin, so the lever arm runs from the centre of mass back to that
    // origin, and c + r gives the origin's world position.
    m_rA = LeverArm(pA.a, b2Vec2(), m_solver.localCenterA);
    m_rB = LeverArm(pB.a, b2Vec2(), m_solver.localCenterB);

    m_linearMass = b2PointMassMatrix(m_solver.mA, m_solver.mB, m_solver.iA, m_solver.iB, m_rA, m_rB).GetInverse();
    m_angularMass = b2InvOrZeroPositive(m_solver.iA + m_solver.iB);
    m_linearError = pB.c + m_rB - pA.c - m_rA - b2Mul(qA, m_linearOffset);
    // The angles are not wrapped, so a full extra turn of B counts as error and gets unwound.
    m_angularError = pB.a - pA.a - m_angularOffset;
    WarmStartPoint(data, &m_linearImpulse, &m_angularImpulse, m_rA, m_rB);
}

void b2MotorJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    const float h = data.step.dt;
    const float inv_h = data.step.inv_dt;

    // The error enters as a bias speed. With a step of 1/60, a factor of 0.3 and an error of 0.1,
    // the bias is 60 * 0.3 * 0.1 = 1.8, which covers 0.03 in one step.
    const float angularCdot = vB.w - vA.w + inv_h * m_correctionFactor * m_angularError;
    const float maxTorque = h * m_maxTorque;
    const float oldAngular = m_angularImpulse;
    // The limit holds for the step's total, not for one pass: with a maximum of 1, an old total of
    // 0.9 and a change of 0.3, the total stops at 1 and only 0.1 is applied.
    m_angularImpulse = b2MaxOf(-maxTorque, b2MinOf(oldAngular - m_angularMass * angularCdot, maxTorque));
    vA.w -= m_solver.iA * (m_angularImpulse - oldAngular);
    vB.w += m_solver.iB * (m_angularImpulse - oldAngular);

    // Reads the angular velocities just changed above, so the linear row already accounts for the
    // torque correction.
    const b2Vec2 Cdot =
        vB.v + b2Cross(vB.w, m_rB) - vA.v - b2Cross(vA.w, m_rA) + (inv_h * m_correctionFactor) * m_linearError;
    const b2Vec2 oldLinear = m_linearImpulse;
    m_linearImpulse += -b2Mul(m_linearMass, Cdot);
    const float maxImpulse = h * m_maxForce;
    // Limits the length of the vector rather than each component, which keeps the direction of the
    // force.
    if (m_linearImpulse.LengthSquared() > maxImpulse * maxImpulse) {
        m_linearImpulse.Normalize();
        m_linearImpulse *= maxImpulse;
    }
    ApplyVelocity(vA, vB, m_rA, m_rB, m_linearImpulse - oldLinear, 0.0f);
    WriteBack(data.velocities, vA, vB);
}

}  // namespace physics
