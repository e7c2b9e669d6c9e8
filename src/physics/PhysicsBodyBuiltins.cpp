// The built-ins that work on self's body: forces and impulses, mass,
// overlap tests, shape outlines and the fixtures bound to it.
#include "physics/PhysicsBuiltins.h"

#include "core/Error.h"
#include "physics/PhysicsArguments.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Distance.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/InstanceVariables.h"

#include <algorithm>

using namespace physics;
using namespace world_vars;

namespace {

const char* const kNoBody = "The instance does not have an associated physics representation";


// A null self counts as an instance without a body. The error is raised here, but callers must
// still test for null before using the result.
CPhysicsObject* ObjectOrRaise(CInstance* self)
{
    CPhysicsObject* object = self ? self->m_physicsObject : nullptr;
    if (!object) Error_Raise("%s", kNoBody);
    return object;
}

// Self's body, then the room's world, each raising its message.
bool BodyAndWorld(CInstance* self, CPhysicsObject** object, CPhysicsWorld** world)
{
    *object = ObjectOrRaise(self);
    // Returning here means a missing body raises one error, not two. *world is then left
    // unwritten, so callers must not read it after a false result.
    if (!*object) return false;
    *world = Physics_RoomWorld();
    if (!*world) Error_Raise("%s", kPhysicsNoWorld);
    return *world != nullptr;
}

// A point and a vector from the arguments: in the world, or, for the local
// forms, in the body's frame.
template <bool Local>
void PointAndVector(const RValue* args, const b2Body& body, float scale, b2Vec2* point, b2Vec2* vector)
{
    // Only the point is converted from room units to metres; the force or impulse is passed on in
    // engine units. At scale 0.1 the arguments (50, 20, 3, 0) give the point (5, 2) and the vector
    // (3, 0). In the local form the point takes the whole body transform, the vector just its
    // rotation, because a direction has no position.
    const b2Vec2 p{QZGF(args, 0) * scale, QZGF(args, 1) * scale};
    const b2Vec2 v{QZGF(args, 2), QZGF(args, 3)};
    *point = Local ? b2Mul(body.GetTransform(), p) : p;
    *vector = Local ? b2Mul(body.GetTransform().q, v) : v;
}

// Shared body of the four force and impulse built-ins. A force acts through the next engine step,
// while an impulse changes the velocity at once. The result is set to undefined first, so each
// early return leaves it filled.
template <bool Local, bool Impulse>
void ApplyAtPoint(RValue& result, CInstance* self, const RValue* args, const char* name)
{
    result.kind = RV_UNDEFINED;
    CPhysicsObject* object;
    CPhysicsWorld* world;
    if (!BodyAndWorld(self, &object, &world)) return;
    b2Vec2 point, vector;
    PointAndVector<Local>(args, *object->body, world->scale, &point, &vector);
    // Tests the converted values rather than the raw arguments, so a number that overflowed during
    // scaling or rotation is refused too.
    if (!Physics_FiniteOrIgnore(name, {point.x, point.y, vector.x, vector.y})) return;
    if (Impulse) object->body->ApplyLinearImpulse(vector, point);
    else object->body->ApplyForce(vector, point);
}

// These four wrappers differ in the template flags, Local first and Impulse second, and in the
// name that the console line reports.
void F_ApplyForce(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a) { ApplyAtPoint<false, false>(r, s, a, "physics_apply_force"); }
void F_ApplyImpulse(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a) { ApplyAtPoint<false, true>(r, s, a, "physics_apply_impulse"); }
void F_ApplyLocalForce(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a) { ApplyAtPoint<true, false>(r, s, a, "physics_apply_local_force"); }
void F_ApplyLocalImpulse(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a) { ApplyAtPoint<true, true>(r, s, a, "physics_apply_local_impulse"); }

void F_ApplyAngularImpulse(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CPhysicsObject* object;
    CPhysicsWorld* world;
    const float impulse = QZGF(args, 0);
    // The order of the && matters: object is set by BodyAndWorld, and a missing body or world is
    // reported before the number is judged.
    if (BodyAndWorld(self, &object, &world) && Physics_FiniteOrIgnore("physics_apply_angular_impulse", {impulse}))
        object->body->ApplyAngularImpulse(impulse);
}

// No world check: a body may outlive its room's world only in name.
void F_ApplyTorque(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const float torque = QZGF(args, 0);
    CPhysicsObject* object = ObjectOrRaise(self);
    if (object && Physics_FiniteOrIgnore("physics_apply_torque", {torque})) object->body->ApplyTorque(torque);
}

// Replaces the body's mass, centre of mass and rotational inertia, with centre in metres in the
// body's frame. Nothing happens while the engine is stepping or when the body is not dynamic.
void SetMass(b2Body& body, float mass, b2Vec2 centre, float inertia)
{
    if (body.m_world->IsLocked() || body.GetType() != b2_dynamicBody) return;
    // A mass of zero or less becomes 1, which keeps the division on the next line finite.
    body.m_mass = mass <= 0 ? 1.0f : mass;
    body.m_invMass = 1.0f / body.m_mass;
    body.m_I = 0;
    body.m_invI = 0;
    // With no inertia given, or with fixed rotation, m_invI stays 0 and torques do not turn the
    // body.
    if (inertia > 0 && !body.IsFixedRotation()) {
        // The given inertia is about the body's origin, while the engine keeps it about the centre
        // of mass, so the parallel axis term is taken off. Inertia 10, mass 2 and centre (1, 1)
        // give 10 - 2 * 2 = 6.
        body.m_I = inertia - body.m_mass * b2Dot(centre, centre);
        body.m_invI = 1.0f / body.m_I;
    }
    const b2Vec2 oldCentre = body.m_sweep.c;
    body.m_sweep.localCenter = centre;
    // Both ends of the sweep move to the new centre, so the engine does not take the change for
    // motion during a step.
    body.m_sweep.c0 = body.m_sweep.c = b2Mul(body.GetTransform(), centre);
    const b2Vec2 moved = body.m_sweep.c - oldCentre;
    // m_linearVelocity belongs to the centre of mass, so moving that point on a spinning body must
    // change it by the angular velocity crossed with the shift. At angular velocity 2 and a shift
    // of (1, 0), y gains 2 and x is unchanged.
    body.m_linearVelocity.x -= body.m_angularVelocity * moved.y;
    body.m_linearVelocity.y += body.m_angularVelocity * moved.x;
}

void F_MassProperties(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CPhysicsObject* object;
    CPhysicsWorld* world;
    if (!BodyAndWorld(self, &object, &world)) return;
    const float mass = QZGF(args, 0), inertia = QZGF(args, 3);
    // The centre arrives in room units and is scaled to metres; mass and inertia are taken as
    // engine values.
    const b2Vec2 centre{QZGF(args, 1) * world->scale, QZGF(args, 2) * world->scale};
    if (Physics_FiniteOrIgnore("physics_mass_properties", {mass, centre.x, centre.y, inertia}))
        SetMass(*object->body, mass, centre, inertia);
}

// Self's shapes placed by transform A against the other's where it stands.
bool TestOverlap(CInstance* self, CInstance* other, const b2Transform& xfA)
{
    // Tries each fixture of one body against each of the other and stops at the first hit. An
    // instance without a body overlaps nothing.
    if (!self->m_physicsObject || !other->m_physicsObject) return false;
    b2Body* a = self->m_physicsObject->body;
    b2Body* b = other->m_physicsObject->body;
    for (b2Fixture* fa = a->GetFixtureList(); fa; fa = fa->GetNext()) {
        for (b2Fixture* fb = b->GetFixtureList(); fb; fb = fb->GetNext()) {
            b2DistanceInput input;
            input.proxyA.Set(fa->GetShape(), 0);
            input.proxyB.Set(fb->GetShape(), 0);
            input.transformA = xfA;
            input.transformB = b->GetTransform();
            // Box2D stores a circle as a point with a radius, so without this flag the distance
            // would be measured from its centre.
            input.useRadii = true;
            b2SimplexCache cache;
            b2DistanceOutput output;
            b2Distance(&output, &cache, &input);
            // The small tolerance makes shapes that just touch count as overlapping despite
            // rounding.
            if (output.distance < 10.0f * b2_epsilon) return true;
        }
    }
    return false;
}

void F_TestOverlap(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const float x = QZGF(args, 0), y = QZGF(args, 1), angle = QZGF(args, 2);
    int32_t target = QZGI32(args, 3);
    SetNumber(&result, 0);
    CPhysicsObject* object = ObjectOrRaise(self);
    if (!object) return;
    // A target of -1 is turned into self's own id before the iterator sees it.
    if (target == -1) target = self->m_id;
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Raise("%s", kPhysicsNoWorld);
        return;
    }
    // This transform exists for the test alone: self's body is not moved, and its shapes are only
    // measured as if they stood at x, y and angle.
    b2Transform xfA;
    xfA.Set({x * world->scale, y * world->scale}, angle * kPhysicsPi / 180.0f);
    CInstanceIterator it(target, self, other, false);
    for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next()) {
        if (i->IsLive() && TestOverlap(self, i, xfA)) {
            SetNumber(&result, 1);
            return;
        }
    }
}

void F_DrawDebug(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Raise("%s", kPhysicsNoWorld);
        return;
    }
    // A self without a body draws nothing and raises no error, unlike the other built-ins on
    // self's body.
    if (self) PhysicsDebugDraw_Instance(world, self);
}

void F_RemoveFixture(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t target = QZGI32(args, 0), id = QZGI32(args, 1);
    SetNumber(&result, -1);
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Raise("Cannot bind a fixture if no physics world exists for the current room");
        return;
    }
    CInstanceIterator it(target, self, other, false);
    // Each matching instance overwrites the result, so the last one decides it. If the first loses
    // the fixture and the second never had that id, the script reads 0; -1 remains when no live
    // target has a body.
    for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next())
        if (i->IsLive() && i->m_physicsObject) SetNumber(&result, world->RemoveFixture(i->m_physicsObject, id) ? 1 : 0);
}

// The getters fill their result before the checks; an unbound id reads 0.
template <typename Read>
void GetBound(RValue& result, CInstance* self, const RValue* args, Read read)
{
    SetNumber(&result, -1);
    const int32_t id = QZGI32(args, 0);
    CPhysicsObject* object = ObjectOrRaise(self);
    if (!object) return;
    b2Fixture* fixture = object->FindFixture(id);
    // The -1 set above therefore survives only when self has no body. A 0 may be a real value or
    // an unbound id.
    SetNumber(&result, fixture ? read(*fixture) : 0.0);
}

// The result is 0 on success as well as on refusal, so a script cannot tell them apart by it. An
// unbound id is ignored without a message.
template <typename Write>
void SetBound(RValue& result, CInstance* self, const RValue* args, const char* name, Write write)
{
    SetNumber(&result, 0);
    const int32_t id = QZGI32(args, 0);
    const float value = QZGF(args, 1);
    CPhysicsObject* object = ObjectOrRaise(self);
    if (!object || !Physics_FiniteOrIgnore(name, {value})) return;
    if (b2Fixture* fixture = object->FindFixture(id)) write(*fixture, value);
}

void F_GetFriction(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a)
{
    GetBound(r, s, a, [](b2Fixture& f) { return static_cast<double>(f.m_friction); });
}
void F_GetDensity(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a)
{
    GetBound(r, s, a, [](b2Fixture& f) { return static_cast<double>(f.m_density); });
}
void F_GetRestitution(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a)
{
    GetBound(r, s, a, [](b2Fixture& f) { return static_cast<double>(f.m_restitution); });
}
void F_SetFriction(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a)
{
    // Box2D mixes friction as the square root of the two values' product, which a negative value
    // could turn into NaN; -0.5 is stored as 0.
    SetBound(r, s, a, "physics_set_friction", [](b2Fixture& f, float v) { f.m_friction = std::max(0.0f, v); });
}
void F_SetDensity(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a)
{
    SetBound(r, s, a, "physics_set_density", [](b2Fixture& f, float v) {
        f.m_density = v;
        // Changing the density does not update the body by itself. The mass is recomputed from its
        // fixtures here, which also replaces values set earlier through physics_mass_properties.
        f.GetBody()->ResetMassData();
    });
}
void F_SetRestitution(RValue& r, CInstance* s, CInstance*, int32_t, RValue* a)
{
    // Stored without clamping; Box2D uses the larger restitution of two touching fixtures.
    SetBound(r, s, a, "physics_set_restitution", [](b2Fixture& f, float v) { f.m_restitution = v; });
}

}  // namespace

// The last number is the argument count and must agree with the indexes the function reads:
// F_TestOverlap reads args 0 to 3, so it is registered with 4.
void Physics_RegisterBodyFunctions()
{
    Function_Add("physics_apply_force", F_ApplyForce, 4);
    Function_Add("physics_apply_impulse", F_ApplyImpulse, 4);
    Function_Add("physics_apply_angular_impulse", F_ApplyAngularImpulse, 1);
    Function_Add("physics_apply_local_force", F_ApplyLocalForce, 4);
    Function_Add("physics_apply_local_impulse", F_ApplyLocalImpulse, 4);
    Function_Add("physics_apply_torque", F_ApplyTorque, 1);
    Function_Add("physics_mass_properties", F_MassProperties, 4);
    Function_Add("physics_draw_debug", F_DrawDebug, 0);
    Function_Add("physics_test_overlap", F_TestOverlap, 4);
    Function_Add("physics_remove_fixture", F_RemoveFixture, 2);
    Function_Add("physics_get_friction", F_GetFriction, 1);
    Function_Add("physics_get_density", F_GetDensity, 1);
    Function_Add("physics_get_restitution", F_GetRestitution, 1);
    Function_Add("physics_set_friction", F_SetFriction, 2);
    Function_Add("physics_set_density", F_SetDensity, 2);
    Function_Add("physics_set_restitution", F_SetRestitution, 2);
}
