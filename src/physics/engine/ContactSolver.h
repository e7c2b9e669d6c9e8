// Sequential impulses over the touching contacts of one island: friction
// and non-penetration on velocities (warm-started, with restitution and an
// exact two-point block solver) and a clamped projection on positions.
#pragma once

#include "physics/engine/Collision.h"
#include "physics/engine/JointMath.h"
#include "physics/engine/TimeStep.h"

namespace physics {

class b2Contact;
class b2StackAllocator;

struct b2VelocityConstraintPoint {
    b2Vec2 rA, rB;
    float normalImpulse;
    float tangentImpulse;
    float normalMass;
    float tangentMass;
    float velocityBias;
};

struct b2ContactVelocityConstraint {
    b2VelocityConstraintPoint points[b2_maxManifoldPoints];
    b2Vec2 normal;
    b2Mat22 normalMass;
    b2Mat22 K;
    int32_t indexA, indexB;
    float invMassA, invMassB;
    float invIA, invIB;
    float friction;
    float restitution;
    float tangentSpeed;
    int32_t pointCount;
    int32_t contactIndex;
};

struct b2ContactPositionConstraint {
    b2Vec2 localPoints[b2_maxManifoldPoints];
    b2Vec2 localNormal;
    b2Vec2 localPoint;
    int32_t indexA, indexB;
    float invMassA, invMassB;
    b2Vec2 localCenterA, localCenterB;
    float invIA, invIB;
    b2Manifold::Type type;
    float radiusA, radiusB;
    int32_t pointCount;
};

struct b2ContactSolverDef {
    b2TimeStep step;
    b2Contact** contacts;
    int32_t count;
    b2Position* positions;
    b2Velocity* velocities;
    b2StackAllocator* allocator;
};

class b2ContactSolver {
public:
    explicit b2ContactSolver(const b2ContactSolverDef* def);
    ~b2ContactSolver();
    b2ContactSolver(const b2ContactSolver&) = delete;
    b2ContactSolver& operator=(const b2ContactSolver&) = delete;

    void InitializeVelocityConstraints();
    void WarmStart();
    void SolveVelocityConstraints();
    // Writes the accumulated impulses back into the manifolds.
    void StoreImpulses();
    // True when every contact is within tolerance.
    bool SolvePositionConstraints();
    // Only the two bodies of a time-of-impact event move.
    bool SolveTOIPositionConstraints(int32_t toiIndexA, int32_t toiIndexB);

    b2ContactVelocityConstraint* m_velocityConstraints;
    int32_t m_count;

private:
    bool SolvePositions(int32_t toiIndexA, int32_t toiIndexB, float baumgarte, float minSeparation);

    b2TimeStep m_step;
    b2Position* m_positions;
    b2Velocity* m_velocities;
    b2StackAllocator* m_allocator;
    b2ContactPositionConstraint* m_positionConstraints;
    b2Contact** m_contacts;
};

}  // namespace physics
