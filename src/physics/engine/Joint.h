// What every joint kind shares: kind codes, the definition head, the edges
// in the bodies' joint lists, the record head with its solver operations,
// and the factory that builds a kind in the world's block allocator.
#pragma once

#include "physics/engine/EngineMath.h"
#include "physics/engine/TimeStep.h"

#include <cstdint>

namespace physics {

class b2Body;
class b2Joint;
class b2BlockAllocator;

enum b2JointType : int32_t {
    e_unknownJoint = 0,
    e_revoluteJoint = 1,
    e_prismaticJoint = 2,
    e_distanceJoint = 3,
    e_pulleyJoint = 4,
    e_mouseJoint = 5,
    e_gearJoint = 6,
    e_wheelJoint = 7,
    e_weldJoint = 8,
    e_frictionJoint = 9,
    e_ropeJoint = 10,
    e_motorJoint = 11,
};

enum b2LimitState : int32_t { e_inactiveLimit = 0, e_atLowerLimit = 1, e_atUpperLimit = 2, e_equalLimits = 3 };

constexpr float b2_angularSlop = 2.0f / 180.0f * b2_pi;
constexpr float b2_maxLinearCorrection = 0.2f;
constexpr float b2_maxAngularCorrection = 8.0f / 180.0f * b2_pi;

struct b2JointDef {
    b2JointType type = e_unknownJoint;
    void* userData = nullptr;
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    // False keeps the two bodies' fixtures from colliding with each other.
    bool collideConnected = false;
};

// A node of a body's joint list: the joint and the body at its other end.
struct b2JointEdge {
    b2Body* other = nullptr;
    b2Joint* joint = nullptr;
    b2JointEdge* prev = nullptr;
    b2JointEdge* next = nullptr;
};

class b2Joint {
public:
    b2Joint(const b2Joint&) = delete;
    b2Joint& operator=(const b2Joint&) = delete;

    // Builds the kind named by the definition in a block of the allocator;
    // null for an unknown kind. A failed check that raises leaves nothing
    // allocated.
    static b2Joint* Create(const b2JointDef* def, b2BlockAllocator* allocator);
    static void Destroy(b2Joint* joint, b2BlockAllocator* allocator);

    b2JointType GetType() const { return m_type; }
    b2Body* GetBodyA() const { return m_bodyA; }
    b2Body* GetBodyB() const { return m_bodyB; }
    b2Joint* GetNext() const { return m_next; }

    // World points of the anchors on the bodies' current transforms.
    virtual b2Vec2 GetAnchorA() const = 0;
    virtual b2Vec2 GetAnchorB() const = 0;
    // The accumulated impulses times the factor (the inverse step gives
    // force and torque).
    virtual b2Vec2 GetReactionForce(float inv_dt) const = 0;
    virtual float GetReactionTorque(float inv_dt) const = 0;
    virtual void Dump() {}
    virtual void ShiftOrigin(b2Vec2) {}
    virtual ~b2Joint() = default;

    virtual void InitVelocityConstraints(const b2SolverData& data) = 0;
    virtual void SolveVelocityConstraints(const b2SolverData& data) = 0;
    // True when the remaining error is within tolerance.
    virtual bool SolvePositionConstraints(const b2SolverData& data) = 0;

    b2JointType m_type;
    b2Joint* m_prev = nullptr;
    b2Joint* m_next = nullptr;
    b2JointEdge m_edgeA;
    b2JointEdge m_edgeB;
    b2Body* m_bodyA;
    b2Body* m_bodyB;
    int32_t m_index = 0;
    bool m_islandFlag = false;
    bool m_collideConnected;
    void* m_userData;

protected:
    explicit b2Joint(const b2JointDef* def);

    // The per-step values of both bodies every kind's solver starts from.
    struct SolverBodies {
        int32_t indexA, indexB;
        b2Vec2 localCenterA, localCenterB;
        float mA, mB;  // inverse masses
        float iA, iB;  // inverse inertias
    };
    void CacheSolverBodies();
    // A local anchor minus the body's local centre, turned by the angle.
    static b2Vec2 LeverArm(float angle, b2Vec2 localAnchor, b2Vec2 localCenter)
    {
        return b2Mul(b2Rot(angle), localAnchor - localCenter);
    }

    // A linear impulse P at the lever arms and an angular impulse L: A gets
    // −P and −L, B gets +P and +L.
    void ApplyVelocity(b2Velocity& a, b2Velocity& b, b2Vec2 rA, b2Vec2 rB, b2Vec2 P, float L = 0.0f) const
    {
        a.v -= m_solver.mA * P;
        a.w -= m_solver.iA * (b2Cross(rA, P) + L);
        b.v += m_solver.mB * P;
        b.w += m_solver.iB * (b2Cross(rB, P) + L);
    }
    void ApplyPosition(b2Position& a, b2Position& b, b2Vec2 rA, b2Vec2 rB, b2Vec2 P) const
    {
        a.c -= m_solver.mA * P;
        a.a -= m_solver.iA * b2Cross(rA, P);
        b.c += m_solver.mB * P;
        b.a += m_solver.iB * b2Cross(rB, P);
    }

    // Carries a point impulse and an angular impulse over to this step, or
    // clears them without warm starting.
    void WarmStartPoint(const b2SolverData& data, b2Vec2* linear, float* angular, b2Vec2 rA, b2Vec2 rB) const
    {
        if (!data.step.warmStarting) {
            linear->SetZero();
            *angular = 0.0f;
            return;
        }
        *linear *= data.step.dtRatio;
        *angular *= data.step.dtRatio;
        b2Velocity vA = data.velocities[m_solver.indexA];
        b2Velocity vB = data.velocities[m_solver.indexB];
        ApplyVelocity(vA, vB, rA, rB, *linear, *angular);
        WriteBack(data.velocities, vA, vB);
    }

    // The inverse mass of a row along the unit axis u at the lever arms.
    float AxisInvMass(b2Vec2 rA, b2Vec2 rB, b2Vec2 u) const
    {
        const float crA = b2Cross(rA, u), crB = b2Cross(rB, u);
        return m_solver.mA + m_solver.iA * crA * crA + m_solver.mB + m_solver.iB * crB * crB;
    }
    // Carries an impulse along u over to this step, or clears it without
    // warm starting.
    void WarmStartAxis(const b2SolverData& data, float* impulse, b2Vec2 rA, b2Vec2 rB, b2Vec2 u) const
    {
        if (!data.step.warmStarting) {
            *impulse = 0.0f;
            return;
        }
        *impulse *= data.step.dtRatio;
        ApplyAxisVelocity(data, rA, rB, *impulse * u);
    }
    // The relative speed of the anchors along u.
    float AxisSpeed(const b2SolverData& data, b2Vec2 rA, b2Vec2 rB, b2Vec2 u) const
    {
        const b2Velocity& a = data.velocities[m_solver.indexA];
        const b2Velocity& b = data.velocities[m_solver.indexB];
        return b2Dot(u, b.v + b2Cross(b.w, rB) - a.v - b2Cross(a.w, rA));
    }
    void ApplyAxisVelocity(const b2SolverData& data, b2Vec2 rA, b2Vec2 rB, b2Vec2 P) const
    {
        b2Velocity vA = data.velocities[m_solver.indexA];
        b2Velocity vB = data.velocities[m_solver.indexB];
        ApplyVelocity(vA, vB, rA, rB, P);
        WriteBack(data.velocities, vA, vB);
    }

    // Both bodies' entries go back in order, B last, as a solve read them.
    template <typename Entry>
    void WriteBack(Entry* entries, const Entry& a, const Entry& b) const
    {
        entries[m_solver.indexA] = a;
        entries[m_solver.indexB] = b;
    }

    SolverBodies m_solver{};
};

// The kinds held at a local anchor on each body.
class b2AnchoredJoint : public b2Joint {
public:
    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;

    b2Vec2 m_localAnchorA, m_localAnchorB;

protected:
    b2AnchoredJoint(const b2JointDef* def, b2Vec2 localAnchorA, b2Vec2 localAnchorB)
        : b2Joint(def), m_localAnchorA(localAnchorA), m_localAnchorB(localAnchorB)
    {
    }
    // Caches the bodies and the lever arms at the step's start angles.
    void InitLeverArms(const b2SolverData& data);

    b2Vec2 m_rA, m_rB;
};

}  // namespace physics
