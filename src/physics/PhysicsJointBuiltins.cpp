// The joint built-ins: creating joints between two instances' bodies,
// deleting them, switching motors and the value codes.
#include "physics/PhysicsBuiltins.h"

#include "core/Error.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/FrictionJoint.h"
#include "physics/engine/GearJoint.h"
#include "physics/engine/PrismaticJoint.h"
#include "physics/engine/PulleyJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/RopeJoint.h"
#include "physics/engine/Settings.h"
#include "physics/engine/WeldJoint.h"
#include "physics/engine/WheelJoint.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"
#include "world/InstanceVariables.h"
#include "world/ObjectType.h"

using namespace physics;
using world_vars::SetNumber;

namespace {

const char* const kNoJoint = "A joint does not exist";


// Self (-1), other (-2), an object's first instance, or an instance id.
CInstance* ResolveInstance(int32_t target, CInstance* self, CInstance* other)
{
    // The order of the tests matters: the two special values come first, then instance ids from
    // kInstanceIdBase up. Other negative numbers match nothing, and what remains is an object
    // index.
    if (target == -1) return self;
    if (target == -2) return other;
    if (target >= kInstanceIdBase) return Instance_FindById(target);
    if (target < 0) return nullptr;
    const CObjectType* object = Object_FindByIndex(target);
    // The list includes instances of descendant objects, so the result may be of a child type.
    return object ? object->m_instancesWithDescendants.First() : nullptr;
}

// Both instances' bodies and the room's world, each missing one raising
// its message; false after a raise.
struct JointEnds {
    // Both bodies are borrowed from the instances' physics objects and stay unset when a check
    // fails.
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    // May be null after ResolveBodies succeeds; ResolveEnds turns that into an error.
    CPhysicsWorld* world = nullptr;
};

// The instances and their bodies (the first three checks of every create
// built-in); false after a raise.
bool ResolveBodies(const char* builtin, CInstance* self, CInstance* other, const RValue* args, JointEnds* ends)
{
    CInstance* instances[2];
    // Both instances are looked up before either body is checked, so a missing instance is
    // reported ahead of a missing body.
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t target = QZGI32(args, i);
        instances[i] = ResolveInstance(target, self, other);
        if (!instances[i]) {
            Error_Raise("Unable to find instance: %d", target);
            return false;
        }
    }
    // Stored without a test, because the choice of message below depends on it.
    ends->world = Physics_RoomWorld();
    if (!instances[0]->m_physicsObject || !instances[1]->m_physicsObject) {
        // In a room without a world, that is the more useful thing to report than the missing
        // body.
        if (ends->world)
            Error_Raise("%s: An instance does not have an associated physics representation", builtin);
        else
            Error_Raise("%s", kPhysicsNoWorld);
        return false;
    }
    ends->bodyA = instances[0]->m_physicsObject->body;
    ends->bodyB = instances[1]->m_physicsObject->body;
    return true;
}

// ResolveBodies plus the test for a world. The gear built-in does not use it, since it checks its
// two joints between those steps.
bool ResolveEnds(const char* builtin, CInstance* self, CInstance* other, const RValue* args, JointEnds* ends)
{
    if (!ResolveBodies(builtin, self, other, args, ends)) return false;
    if (!ends->world) {
        Error_Raise("%s", kPhysicsNoWorld);
        return false;
    }
    return true;
}

// Wakes both bodies, fills the definition's head and makes the joint; the
// result is its id.
void CreateJoint(RValue& result, const JointEnds& ends, b2JointDef& def, bool collideConnected)
{
    // A new joint on sleeping bodies would not act until something woke them.
    ends.bodyA->SetAwake(true);
    ends.bodyB->SetAwake(true);
    // Fills the fields shared by all kinds; the caller has already set those of its own kind.
    def.bodyA = ends.bodyA;
    def.bodyB = ends.bodyB;
    def.userData = nullptr;
    def.collideConnected = collideConnected;
    // When no joint is made, the result keeps the -1 the built-in stored at its start.
    if (CPhysicsJoint* handle = ends.world->CreateJoint(def)) SetNumber(&result, handle->id);
}

// Arguments: the two instances, the anchor (2, 3), lower and upper limit in degrees (4, 5), limit
// switch (6), motor torque, speed and switch (7 to 9), and whether the two bodies collide (10).
void F_RevoluteCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // Set first so that each early return reports failure; CreateJoint replaces it with the id.
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_revolute_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 10);
    b2RevoluteJointDef def;
    def.enableMotor = QZGB(args, 9);
    def.motorSpeed = QZGF(args, 8);
    def.maxMotorTorque = QZGF(args, 7);
    def.enableLimit = QZGB(args, 6);
    // The engine wants radians: 45 degrees becomes about 0.785.
    def.upperAngle = QZGF(args, 5) * kPhysicsPi / 180.0f;
    def.lowerAngle = QZGF(args, 4) * kPhysicsPi / 180.0f;
    const float scale = ends.world->scale;
    // Room units to metres: an x of 100 at a scale of 0.1 is 10.
    const b2Vec2 anchor{QZGF(args, 2) * scale, QZGF(args, 3) * scale};
    // b2MulT undoes the body's transform. For an unrotated body at (10, 0), the world point (12,
    // 0) becomes (2, 0). Both bodies get the same world point, so the joint starts without strain.
    def.localAnchorA = b2MulT(ends.bodyA->GetTransform(), anchor);
    def.localAnchorB = b2MulT(ends.bodyB->GetTransform(), anchor);
    // Makes the present pose angle 0, so the limits count from how the bodies stand now. With A at
    // 10 and B at 40 degrees, the reference is 30.
    def.referenceAngle = ends.bodyB->GetAngle() - ends.bodyA->GetAngle();
    CreateJoint(result, ends, def, collideConnected);
}

// Anchors at two world points (arguments 2 to 5, room units); returns
// their distance in metres.
template <typename Def>
float TwoAnchors(const RValue* args, const JointEnds& ends, Def* def)
{
    const float scale = ends.world->scale;
    const b2Vec2 anchorB{QZGF(args, 4) * scale, QZGF(args, 5) * scale};
    const b2Vec2 anchorA{QZGF(args, 2) * scale, QZGF(args, 3) * scale};
    // Each point is stored in the frame of its own body and so moves with it from here on.
    def->localAnchorA = b2MulT(ends.bodyA->GetTransform(), anchorA);
    def->localAnchorB = b2MulT(ends.bodyB->GetTransform(), anchorB);
    // Measured between the world points in metres: (1, 1) and (4, 5) are 5 apart.
    return b2Distance(anchorA, anchorB);
}

void F_DistanceCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_distance_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 6);
    b2DistanceJointDef def;
    // The present distance becomes the rest length, so the joint neither pushes nor pulls at the
    // start. The call also fills in the anchors.
    def.length = TwoAnchors(args, ends, &def);
    CreateJoint(result, ends, def, collideConnected);
}

void F_RopeCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    // The message names the built-in differently from its registered name.
    if (!ResolveEnds("physics_rope_distance_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 7);
    b2RopeJointDef def;
    // Given in room units here, while a later physics_joint_set_value with code 22 takes metres.
    def.maxLength = QZGF(args, 6) * ends.world->scale;
    // Called for the anchors alone; the distance it returns is not used, as the script states the
    // limit.
    TwoAnchors(args, ends, &def);
    CreateJoint(result, ends, def, collideConnected);
}

// Both anchors at one world point (arguments 2 and 3, room units).
template <typename Def>
void OneAnchor(const RValue* args, const JointEnds& ends, Def* def)
{
    const float scale = ends.world->scale;
    const b2Vec2 anchor{QZGF(args, 2) * scale, QZGF(args, 3) * scale};
    // One world point seen from both bodies, so the anchors coincide when the joint is made.
    def->localAnchorA = b2MulT(ends.bodyA->GetTransform(), anchor);
    def->localAnchorB = b2MulT(ends.bodyB->GetTransform(), anchor);
}

// A world direction in body A's frame.
b2Vec2 LocalAxis(const RValue* args, int32_t first, const JointEnds& ends)
{
    // Uses only the rotation, since a direction has no position, and applies no scale. With body A
    // turned by 90 degrees, the world direction (1, 0) becomes (0, -1).
    return b2MulT(ends.bodyA->GetTransform().q, b2Vec2{QZGF(args, first), QZGF(args, first + 1)});
}

// Arguments after the instances: anchor (2, 3), axis (4, 5), lower and upper travel (6, 7), limit
// switch (8), motor force, speed and switch (9 to 11), collision (12).
void F_PrismaticCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_prismatic_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 12);
    b2PrismaticJointDef def;
    def.enableMotor = QZGB(args, 11);
    // Metres per second as given; only the travel limits and the anchor are scaled from room
    // units.
    def.motorSpeed = QZGF(args, 10);
    def.maxMotorForce = QZGF(args, 9);
    def.enableLimit = QZGB(args, 8);
    const float scale = ends.world->scale;
    def.upperTranslation = QZGF(args, 7) * scale;
    def.lowerTranslation = QZGF(args, 6) * scale;
    def.localAxisA = LocalAxis(args, 4, ends);
    OneAnchor(args, ends, &def);
    // The bodies may slide but not turn against each other, so the present angle between them is
    // the one to hold.
    def.referenceAngle = ends.bodyB->GetAngle() - ends.bodyA->GetAngle();
    CreateJoint(result, ends, def, collideConnected);
}

// Arguments after the instances: two ground points (2 to 5), two body offsets (6 to 9), the ratio
// (10) and collision (11).
void F_PulleyCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_pulley_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 11);
    b2PulleyJointDef def;
    def.ratio = QZGF(args, 10);
    // The body anchors are offsets in metres, the ground points room units.
    def.localAnchorB = {QZGF(args, 8), QZGF(args, 9)};
    def.localAnchorA = {QZGF(args, 6), QZGF(args, 7)};
    const float scale = ends.world->scale;
    def.groundAnchorB = {QZGF(args, 4) * scale, QZGF(args, 5) * scale};
    def.groundAnchorA = {QZGF(args, 2) * scale, QZGF(args, 3) * scale};
    // Needs the anchors set above. b2Mul takes the offset out to world space: a ground point (0,
    // 0) and an unrotated body at (3, 0) with the offset (0, 4) give a length of 5.
    def.lengthA = b2Distance(def.groundAnchorA, b2Mul(ends.bodyA->GetTransform(), def.localAnchorA));
    def.lengthB = b2Distance(def.groundAnchorB, b2Mul(ends.bodyB->GetTransform(), def.localAnchorB));
    // A ratio of zero or less fails this check. The joint keeps lengthA + ratio * lengthB
    // constant, so the second rope must count for something.
    b2Assert(def.ratio > b2_epsilon, "ratio > b2_epsilon");
    CreateJoint(result, ends, def, collideConnected);
}

// Arguments after the instances: anchor (2, 3), axis (4, 5), motor switch, torque and speed (6 to
// 8), spring frequency and damping (9, 10), collision (11).
void F_WheelCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_wheel_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 11);
    b2WheelJointDef def;
    def.dampingRatio = QZGF(args, 10);
    def.frequencyHz = QZGF(args, 9);
    def.motorSpeed = QZGF(args, 8);
    def.maxMotorTorque = QZGF(args, 7);
    def.enableMotor = QZGB(args, 6);
    // The suspension axis, fixed to body A. No reference angle is needed, because the wheel is
    // free to turn.
    def.localAxisA = LocalAxis(args, 4, ends);
    OneAnchor(args, ends, &def);
    CreateJoint(result, ends, def, collideConnected);
}

void F_WeldCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_weld_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 7);
    b2WeldJointDef def;
    def.dampingRatio = QZGF(args, 6);
    def.frequencyHz = QZGF(args, 5);
    // Comes from the script and not from the present pose, with the sign turned: 90 becomes about
    // -1.571 radians.
    def.referenceAngle = -QZGF(args, 4) * kPhysicsPi / 180.0f;
    OneAnchor(args, ends, &def);
    CreateJoint(result, ends, def, collideConnected);
}

// Force (4) and torque (5) are the most the joint may use to slow the bodies against each other;
// both go in unscaled.
void F_FrictionCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveEnds("physics_joint_friction_create", self, other, args, &ends)) return;
    const bool collideConnected = QZGB(args, 6);
    b2FrictionJointDef def;
    def.maxTorque = QZGF(args, 5);
    def.maxForce = QZGF(args, 4);
    OneAnchor(args, ends, &def);
    CreateJoint(result, ends, def, collideConnected);
}

// Couples two revolute or prismatic joints of the room's world; any other
// pair gives -1 and no joint.
void F_GearCreate(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetNumber(&result, -1);
    JointEnds ends;
    if (!ResolveBodies("physics_joint_gear_create", self, other, args, &ends)) return;
    // Looked up before the world is tested, so a missing joint is reported ahead of a missing
    // world.
    const CPhysicsJoint* joint1 = PhysicsJoint_Find(QZGI32(args, 2));
    const CPhysicsJoint* joint2 = PhysicsJoint_Find(QZGI32(args, 3));
    if (!joint1 || !joint2) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    if (!ends.world) {
        Error_Raise("%s", kPhysicsNoWorld);
        return;
    }
    b2GearJointDef def;
    def.ratio = QZGF(args, 4);
    // Handles are shared by all rooms, so a valid id may belong to another world, whose joints
    // this engine world cannot couple.
    const auto couplable = [&](const CPhysicsJoint* j) {
        const b2JointType type = j->joint->GetType();
        return j->world == ends.world && (type == e_revoluteJoint || type == e_prismaticJoint);
    };
    // Refused without a message; the script sees only the -1.
    if (!couplable(joint1) || !couplable(joint2)) return;
    // The gear refers to both engine joints, so it has to be destroyed before either of them.
    def.joint1 = joint1->joint;
    def.joint2 = joint2->joint;
    // Gears take no collision argument: the flag is fixed to false.
    CreateJoint(result, ends, def, false);
}

// Reads the joint id from argument 0. Null means the error is already raised, so callers just
// stop.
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
    // Remains the answer when the id is unknown.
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

// Needs a world in the current room, but the joint may belong to another one, since DestroyJoint
// goes to the owner. Unlike the other built-ins that take a joint id, an unknown one raises no
// error here.
void F_Delete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Raise("%s", kPhysicsNoWorld);
        return;
    }
    world->DestroyJoint(QZGI32(args, 0));
}

}  // namespace

// The last number is the argument count and must match the handler: F_RevoluteCreate reads up to
// index 10 and is entered with 11. A handler that reads one more argument needs its number raised
// as well.
void Physics_RegisterJointFunctions()
{
    Function_Add("physics_joint_distance_create", F_DistanceCreate, 7);
    Function_Add("physics_joint_rope_create", F_RopeCreate, 8);
    Function_Add("physics_joint_revolute_create", F_RevoluteCreate, 11);
    Function_Add("physics_joint_prismatic_create", F_PrismaticCreate, 13);
    Function_Add("physics_joint_pulley_create", F_PulleyCreate, 12);
    Function_Add("physics_joint_wheel_create", F_WheelCreate, 12);
    Function_Add("physics_joint_gear_create", F_GearCreate, 5);
    Function_Add("physics_joint_weld_create", F_WeldCreate, 8);
    Function_Add("physics_joint_friction_create", F_FrictionCreate, 7);
    Function_Add("physics_joint_enable_motor", F_EnableMotor, 2);
    Function_Add("physics_joint_get_value", F_GetValue, 2);
    Function_Add("physics_joint_set_value", F_SetValue, 3);
    Function_Add("physics_joint_delete", F_Delete, 1);
}
