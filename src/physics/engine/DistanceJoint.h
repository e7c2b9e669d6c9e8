// Keeps two anchors at a set distance, rigidly or as a damped spring.
#pragma once

#include "physics/engine/Joint.h"

namespace physics {

struct b2DistanceJointDef : b2JointDef {
    b2DistanceJointDef() { type = e_distanceJoint; }

    b2Vec2 localAnchorA, localAnchorB;
    // Taken as given; it is not derived from the anchors.
    float length = 1.0f;
    // 0 or less: rigid.
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

class b2DistanceJoint : public b2AnchoredJoint {
public:
    explicit b2DistanceJoint(const b2DistanceJointDef* def);

    // The impulse is gathered over a whole step, so dividing by the step's time makes it a force:
    // 2 at an inv_dt of 60 gives 120.
    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_u; }
    float GetReactionTorque(float) const override { return 0.0f; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    bool SolvePositionConstraints(const b2SolverData& data) override;

    float m_frequencyHz;
    float m_dampingRatio;
    float m_bias = 0.0f;
    // Speed the row yields per unit of accumulated impulse; 0 when rigid.
    float m_gamma = 0.0f;
    float m_impulse = 0.0f;
    float m_length;

    b2Vec2 m_u;
    // Reciprocal of the axis's inverse mass, with m_gamma added first for a spring; 0 when that
    // sum is 0.
    float m_mass = 0.0f;
};

}  // namespace physics
