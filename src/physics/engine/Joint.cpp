/*
 * Creates and destroys joints of every kind in blocks from the allocator, and holds the set-up
 * that joints share. Create picks the size and the constructor from the definition's type, and
 * Destroy finds the same size again from the joint's stored type. At the start of a step's solve,
 * InitLeverArms calls CacheSolverBodies and then derives the lever arms from what it cached.
 */
#include "physics/engine/Joint.h"

#include "physics/engine/BlockAllocator.h"
#include "physics/engine/Body.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/FrictionJoint.h"
#include "physics/engine/GearJoint.h"
#include "physics/engine/MotorJoint.h"
#include "physics/engine/MouseJoint.h"
#include "physics/engine/PrismaticJoint.h"
#include "physics/engine/PulleyJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/RopeJoint.h"
#include "physics/engine/WeldJoint.h"
#include "physics/engine/WheelJoint.h"
#include "physics/engine/Settings.h"

#include <new>

namespace physics {

namespace {

// The size must be the same at creation and at destruction, as the block is given back by size.
// Zero marks an unknown type. A new kind needs a case here and another in Create.
int32_t RecordSize(b2JointType type)
{
    switch (type) {
    case e_revoluteJoint: return sizeof(b2RevoluteJoint);
    case e_prismaticJoint: return sizeof(b2PrismaticJoint);
    case e_distanceJoint: return sizeof(b2DistanceJoint);
    case e_pulleyJoint: return sizeof(b2PulleyJoint);
    case e_mouseJoint: return sizeof(b2MouseJoint);
    case e_gearJoint: return sizeof(b2GearJoint);
    case e_wheelJoint: return sizeof(b2WheelJoint);
    case e_weldJoint: return sizeof(b2WeldJoint);
    case e_frictionJoint: return sizeof(b2FrictionJoint);
    case e_ropeJoint: return sizeof(b2RopeJoint);
    case e_motorJoint: return sizeof(b2MotorJoint);
    default: return 0;
    }
}

// The cast is unchecked: the definition must really be the struct that its type field names.
template <typename Kind, typename Def>
b2Joint* Construct(void* memory, const b2JointDef* def)
{
    return new (memory) Kind(static_cast<const Def*>(def));
}

}  // namespace

b2Joint::b2Joint(const b2JointDef* def)
    : m_type(def->type),
      m_bodyA(def->bodyA),
      m_bodyB(def->bodyB),
      m_collideConnected(def->collideConnected),
      m_userData(def->userData)
{
    // When a failed check does not raise, the joint is still built. For a gear this tests the
    // definition's own bodies, which its constructor then replaces.
    b2Assert(def->bodyA != def->bodyB, "def->bodyA != def->bodyB");
}

b2Joint* b2Joint::Create(const b2JointDef* def, b2BlockAllocator* allocator)
{
    const int32_t size = RecordSize(def->type);
    if (size == 0) {
        b2Assert(false, "false");
        // Refused before any memory is taken, so there is nothing to give back.
        return nullptr;
    }
    // A gear over joints it cannot couple would read fields they lack.
    if (def->type == e_gearJoint && !b2GearJoint::CheckCouplable(static_cast<const b2GearJointDef*>(def))) return nullptr;
    void* memory = allocator->Allocate(size);
    if (!memory) return nullptr;
    try {
        switch (def->type) {
        case e_revoluteJoint: return Construct<b2RevoluteJoint, b2RevoluteJointDef>(memory, def);
        case e_prismaticJoint: return Construct<b2PrismaticJoint, b2PrismaticJointDef>(memory, def);
        case e_distanceJoint: return Construct<b2DistanceJoint, b2DistanceJointDef>(memory, def);
        case e_pulleyJoint: return Construct<b2PulleyJoint, b2PulleyJointDef>(memory, def);
        case e_mouseJoint: return Construct<b2MouseJoint, b2MouseJointDef>(memory, def);
        case e_gearJoint: return Construct<b2GearJoint, b2GearJointDef>(memory, def);
        case e_wheelJoint: return Construct<b2WheelJoint, b2WheelJointDef>(memory, def);
        case e_weldJoint: return Construct<b2WeldJoint, b2WeldJointDef>(memory, def);
        case e_frictionJoint: return Construct<b2FrictionJoint, b2FrictionJointDef>(memory, def);
        case e_ropeJoint: return Construct<b2RopeJoint, b2RopeJointDef>(memory, def);
        case e_motorJoint: return Construct<b2MotorJoint, b2MotorJointDef>(memory, def);
        default: break;
        }
    } catch (...) {
        // A constructor can throw, for example when a check raises. The block has no owner yet, so
        // it is returned before the exception goes on.
        allocator->Free(memory, size);
        throw;
    }
    // Reached only if a type has a size but no constructor case above.
    allocator->Free(memory, size);
    return nullptr;
}

void b2Joint::Destroy(b2Joint* joint, b2BlockAllocator* allocator)
{
    // Read before the destructor runs, since m_type may not be used afterwards.
    const int32_t size = RecordSize(joint->m_type);
    joint->~b2Joint();
    allocator->Free(joint, size);
}

// Follows the body's transform, so during a solve it shows the pose from before the step's results
// are written back.
b2Vec2 b2AnchoredJoint::GetAnchorA() const { return b2Mul(m_bodyA->GetTransform(), m_localAnchorA); }
b2Vec2 b2AnchoredJoint::GetAnchorB() const { return b2Mul(m_bodyB->GetTransform(), m_localAnchorB); }

void b2AnchoredJoint::InitLeverArms(const b2SolverData& data)
{
    // Must come first, because the lines below use the indices and centres it stores. Both bodies
    // need a valid slot in this island, as the indices are used directly.
    CacheSolverBodies();
    m_rA = LeverArm(data.positions[m_solver.indexA].a, m_localAnchorA, m_solver.localCenterA);
    m_rB = LeverArm(data.positions[m_solver.indexB].a, m_localAnchorB, m_solver.localCenterB);
}

// Copies the body values that the solver passes use repeatedly. The indices hold only for the
// current island, so this has to be repeated for each solve; a mass changed in between is picked
// up then too.
void b2Joint::CacheSolverBodies()
{
    m_solver.indexA = m_bodyA->m_islandIndex;
    m_solver.indexB = m_bodyB->m_islandIndex;
    m_solver.localCenterA = m_bodyA->m_sweep.localCenter;
    m_solver.localCenterB = m_bodyB->m_sweep.localCenter;
    m_solver.mA = m_bodyA->m_invMass;
    m_solver.mB = m_bodyB->m_invMass;
    m_solver.iA = m_bodyA->m_invI;
    m_solver.iB = m_bodyB->m_invI;
}

}  // namespace physics
