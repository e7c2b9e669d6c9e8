// Scripts' access to the room's physics world and to fixture definitions:
// creating and tuning the world, building shapes and binding them.
#include "physics/PhysicsBuiltins.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "physics/PhysicsArguments.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "startup/GameSpeed.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/InstanceVariables.h"

#include <algorithm>

using namespace world_vars;

namespace {

const char* const kNoRoom = "No room is available to create a physics world for";
const char* const kNoFixture = "The physics fixture does not exist";
const char* const kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
const char* const kBadPoint = "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";


// The room and its world, raising the room's and then the world's message.
CPhysicsWorld* WorldOrRaise()
{
    // The room is tested first because the world is reached through it. Both failures end in a
    // null result with the message already raised, so callers only test the pointer.
    if (!g_World.room) {
        Error_Raise("%s", kNoRoom);
        return nullptr;
    }
    if (!g_World.room->physics) Error_Raise("%s", kPhysicsNoWorld);
    return g_World.room->physics;
}

// Argument 0 is the definition's id in every setter, so their own values start at argument 1.
CPhysicsFixture* FixtureOrRaise(const RValue* args)
{
    CPhysicsFixture* fixture = PhysicsFixture_Find(QZGI32(args, 0));
    if (!fixture) Error_Raise("%s", kNoFixture);
    return fixture;
}

// A definition and the room's world, each raising its message.
bool FixtureAndWorld(const RValue* args, CPhysicsFixture** fixture, CPhysicsWorld** world)
{
    *fixture = FixtureOrRaise(args);
    // The definition is checked before the world: with a bad id and no world, only the fixture
    // message is raised and *world is left unwritten.
    if (!*fixture) return false;
    *world = Physics_RoomWorld();
    // Physics_RoomWorld gives null without saying why, so a missing room is reported here with the
    // world's message, unlike in WorldOrRaise.
    if (!*world) Error_Raise("%s", kPhysicsNoWorld);
    return *world != nullptr;
}

void F_WorldCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set before any check, so each early return below still leaves the script a defined result.
    result.kind = RV_UNDEFINED;
    const float scale = QZGF(args, 0);
    if (!g_World.room) {
        Error_Raise("%s", kNoRoom);
        return;
    }
    // Positions are divided by the scale.
    if (!Physics_ShapeLengthsOrIgnore("physics_world_create", {scale})) return;
    // The cast drops any fraction of the game's speed: 59.9 would give 59.
    const auto speed = static_cast<int32_t>(GameSpeed_Get());
    // A second call keeps the world with its bodies, joints, gravity and pause state, and replaces
    // only the scale and the update speed. Shapes already stored in metres are not reworked for
    // the new scale.
    if (CPhysicsWorld* world = g_World.room->physics) {
        world->scale = scale;
        world->updateSpeed = speed;
        return;
    }
    // The room's raw pointer is the only reference kept here. Built-ins that need the world raise
    // their message until this has run.
    g_World.room->physics = new CPhysicsWorld(scale, speed);
}

void F_WorldGravity(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const float x = QZGF(args, 0), y = QZGF(args, 1);
    CPhysicsWorld* world = WorldOrRaise();
    // The world is tested before the numbers, so without one the script gets the error rather than
    // the ignored-value path. The components are passed on without the room's scale, unlike the
    // lengths of the shape setters.
    if (world && Physics_FiniteOrIgnore("physics_world_gravity", {x, y})) world->SetGravity(x, y);
}

void F_WorldUpdateSpeed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // Calling physics_world_create again overwrites this with the game's speed, so a custom speed
    // has to be set after it.
    if (CPhysicsWorld* world = WorldOrRaise()) world->updateSpeed = QZGI32(args, 0);
}

void F_WorldUpdateIterations(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // Replaces the default of 10. Unlike the update speed, it survives a repeated
    // physics_world_create.
    if (CPhysicsWorld* world = WorldOrRaise()) world->iterations = QZGI32(args, 0);
}

void F_WorldDrawDebug(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const int32_t flags = QZGI32(args, 0);
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Raise("%s", kPhysicsNoWorld);
        return;
    }
    PhysicsDebugDraw_World(world, flags);
}

void F_PauseEnable(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // The argument is converted before the world is looked up, so a bad argument is dealt with
    // first.
    const bool pause = QZGB(args, 0);
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Raise("physics_pause_enable() %s", kPhysicsNoWorld);
        return;
    }
    world->paused = pause;
}

void F_FixtureCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The id is the script's handle: the setters, the bind functions and the delete function all
    // take it as argument 0.
    SetNumber(&result, PhysicsFixture_Create()->id);
}

void F_FixtureDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // No lookup is made here, so an unknown id does not raise the fixture message that the setters
    // raise.
    PhysicsFixture_Delete(QZGI32(args, 0));
}

// The setters that only need the definition.
template <typename Apply>
void WithFixture(RValue& result, const RValue* args, Apply apply)
{
    result.kind = RV_UNDEFINED;
    // The callback runs at once, and only when the definition exists. That is why the lambdas may
    // capture the bare argument pointer, and why a bad id is reported before any other argument is
    // read.
    if (CPhysicsFixture* fixture = FixtureOrRaise(args)) apply(*fixture);
}

void F_FixtureSetKinematic(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // This only switches the flag on; no setter here assigns false, so a definition meant to be
    // non-kinematic should not pass through it.
    WithFixture(r, a, [](CPhysicsFixture& f) { f.kinematic = true; });
}
void F_FixtureSetAwake(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixture(r, a, [a](CPhysicsFixture& f) { f.awake = QZGB(a, 1); });
}
void F_FixtureSetDensity(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixture(r, a, [a](CPhysicsFixture& f) {
        // A refused number leaves the earlier density in place. In the engine, density is what
        // gives a body its mass: b2Body::ResetMassData skips fixtures whose density is 0.
        if (Physics_FiniteOrIgnore("physics_fixture_set_density", {QZGF(a, 1)})) f.definition.density = QZGF(a, 1);
    });
}
void F_FixtureSetRestitution(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixture(r, a, [a](CPhysicsFixture& f) {
        if (Physics_FiniteOrIgnore("physics_fixture_set_restitution", {QZGF(a, 1)})) f.definition.restitution = QZGF(a, 1);
    });
}
void F_FixtureSetFriction(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixture(r, a, [a](CPhysicsFixture& f) {
        // Negative friction is raised to 0, so -0.5 stores 0 while 0.2 is kept. Box2D takes the
        // square root of the product of two frictions, which a single negative factor would turn
        // into NaN.
        if (Physics_FiniteOrIgnore("physics_fixture_set_friction", {QZGF(a, 1)})) f.definition.friction = std::max(0.0f, QZGF(a, 1));
    });
}
void F_FixtureSetCollisionGroup(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The engine's group index has 16 bits, so values outside -32768 to 32767 wrap: 40000 is
    // stored as -25536. The sign matters, because in Box2D two fixtures sharing a positive group
    // always collide and two sharing a negative one never do.
    WithFixture(r, a, [a](CPhysicsFixture& f) { f.definition.filter.groupIndex = static_cast<int16_t>(QZGI32(a, 1)); });
}
void F_FixtureSetSensor(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // A sensor detects overlap without a collision response, so its pairs are recorded when the
    // contact begins rather than after a solve.
    WithFixture(r, a, [a](CPhysicsFixture& f) { f.definition.isSensor = QZGB(a, 1); });
}
void F_FixtureSetLinearDamping(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixture(r, a, [a](CPhysicsFixture& f) {
        // Damping is kept beside the engine definition, not inside it, because in the engine it
        // belongs to the body (b2BodyDef) and not to the fixture.
        if (Physics_FiniteOrIgnore("physics_fixture_set_linear_damping", {QZGF(a, 1)})) f.linearDamping = QZGF(a, 1);
    });
}
void F_FixtureSetAngularDamping(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixture(r, a, [a](CPhysicsFixture& f) {
        if (Physics_FiniteOrIgnore("physics_fixture_set_angular_damping", {QZGF(a, 1)})) f.angularDamping = QZGF(a, 1);
    });
}
void F_FixtureSetPolygonShape(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // No world is needed because no length is given yet; points arrive through
    // physics_fixture_add_point, which applies the scale.
    WithFixture(r, a, [](CPhysicsFixture& f) { f.SetPolygonShape(); });
}
void F_FixtureSetChainShape(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixture(r, a, [a](CPhysicsFixture& f) { f.SetChainShape(QZGB(a, 1)); });
}

// The shape setters that take lengths: they need the world's scale.
template <typename Apply>
void WithFixtureInWorld(RValue& result, const RValue* args, Apply apply)
{
    result.kind = RV_UNDEFINED;
    // Both pointers stay unset until FixtureAndWorld returns true, so they must not be read
    // outside that branch.
    CPhysicsFixture* fixture;
    CPhysicsWorld* world;
    // The scale is applied once, when the setter is called, so the world has to be created first.
    // With a scale of 0.1, a length of 32 room units is stored as 3.2 metres.
    if (FixtureAndWorld(args, &fixture, &world)) apply(*fixture, world->scale);
}

void F_FixtureSetCircleShape(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixtureInWorld(r, a, [a](CPhysicsFixture& f, float s) {
        // The check sees the scaled radius, so its limits are in metres: 16 room units at a scale
        // of 0.1 are tested as 1.6.
        const float radius = QZGF(a, 1) * s;
        if (Physics_ShapeLengthsOrIgnore("physics_fixture_set_circle_shape", {radius})) f.SetCircleShape(radius);
    });
}
void F_FixtureSetBoxShape(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixtureInWorld(r, a, [a](CPhysicsFixture& f, float s) {
        // Both lengths are checked together; if either is refused, the shape is left as it was.
        const float hw = QZGF(a, 1) * s, hh = QZGF(a, 2) * s;
        if (Physics_ShapeLengthsOrIgnore("physics_fixture_set_box_shape", {hw, hh})) f.SetBoxShape(hw, hh);
    });
}
void F_FixtureSetEdgeShape(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixtureInWorld(r, a, [a](CPhysicsFixture& f, float s) {
        // These are positions rather than lengths, so they go through a different check. It is not
        // given the function's name, which is why the console line is written here. One refused
        // coordinate drops the whole edge.
        const float x1 = QZGF(a, 1) * s, y1 = QZGF(a, 2) * s, x2 = QZGF(a, 3) * s, y2 = QZGF(a, 4) * s;
        if (Physics_ShapeCoordinates({x1, y1, x2, y2})) f.SetEdgeShape(x1, y1, x2, y2);
        else g_DebugConsole.Output("physics_fixture_set_edge_shape: a point beyond %g metres was ignored\n",
                                   static_cast<double>(kPhysicsMaxShapeExtent));
    });
}
void F_FixtureAddPoint(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    WithFixtureInWorld(r, a, [a](CPhysicsFixture& f, float s) {
        // AddPoint answers with a single bool, so one message has to cover every reason for a
        // refusal.
        if (!f.AddPoint(QZGF(a, 1) * s, QZGF(a, 2) * s)) Error_Raise("%s", kBadPoint);
    });
}

void Bind(RValue& result, CInstance* self, CInstance* other, const RValue* args, float ox, float oy)
{
    // The result is a number on every path, since the failures below return -1 instead of an id.
    SetNumber(&result, Physics_BindFixtureToTargets(QZGI32(args, 0), QZGI32(args, 1), ox, oy, self, other));
}

void F_FixtureBind(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    Bind(result, self, other, args, 0, 0);
}

void F_FixtureBindExt(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // The offsets go on as given, with no scale applied at this level.
    Bind(result, self, other, args, QZGF(args, 2), QZGF(args, 3));
}

}  // namespace

// Takes plain values instead of script arguments, so that both bind built-ins share one path and
// native code can call it too.
int32_t Physics_BindFixtureToTargets(int32_t fixtureId, int32_t target, float ox, float oy, CInstance* self,
                                     CInstance* other)
{
    CPhysicsFixture* fixture = PhysicsFixture_Find(fixtureId);
    if (!fixture) {
        Error_Raise("%s", kNoFixture);
        return -1;
    }
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Raise("%s", kNoBindWorld);
        return -1;
    }
    // Stays -1 when the target matches no live instance, which raises no error.
    int32_t id = -1;
    CInstanceIterator it(target, self, other, false);
    // One definition is bound to every live instance of the target. Each bind overwrites the id,
    // so with three live instances the script receives the third one's result and the first two
    // ids are not reported.
    for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next())
        if (i->IsLive()) id = world->BindFixture(fixture, i, ox, oy, false);
    return id;
}

void Physics_RegisterWorldFunctions()
{
    // The last number is the argument count. The handlers ignore the count they are passed, so it
    // has to cover the highest index they read.
    Function_Add("physics_world_create", F_WorldCreate, 1);
    Function_Add("physics_world_gravity", F_WorldGravity, 2);
    Function_Add("physics_world_update_speed", F_WorldUpdateSpeed, 1);
    Function_Add("physics_world_update_iterations", F_WorldUpdateIterations, 1);
    Function_Add("physics_world_draw_debug", F_WorldDrawDebug, 1);
    Function_Add("physics_pause_enable", F_PauseEnable, 1);
    Function_Add("physics_fixture_create", F_FixtureCreate, 0);
    Function_Add("physics_fixture_set_kinematic", F_FixtureSetKinematic, 1);
    Function_Add("physics_fixture_set_awake", F_FixtureSetAwake, 2);
    Function_Add("physics_fixture_set_density", F_FixtureSetDensity, 2);
    Function_Add("physics_fixture_set_restitution", F_FixtureSetRestitution, 2);
    Function_Add("physics_fixture_set_friction", F_FixtureSetFriction, 2);
    Function_Add("physics_fixture_set_collision_group", F_FixtureSetCollisionGroup, 2);
    Function_Add("physics_fixture_set_sensor", F_FixtureSetSensor, 2);
    Function_Add("physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2);
    Function_Add("physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2);
    Function_Add("physics_fixture_set_circle_shape", F_FixtureSetCircleShape, 2);
    Function_Add("physics_fixture_set_box_shape", F_FixtureSetBoxShape, 3);
    // Five: the definition's id and two points of two coordinates each, read as arguments 0 to 4.
    Function_Add("physics_fixture_set_edge_shape", F_FixtureSetEdgeShape, 5);
    Function_Add("physics_fixture_set_polygon_shape", F_FixtureSetPolygonShape, 1);
    Function_Add("physics_fixture_set_chain_shape", F_FixtureSetChainShape, 2);
    Function_Add("physics_fixture_add_point", F_FixtureAddPoint, 3);
    Function_Add("physics_fixture_bind", F_FixtureBind, 2);
    Function_Add("physics_fixture_bind_ext", F_FixtureBindExt, 4);
    Function_Add("physics_fixture_delete", F_FixtureDelete, 1);
}
