// Couples two revolute or prismatic joints: coordinate A + ratio ×
// coordinate B stays as it was at creation. It spans four bodies: C and A
// of joint 1, D and B of joint 2. The world refuses a gear over other
// kinds and destroys a gear together with either joint it couples.
#pragma once

#include "physics/engine/Joint.h"

namespace physics {

struct b2GearJointDef : b2JointDef {
    b2GearJointDef() { type = e_gearJoint; }

    b2Joint* joint1 = nullptr;
    b2Joint* joint2 = nullptr;
    float ratio = 1.0f;
};

class b2GearJoint : public b2Joint {
public:
    explicit b2GearJoint(const b2GearJointDef* def);
    // Reports both kind checks and whether both joints can be coupled.
    static bool CheckCouplable(const b2GearJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_JvAC; }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse * m_JwA; }

    void InitVelocityConstraints(const b2SolverData& data) override;
    void SolveVelocityConstraints(const b2SolverData& data) override;
    // Always true: the gear never holds the island's position solve back.
    bool SolvePositionConstraints(const b2SolverData& data) override;

    bool Couples(const b2Joint* joint) const { return joint == m_joint1 || joint == m_joint2; }

    // One coupled joint as the gear sees it: its first body (C or D), its
    // second (A or B), their anchors, the prismatic axis in the first's
    // frame (zero for a revolute) and the reference angle.
    struct Coupled {
        b2JointType type;
        b2Body* first;
        b2Body* second;
        b2Vec2 anchorFirst, anchorSecond;
        b2Vec2 axis;
        float referenceAngle;
    };

    b2Joint* m_joint1;
    b2Joint* m_joint2;
    Coupled m_side1, m_side2;  // C–A and D–B
    float m_constant;
    float m_ratio;
    float m_impulse = 0.0f;

    b2Vec2 m_JvAC, m_JvBD;
    float m_JwA = 0.0f, m_JwB = 0.0f, m_JwC = 0.0f, m_JwD = 0.0f;
    float m_mass = 0.0f;

private:
    // A body's place in the step: its island slot, or none when it is not
    // in the island (then it is read from the body and never moved).
    struct Slot {
        b2Body* body;
        int32_t index;
        b2Vec2 localCenter;
        float m, i;
    };
    struct Jacobian {
        b2Vec2 Jv;
        float JwFirst = 0.0f, JwSecond = 0.0f;
        float mass = 0.0f;
    };
    struct State {
        b2Position p[4];
        b2Velocity v[4];
    };
    enum { A = 0, B = 1, C = 2, D = 3 };

    static Slot SlotOf(b2Body* body, const b2SolverData& data);
    static Jacobian JacobianOf(const Coupled& side, const Slot& first, const Slot& second, const b2Position& pFirst,
                               const b2Position& pSecond, float scale);
    static float Coordinate(const Coupled& side, const Slot& first, const Slot& second, const b2Position& pFirst,
                            const b2Position& pSecond);
    static float CoordinateAtCreation(const Coupled& side);
    void Read(const b2SolverData& data, State* s) const;
    // The impulse along the Jacobians: A and B get +, C and D get −.
    void ApplyToVelocities(State* s, float impulse) const;
    void Write(const b2SolverData& data, const State& s, bool positions) const;

    Slot m_slots[4]{};
};

}  // namespace physics
