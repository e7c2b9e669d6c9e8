/*
 * Ties the joint handles that scripts hold to engine joints and gives access to the joints'
 * numbers. CreateJoint makes the engine joint first and then files a handle for it in a shared
 * table; destroying goes the other way round, handle first, so the table does not keep a key to a
 * freed joint. GetValue and SetValue pick the joint's kind and pass a numeric code to the helper
 * for that kind.
 */
#include "physics/PhysicsJoint.h"

#include "physics/PhysicsWorld.h"
#include "physics/engine/Body.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/FrictionJoint.h"
#include "physics/engine/PrismaticJoint.h"
#include "physics/engine/PulleyJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/RopeJoint.h"
#include "physics/engine/WeldJoint.h"
#include "physics/engine/WheelJoint.h"

#include <memory>
#include <unordered_map>

using namespace physics;

namespace {


// The handles by id and by engine joint: a body or world going away finds
// its joints' handles without walking the table.
struct JointTable {
    // Raised before use, so the first handle gets id 1.
    int32_t lastId = 0;
    // Owns the handles; erasing an entry frees its handle.
    std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>> byId;
    // Borrows the same handles. An entry must go together with its partner in byId, or a lookup
    // would return a freed handle.
    std::unordered_map<const b2Joint*, CPhysicsJoint*> byEngine;
};

// One table for all worlds, built on first use.
JointTable& Table()
{
    static JointTable table;
    return table;
}

// The engine does not simulate sleeping bodies, so without this a changed motor or limit would
// have no visible effect until something else woke them.
void WakeBodies(b2Joint* j)
{
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

float Rate(const CPhysicsWorld* world) { return 1.0f / static_cast<float>(world->updateSpeed); }

// Limits are kept in radians and read in degrees, so an upper limit of pi / 2 reads 90. The joint
// angle of code 8 is passed on as the engine gives it.
float RevoluteValue(const b2RevoluteJoint& j, int32_t code, float rate)
{
    switch (code) {
    case 7: return j.m_motorSpeed;
    case 8: return j.GetJointAngle();
    case 9: return j.m_motorImpulse * rate;
    case 10: return j.m_maxMotorTorque;
    case 19: return j.m_lowerAngle * 180.0f / kPhysicsPi;
    case 20: return j.m_upperAngle * 180.0f / kPhysicsPi;
    case 21: return j.m_enableLimit ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

// The motor's speed (7) and torque (10) of the turning motors; true when
// the code was one of them.
template <typename TurningJoint>
bool SetTurningMotorValue(TurningJoint& j, int32_t code, float value)
{
    // Tested before waking, so a code meant for something else leaves sleeping bodies asleep.
    if (code != 7 && code != 10) return false;
    WakeBodies(&j);
    (code == 7 ? j.m_motorSpeed : j.m_maxMotorTorque) = value;
    return true;
}

// The motor codes are tried first, then the limits. Codes 8 and 9 can be read but not written.
void SetRevoluteValue(b2RevoluteJoint& j, int32_t code, float value)
{
    if (SetTurningMotorValue(j, code, value)) return;
    switch (code) {
    // SetLimits takes both bounds, so the one not being changed is handed back as it is. A value
    // of 90 becomes about 1.571 radians.
    case 19: j.SetLimits(value * kPhysicsPi / 180.0f, j.m_upperAngle); break;
    case 20: j.SetLimits(j.m_lowerAngle, value * kPhysicsPi / 180.0f); break;
    case 21: {
        // Numbers stand in for booleans: 1 switches the limit on, 0 and 0.5 switch it off.
        const bool flag = value > 0.5f;
        // Setting the same state again neither wakes the bodies nor drops the stored impulse.
        if (flag == j.m_enableLimit) break;
        WakeBodies(&j);
        j.m_enableLimit = flag;
        // The z part is the impulse the limit has built up. Kept, it would be applied again at the
        // start of the next step, although the limit has just changed.
        j.m_impulse.z = 0.0f;
        break;
    }
    default: break;
    }
}

// Lengths read in room units but are stored as given, in metres.
float DistanceValue(const b2DistanceJoint& j, int32_t code, float scale)
{
    switch (code) {
    // At a scale of 0.1, a length written as 5 metres reads back as 50 room units.
    case 15: return j.m_length / scale;
    case 17: return j.m_dampingRatio;
    case 18: return j.m_frequencyHz;
    default: return 0.0f;
    }
}

// Plain field writes that do not wake the bodies: a sleeping pair reacts once something else wakes
// it.
void SetDistanceValue(b2DistanceJoint& j, int32_t code, float value)
{
    switch (code) {
    case 15: j.m_length = value; break;
    case 17: j.m_dampingRatio = value; break;
    case 18: j.m_frequencyHz = value; break;
    default: break;
    }
}

// The translation is converted to room units, but the speed of code 12 stays in metres per second.
float PrismaticValue(const b2PrismaticJoint& j, int32_t code, float scale, float rate)
{
    switch (code) {
    case 7: return j.m_motorSpeed;
    case 11: return j.GetJointTranslation() / scale;
    case 12: return j.GetJointSpeed();
    case 13: return j.m_motorImpulse * rate;
    case 14: return j.m_maxMotorForce;
    default: return 0.0f;
    }
}

void SetPrismaticValue(b2PrismaticJoint& j, int32_t code, float value)
{
    // Codes 11 to 13 are results of the simulation and cannot be written; they leave before the
    // bodies are woken.
    if (code != 7 && code != 14) return;
    WakeBodies(&j);
    (code == 7 ? j.m_motorSpeed : j.m_maxMotorForce) = value;
}

// Mixes the motor codes of a revolute joint, the travel codes of a prismatic one and the spring
// codes 17 and 18.
float WheelValue(const b2WheelJoint& j, int32_t code, float scale, float rate)
{
    switch (code) {
    case 7: return j.m_motorSpeed;
    case 9: return j.m_motorImpulse * rate;
    case 10: return j.m_maxMotorTorque;
    case 11: return j.GetJointTranslation() / scale;
    case 12: return j.GetJointSpeed();
    case 17: return j.m_dampingRatio;
    case 18: return j.m_frequencyHz;
    default: return 0.0f;
    }
}

void SetWheelValue(b2WheelJoint& j, int32_t code, float value)
{
    // Only the motor codes wake the bodies; the spring values below are stored without that.
    if (SetTurningMotorValue(j, code, value)) return;
    switch (code) {
    case 17: j.m_dampingRatio = value; break;
    case 18: j.m_frequencyHz = value; break;
    default: break;
    }
}

float WeldValue(const b2WeldJoint& j, int32_t code)
{
    switch (code) {
    // The angle the weld was made to hold, in radians, not the angle the bodies have now.
    case 8: return j.m_referenceAngle;
    case 17: return j.m_dampingRatio;
    case 18: return j.m_frequencyHz;
    default: return 0.0f;
    }
}

void SetWeldValue(b2WeldJoint& j, int32_t code, float value)
{
    if (code == 17) j.m_dampingRatio = value;
    if (code == 18) j.m_frequencyHz = value;
}

// The two rope lengths fixed at creation. They are read only, since SetValue has no case for
// pulleys.
float PulleyValue(const b2PulleyJoint& j, int32_t code, float scale)
{
    if (code == 15) return j.m_lengthA / scale;
    if (code == 16) return j.m_lengthB / scale;
    return 0.0f;
}

float FrictionValue(const b2FrictionJoint& j, int32_t code)
{
    if (code == 23) return j.m_maxTorque;
    if (code == 24) return j.m_maxForce;
    return 0.0f;
}

void SetFrictionValue(b2FrictionJoint& j, int32_t code, float value)
{
    if (code == 23) j.SetMaxTorque(value);
    if (code == 24) j.SetMaxForce(value);
}

}  // namespace

// Null for an id that was never given out or whose joint is gone.
CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    const auto it = Table().byId.find(id);
    return it == Table().byId.end() ? nullptr : it->second.get();
}

// Null for a joint without a handle, which the callers that destroy joints allow for.
CPhysicsJoint* PhysicsJoint_FindByEngineJoint(const b2Joint* joint)
{
    const auto it = Table().byEngine.find(joint);
    return it == Table().byEngine.end() ? nullptr : it->second;
}

CPhysicsJoint* PhysicsJoint_Add(CPhysicsWorld* world, b2Joint* joint)
{
    JointTable& table = Table();
    const int32_t id = ++table.lastId;
    auto handle = std::make_unique<CPhysicsJoint>(world, joint, id);
    // Taken before the move below empties the unique_ptr. The handle itself does not move, so the
    // pointer remains good.
    CPhysicsJoint* raw = handle.get();
    table.byEngine[joint] = raw;
    table.byId[id] = std::move(handle);
    return raw;
}

void PhysicsJoint_Remove(CPhysicsJoint* handle)
{
    JointTable& table = Table();
    // First, while the handle can still be read: the erase from byId frees it. Callers must not
    // use the handle afterwards.
    table.byEngine.erase(handle->joint);
    table.byId.erase(handle->id);
}

void CPhysicsJoint::SetMotor(bool flag)
{
    if (!joint) return;
    // Points at the flag of the actual kind, so that waking and writing are done in one place
    // below.
    bool* enableMotor = nullptr;
    switch (joint->GetType()) {
    case e_revoluteJoint: enableMotor = &static_cast<b2RevoluteJoint*>(joint)->m_enableMotor; break;
    case e_prismaticJoint: enableMotor = &static_cast<b2PrismaticJoint*>(joint)->m_enableMotor; break;
    case e_wheelJoint: enableMotor = &static_cast<b2WheelJoint*>(joint)->m_enableMotor; break;
    // Kinds without a motor leave here without waking their bodies.
    default: return;
    }
    WakeBodies(joint);
    *enableMotor = flag;
}

// Codes 0 to 6 have the same meaning for every kind and are answered first; the rest depend on the
// kind. A gear joint has no helper, so its other codes read 0.
float CPhysicsJoint::GetValue(int32_t code) const
{
    const float scale = world->scale;
    const float rate = Rate(world);
    switch (code) {
    // Anchors are in metres in the engine: 5 metres at a scale of 0.1 reads as 50.
    case 0: return joint->GetAnchorA().x / scale;
    case 1: return joint->GetAnchorA().y / scale;
    case 2: return joint->GetAnchorB().x / scale;
    case 3: return joint->GetAnchorB().y / scale;
    case 4: return joint->GetReactionForce(rate).x;
    case 5: return joint->GetReactionForce(rate).y;
    case 6: return joint->GetReactionTorque(rate);
    default: break;
    }
    switch (joint->GetType()) {
    case e_revoluteJoint: return RevoluteValue(*static_cast<b2RevoluteJoint*>(joint), code, rate);
    case e_distanceJoint: return DistanceValue(*static_cast<b2DistanceJoint*>(joint), code, scale);
    case e_ropeJoint: return code == 22 ? static_cast<b2RopeJoint*>(joint)->m_maxLength / scale : 0.0f;
    case e_prismaticJoint: return PrismaticValue(*static_cast<b2PrismaticJoint*>(joint), code, scale, rate);
    case e_wheelJoint: return WheelValue(*static_cast<b2WheelJoint*>(joint), code, scale, rate);
    case e_weldJoint: return WeldValue(*static_cast<b2WeldJoint*>(joint), code);
    case e_pulleyJoint: return PulleyValue(*static_cast<b2PulleyJoint*>(joint), code, scale);
    case e_frictionJoint: return FrictionValue(*static_cast<b2FrictionJoint*>(joint), code);
    default: return 0.0f;
    }
}

// No value is scaled on the way in. Pulley and gear joints reach the default and ignore every
// code.
void CPhysicsJoint::SetValue(int32_t code, float value)
{
    switch (joint->GetType()) {
    case e_revoluteJoint: SetRevoluteValue(*static_cast<b2RevoluteJoint*>(joint), code, value); break;
    case e_distanceJoint: SetDistanceValue(*static_cast<b2DistanceJoint*>(joint), code, value); break;
    case e_ropeJoint:
        // Stored as given, in metres, like a distance joint's length.
        if (code == 22) static_cast<b2RopeJoint*>(joint)->m_maxLength = value;
        break;
    case e_prismaticJoint: SetPrismaticValue(*static_cast<b2PrismaticJoint*>(joint), code, value); break;
    case e_wheelJoint: SetWheelValue(*static_cast<b2WheelJoint*>(joint), code, value); break;
    case e_weldJoint: SetWeldValue(*static_cast<b2WeldJoint*>(joint), code, value); break;
    case e_frictionJoint: SetFrictionValue(*static_cast<b2FrictionJoint*>(joint), code, value); break;
    default: break;
    }
}

CPhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& def)
{
    b2Joint* joint = m_engine->CreateJoint(&def);
    // No id is used up when the engine makes no joint.
    if (!joint) return nullptr;
    return PhysicsJoint_Add(this, joint);
}

// A handle from another room's world goes with its own world's joint.
bool CPhysicsWorld::DestroyJoint(int32_t id)
{
    CPhysicsJoint* handle = PhysicsJoint_Find(id);
    if (!handle) return false;
    // World and joint are copied out because the next call but one frees the handle.
    CPhysicsWorld* owner = handle->world;
    b2Joint* joint = handle->joint;
    PhysicsJoint_Remove(handle);
    owner->m_engine->DestroyJoint(joint);
    return true;
}

// Called for a joint the engine is destroying itself, so only the handle is dropped; destroying
// the joint here would do it twice.
void PhysicsGoodbyes::SayGoodbye(b2Joint* joint)
{
    if (CPhysicsJoint* handle = PhysicsJoint_FindByEngineJoint(joint)) PhysicsJoint_Remove(handle);
}

// Also works for a joint without a handle, which is then just destroyed.
void CPhysicsWorld::DestroyEngineJoint(b2Joint* joint)
{
    if (CPhysicsJoint* handle = PhysicsJoint_FindByEngineJoint(joint)) PhysicsJoint_Remove(handle);
    m_engine->DestroyJoint(joint);
}

// Before a body goes, its joints and their handles go.
void CPhysicsWorld::DestroyJointsOf(b2Body* body)
{
    while (b2JointEdge* edge = body->m_jointList) DestroyEngineJoint(edge->joint);
}

// The list head is read afresh each time, because the joint it named has just been freed. The
// engine puts new joints at the head, so a gear goes before the two older joints it refers to.
void CPhysicsWorld::DestroyAllJoints()
{
    while (b2Joint* joint = m_engine->GetJointList()) DestroyEngineJoint(joint);
}
