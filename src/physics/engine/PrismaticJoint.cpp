/*
 * Lets two bodies slide relative to each other along one axis fixed in body A, while holding their
 * relative angle and the offset across the axis. Each step InitVelocityConstraints caches the
 * axes, lever arms and mass matrix and applies last step's impulses; SolveVelocityConstraints then
 * refines the accumulated impulses, and SolvePositionConstraints removes the remaining drift from
 * the poses. Impulses are triples throughout: x acts across the axis, y is the angular part and z
 * acts along the axis, where limit and motor meet. The m_solver masses and inertias are inverses,
 * so a zero means the body does not respond.
 */
#include "physics/engine/PrismaticJoint.h"

#include "physics/engine/Body.h"
#include "physics/engine/Settings.h"

#include <cmath>

namespace physics {

namespace {

// Limits closer than this hold the translation at zero.
constexpr float kEqualLimitsWidth = 2.0f * b2_linearSlop;

// Normalize works in place, so the vector is taken by value and returned for use in an initialiser
// list.
b2Vec2 UnitOrAsIs(b2Vec2 v)
{
    v.Normalize();
    return v;
}

}  // namespace

void b2PrismaticJointDef::Initialize(b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis)
{
    bodyA = a;
    bodyB = b;
    // Both local anchors come from the same world point, so the pose at this moment is translation
    // zero, and the limits count from it.
    localAnchorA = a->GetLocalPoint(anchor);
    localAnchorB = b->GetLocalPoint(anchor);
    localAxisA = a->GetLocalVector(axis);
    referenceAngle = b->GetAngle() - a->GetAngle();
}

// The y axis is the normalised x axis turned a quarter turn counter-clockwise, (1, 0) giving (0,
// 1), so m_localXAxisA has to be initialised before m_localYAxisA.
b2PrismaticJoint::b2PrismaticJoint(const b2PrismaticJointDef* def)
    : b2AnchoredJoint(def, def->localAnchorA, def->localAnchorB),
      m_localXAxisA(UnitOrAsIs(def->localAxisA)),
      m_localYAxisA(b2Cross(1.0f, m_localXAxisA)),
      m_referenceAngle(def->referenceAngle),
      m_lowerTranslation(def->lowerTranslation),
      m_upperTranslation(def->upperTranslation),
      m_maxMotorForce(def->maxMotorForce),
      m_motorSpeed(def->motorSpeed),
      m_enableLimit(def->enableLimit),
      m_enableMotor(def->enableMotor)
{
}

float b2PrismaticJoint::GetJointTranslation() const
{
    const b2Vec2 d = GetAnchorB() - GetAnchorA();
    return b2Dot(d, b2Mul(m_bodyA->GetTransform().q, m_localXAxisA));
}

float b2PrismaticJoint::GetJointSpeed() const
{
    const b2Body* bA = m_bodyA;
    const b2Body* bB = m_bodyB;
    const b2Vec2 rA = b2Mul(bA->GetTransform().q, m_localAnchorA - bA->m_sweep.localCenter);
    const b2Vec2 rB = b2Mul(bB->GetTransform().q, m_localAnchorB - bB->m_sweep.localCenter);
    const b2Vec2 d = (bB->m_sweep.c + rB) - (bA->m_sweep.c + rA);
    const b2Vec2 axis = b2Mul(bA->GetTransform().q, m_localXAxisA);
    const b2Vec2 vA = bA->m_linearVelocity, vB = bB->m_linearVelocity;
    const float wA = bA->m_angularVelocity, wB = bB->m_angularVelocity;
    // This is the time derivative of dot(d, axis) by the product rule: the first term is the axis
    // turning with body A, the second the relative velocity of the two anchors.
    return b2Dot(d, b2Cross(wA, axis)) + b2Dot(axis, vB + b2Cross(wB, rB) - vA - b2Cross(wA, rA));
}

b2PrismaticJoint::Frame b2PrismaticJoint::FrameAt(const b2Position& a, const b2Position& b) const
{
    Frame f;
    const b2Rot qA(a.a);
    f.rA = LeverArm(a.a, m_localAnchorA, m_solver.localCenterA);
    f.rB = LeverArm(b.a, m_localAnchorB, m_solver.localCenterB);
    f.d = (b.c - a.c) + f.rB - f.rA;
    f.axis = b2Mul(qA, m_localXAxisA);
    // Body A's arm is d + rA, from its centre to B's anchor, because the impulse acts on both
    // bodies at that point. Using rA alone would lose the torque that grows with the translation.
    f.a1 = b2Cross(f.d + f.rA, f.axis);
    f.a2 = b2Cross(f.rB, f.axis);
    f.perp = b2Mul(qA, m_localYAxisA);
    f.s1 = b2Cross(f.d + f.rA, f.perp);
    f.s2 = b2Cross(f.rB, f.perp);
    return f;
}

// Bodies that cannot turn get 1 for the angular entry, never 0.
b2Mat33 b2PrismaticJoint::MassMatrix(const Frame& f) const
{
    const float mA = m_solver.mA, mB = m_solver.mB, iA = m_solver.iA, iB = m_solver.iB;
    const float k11 = mA + mB + iA * f.s1 * f.s1 + iB * f.s2 * f.s2;
    const float k12 = iA * f.s1 + iB * f.s2;
    const float k13 = iA * f.s1 * f.a1 + iB * f.s2 * f.a2;
    float k22 = iA + iB;
    if (k22 == 0.0f) k22 = 1.0f;
    const float k23 = iA * f.a1 + iB * f.a2;
    const float k33 = mA + mB + iA * f.a1 * f.a1 + iB * f.a2 * f.a2;
    // The matrix is symmetric, with rows ordered across, angle, along; its upper left 2 × 2 block
    // serves alone when no limit is active.
    return {{k11, k12, k13}, {k12, k22, k23}, {k13, k23, k33}};
}

// Entering a limit from elsewhere drops the limit impulse; staying keeps it.
void b2PrismaticJoint::UpdateLimitState(float translation)
{
    if (std::fabs(m_upperTranslation - m_lowerTranslation) < kEqualLimitsWidth) {
        // The impulse is kept here, since equal limits may push either way and the solver does not
        // clamp them.
        m_limitState = e_equalLimits;
        return;
    }
    b2LimitState state = e_inactiveLimit;
    if (translation <= m_lowerTranslation)
        state = e_atLowerLimit;
    else if (translation >= m_upperTranslation)
        state = e_atUpperLimit;
    if (state != m_limitState || state == e_inactiveLimit) m_impulse.z = 0.0f;
    m_limitState = state;
}

void b2PrismaticJoint::Apply(b2Velocity& a, b2Velocity& b, b2Vec3 impulse) const
{
    // Body B receives the impulse and body A its opposite, so total momentum is unchanged.
    const b2Vec2 P = impulse.x * m_perp + impulse.z * m_axis;
    const float LA = impulse.x * m_s1 + impulse.y + impulse.z * m_a1;
    const float LB = impulse.x * m_s2 + impulse.y + impulse.z * m_a2;
    a.v -= m_solver.mA * P;
    a.w -= m_solver.iA * LA;
    b.v += m_solver.mB * P;
    b.w += m_solver.iB * LB;
}

void b2PrismaticJoint::InitVelocityConstraints(const b2SolverData& data)
{
    // FrameAt and MassMatrix read the indices, local centres and inverse masses in m_solver, so
    // these must be in place first.
    InitLeverArms(data);
    const Frame f = FrameAt(data.positions[m_solver.indexA], data.positions[m_solver.indexB]);
    m_axis = f.axis;
    m_a1 = f.a1;
    m_a2 = f.a2;
    // This is the inverse of the matrix's third diagonal entry, because the motor is solved as a
    // single row along the axis.
    m_motorMass = b2InvOrZeroPositive(m_solver.mA + m_solver.mB + m_solver.iA * m_a1 * m_a1 + m_solver.iB * m_a2 * m_a2);
    m_perp = f.perp;
    m_s1 = f.s1;
    m_s2 = f.s2;
    m_K = MassMatrix(f);

    if (m_enableLimit) {
        UpdateLimitState(b2Dot(m_axis, f.d));
    } else {
        m_limitState = e_inactiveLimit;
        m_impulse.z = 0.0f;
    }
    if (!m_enableMotor) m_motorImpulse = 0.0f;

    if (!data.step.warmStarting) {
        m_impulse.SetZero();
        m_motorImpulse = 0.0f;
        return;
    }
    // An impulse is force times time, so a changed step length rescales it: with a ratio of 0.5, a
    // stored 4 starts as 2.
    m_impulse *= data.step.dtRatio;
    m_motorImpulse *= data.step.dtRatio;
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    // Motor and limit push along the same axis, so their impulses are summed, though they are
    // stored apart because each has its own clamp.
    Apply(vA, vB, {m_impulse.x, m_impulse.y, m_motorImpulse + m_impulse.z});
    WriteBack(data.velocities, vA, vB);
}

void b2PrismaticJoint::SolveMotor(b2Velocity& a, b2Velocity& b, float h)
{
    const float Cdot = b2Dot(m_axis, b.v - a.v) + m_a2 * b.w - m_a1 * a.w;
    const float maxImpulse = h * m_maxMotorForce;
    const float old = m_motorImpulse;
    // The accumulated total is clamped, not the increment, so later iterations can take back
    // earlier excess. With a maximum of 10, an old total of 8 and a wanted change of 5, the total
    // becomes 10 and only 2 is applied.
    m_motorImpulse = b2MaxOf(-maxImpulse, b2MinOf(old + m_motorMass * (m_motorSpeed - Cdot), maxImpulse));
    Apply(a, b, {0.0f, 0.0f, m_motorImpulse - old});
}

// The perpendicular, angle and limit rows as one block; a one-sided limit
// that would pull is clamped and the other two solved again around it.
void b2PrismaticJoint::SolveLimited(b2Velocity& a, b2Velocity& b, b2Vec2 Cdot1)
{
    const float Cdot2 = b2Dot(m_axis, b.v - a.v) + m_a2 * b.w - m_a1 * a.w;
    const b2Vec3 f1 = m_impulse;
    m_impulse += m_K.Solve33(-b2Vec3(Cdot1.x, Cdot1.y, Cdot2));
    // At the lower limit the axis impulse may only push B forwards, at the upper only backwards;
    // equal limits are left unclamped. If the stored value is 1 and the solve gives −2 at the
    // lower limit, the total becomes 0 and the change applied is −1.
    if (m_limitState == e_atLowerLimit)
        m_impulse.z = b2MaxOf(m_impulse.z, 0.0f);
    else if (m_limitState == e_atUpperLimit)
        m_impulse.z = b2MinOf(m_impulse.z, 0.0f);
    // The axis impulse also disturbs the other two rows through the third column, so its actual
    // change is moved to the right-hand side before they are solved. Without a clamp this gives
    // the same x and y as the full solve.
    const b2Vec2 rhs = -Cdot1 - (m_impulse.z - f1.z) * b2Vec2(m_K.ez.x, m_K.ez.y);
    const b2Vec2 reduced = m_K.Solve22(rhs) + b2Vec2(f1.x, f1.y);
    m_impulse.x = reduced.x;
    m_impulse.y = reduced.y;
    Apply(a, b, {m_impulse.x - f1.x, m_impulse.y - f1.y, m_impulse.z - f1.z});
}

void b2PrismaticJoint::SolveVelocityConstraints(const b2SolverData& data)
{
    b2Velocity vA = data.velocities[m_solver.indexA];
    b2Velocity vB = data.velocities[m_solver.indexB];
    // The motor goes first so that the joint's rigid rows and limit have the last word. Equal
    // limits leave it no travel, so it is skipped.
    if (m_enableMotor && m_limitState != e_equalLimits) SolveMotor(vA, vB, data.step.dt);

    // Taken after the motor, so that the velocity change it caused is corrected in the same
    // iteration.
    const b2Vec2 Cdot1{b2Dot(m_perp, vB.v - vA.v) + m_s2 * vB.w - m_s1 * vA.w, vB.w - vA.w};
    if (m_enableLimit && m_limitState != e_inactiveLimit) {
        SolveLimited(vA, vB, Cdot1);
    } else {
        const b2Vec2 df = m_K.Solve22(-Cdot1);
        m_impulse.x += df.x;
        m_impulse.y += df.y;
        Apply(vA, vB, {df.x, df.y, 0.0f});
    }
    WriteBack(data.velocities, vA, vB);
}

bool b2PrismaticJoint::SolvePositionConstraints(const b2SolverData& data)
{
    b2Position pA = data.positions[m_solver.indexA];
    b2Position pB = data.positions[m_solver.indexB];
    // The frame is rebuilt from the current poses, because position iterations move the bodies
    // after the velocity data was cached.
    const Frame f = FrameAt(pA, pB);
    const b2Vec2 C1{b2Dot(f.perp, f.d), pB.a - pA.a - m_referenceAngle};
    float linearError = std::fabs(C1.x);
    const float angularError = std::fabs(C1.y);

    bool active = false;
    float C2 = 0.0f;
    if (m_enableLimit) {
        const float translation = b2Dot(f.axis, f.d);
        if (std::fabs(m_upperTranslation - m_lowerTranslation) < kEqualLimitsWidth) {
            // Equal limits hold the translation itself at zero.
            C2 = b2MaxOf(-b2_maxLinearCorrection, b2MinOf(translation, b2_maxLinearCorrection));
            linearError = b2MaxOf(linearError, std::fabs(translation));
            active = true;
        } else if (translation <= m_lowerTranslation) {
            // The correction stops one slop short of the limit, so the limit stays active and
            // keeps its impulse for the next step. The error below still counts the whole overrun:
            // 0.1 past the limit with a slop of 0.005 gives C2 = −0.095, if the maximum correction
            // allows it, and an error of 0.1.
            C2 = b2MaxOf(-b2_maxLinearCorrection, b2MinOf(translation - m_lowerTranslation + b2_linearSlop, 0.0f));
            linearError = b2MaxOf(linearError, m_lowerTranslation - translation);
            active = true;
        } else if (translation >= m_upperTranslation) {
            C2 = b2MaxOf(0.0f, b2MinOf(translation - m_upperTranslation - b2_linearSlop, b2_maxLinearCorrection));
            linearError = b2MaxOf(linearError, translation - m_upperTranslation);
            active = true;
        }
    }

    const b2Mat33 K = MassMatrix(f);
    // Position impulses are used once and not accumulated, so they add nothing to the impulses
    // kept for warm starting.
    b2Vec3 impulse;
    if (active) {
        impulse = K.Solve33(-b2Vec3(C1.x, C1.y, C2));
    } else {
        const b2Vec2 i2 = K.Solve22(-C1);
        impulse = {i2.x, i2.y, 0.0f};
    }
    const b2Vec2 P = impulse.x * f.perp + impulse.z * f.axis;
    const float LA = impulse.x * f.s1 + impulse.y + impulse.z * f.a1;
    const float LB = impulse.x * f.s2 + impulse.y + impulse.z * f.a2;
    pA.c -= m_solver.mA * P;
    pA.a -= m_solver.iA * LA;
    pB.c += m_solver.mB * P;
    pB.a += m_solver.iB * LB;
    WriteBack(data.positions, pA, pB);
    // The errors were measured before this correction, so a call that repairs a large error still
    // returns false, and a later call has to confirm the result.
    return linearError <= b2_linearSlop && angularError <= b2_angularSlop;
}

}  // namespace physics
