/*
 * Solves the pin as a two-row point constraint, with a third angular row for the limit and a
 * separate motor impulse. InitVelocityConstraints must come first in a step: it builds the mass
 * matrix, picks the limit state that the later solves branch on, and warm starts from the
 * accumulated impulses. SolveVelocityConstraints then runs the motor before the point and limit,
 * and SolvePositionConstraints corrects the angle before the anchors. When neither body can turn,
 * the motor and limit are skipped and the point alone is solved.
 */
#include "physics/engine/RevoluteJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

namespace {

// Limits closer than this hold the angle fixed.
constexpr float kRevoluteEqualLimitsWidth = 2.0f * b2_angularSlop;

// Velocity of B's anchor as seen from A's anchor, each being the centre's velocity plus the part
// due to spin; zero means the pin holds.
b2Vec2 RelativeVelocity(const b2Velocity& a, const b2Velocity& b, b2Vec2 rA, b2Vec2 rB)
{
    return b.v + b2Cross(b.w, rB) - a.v - b2Cross(a.w, rA);
}

}  // namespace

void b2RevoluteJointDef::Initialize(b2Body* a, b2Body* b, b2Vec2 anchor)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(anchor);
    localAnchorB = b->GetLocalPoint(anchor);
    referenceAngle = b->GetAngle() - a->GetAngle();
}

b2RevoluteJoint::b2RevoluteJoint(const b2RevoluteJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB),
      m_enableMotor(def->enableMotor),
      m_maxMotorTorque(def->maxMotorTorque),
      m_motorSpeed(def->motorSpeed),
      m_enableLimit(def->enableLimit),
      m_referenceAngle(def->referenceAngle),
      m_lowerAngle(def->lowerAngle),
      m_upperAngle(def->upperAngle)
{
}


float b2RevoluteJoint::GetJointAngle() const
{
    // The angle is not wrapped, so full turns add up and limits may span more than one turn.
    return m_bodyB->m_sweep.a - m_bodyA->m_sweep.a - m_referenceAngle;
}

void b2RevoluteJoint::SetLimits(float lower, float upper)
{
    b2Assert(lower <= upper, "lower <= upper");
    if (lower == m_lowerAngle && upper == m_upperAngle) return;
    m_bodyA->SetAwake(true);
    m_bodyB->SetAwake(true);
    // This impulse was built up against the old range; if kept, the next warm start could apply it
    // for the new one.
    m_impulse.z = 0.0f;
    m_lowerAngle = lower;
    m_upperAngle = upper;
}

// Entering a limit from elsewhere drops the limit impulse; staying keeps it.
void b2RevoluteJoint::UpdateLimitState(float angle)
{
    // The angle is not looked at here, and m_impulse.z stays as it was, since a fixed angle may
    // need an impulse of either sign.
    if (std::fabs(m_upperAngle - m_lowerAngle) < kRevoluteEqualLimitsWidth) {
        m_limitState = e_equalLimits;
        return;
    }
    b2LimitState state = e_inactiveLimit;
    if (angle <= m_lowerAngle)
        state = e_atLowerLimit;
    else if (angle >= m_upperAngle)
        state = e_atUpperLimit;
    // The lower limit gathers impulses of zero or more and the upper of zero or less, so a total
    // carried from one to the other would have the wrong sign.
    if (state != m_limitState) m_impulse.z = 0.0f;
    m_limitState = state;
}

void b2RevoluteJoint::InitVelocityConstraints(const b2SolverData& data)
{
    InitLeverArms(data);
    const b2Position& pA = data.positions[m_solver.indexA];
    const b2Position& pB = data.positions[m_solver.indexB];

    const float mA = m_solver.mA, mB = m_solver.mB, iA = m_solver.iA, iB = m_solver.iB;
    const b2Vec2 rA = m_rA, rB = m_rB;
    const bool fixedRotation = HasFixedRotation();
    // Symmetric matrix of the x, y and angle rows; the off-diagonal terms couple turning with
    // anchor movement. With inverse masses and inertias of 1, rA = (1, 0) and rB = (-1, 0), the
    // diagonal is 2, 4, 2 and the rest cancels to 0.
    m_mass.ex = {mA + mB + rA.y * rA.y * iA + rB.y * rB.y * iB, -rA.y * rA.x * iA - rB.y * rB.x * iB,
                 -rA.y * iA - rB.y * iB};
    m_mass.ey = {m_mass.ex.y, mA + mB + rA.x * rA.x * iA + rB.x * rB.x * iB, rA.x * iA + rB.x * iB};
    m_mass.ez = {m_mass.ex.z, m_mass.ey.z, iA + iB};
    // Stays 0 when neither body can turn, which avoids the division.
    m_motorMass = iA + iB > 0.0f ? 1.0f / (iA + iB) : iA + iB;

    // Cleared so that warm starting does not reapply the impulse of a motor that no longer runs.
    if (!m_enableMotor || fixedRotation) m_motorImpulse = 0.0f;
    if (m_enableLimit && !fixedRotation)
        UpdateLimitState(pB.a - pA.a - m_referenceAngle);
    else
        m_limitState = e_inactiveLimit;

    if (!data.step.warmStarting) {
        m_impulse.SetZero();
        m_motorImpulse = 0.0f;
        return;
    }
    // Impulses are force times time, so a changed step length rescales them.
    m_impulse *= data.step.dtRatio;
    m_motorImpulse *= data.step.dtRatio;
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    // Motor and limit act on the same relative angle, so their impulses go in as one sum.
    ApplyVelocity(vA, vB, m_rA, m_rB, {m_impulse.x, m_impulse.y}, m_motorImpulse + m_impulse.z);
    WriteBack(data.velocities, vA, vB);
}

void b2RevoluteJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    const bool fixedRotation = HasFixedRotation();
    // The motor goes first so that the limit and the pin, solved after it, can undo what it
    // violates. With equal limits the angle is held and the motor has nothing to turn.
    if (m_enableMotor && m_limitState != e_equalLimits && !fixedRotation) SolveMotor(vA, vB, data.step.dt);
    if (m_enableLimit && m_limitState != e_inactiveLimit && !fixedRotation)
        SolveLimitAndPoint(vA, vB);
    else
        SolvePoint(vA, vB);
    WriteBack(data.velocities, vA, vB);
}

void b2RevoluteJoint::SolveMotor(b2Velocity& a, b2Velocity& b, float h)
{
    const float Cdot = b.w - a.w - m_motorSpeed;
    const float maxImpulse = h * m_maxMotorTorque;
    const float old = m_motorImpulse;
    // The clamp is on the accumulated impulse, not on this pass's share. With a maximum of 2, an
    // old total of 1.5 and 1 more wanted, the total becomes 2 and only 0.5 is applied.
    m_motorImpulse = b2MaxOf(-maxImpulse, b2MinOf(old - m_motorMass * Cdot, maxImpulse));
    const float impulse = m_motorImpulse - old;
    a.w -= m_solver.iA * impulse;
    b.w += m_solver.iB * impulse;
}

// The point and the limit as one block; a one-sided limit that would pull
// is released and the point solved alone with the limit's push removed.
void b2RevoluteJoint::SolveLimitAndPoint(b2Velocity& a, b2Velocity& b)
{
    const b2Vec2 Cdot1 = RelativeVelocity(a, b, m_rA, m_rB);
    const float Cdot2 = b.w - a.w;
    b2Vec3 impulse = -m_mass.Solve33({Cdot1.x, Cdot1.y, Cdot2});
    const float newImpulse = m_impulse.z + impulse.z;
    // A positive z impulse raises the joint angle, so the lower limit may only hold positive
    // totals and the upper only negative ones.
    const bool releases = (m_limitState == e_atLowerLimit && newImpulse < 0.0f) ||
                          (m_limitState == e_atUpperLimit && newImpulse > 0.0f);
    if (releases) {
        // Taking back the old limit impulse also moves the anchors, through the matrix's third
        // column; this term makes the point solution allow for it.
        const b2Vec2 rhs = -Cdot1 + m_impulse.z * b2Vec2(m_mass.ez.x, m_mass.ez.y);
        const b2Vec2 reduced = m_mass.Solve22(rhs);
        // At the lower limit, an old total of 0.5 and a solved -0.8 would give -0.3, so exactly
        // -0.5 is applied and the total ends at 0.
        impulse = {reduced.x, reduced.y, -m_impulse.z};
        m_impulse.x += reduced.x;
        m_impulse.y += reduced.y;
        m_impulse.z = 0.0f;
    } else {
        m_impulse += impulse;
    }
    ApplyVelocity(a, b, m_rA, m_rB, {impulse.x, impulse.y}, impulse.z);
}

void b2RevoluteJoint::SolvePoint(b2Velocity& a, b2Velocity& b)
{
    // Uses only the x and y block of the matrix and leaves m_impulse.z alone.
    const b2Vec2 impulse = m_mass.Solve22(-RelativeVelocity(a, b, m_rA, m_rB));
    m_impulse.x += impulse.x;
    m_impulse.y += impulse.y;
    ApplyVelocity(a, b, m_rA, m_rB, impulse, 0.0f);
}

// Turns both bodies towards the limit; returns the angular error.
float b2RevoluteJoint::SolveAngleLimit(b2Position& a, b2Position& b) const
{
    const float angle = b.a - a.a - m_referenceAngle;
    float err = 0.0f;
    float angularError = 0.0f;
    switch (m_limitState) {
    case e_equalLimits:
        // Equal limits correct in both directions, towards the lower angle, by a capped amount for
        // each pass.
        err = b2MaxOf(-b2_maxAngularCorrection, b2MinOf(angle - m_lowerAngle, b2_maxAngularCorrection));
        angularError = std::fabs(err);
        break;
    case e_atLowerLimit:
        err = angle - m_lowerAngle;
        angularError = -err;
        // One slop of overshoot is left in place so the limit stays in contact. An angle three
        // slops below the limit is corrected by two, if the cap allows, while the error reported
        // above is the full three.
        err = b2MaxOf(-b2_maxAngularCorrection, b2MinOf(err + b2_angularSlop, 0.0f));
        break;
    case e_atUpperLimit:
        err = angle - m_upperAngle;
        angularError = err;
        err = b2MaxOf(0.0f, b2MinOf(err - b2_angularSlop, b2_maxAngularCorrection));
        break;
    case e_inactiveLimit: break;
    }
    // A negative error gives a positive impulse, which turns B forward and A back and so raises
    // the angle.
    const float limitImpulse = -m_motorMass * err;
    a.a -= m_solver.iA * limitImpulse;
    b.a += m_solver.iB * limitImpulse;
    return angularError;
}

bool b2RevoluteJoint::SolvePositionConstraints(const b2SolverData& data)
{
    b2Position pA = data.positions[m_solver.indexA];
    b2Position pB = data.positions[m_solver.indexB];
    float angularError = 0.0f;
    if (m_enableLimit && m_limitState != e_inactiveLimit && !HasFixedRotation()) angularError = SolveAngleLimit(pA, pB);

    // Taken after the angle correction, which may have turned both bodies and so moved their
    // anchors.
    const b2Vec2 rA = LeverArm(pA.a, m_localAnchorA, m_solver.localCenterA);
    const b2Vec2 rB = LeverArm(pB.a, m_localAnchorB, m_solver.localCenterB);
    const b2Vec2 err = pB.c + rB - pA.c - rA;
    const float positionError = err.Length();
    const float mA = m_solver.mA, mB = m_solver.mB, iA = m_solver.iA, iB = m_solver.iB;
    // Built afresh from the current lever arms, as m_mass belongs to the start of the step.
    const b2Vec2 impulse = -b2PointMassMatrix(mA, mB, iA, iB, rA, rB).Solve(err);
    pA.c -= mA * impulse;
    pA.a -= iA * b2Cross(rA, impulse);
    pB.c += mB * impulse;
    pB.a += iB * b2Cross(rB, impulse);
    WriteBack(data.positions, pA, pB);
    return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

}  // namespace physics
