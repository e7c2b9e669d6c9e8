// A slider: body B moves along an axis fixed in body A without turning
// against it, optionally within a translation range and driven by a motor.
#pragma once

#include "physics/engine/Joint.h"
#include "physics/engine/JointMath.h"

namespace physics {

struct b2PrismaticJointDef : b2JointDef {
    b2PrismaticJointDef() { type = e_prismaticJoint; }
    // Both anchors at a world point, the world axis in A's frame.
    void Initialize(b2Body* a, b2Body* b, b2Vec2 anchor, b2Vec2 axis);

    b2Vec2 localAnchorA, localAnchorB;
    // In A's frame; the joint makes it unit length.
    b2Vec2 localAxisA{1.0f, 0.0f};
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerTranslation = 0.0f, upperTranslation = 0.0f;
    bool enableMotor = false;
    float maxMotorForce = 0.0f;
    float motorSpeed = 0.0f;
};

class b2PrismaticJoint : public b2AnchoredJoint {
public:
    explicit b2PrismaticJoint(const b2PrismaticJointDef* def);

    b2Vec2 GetReactionForce(float inv_dt) const override
    {
        return inv_dt * (m_impulse.x * m_perp + (m_motorImpulse + m_impulse.z) * m_axis);
    }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse.y; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData& data) override;

    // The anchors' distance along the axis, from the bodies now.
    float GetJointTranslation() const;
    // The rate of change of the translation, from the bodies now.
    float GetJointSpeed() const;

    b2Vec2 m_localXAxisA;
    b2Vec2 m_localYAxisA;
    float m_referenceAngle;
    b2Vec3 m_impulse;  // perpendicular x, angular y, limit z
    float m_motorImpulse = 0.0f;
    float m_lowerTranslation, m_upperTranslation;
    float m_maxMotorForce;
    float m_motorSpeed;
    bool m_enableLimit;
    bool m_enableMotor;
    b2LimitState m_limitState = e_inactiveLimit;

    b2Vec2 m_axis, m_perp;
    float m_s1 = 0.0f, m_s2 = 0.0f;
    float m_a1 = 0.0f, m_a2 = 0.0f;
    b2Mat33 m_K;
    float m_motorMass = 0.0f;

private:
    // The lever terms of the axis and its perpendicular at the positions.
    struct Frame {
        b2Vec2 rA, rB, d, axis, perp;
        float a1, a2, s1, s2;
    };
    Frame FrameAt(const b2Position& a, const b2Position& b) const;
    b2Mat33 MassMatrix(const Frame& f) const;
    void UpdateLimitState(float translation);
    // An impulse along perp (x), in angle (y) and along the axis (z).
    void Apply(b2Velocity& a, b2Velocity& b, b2Vec3 impulse) const;
    void SolveMotor(b2Velocity& a, b2Velocity& b, float h);
    void SolveLimited(b2Velocity& a, b2Velocity& b, b2Vec2 Cdot1);
};

}  // namespace physics
