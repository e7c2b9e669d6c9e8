// The phy_* instance variables: an instance's body in room units and
// degrees, and the collision pair of the running collision event.
#include "physics/PhysicsBuiltins.h"

#include "core/Error.h"
#include "physics/PhysicsArguments.h"
#include "physics/PhysicsWorld.h"
#include "startup/GameSpeed.h"
#include "vm/BuiltinVariables.h"
#include "world/Instance.h"
#include "world/InstanceVariables.h"

#include <cmath>

using namespace physics;
using namespace world_vars;

namespace {


// Null stands for an instance without a physics object; the getters turn that into undefined.
b2Body* BodyOf(const CInstance* self) { return self->m_physicsObject ? self->m_physicsObject->body : nullptr; }
float GameSpeed() { return static_cast<float>(GameSpeed_Get()); }

// Getters: undefined unless the instance has a body (and, for those that
// need it, the room has a world).
template <typename Read>
bool ReadBody(CInstance* self, RValue* out, Read read)
{
    // The callback runs only with a body, so it may take it by reference. Its float or int goes
    // out as a double.
    b2Body* body = BodyOf(self);
    return body ? SetNumber(out, static_cast<double>(read(*body))) : SetUndefined(out);
}

// Like ReadBody, but also hands the callback the world's scale, which is world units per room
// unit. Getters divide by it and setters multiply: at scale 0.1 a body at 20 reads as 200.
template <typename Read>
bool ReadInWorld(CInstance* self, RValue* out, Read read)
{
    CPhysicsWorld* world = Physics_RoomWorld();
    b2Body* body = BodyOf(self);
    return world && body ? SetNumber(out, static_cast<double>(read(*body, world->scale))) : SetUndefined(out);
}

// Setter checks: the object's, and first, for the world setters, the
// room's world (no room: nothing happens).
CPhysicsObject* ObjectToSet(CInstance* self)
{
    // Error_Raise is followed by a null return, so callers have to test the result before they
    // touch the body.
    if (!self->m_physicsObject)
        Error_Raise("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                    "object.",
                    Object_GetName(self->m_objectIndex));
    return self->m_physicsObject;
}

// The world pointer is written only when there is a room. Callers start it at null, so after a
// null return they can tell a missing world from a missing object.
CPhysicsObject* ObjectToSetInWorld(CInstance* self, CPhysicsWorld** world)
{
    if (!g_World.room) return nullptr;
    *world = g_World.room->physics;
    if (!*world) {
        Error_Raise("Can not set any physics properties as physics has not been in this room.");
        return nullptr;
    }
    return ObjectToSet(self);
}

// Applies one number to the instance's object. The value is converted before the object is looked
// up. False means that there was no object and an error was raised; a number refused by
// Physics_FiniteOrIgnore leaves the body alone and still returns true.
template <typename Write>
bool WriteBody(CInstance* self, RValue* value, const char* name, Write write)
{
    const float v = FloatOf(value);
    CPhysicsObject* object = ObjectToSet(self);
    if (!object) return false;
    // The check comes before the write because a NaN or infinity stored in a body would spread
    // through every later calculation with it.
    if (Physics_FiniteOrIgnore(name, {v})) write(*object, v);
    return true;
}

// The world variant of WriteBody: the callback also gets the scale, to turn room units into world
// units.
template <typename Write>
bool WriteInWorld(CInstance* self, RValue* value, const char* name, Write write)
{
    const float v = FloatOf(value);
    CPhysicsWorld* world = nullptr;
    CPhysicsObject* object = ObjectToSetInWorld(self, &world);
    // True only when no room exists, where the write is silently dropped. A room without a world,
    // or an instance without an object, has raised an error and gives false.
    if (!object) return world == nullptr && !g_World.room;
    if (Physics_FiniteOrIgnore(name, {v})) write(*object, v, world->scale);
    return true;
}

// The engine's angle is in radians: pi / 2 reads as 90. The sign is the engine's, opposite to the
// instance's m_angle, which CPhysicsWorld::CopyBack negates.
bool GV_Rotation(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.GetAngle() * 180.0f / kPhysicsPi; });
}
bool SV_Rotation(CInstance* s, int32_t, RValue* v)
{
    // Only the angle changes, as the current position is passed back in. The wake lets a sleeping
    // body react to its new pose.
    return WriteBody(s, v, "phy_rotation", [](CPhysicsObject& o, float d) {
        o.body->SetTransform(o.body->GetPosition(), d * kPhysicsPi / 180.0f);
        o.Wake();
    });
}
bool GV_PositionX(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetPosition().x / scale; });
}
bool GV_PositionY(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetPosition().y / scale; });
}
bool SV_PositionX(CInstance* s, int32_t, RValue* v)
{
    // Only x is replaced; y is read back from the body in world units, so it must not be scaled
    // again. At scale 0.1, setting 200 moves the body to x 20.
    return WriteInWorld(s, v, "phy_position_x", [](CPhysicsObject& o, float d, float scale) { o.SetPosition(d * scale, o.body->GetPosition().y); });
}
bool SV_PositionY(CInstance* s, int32_t, RValue* v)
{
    return WriteInWorld(s, v, "phy_position_y", [](CPhysicsObject& o, float d, float scale) { o.SetPosition(o.body->GetPosition().x, d * scale); });
}
bool GV_AngularVelocity(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.GetAngularVelocity() * 180.0f / kPhysicsPi; });
}
// Degrees per second in, radians per second stored: 180 becomes pi. A static body keeps its
// angular velocity, though the wake at the end is reached for it too.
bool SV_AngularVelocity(CInstance* s, int32_t, RValue* v)
{
    return WriteBody(s, v, "phy_angular_velocity", [](CPhysicsObject& o, float d) {
        const float w = d * kPhysicsPi / 180.0f;
        if (o.body->GetType() != b2_staticBody) {
            if (w * w > 0) o.Wake();
            o.body->m_angularVelocity = w;
        }
        o.Wake();
    });
}
// Room units per second, independent of the game speed; the phy_speed variables give the same
// velocity per frame.
bool GV_LinearVelocityX(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetLinearVelocity().x / scale; });
}
bool GV_LinearVelocityY(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetLinearVelocity().y / scale; });
}
bool SV_LinearVelocityX(CInstance* s, int32_t, RValue* v)
{
    return WriteInWorld(s, v, "phy_linear_velocity_x", [](CPhysicsObject& o, float d, float scale) {
        // The other axis is passed back unchanged in world units, so the x and y setters can be
        // used one after the other without undoing each other.
        o.SetLinearVelocity(d * scale, o.body->GetLinearVelocity().y);
    });
}
bool SV_LinearVelocityY(CInstance* s, int32_t, RValue* v)
{
    return WriteInWorld(s, v, "phy_linear_velocity_y", [](CPhysicsObject& o, float d, float scale) {
        o.SetLinearVelocity(o.body->GetLinearVelocity().x, d * scale);
    });
}
// Room units per frame. A body at 30 world units per second with scale 0.1 moves 300 room units
// per second, which at game speed 60 reads as 5. A change of game speed therefore changes this
// number while the body moves on as before.
bool GV_SpeedX(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetLinearVelocity().x / scale / GameSpeed(); });
}
bool GV_SpeedY(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetLinearVelocity().y / scale / GameSpeed(); });
}
bool SV_SpeedX(CInstance* s, int32_t, RValue* v)
{
    return WriteInWorld(s, v, "phy_speed_x", [](CPhysicsObject& o, float d, float scale) {
        // The reverse of GV_SpeedX: 5 per frame at scale 0.1 and game speed 60 is stored as 5 *
        // 0.1 * 60 = 30. The velocity is fixed at the game speed of this moment and does not
        // follow later changes.
        o.SetLinearVelocity(d * scale * GameSpeed(), o.body->GetLinearVelocity().y);
    });
}
bool SV_SpeedY(CInstance* s, int32_t, RValue* v)
{
    return WriteInWorld(s, v, "phy_speed_y", [](CPhysicsObject& o, float d, float scale) {
        o.SetLinearVelocity(o.body->GetLinearVelocity().x, d * scale * GameSpeed());
    });
}
// The length of the per-frame velocity, so it is never negative: phy_speed_x 3 and phy_speed_y -4
// give 5. It has no setter, as a length alone gives no direction.
bool GV_Speed(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) {
        const float vx = b.GetLinearVelocity().x / scale / GameSpeed();
        const float vy = b.GetLinearVelocity().y / scale / GameSpeed();
        return std::sqrt(vx * vx + vy * vy);
    });
}
// Damping is read and written as the engine holds it. No scale is applied, so these variables work
// without asking for the room's world.
bool GV_AngularDamping(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.m_angularDamping; });
}
bool SV_AngularDamping(CInstance* s, int32_t, RValue* v)
{
    return WriteBody(s, v, "phy_angular_damping", [](CPhysicsObject& o, float d) { o.body->SetAngularDamping(d); });
}
bool GV_LinearDamping(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.m_linearDamping; });
}
bool SV_LinearDamping(CInstance* s, int32_t, RValue* v)
{
    return WriteBody(s, v, "phy_linear_damping", [](CPhysicsObject& o, float d) { o.body->SetLinearDamping(d); });
}
// The flags go out as 1 or 0, since the readers handle numbers only.
bool GV_Bullet(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.IsBullet() ? 1 : 0; });
}
bool SV_Bullet(CInstance* s, int32_t, RValue* v)
{
    // Flags arrive as floats, and the threshold is strict: 0.5 is still off and 1 is on. The fixed
    // rotation and active setters use the same rule.
    return WriteBody(s, v, "phy_bullet", [](CPhysicsObject& o, float d) { o.body->SetBullet(d > 0.5f); });
}
bool GV_FixedRotation(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.IsFixedRotation() ? 1 : 0; });
}
bool SV_FixedRotation(CInstance* s, int32_t, RValue* v)
{
    return WriteBody(s, v, "phy_fixed_rotation", [](CPhysicsObject& o, float d) { o.body->SetFixedRotation(d > 0.5f); });
}
bool GV_Active(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.IsActive() ? 1 : 0; });
}
bool SV_Active(CInstance* s, int32_t, RValue* v)
{
    return WriteBody(s, v, "phy_active", [](CPhysicsObject& o, float d) { o.body->SetActive(d > 0.5f); });
}
// The mass is in the engine's own units; the room scale is not applied to it.
bool GV_Mass(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.GetMass(); });
}
bool GV_Inertia(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) {
        const b2Vec2 c = b.GetLocalCenter();
        return (c.x * c.x + c.y * c.y) * b.GetMass() + b.GetInertia();
    });
}
// The centre of mass in room coordinates. It can differ from phy_position_x, which is the body's
// origin, when the fixtures are not balanced around that origin.
bool GV_ComX(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetWorldCenter().x / scale; });
}
bool GV_ComY(CInstance* s, int32_t, RValue* o)
{
    return ReadInWorld(s, o, [](b2Body& b, float scale) { return b.GetWorldCenter().y / scale; });
}
// A static body reads 0 here and in phy_kinematic, so both have to be tested to recognise one.
bool GV_Dynamic(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.GetType() == b2_dynamicBody ? 1 : 0; });
}
bool GV_Kinematic(CInstance* s, int32_t, RValue* o)
{
    return ReadBody(s, o, [](b2Body& b) { return b.GetType() == b2_kinematicBody ? 1 : 0; });
}
bool GV_Sleeping(CInstance* s, int32_t, RValue* o)
{
    // Inverted on purpose: the engine keeps an awake flag, while the variable tells whether the
    // body sleeps.
    return ReadBody(s, o, [](b2Body& b) { return b.IsAwake() ? 0 : 1; });
}
// The position noted by CPhysicsWorld::Update just before its steps, so phy_position_x minus this
// is the movement of the last update. It is kept in world units and scaled on reading.
bool GV_PositionXPrevious(CInstance* s, int32_t, RValue* o)
{
    CPhysicsObject* object = s->m_physicsObject;
    // The captured pointer may be null here, but the callback runs only when BodyOf found a body,
    // which needs a non-null object.
    return ReadInWorld(s, o, [object](b2Body&, float scale) { return object->previousX / scale; });
}
bool GV_PositionYPrevious(CInstance* s, int32_t, RValue* o)
{
    CPhysicsObject* object = s->m_physicsObject;
    return ReadInWorld(s, o, [object](b2Body&, float scale) { return object->previousY / scale; });
}
// Needs only the world, so an instance without a body gets a number too, not undefined.
bool GV_CollisionPoints(CInstance* s, int32_t, RValue* o)
{
    CPhysicsWorld* world = Physics_RoomWorld();
    return world ? SetNumber(o, world->CollisionPointCount(s)) : SetUndefined(o);
}

// The indexed collision variables: a negative index raises (after the room
// test, before the world test); a point that does not exist writes nothing.
template <bool Normal, bool Y>
bool ReadCollision(CInstance* s, int32_t index, RValue* o, const char* name)
{
    // The template flags choose point or normal and x or y at compile time, so the four getters
    // share one order of checks.
    if (!g_World.room) return SetUndefined(o);
    if (index < 0) {
        Error_Raise("Invalid index passed to %s %d", name, index);
        return false;
    }
    CPhysicsWorld* world = g_World.room->physics;
    if (!world) return SetUndefined(o);
    // Left unset because they are read only when the world reports the point as found.
    float x, y;
    const bool found = Normal ? world->GetCollisionNormal(s, index, &x, &y) : world->GetCollisionPoint(s, index, &x, &y);
    // A missing point is no error: it returns true with the output untouched, unlike the negative
    // index above, which returns false.
    return found ? SetNumber(o, Y ? y : x) : true;
}
bool GV_CollisionX(CInstance* s, int32_t i, RValue* o) { return ReadCollision<false, false>(s, i, o, "phy_collision_x"); }
bool GV_CollisionY(CInstance* s, int32_t i, RValue* o) { return ReadCollision<false, true>(s, i, o, "phy_collision_y"); }
bool GV_NormalX(CInstance* s, int32_t i, RValue* o) { return ReadCollision<true, false>(s, i, o, "phy_col_normal_x"); }
bool GV_NormalY(CInstance* s, int32_t i, RValue* o) { return ReadCollision<true, true>(s, i, o, "phy_col_normal_y"); }

// The table ties each script name to its accessors. A null setter marks a variable that has none.
// The names passed to the setters and to ReadCollision repeat these strings for messages, so a
// rename has to be made in both places.
const BuiltInAccessors kOwn[] = {
    {"phy_rotation", GV_Rotation, SV_Rotation},
    {"phy_position_x", GV_PositionX, SV_PositionX},
    {"phy_position_y", GV_PositionY, SV_PositionY},
    {"phy_angular_velocity", GV_AngularVelocity, SV_AngularVelocity},
    {"phy_linear_velocity_x", GV_LinearVelocityX, SV_LinearVelocityX},
    {"phy_linear_velocity_y", GV_LinearVelocityY, SV_LinearVelocityY},
    {"phy_speed_x", GV_SpeedX, SV_SpeedX},
    {"phy_speed_y", GV_SpeedY, SV_SpeedY},
    {"phy_angular_damping", GV_AngularDamping, SV_AngularDamping},
    {"phy_linear_damping", GV_LinearDamping, SV_LinearDamping},
    {"phy_bullet", GV_Bullet, SV_Bullet},
    {"phy_fixed_rotation", GV_FixedRotation, SV_FixedRotation},
    {"phy_active", GV_Active, SV_Active},
    {"phy_mass", GV_Mass, nullptr},
    {"phy_inertia", GV_Inertia, nullptr},
    {"phy_com_x", GV_ComX, nullptr},
    {"phy_com_y", GV_ComY, nullptr},
    {"phy_speed", GV_Speed, nullptr},
    {"phy_dynamic", GV_Dynamic, nullptr},
    {"phy_kinematic", GV_Kinematic, nullptr},
    {"phy_sleeping", GV_Sleeping, nullptr},
    {"phy_position_xprevious", GV_PositionXPrevious, nullptr},
    {"phy_position_yprevious", GV_PositionYPrevious, nullptr},
    {"phy_collision_points", GV_CollisionPoints, nullptr},
    {"phy_collision_x", GV_CollisionX, nullptr},
    {"phy_collision_y", GV_CollisionY, nullptr},
    {"phy_col_normal_x", GV_NormalX, nullptr},
    {"phy_col_normal_y", GV_NormalY, nullptr},
};

}  // namespace

// Run from Physics_RegisterFunctions, after the physics functions have been added.
void Physics_InstallVariables() { Variable_BuiltIn_InstallAll(kOwn); }
