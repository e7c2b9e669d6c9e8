/*
 * Holds a point of body B to a world target as a soft constraint, changing only B's velocity.
 * InitVelocityConstraints turns frequency and damping into a softness and a bias, adds the
 * softness to the point's mass matrix and applies the previous step's impulse.
 * SolveVelocityConstraints then refines that accumulated impulse under the force limit, using the
 * values cached for the step.
 */
#include "physics/engine/MouseJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/Settings.h"

namespace physics {

namespace {

bool IsFiniteNonNegative(float x) { return b2IsValid(x) && x >= 0.0f; }

}  // namespace

// The grabbed point is wherever the target lies on B at creation, so the spring starts with no
// stretch. B's transform must therefore be current when the joint is built.
b2MouseJoint::b2MouseJoint(const b2MouseJointDef* def)
    : b2Joint(def),
      m_localAnchorB(b2MulT(def->bodyB->GetTransform(), def->target)),
      m_targetA(def->target),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_maxForce(def->maxForce)
{
    b2Assert(b2IsValid(def->target.x) && b2IsValid(def->target.y), "def->target.IsValid()");
    b2Assert(IsFiniteNonNegative(def->maxForce), "b2IsValid(def->maxForce) && def->maxForce >= 0.0f");
    b2Assert(IsFiniteNonNegative(def->frequencyHz), "b2IsValid(def->frequencyHz) && def->frequencyHz >= 0.0f");
    b2Assert(IsFiniteNonNegative(def->dampingRatio), "b2IsValid(def->dampingRatio) && def->dampingRatio >= 0.0f");
}

b2Vec2 b2MouseJoint::GetAnchorB() const { return b2Mul(m_bodyB->GetTransform(), m_localAnchorB); }

void b2MouseJoint::InitVelocityConstraints(const b2SolverData& data)
{
    CacheSolverBodies();
    const b2Position& pB = data.positions[m_solver.indexB];
    b2Velocity vB = data.velocities[m_solver.indexB];
    const float mB = m_solver.mB, iB = m_solver.iB;
    const float h = data.step.dt;

    const float mass = m_bodyB->GetMass();
    const float omega = 6.2831855f * m_frequencyHz;
    const float d = 2.0f * mass * m_dampingRatio * omega;
    const float k = mass * (omega * omega);
    // For mass 1, 5 Hz, damping 0.7 and a step of 1/60, k is about 987 and d about 44, giving a
    // gamma of about 0.99 and a beta of about 16.3. A frequency of 0 makes both zero: no pull
    // towards the target remains, and the solver only resists motion of the point.
    m_gamma = b2InvOrZero(h * (d + h * k));
    m_beta = h * k * m_gamma;

    m_rB = LeverArm(pB.a, m_localAnchorB, m_solver.localCenterB);
    b2Mat22 K;
    // Softness on the diagonal enlarges K, so its inverse yields smaller corrections than a rigid
    // point would get.
    K.ex.x = mB + iB * m_rB.y * m_rB.y + m_gamma;
    K.ex.y = -iB * m_rB.x * m_rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mB + iB * m_rB.x * m_rB.x + m_gamma;
    m_mass = K.GetInverse();
    m_C = m_beta * (pB.c + m_rB - m_targetA);

    // A fixed angular damping of 2 % a step.
    vB.w *= 0.98f;
    if (data.step.warmStarting) {
        m_impulse *= data.step.dtRatio;
        vB.v += mB * m_impulse;
        vB.w += iB * b2Cross(m_rB, m_impulse);
    } else {
        m_impulse.SetZero();
    }
    // Stored in either case, because the damping above applies without warm starting too.
    data.velocities[m_solver.indexB] = vB;
}

void b2MouseJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vB = data.velocities[m_solver.indexB];
    const b2Vec2 Cdot = vB.v + b2Cross(vB.w, m_rB);
    const b2Vec2 old = m_impulse;
    // The gamma term feeds the accumulated impulse back in, so the row gives way in proportion to
    // the load it carries.
    m_impulse += b2Mul(m_mass, -(Cdot + m_C + m_gamma * m_impulse));
    const float maxImpulse = data.step.dt * m_maxForce;
    // The division is reached only when the length exceeds a maximum of at least zero, so it is
    // never by zero. A maximum force of 0 cancels the impulse altogether.
    if (m_impulse.LengthSquared() > maxImpulse * maxImpulse) m_impulse *= maxImpulse / m_impulse.Length();
    const b2Vec2 P = m_impulse - old;
    vB.v += m_solver.mB * P;
    vB.w += m_solver.iB * b2Cross(m_rB, P);
    data.velocities[m_solver.indexB] = vB;
}

}  // namespace physics
