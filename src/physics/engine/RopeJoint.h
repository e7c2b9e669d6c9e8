// Keeps two anchors no farther apart than a maximum; slack costs nothing.
#pragma once

#include "physics/engine/Joint.h"

namespace physics {

struct b2RopeJointDef : b2JointDef {
    b2RopeJointDef() { type = e_ropeJoint; }

    b2Vec2 localAnchorA{-1.0f, 0.0f}, localAnchorB{1.0f, 0.0f};
    float maxLength = 0.0f;
};

class b2RopeJoint : public b2AnchoredJoint {
public:
    explicit b2RopeJoint(const b2RopeJointDef* def);

    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_u; }
    float GetReactionTorque(float) const override { return 0.0f; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData& data) override;

    float m_maxLength;
    float m_length = 0.0f;  // the anchors' distance at the step's start
    float m_impulse = 0.0f;

    b2Vec2 m_u;
    float m_mass = 0.0f;
};

}  // namespace physics
