// The joint built-ins: creating joints between two instances' bodies,
// deleting them, switching motors and the value codes.
#include "physics/PhysicsBuiltins.h"

#include "core/Error.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/RopeJoint.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"
#include "world/InstanceVariables.h"
#include "world/ObjectType.h"

using namespace physics;
using world_vars::SetNumber;

namespace {

constexpr float kPi = 3.1415927f;
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoJoint = "A joint does not exist";

CPhysicsWorld* RoomWorld() { return g_World.room ? g_World.room->physics : nullptr; }

// Self (-1), other (-2), an object's first instance, or an instance id.
CInstance* ResolveInstance(int32_t target, CInstance* self, CInstance* other)
{
    if (target == -1) return self;
    if (target == -2) return other;
    if (target >= kInstanceIdBase) return Instance_FindById(target);
    if (target < 0) return nullptr;
    const CObjectType* object = Object_FindByIndex(target);
    return object ? object->m_instancesWithDescendants.First() : nullptr;
}

// Both instances' bodies and the room's world, each missing one raising
// its message; false after a raise.
struct JointEnds {
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    CPhysicsWorld* world = nullptr;
};

bool ResolveEnds(const char* builtin, CInstance* self, CInstance* other, const RValue* args, JointEnds* ends)
{
    CInstance* instances[2];
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t target = QZGI32(args, i);
        instances[i] = ResolveInstance(target, self, other);
        if (!instances[i]) {
            Error_Raise("Unable to find instance: %d", target);
            return false;
        }
    }
    ends->world = RoomWorld();
    if (!instances[0]->m_physicsObject || !instances[1]->m_physicsObject) {
        if (ends->world)
            Error_Raise("%s: An instance does not have an associated physics representation", builtin);
        else
            Error_Raise("%s", kNoWorld);
        return false;
    }
    if (!ends->world) {
        Error_Raise("%s", kNoWorld);
        return false;
    }
    ends->bodyA = instances[0]->m_physicsObject->body;
    ends->bodyB = instances[1]->m_physicsObject->body;
    return true;
}

// Wakes both bodies, fills the definition's head and makes the joint; the
// result is its id.
void Create(RValue& result, const JointEnds& ends, b2JointDef& def, bool collideConnected)
{
    ends.bodyA->SetAwake(true);
    ends.bodyB->SetAwake(true);
    def.bodyA = ends.bodyA;
    def.bodyB = ends.bodyB;
    def.userData = nullptr;
    def.collideConnected = collideConnected;
    if (CPhysicsJoint* handle = ends.world->CreateJoint(def)) SetNumber(&result, handle->id);
}

void F_RevoluteCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_revolute_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 10);
    b2RevoluteJointDef def;
    def.enableMotor = QZGB(args, 9);
    def.motorSpeed = QZGF(args, 8);
    def.maxMotorTorque = QZGF(args, 7);
    def.enableLimit = QZGB(args, 6);
    def.upperAngle = QZGF(args, 5) * kPi / 180.0f;
    def.lowerAngle = QZGF(args, 4) * kPi / 180.0f;
    const float scale = ends.world->scale;
    const b2Vec2 anchor{QZGF(args, 2) * scale, QZGF(args, 3) * scale};
    def.localAnchorA = b2MulT(ends.bodyA->GetTransform(), anchor);
    def.localAnchorB = b2MulT(ends.bodyB->GetTransform(), anchor);
    def.referenceAngle = ends.bodyB->GetAngle() - ends.bodyA->GetAngle();
    Create(result, ends, def, collideConnected);
}

// Anchors at two world points (arguments 2 to 5, room units); returns
// their distance in metres.
template <typename Def>
float TwoAnchors(const RValue* args, const JointEnds& ends, Def* def)
{
    const float scale = ends.world->scale;
    const b2Vec2 anchorB{QZGF(args, 4) * scale, QZGF(args, 5) * scale};
    const b2Vec2 anchorA{QZGF(args, 2) * scale, QZGF(args, 3) * scale};
    def->localAnchorA = b2MulT(ends.bodyA->GetTransform(), anchorA);
    def->localAnchorB = b2MulT(ends.bodyB->GetTransform(), anchorB);
    return b2Distance(anchorA, anchorB);
}

void F_DistanceCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_distance_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 6);
    b2DistanceJointDef def;
    def.length = TwoAnchors(args, ends, &def);
    Create(result, ends, def, collideConnected);
}

void F_RopeCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    // The message names the built-in differently from its registered name.
    if (!ResolveEnds("physics_rope_distance_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 7);
    b2RopeJointDef def;
    def.maxLength = QZGF(args, 6) * ends.world->scale;
    TwoAnchors(args, ends, &def);
    Create(result, ends, def, collideConnected);
}

CPhysicsJoint* JointOrRaise(const RValue* args)
{
    CPhysicsJoint* handle = PhysicsJoint_Find(QZGI32(args, 0));
    if (!handle) Error_Raise("%s", kNoJoint);
    return handle;
}

void F_EnableMotor(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (CPhysicsJoint* handle = JointOrRaise(args)) handle->SetMotor(QZGB(args, 1));
}

void F_GetValue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetNumber(&result, 0);
    if (CPhysicsJoint* handle = JointOrRaise(args)) SetNumber(&result, handle->GetValue(QZGI32(args, 1)));
}

void F_SetValue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CPhysicsJoint* handle = JointOrRaise(args);
    if (!handle) return;
    const float value = QZGF(args, 2);
    handle->SetValue(QZGI32(args, 1), value);
}

void F_Delete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CPhysicsWorld* world = RoomWorld();
    if (!world) {
        Error_Raise("%s", kNoWorld);
        return;
    }
    world->DestroyJoint(QZGI32(args, 0));
}

}  // namespace

void Physics_RegisterJointFunctions()
{
    Function_Add("physics_joint_distance_create", F_DistanceCreate, 7);
    Function_Add("physics_joint_rope_create", F_RopeCreate, 8);
    Function_Add("physics_joint_revolute_create", F_RevoluteCreate, 11);
    Function_Add("physics_joint_enable_motor", F_EnableMotor, 2);
    Function_Add("physics_joint_get_value", F_GetValue, 2);
    Function_Add("physics_joint_set_value", F_SetValue, 3);
    Function_Add("physics_joint_delete", F_Delete, 1);
}
