// Top-down friction: resists the bodies' relative sliding and turning up
// to a maximum force and torque.
#pragma once

#include "physics/engine/Joint.h"
#include "physics/engine/JointMath.h"

namespace physics {

struct b2FrictionJointDef : b2JointDef {
    b2FrictionJointDef() { type = e_frictionJoint; }

    b2Vec2 localAnchorA, localAnchorB;
    float maxForce = 0.0f;
    float maxTorque = 0.0f;
};

class b2FrictionJoint : public b2AnchoredJoint {
public:
    explicit b2FrictionJoint(const b2FrictionJointDef* def);

    b2Vec2 GetReactionForce(float inv_dt) const override { return inv_dt * m_linearImpulse; }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_angularImpulse; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    // Friction keeps no position.
    bool SolvePositionConstraints(const b2SolverData&) override { return true; }

    // A negative or non-finite bound fails its check and is stored anyway
    // when checks do not raise.
    void SetMaxForce(float force);
    void SetMaxTorque(float torque);

    b2Vec2 m_linearImpulse;
    float m_angularImpulse = 0.0f;
    float m_maxForce;
    float m_maxTorque;

    b2Mat22 m_linearMass{};
    float m_angularMass = 0.0f;

};

}  // namespace physics
