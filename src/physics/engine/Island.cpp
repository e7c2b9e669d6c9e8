/*
 * Advances one group of connected bodies through a step, working on arrays of positions and
 * velocities instead of the bodies themselves. Solve applies forces, runs the joint and contact
 * passes on velocities, moves the bodies, corrects positions, copies the results back and then
 * considers sleep. SolveTOI is the shorter path after an impact: it handles contacts only and
 * applies no forces or damping. Bodies, joints and contacts must be added before either is called,
 * and each body's island index is its place in the arrays.
 */
#include "physics/engine/Island.h"

#include "physics/engine/Body.h"
#include "physics/engine/Contact.h"
#include "physics/engine/ContactSolver.h"
#include "physics/engine/Joint.h"
#include "physics/engine/StackAllocator.h"
#include "physics/engine/WorldCallbacks.h"

#include <cmath>

namespace physics {

namespace {

constexpr float kMaxTranslation = 2.0f;
// A quarter turn in radians.
constexpr float kMaxRotation = 0.5f * b2_pi;
constexpr float kLinearSleepTolerance = 0.01f;
// Two degrees per second, in radians.
constexpr float kAngularSleepTolerance = 2.0f / 180.0f * b2_pi;
constexpr float kTimeToSleep = 0.5f;

float Clamp01(float a) { return b2MaxOf(0.0f, b2MinOf(a, 1.0f)); }

// Returns raw memory with no elements constructed, so entries must be assigned before they are
// read.
template <typename T>
T* Take(b2StackAllocator* allocator, int32_t count)
{
    return static_cast<T*>(allocator->Allocate(count * static_cast<int32_t>(sizeof(T))));
}

}  // namespace

// The arrays do not grow, so the capacities must cover everything that will be added.
b2Island::b2Island(int32_t bodyCapacity, int32_t contactCapacity, int32_t jointCapacity,
                   b2StackAllocator* allocator, b2ContactListener* listener)
    : m_bodyCapacity(bodyCapacity),
      m_contactCapacity(contactCapacity),
      m_allocator(allocator),
      m_listener(listener)
{
    m_bodies = Take<b2Body*>(allocator, bodyCapacity);
    m_contacts = Take<b2Contact*>(allocator, contactCapacity);
    m_joints = Take<b2Joint*>(allocator, jointCapacity);
    m_velocities = Take<b2Velocity>(allocator, bodyCapacity);
    m_positions = Take<b2Position>(allocator, bodyCapacity);
}

// The blocks come from a stack allocator, so they go back in the reverse of the order they were
// taken.
b2Island::~b2Island()
{
    m_allocator->Free(m_positions);
    m_allocator->Free(m_velocities);
    m_allocator->Free(m_joints);
    m_allocator->Free(m_contacts);
    m_allocator->Free(m_bodies);
}

void b2Island::Add(b2Body* body)
{
    // Joints find their slots in the position and velocity arrays through this index, so it must
    // match the place in m_bodies.
    body->m_islandIndex = m_bodyCount;
    m_bodies[m_bodyCount++] = body;
}

void b2Island::Solve(const b2TimeStep& step, b2Vec2 gravity, bool allowSleep)
{
    const float h = step.dt;
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Body* b = m_bodies[i];
        const b2Vec2 c = b->m_sweep.c;
        const float a = b->m_sweep.a;
        b2Vec2 v = b->m_linearVelocity;
        float w = b->m_angularVelocity;
        // Keeps the pose at the start of the step, before anything moves.
        b->m_sweep.c0 = c;
        b->m_sweep.a0 = a;
        if (b->m_type == b2_dynamicBody) {
            // Gravity is an acceleration and is not divided by mass, while the applied force is.
            v += h * (b->m_gravityScale * gravity + b->m_invMass * b->m_force);
            w += h * b->m_invI * b->m_torque;
            // The exact decay would be exp(-h·damping); this stays stable
            // and stops the body outright for very large damping.
            v *= Clamp01(1.0f - h * b->m_linearDamping);
            // With h = 1/60 a damping of 6 keeps 0.9 of the spin per step, and 60 or more leaves
            // none.
            w *= Clamp01(1.0f - h * b->m_angularDamping);
        }
        // The position is still the old one: it moves only after the constraints have corrected
        // the velocity.
        m_positions[i] = {c, a};
        m_velocities[i] = {v, w};
    }

    const b2ContactSolverDef def{step, m_contacts, m_contactCount, m_positions, m_velocities, m_allocator};
    b2ContactSolver contactSolver(&def);
    contactSolver.InitializeVelocityConstraints();
    if (step.warmStarting) contactSolver.WarmStart();
    const b2SolverData data{step, m_positions, m_velocities, m_bodies, m_bodyCount};
    for (int32_t i = 0; i < m_jointCount; ++i) m_joints[i]->InitVelocityConstraints(data);
    for (int32_t i = 0; i < step.velocityIterations; ++i) {
        // Joints go first, so within each iteration the contacts have the last word.
        for (int32_t j = 0; j < m_jointCount; ++j) m_joints[j]->SolveVelocityConstraints(data);
        contactSolver.SolveVelocityConstraints();
    }
    contactSolver.StoreImpulses();

    IntegratePositions(h);
    const bool positionSolved = SolvePositions(contactSolver, data, step.positionIterations);
    // Has to come before Sleep, which reads the velocities from the bodies.
    WriteBack();
    Report(contactSolver);
    if (allowSleep) Sleep(h, positionSolved);
}

// Moves every body by its velocity, limited so that no body travels more
// than 2 m or turns more than a quarter turn in one step.
void b2Island::IntegratePositions(float h)
{
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Vec2 v = m_velocities[i].v;
        float w = m_velocities[i].w;
        const b2Vec2 translation = h * v;
        // At 300 m/s and h = 1/60 the move would be 5 m, so the velocity is scaled by 2/5 to 120
        // m/s. The reduced velocity is stored below, so the body keeps it after the step.
        if (b2Dot(translation, translation) > kMaxTranslation * kMaxTranslation)
            v *= kMaxTranslation / translation.Length();
        const float rotation = h * w;
        if (rotation * rotation > kMaxRotation * kMaxRotation) w *= kMaxRotation / std::fabs(rotation);
        m_positions[i].c += h * v;
        m_positions[i].a += h * w;
        m_velocities[i] = {v, w};
    }
}

bool b2Island::SolvePositions(b2ContactSolver& contactSolver, const b2SolverData& data, int32_t iterations)
{
    for (int32_t i = 0; i < iterations; ++i) {
        const bool contactsOkay = contactSolver.SolvePositionConstraints();
        bool jointsOkay = true;
        for (int32_t j = 0; j < m_jointCount; ++j) {
            // Called before the && so that every joint gets its correction even when an earlier
            // one is not yet within tolerance.
            const bool jointOkay = m_joints[j]->SolvePositionConstraints(data);
            jointsOkay = jointsOkay && jointOkay;
        }
        if (contactsOkay && jointsOkay) return true;
    }
    // Also the result for zero iterations, which then keeps the island from falling asleep.
    return false;
}

void b2Island::WriteBack()
{
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Body* body = m_bodies[i];
        body->m_sweep.c = m_positions[i].c;
        body->m_sweep.a = m_positions[i].a;
        body->m_linearVelocity = m_velocities[i].v;
        body->m_angularVelocity = m_velocities[i].w;
        body->SynchronizeTransform();
    }
}

// The island sleeps as a whole, decided by the body that has been quiet for the shortest time. If
// one body has rested for 3 s and another for 0.2 s, both stay awake.
void b2Island::Sleep(float h, bool positionSolved)
{
    float minSleepTime = 3.4028235e38f;
    const float linTolSqr = kLinearSleepTolerance * kLinearSleepTolerance;
    const float angTolSqr = kAngularSleepTolerance * kAngularSleepTolerance;
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        b2Body* b = m_bodies[i];
        // Static bodies have no say, so they neither delay sleep nor reset the minimum.
        if (b->m_type == b2_staticBody) continue;
        if (!(b->m_flags & b2Body::e_autoSleepFlag) || b->m_angularVelocity * b->m_angularVelocity > angTolSqr ||
            b2Dot(b->m_linearVelocity, b->m_linearVelocity) > linTolSqr) {
            b->m_sleepTime = 0.0f;
            minSleepTime = 0.0f;
        } else {
            b->m_sleepTime += h;
            minSleepTime = b2MinOf(minSleepTime, b->m_sleepTime);
        }
    }
    // An island whose position errors remain stays awake so that later steps can go on correcting
    // them.
    if (minSleepTime < kTimeToSleep || !positionSolved) return;
    for (int32_t i = 0; i < m_bodyCount; ++i) m_bodies[i]->SetAwake(false);
}

void b2Island::SolveTOI(const b2TimeStep& subStep, int32_t toiIndexA, int32_t toiIndexB)
{
    for (int32_t i = 0; i < m_bodyCount; ++i) {
        const b2Body* b = m_bodies[i];
        m_positions[i] = {b->m_sweep.c, b->m_sweep.a};
        m_velocities[i] = {b->m_linearVelocity, b->m_angularVelocity};
    }
    const b2ContactSolverDef def{subStep, m_contacts, m_contactCount, m_positions, m_velocities, m_allocator};
    b2ContactSolver contactSolver(&def);
    // Only the two impact bodies' indices are passed on, and the loop ends as soon as the solver
    // reports success.
    for (int32_t i = 0; i < subStep.positionIterations; ++i)
        if (contactSolver.SolveTOIPositionConstraints(toiIndexA, toiIndexB)) break;

    // The event's bodies start the rest of the step where the solve left them.
    m_bodies[toiIndexA]->m_sweep.c0 = m_positions[toiIndexA].c;
    m_bodies[toiIndexA]->m_sweep.a0 = m_positions[toiIndexA].a;
    m_bodies[toiIndexB]->m_sweep.c0 = m_positions[toiIndexB].c;
    m_bodies[toiIndexB]->m_sweep.a0 = m_positions[toiIndexB].a;

    // Set up only now, after the position pass has changed m_positions. There is no warm start
    // here, and the impulses are not stored.
    contactSolver.InitializeVelocityConstraints();
    for (int32_t i = 0; i < subStep.velocityIterations; ++i) contactSolver.SolveVelocityConstraints();

    IntegratePositions(subStep.dt);
    WriteBack();
    Report(contactSolver);
}

void b2Island::Report(const b2ContactSolver& solver)
{
    if (!m_listener) return;
    for (int32_t i = 0; i < m_contactCount; ++i) {
        // Constraint i belongs to contact i, because the solver was given m_contacts in this
        // order.
        const b2ContactVelocityConstraint* vc = solver.m_velocityConstraints + i;
        b2ContactImpulse impulse;
        impulse.count = vc->pointCount;
        for (int32_t j = 0; j < vc->pointCount; ++j) {
            impulse.normalImpulses[j] = vc->points[j].normalImpulse;
            impulse.tangentImpulses[j] = vc->points[j].tangentImpulse;
        }
        m_listener->PostSolve(m_contacts[i], &impulse);
    }
}

}  // namespace physics
