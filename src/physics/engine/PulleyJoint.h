// Two bodies hanging from two fixed ground points: the A side's length
// plus ratio times the B side's stays constant.
#pragma once

#include "physics/engine/Joint.h"

namespace physics {

struct b2PulleyJointDef : b2JointDef {
    b2PulleyJointDef() { type = e_pulleyJoint; collideConnected = true; }
    // World ground points and anchors; the lengths are measured now.
    void Initialize(b2Body* a, b2Body* b, b2Vec2 groundA, b2Vec2 groundB, b2Vec2 anchorA, b2Vec2 anchorB, float r);

    b2Vec2 groundAnchorA{-1.0f, 1.0f}, groundAnchorB{1.0f, 1.0f};  // world points
    b2Vec2 localAnchorA{-1.0f, 0.0f}, localAnchorB{1.0f, 0.0f};
    float lengthA = 0.0f, lengthB = 0.0f;
    float ratio = 1.0f;
};

class b2PulleyJoint : public b2AnchoredJoint {
public:
    explicit b2PulleyJoint(const b2PulleyJointDef* def);

    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_uB; }
    float GetReactionTorque(float) const override { return 0.0f; }
    void ShiftOrigin(b2Vec2 newOrigin) override;

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData& data) override;

    b2Vec2 m_groundAnchorA, m_groundAnchorB;
    float m_lengthA, m_lengthB;
    float m_constant;  // lengthA + ratio × lengthB
    float m_ratio;
    float m_impulse = 0.0f;

    b2Vec2 m_uA, m_uB;
    float m_mass = 0.0f;

private:
    // Both sides' directions from the ground points and the row's mass.
    struct Sides {
        b2Vec2 uA, uB;
        float lengthA, lengthB, mass;
    };
    Sides SidesAt(const b2Position& a, const b2Position& b, b2Vec2 rA, b2Vec2 rB) const;
    void Apply(b2Velocity& a, b2Velocity& b, float impulse) const;
};

}  // namespace physics
