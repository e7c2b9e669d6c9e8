/*
 * Slows the relative sliding and spinning of two bodies at an anchor, within impulse limits taken
 * from the maximum force and torque. InitVelocityConstraints must run first in a step, as it
 * prepares the lever arms and inverse masses that SolveVelocityConstraints reads in every pass.
 * The accumulated impulses stay in the joint between passes, so the limits hold for the step's
 * total.
 */
#include "physics/engine/FrictionJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

b2FrictionJoint::b2FrictionJoint(const b2FrictionJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB), m_maxForce(def->maxForce), m_maxTorque(def->maxTorque)
{
}

void b2FrictionJoint::SetMaxForce(float force)
{
    b2Assert(b2IsValid(force) && force >= 0.0f, "b2IsValid(force) && force >= 0.0f");
    m_maxForce = force;
}

void b2FrictionJoint::SetMaxTorque(float torque)
{
    b2Assert(b2IsValid(torque) && torque >= 0.0f, "b2IsValid(torque) && torque >= 0.0f");
    m_maxTorque = torque;
}

void b2FrictionJoint::InitVelocityConstraints(const b2SolverData& data)
{
    InitLeverArms(data);
    m_linearMass = b2PointMassMatrix(m_solver.mA, m_solver.mB, m_solver.iA, m_solver.iB, m_rA, m_rB).GetInverse();
    m_angularMass = b2InvOrZeroPositive(m_solver.iA + m_solver.iB);
    WarmStartPoint(data, &m_linearImpulse, &m_angularImpulse, m_rA, m_rB);
}

void b2FrictionJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    const float h = data.step.dt;

    const float maxTorque = h * m_maxTorque;
    const float oldAngular = m_angularImpulse;
    // The running total is clamped and only its change is applied, so a later pass can take back
    // what an earlier one gave.
    m_angularImpulse = b2MaxOf(-maxTorque, b2MinOf(oldAngular - m_angularMass * (vB.w - vA.w), maxTorque));
    const float dAngular = m_angularImpulse - oldAngular;
    vA.w -= m_solver.iA * dAngular;
    vB.w += m_solver.iB * dAngular;

    // Uses the spins just corrected above.
    const b2Vec2 Cdot = vB.v + b2Cross(vB.w, m_rB) - vA.v - b2Cross(vA.w, m_rA);
    const b2Vec2 oldLinear = m_linearImpulse;
    m_linearImpulse += -b2Mul(m_linearMass, Cdot);
    const float maxImpulse = h * m_maxForce;
    // The vector is shortened but keeps its direction. With h = 1/60 and m_maxForce = 60 the cap
    // is 1, so (3, 4) becomes (0.6, 0.8).
    if (m_linearImpulse.LengthSquared() > maxImpulse * maxImpulse) {
        m_linearImpulse.Normalize();
        m_linearImpulse *= maxImpulse;
    }
    ApplyVelocity(vA, vB, m_rA, m_rB, m_linearImpulse - oldLinear, 0.0f);
    WriteBack(data.velocities, vA, vB);
}

}  // namespace physics
