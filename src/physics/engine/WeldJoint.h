// Glues two bodies together, rigidly or with a soft angular spring.
#pragma once

#include "physics/engine/Joint.h"
#include "physics/engine/JointMath.h"

namespace physics {

struct b2WeldJointDef : b2JointDef {
    b2WeldJointDef() { type = e_weldJoint; }
    // Both anchors at a world point, the reference angle from the bodies now.
    void Initialize(b2Body* a, b2Body* b, b2Vec2 anchor);

    b2Vec2 localAnchorA, localAnchorB;
    float referenceAngle = 0.0f;
    // 0 or less: rigid.
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

class b2WeldJoint : public b2AnchoredJoint {
public:
    explicit b2WeldJoint(const b2WeldJointDef* def);

    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * b2Vec2(m_impulse.x, m_impulse.y); }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse.z; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData& data) override;

    float m_frequencyHz;
    float m_dampingRatio;
    float m_bias = 0.0f;
    float m_referenceAngle;
    float m_gamma = 0.0f;
    b2Vec3 m_impulse;  // linear x, y; angular z

    b2Mat33 m_mass;

private:
    b2Mat33 MassMatrix(b2Vec2 rA, b2Vec2 rB) const;
};

}  // namespace physics
