// A wheel on a suspension: body B's anchor stays on a line fixed in body
// A, springs along it and turns freely, optionally driven by a motor.
#pragma once

#include "physics/engine/Joint.h"

namespace physics {

struct b2WheelJointDef : b2JointDef {
    b2WheelJointDef() { type = e_wheelJoint; }
    // Both anchors at a world point, the world axis in A's frame.
    void Initialize(b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis);

    b2Vec2 localAnchorA, localAnchorB;
    // In A's frame, used as given (not made unit length).
    b2Vec2 localAxisA{1.0f, 0.0f};
    bool enableMotor = false;
    float maxMotorTorque = 0.0f;
    float motorSpeed = 0.0f;
    // 0 or less: no spring along the axis.
    float frequencyHz = 2.0f;
    float dampingRatio = 0.7f;
};

class b2WheelJoint : public b2AnchoredJoint {
public:
    explicit b2WheelJoint(const b2WheelJointDef* def);

    b2Vec2 GetReactionForce(float inv_dt) const override
    {
        return inv_dt * (m_impulse * m_ay + m_springImpulse * m_ax);
    }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_motorImpulse; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData& data) override;

    // The anchors' distance along the axis, from the bodies now.
    float GetJointTranslation() const;
    // B's angular velocity minus A's.
    float GetJointSpeed() const;

    float m_frequencyHz;
    float m_dampingRatio;
    b2Vec2 m_localXAxisA;
    b2Vec2 m_localYAxisA;
    float m_impulse = 0.0f;
    float m_motorImpulse = 0.0f;
    float m_springImpulse = 0.0f;
    float m_maxMotorTorque;
    float m_motorSpeed;
    bool m_enableMotor;

    b2Vec2 m_ax, m_ay;
    float m_sAx = 0.0f, m_sBx = 0.0f, m_sAy = 0.0f, m_sBy = 0.0f;
    float m_mass = 0.0f;
    float m_motorMass = 0.0f;
    float m_springMass = 0.0f;
    float m_bias = 0.0f;
    float m_gamma = 0.0f;

private:
    // A linear impulse along an axis with its two lever terms.
    void ApplyRow(b2Velocity& a, b2Velocity& b, float impulse, b2Vec2 axis, float sA, float sB) const;
    void InitSpring(b2Vec2 d, b2Rot qA, b2Vec2 rA, b2Vec2 rB, float h);
};

}  // namespace physics
