// Drives body B towards an offset and angle relative to body A with a
// force and a torque that have a maximum.
#pragma once

#include "physics/engine/Joint.h"
#include "physics/engine/JointMath.h"

namespace physics {

struct b2MotorJointDef : b2JointDef {
    b2MotorJointDef() { type = e_motorJoint; }

    b2Vec2 linearOffset;  // B's position in A's frame
    float angularOffset = 0.0f;
    float maxForce = 1.0f;
    float maxTorque = 1.0f;
    // The share of the remaining error removed per second.
    float correctionFactor = 0.3f;
};

class b2MotorJoint : public b2Joint {
public:
    explicit b2MotorJoint(const b2MotorJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * m_linearImpulse; }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_angularImpulse; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData&) override { return true; }

    b2Vec2 m_linearOffset;
    float m_angularOffset;
    b2Vec2 m_linearImpulse;
    float m_angularImpulse = 0.0f;
    float m_maxForce;
    float m_maxTorque;
    float m_correctionFactor;

    b2Vec2 m_rA, m_rB;
    b2Vec2 m_linearError;
    float m_angularError = 0.0f;
    b2Mat22 m_linearMass{};
    float m_angularMass = 0.0f;

};

}  // namespace physics
