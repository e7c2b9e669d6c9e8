// A pin between two bodies: their anchors stay together while they turn,
// optionally within an angle range and driven by a motor.
#pragma once

#include "physics/engine/Joint.h"
#include "physics/engine/JointMath.h"

namespace physics {

struct b2RevoluteJointDef : b2JointDef {
    b2RevoluteJointDef() { type = e_revoluteJoint; }
    // Both anchors at a world point, the reference angle from the bodies now.
    void Initialize(b2Body* a, b2Body* b, b2Vec2 anchor);

    b2Vec2 localAnchorA, localAnchorB;
    // B's angle minus A's angle when the joint angle is 0.
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerAngle = 0.0f, upperAngle = 0.0f;
    bool enableMotor = false;
    float motorSpeed = 0.0f;
    float maxMotorTorque = 0.0f;
};

class b2RevoluteJoint : public b2AnchoredJoint {
public:
    explicit b2RevoluteJoint(const b2RevoluteJointDef* def);

    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * b2Vec2(m_impulse.x, m_impulse.y); }
    // The limit impulse; the motor's is not part of it.
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse.z; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData& data) override;

    // B's angle minus A's minus the reference angle, from the bodies now.
    float GetJointAngle() const;
    // Equal values change nothing and wake nobody; new ones wake both
    // bodies and drop the limit impulse.
    void SetLimits(float lower, float upper);

    b2Vec3 m_impulse;  // point impulse x, y; limit impulse z
    float m_motorImpulse = 0.0f;
    bool m_enableMotor;
    float m_maxMotorTorque;
    float m_motorSpeed;
    bool m_enableLimit;
    float m_referenceAngle;
    float m_lowerAngle, m_upperAngle;

    b2Mat33 m_mass;
    float m_motorMass = 0.0f;
    b2LimitState m_limitState = e_inactiveLimit;

private:
    bool HasFixedRotation() const { return m_solver.iA + m_solver.iB == 0.0f; }
    void UpdateLimitState(float angle);
    void SolveMotor(b2Velocity& a, b2Velocity& b, float h);
    void SolveLimitAndPoint(b2Velocity& a, b2Velocity& b);
    void SolvePoint(b2Velocity& a, b2Velocity& b);
    float SolveAngleLimit(b2Position& a, b2Position& b) const;
};

}  // namespace physics
