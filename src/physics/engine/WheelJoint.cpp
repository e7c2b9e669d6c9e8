/*
 * Solves a wheel suspension as three velocity rows: a soft spring along A's axis, a motor on the
 * relative spin, and a rigid row that keeps B's anchor on the axis line. InitVelocityConstraints
 * must run first each step, since it stores the axes, lever terms and masses that the velocity
 * iterations read, and reapplies last step's impulses. Each iteration adds to those accumulated
 * impulses, which also feed the reaction getters. SolvePositionConstraints then removes leftover
 * drift off the line by moving positions directly.
 */
#include "physics/engine/WheelJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/JointMath.h"
#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

// Both bodies must already be in their starting pose, as the anchors and axis are converted with
// their transforms at this moment.
void b2WheelJointDef::Initialize(b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(anchor);
    localAnchorB = b->GetLocalPoint(anchor);
    localAxisA = a->GetLocalVector(axis);
}

// The second axis is the first turned a quarter turn, so (1, 0) gives (0, 1). A longer axis makes
// both longer.
b2WheelJoint::b2WheelJoint(const b2WheelJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB),
      m_frequencyHz(def->frequencyHz),
      m_dampingRatio(def->dampingRatio),
      m_localXAxisA(def->localAxisA),
      m_localYAxisA(b2Cross(1.0f, def->localAxisA)),
      m_maxMotorTorque(def->maxMotorTorque),
      m_motorSpeed(def->motorSpeed),
      m_enableMotor(def->enableMotor)
{
}

// Signed, and scaled by the axis length: an offset of (3, 0) gives 3 along a unit axis (1, 0), but
// 6 along (2, 0).
float b2WheelJoint::GetJointTranslation() const
{
    return b2Dot(GetAnchorB() - GetAnchorA(), b2Mul(m_bodyA->GetTransform().q, m_localXAxisA));
}

float b2WheelJoint::GetJointSpeed() const { return m_bodyB->m_angularVelocity - m_bodyA->m_angularVelocity; }

void b2WheelJoint::ApplyRow(b2Velocity& a, b2Velocity& b, float impulse, b2Vec2 axis, float sA, float sB) const
{
    // A gets the opposite of what B gets, so linear momentum is kept.
    a.v -= m_solver.mA * (impulse * axis);
    a.w -= m_solver.iA * (impulse * sA);
    b.v += m_solver.mB * (impulse * axis);
    b.w += m_solver.iB * (impulse * sB);
}

// Without a frequency the row keeps its last axis and does nothing.
void b2WheelJoint::InitSpring(b2Vec2 d, b2Rot qA, b2Vec2 rA, b2Vec2 rB, float h)
{
    m_springMass = 0.0f;
    m_bias = 0.0f;
    m_gamma = 0.0f;
    if (m_frequencyHz <= 0.0f) {
        m_springImpulse = 0.0f;
        return;
    }
    m_ax = b2Mul(qA, m_localXAxisA);
    // A's lever reaches from its centre to B's anchor, not to its own, because the force acts
    // where the wheel is now.
    m_sAx = b2Cross(d + rA, m_ax);
    m_sBx = b2Cross(rB, m_ax);
    const float invMass = m_solver.mA + m_solver.mB + m_solver.iA * m_sAx * m_sAx + m_solver.iB * m_sBx * m_sBx;
    if (invMass <= 0.0f) return;
    const b2SoftRow soft = b2MakeSoftRow(1.0f / invMass, m_frequencyHz, m_dampingRatio, h, b2Dot(d, m_ax), true);
    m_gamma = soft.gamma;
    m_bias = soft.bias;
    // Gamma softens the row by adding to the inverse mass; the solve must feed the same gamma back
    // with the accumulated impulse.
    m_springMass = b2InvOrZeroPositive(invMass + m_gamma);
}

void b2WheelJoint::InitVelocityConstraints(const b2SolverData& data)
{
    InitLeverArms(data);
    const b2Position& pA = data.positions[m_solver.indexA];
    const b2Position& pB = data.positions[m_solver.indexB];
    const float mA = m_solver.mA, mB = m_solver.mB, iA = m_solver.iA, iB = m_solver.iB;
    const b2Rot qA(pA.a);
    const b2Vec2 d = pB.c + m_rB - pA.c - m_rA;

    m_ay = b2Mul(qA, m_localYAxisA);
    m_sAy = b2Cross(d + m_rA, m_ay);
    m_sBy = b2Cross(m_rB, m_ay);
    m_mass = b2InvOrZeroPositive(mA + mB + iA * m_sAy * m_sAy + iB * m_sBy * m_sBy);
    InitSpring(d, qA, m_rA, m_rB, data.step.dt);
    if (m_enableMotor) {
        m_motorMass = b2InvOrZeroPositive(iA + iB);
    } else {
        m_motorMass = 0.0f;
        // Cleared so that a motor switched on later does not start with an old impulse.
        m_motorImpulse = 0.0f;
    }

    if (!data.step.warmStarting) {
        m_impulse = m_springImpulse = m_motorImpulse = 0.0f;
        return;
    }
    // An impulse is force times time, so it is scaled to the new step length: going from 1/60 to
    // 1/30 s gives a ratio of 2 and doubles it.
    m_impulse *= data.step.dtRatio;
    m_springImpulse *= data.step.dtRatio;
    m_motorImpulse *= data.step.dtRatio;
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    const b2Vec2 P = m_impulse * m_ay + m_springImpulse * m_ax;
    vA.v -= mA * P;
    vA.w -= iA * (m_impulse * m_sAy + m_springImpulse * m_sAx + m_motorImpulse);
    vB.v += mB * P;
    vB.w += iB * (m_impulse * m_sBy + m_springImpulse * m_sBx + m_motorImpulse);
    WriteBack(data.velocities, vA, vB);
}

void b2WheelJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];

    const float springCdot = b2Dot(m_ax, vB.v - vA.v) + m_sBx * vB.w - m_sAx * vA.w;
    // The accumulated impulse enters through gamma, so the spring yields instead of holding
    // rigidly.
    const float springImpulse = -m_springMass * (springCdot + m_bias + m_gamma * m_springImpulse);
    m_springImpulse += springImpulse;
    ApplyRow(vA, vB, springImpulse, m_ax, m_sAx, m_sBx);

    // With the motor off its mass is 0 and the row does nothing.
    const float motorCdot = vB.w - vA.w - m_motorSpeed;
    const float maxImpulse = data.step.dt * m_maxMotorTorque;
    const float old = m_motorImpulse;
    // The total is clamped, not the increment. With a limit of 0.5, an old total of 0.4 and a
    // wanted change of 0.3, the total stops at 0.5 and only 0.1 is applied.
    m_motorImpulse = b2MaxOf(-maxImpulse, b2MinOf(old - m_motorMass * motorCdot, maxImpulse));
    vA.w -= m_solver.iA * (m_motorImpulse - old);
    vB.w += m_solver.iB * (m_motorImpulse - old);

    // The rigid row comes last and reads the velocities the spring and motor just changed, so each
    // iteration ends with the line held.
    const float lineCdot = b2Dot(m_ay, vB.v - vA.v) + m_sBy * vB.w - m_sAy * vA.w;
    const float impulse = -m_mass * lineCdot;
    m_impulse += impulse;
    ApplyRow(vA, vB, impulse, m_ay, m_sAy, m_sBy);
    WriteBack(data.velocities, vA, vB);
}

// The mass comes from the lever terms of the step's start, the direction
// from the positions now.
bool b2WheelJoint::SolvePositionConstraints(const b2SolverData& data)
{
    b2Position pA = data.positions[m_solver.indexA];
    b2Position pB = data.positions[m_solver.indexB];
    const b2Vec2 rA = LeverArm(pA.a, m_localAnchorA, m_solver.localCenterA);
    const b2Vec2 rB = LeverArm(pB.a, m_localAnchorB, m_solver.localCenterB);
    const b2Vec2 d = (pB.c - pA.c) + rB - rA;
    const b2Vec2 ay = b2Mul(b2Rot(pA.a), m_localYAxisA);
    const float sAy = b2Cross(d + rA, ay);
    const float sBy = b2Cross(rB, ay);
    const float err = b2Dot(d, ay);
    const float k = m_solver.mA + m_solver.mB + m_solver.iA * m_sAy * m_sAy + m_solver.iB * m_sBy * m_sBy;
    // With inverse masses of 1, no rotation and an error of 0.1, k is 2 and the impulse -0.05:
    // each body moves 0.05 towards the line.
    const float impulse = k != 0.0f ? -err / k : 0.0f;
    const b2Vec2 P = impulse * ay;
    pA.c -= m_solver.mA * P;
    pA.a -= m_solver.iA * (impulse * sAy);
    pB.c += m_solver.mB * P;
    pB.a += m_solver.iB * (impulse * sBy);
    WriteBack(data.positions, pA, pB);
    // The error was measured before this correction, so a pass that fixes a large error still
    // returns false.
    return std::fabs(err) <= b2_linearSlop;
}

}  // namespace physics
