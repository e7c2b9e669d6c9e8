/*
 * Holds two bodies together at a shared point and a fixed relative angle, the angle either rigid
 * or a damped spring. InitVelocityConstraints prepares the mass matrix and spring terms and
 * reapplies the last step's impulse, so it has to run before the velocity iterations. These add to
 * m_impulse, which is carried into the next step. The position pass works from the current poses
 * and keeps no impulse.
 */
#include "physics/engine/WeldJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

// Takes the present pose as the rest pose, so both bodies must be placed first. Angles of 0.2 and
// 0.5 give a reference of 0.3.
void b2WeldJointDef::Initialize(b2Body* a, b2Body* b, b2Vec2 anchor)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(anchor);
    localAnchorB = b->GetLocalPoint(anchor);
    referenceAngle = b->GetAngle() - a->GetAngle();
}

b2WeldJoint::b2WeldJoint(const b2WeldJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_referenceAngle(def->referenceAngle)
{
}

// Maps an impulse (x, y, angular) to the change in relative velocity; it is symmetric, so mirrored
// terms are reused. With all inverse masses and inertias 1, rA = (1, 0) and rB = (−1, 0), the
// diagonal is 2, 4, 2 and the rest is 0.
b2Mat33 b2WeldJoint::MassMatrix(b2Vec2 rA, b2Vec2 rB) const
{
    const float mA = m_solver.mA, mB = m_solver.mB, iA = m_solver.iA, iB = m_solver.iB;
    b2Mat33 K;
    K.ex = {mA + mB + rA.y * rA.y * iA + rB.y * rB.y * iB, -rA.y * rA.x * iA - rB.y * rB.x * iB, -rA.y * iA - rB.y * iB};
    K.ey = {K.ex.y, mA + mB + rA.x * rA.x * iA + rB.x * rB.x * iB, rA.x * iA + rB.x * iB};
    K.ez = {K.ex.z, K.ey.z, iA + iB};
    return K;
}

void b2WeldJoint::InitVelocityConstraints(const b2SolverData& data)
{
    InitLeverArms(data);
    const b2Mat33 K = MassMatrix(m_rA, m_rB);
    if (m_frequencyHz > 0.0f) {
        // The point rigid, the angle a damped spring.
        m_mass = K.GetInverse22();
        const float invM = m_solver.iA + m_solver.iB;
        const float err = data.positions[m_solver.indexB].a - data.positions[m_solver.indexA].a - m_referenceAngle;
        const b2SoftRow soft = b2MakeSoftRow(b2InvOrZeroPositive(invM), m_frequencyHz, m_dampingRatio, data.step.dt, err);
        m_gamma = soft.gamma;
        m_bias = soft.bias;
        // Set after GetInverse22, whose result replaces the whole matrix. Softness lowers the
        // effective mass: invM 1 and gamma 0.25 give 0.8.
        m_mass.ez.z = b2InvOrZero(invM + m_gamma);
    } else {
        m_mass = K.GetSymInverse33();
        m_gamma = 0.0f;
        m_bias = 0.0f;
    }

    if (!data.step.warmStarting) {
        // The iterations accumulate onto this, so an old impulse must not remain.
        m_impulse.SetZero();
        return;
    }
    // An impulse is force times time: going from a step of 0.02 to 0.01 halves it.
    m_impulse *= data.step.dtRatio;
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    ApplyVelocity(vA, vB, m_rA, m_rB, {m_impulse.x, m_impulse.y}, m_impulse.z);
    WriteBack(data.velocities, vA, vB);
}

void b2WeldJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    if (m_frequencyHz > 0.0f) {
        const float Cdot2 = vB.w - vA.w;
        // The accumulated impulse feeds back through gamma, so the row settles where Cdot2 + bias
        // + gamma · impulse is zero.
        const float impulse2 = -m_mass.ez.z * (Cdot2 + m_bias + m_gamma * m_impulse.z);
        m_impulse.z += impulse2;
        vA.w -= m_solver.iA * impulse2;
        vB.w += m_solver.iB * impulse2;

        // Measured after the spring has changed the angular velocities, so the rigid point has the
        // last word in each iteration.
        const b2Vec2 Cdot1 = vB.v + b2Cross(vB.w, m_rB) - vA.v - b2Cross(vA.w, m_rA);
        const b2Vec2 impulse1 = -b2Vec2(m_mass.ex.x * Cdot1.x + m_mass.ey.x * Cdot1.y,
                                        m_mass.ex.y * Cdot1.x + m_mass.ey.y * Cdot1.y);
        m_impulse.x += impulse1.x;
        m_impulse.y += impulse1.y;
        ApplyVelocity(vA, vB, m_rA, m_rB, impulse1, 0.0f);
    } else {
        const b2Vec2 Cdot1 = vB.v + b2Cross(vB.w, m_rB) - vA.v - b2Cross(vA.w, m_rA);
        // Solving all three rows together keeps the angle's correction from disturbing the
        // point's.
        const b2Vec3 impulse = -(m_mass * b2Vec3(Cdot1.x, Cdot1.y, vB.w - vA.w));
        m_impulse += impulse;
        ApplyVelocity(vA, vB, m_rA, m_rB, {impulse.x, impulse.y}, impulse.z);
    }
    WriteBack(data.velocities, vA, vB);
}

bool b2WeldJoint::SolvePositionConstraints(const b2SolverData& data)
{
    b2Position pA = data.positions[m_solver.indexA];
    b2Position pB = data.positions[m_solver.indexB];
    // Lever arms are rebuilt from the current angles, as each position iteration turns the bodies.
    const b2Vec2 rA = LeverArm(pA.a, m_localAnchorA, m_solver.localCenterA);
    const b2Vec2 rB = LeverArm(pB.a, m_localAnchorB, m_solver.localCenterB);
    const b2Mat33 K = MassMatrix(rA, rB);
    const b2Vec2 C1 = pB.c + rB - pA.c - rA;
    const float positionError = C1.Length();
    float angularError = 0.0f;
    b2Vec3 impulse;
    if (m_frequencyHz > 0.0f) {
        // The spring owns the angle, so just the point is corrected and angularError stays 0,
        // leaving the result to the point alone.
        const b2Vec2 P = -K.Solve22(C1);
        impulse = {P.x, P.y, 0.0f};
    } else {
        const float C2 = pB.a - pA.a - m_referenceAngle;
        angularError = std::fabs(C2);
        impulse = -K.Solve33({C1.x, C1.y, C2});
    }
    const b2Vec2 P{impulse.x, impulse.y};
    pA.c -= m_solver.mA * P;
    pA.a -= m_solver.iA * (b2Cross(rA, P) + impulse.z);
    pB.c += m_solver.mB * P;
    pB.a += m_solver.iB * (b2Cross(rB, P) + impulse.z);
    WriteBack(data.positions, pA, pB);
    // Both errors were measured before this correction, so true means the pose was already within
    // tolerance on entry.
    return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

}  // namespace physics
