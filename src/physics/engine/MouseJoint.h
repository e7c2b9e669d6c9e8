// Pulls a point of body B towards a world target with a damped spring
// whose force has a maximum; body A only anchors the joint.
#pragma once

#include "physics/engine/Joint.h"
#include "physics/engine/JointMath.h"

namespace physics {

struct b2MouseJointDef : b2JointDef {
    b2MouseJointDef() { type = e_mouseJoint; }

    b2Vec2 target;  // world point
    float maxForce = 0.0f;
    float frequencyHz = 5.0f;
    float dampingRatio = 0.7f;
};

class b2MouseJoint : public b2Joint {
public:
    explicit b2MouseJoint(const b2MouseJointDef* def);

    b2Vec2 GetAnchorA() const override { return m_targetA; }
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * m_impulse; }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * 0.0f; }
    void ShiftOrigin(b2Vec2 newOrigin) override { m_targetA -= newOrigin; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData&) override { return true; }

    b2Vec2 m_localAnchorB;
    b2Vec2 m_targetA;
    float m_frequencyHz;
    float m_dampingRatio;
    float m_beta = 0.0f;
    b2Vec2 m_impulse;
    float m_maxForce;
    float m_gamma = 0.0f;

    b2Vec2 m_rB;
    b2Mat22 m_mass{};
    b2Vec2 m_C;  // the position error times beta
};

}  // namespace physics
