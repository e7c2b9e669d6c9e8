// One island (bodies joined by touching contacts and joints) solved through a step:
// integration, constraints, speed limits, position correction, reports
// and sleep. The arrays live in the world's stack allocator.
#pragma once

#include "physics/engine/TimeStep.h"

namespace physics {

class b2Body;
class b2Contact;
class b2ContactListener;
class b2ContactSolver;
class b2Joint;
class b2StackAllocator;

class b2Island {
public:
    b2Island(int32_t bodyCapacity, int32_t contactCapacity, int32_t jointCapacity, b2StackAllocator* allocator,
             b2ContactListener* listener);
    ~b2Island();
    b2Island(const b2Island&) = delete;
    b2Island& operator=(const b2Island&) = delete;

    void Clear() { m_bodyCount = m_contactCount = m_jointCount = 0; }
    void Add(b2Body* body);
    void Add(b2Contact* contact) { m_contacts[m_contactCount++] = contact; }
    void Add(b2Joint* joint) { m_joints[m_jointCount++] = joint; }

    void Solve(const b2TimeStep& step, b2Vec2 gravity, bool allowSleep);
    // Re-solves the island after an impact of the bodies at the two
    // island indices, for the rest of the step.
    void SolveTOI(const b2TimeStep& subStep, int32_t toiIndexA, int32_t toiIndexB);

    b2Body** m_bodies;
    b2Contact** m_contacts;
    b2Joint** m_joints;
    b2Position* m_positions;
    b2Velocity* m_velocities;
    int32_t m_bodyCount = 0;
    int32_t m_contactCount = 0;
    int32_t m_jointCount = 0;
    int32_t m_bodyCapacity;
    int32_t m_contactCapacity;

private:
    void IntegratePositions(float h);
    // Contacts, then joints, until both are within tolerance; true then.
    bool SolvePositions(b2ContactSolver& contactSolver, const b2SolverData& data, int32_t iterations);
    // Positions and velocities back into the bodies.
    void WriteBack();
    void Report(const b2ContactSolver& solver);
    void Sleep(float h, bool positionSolved);

    b2StackAllocator* m_allocator;
    b2ContactListener* m_listener;
};

}  // namespace physics
