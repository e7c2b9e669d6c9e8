// The ray cast against instances' bodies and the engine check switch.
#include "physics/PhysicsBuiltins.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "physics/PhysicsWorld.h"
#include "vm/ArgGetters.h"
#include "vm/ArrayElements.h"
#include "vm/FunctionTable.h"
#include "vm/StructBuilder.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"

using namespace physics;

namespace {

// While instance is null, output holds no hit and must not be read. RayCast::Visit relies on this
// for its nearest hit.
struct RayHit {
    CInstance* instance = nullptr;
    b2RayCastOutput output;
};

// The nearest hit over every child of every fixture of the body (the first
// on ties).
bool CastAgainst(b2Body* body, const b2RayCastInput& input, b2RayCastOutput* best)
{
    // The output behind best is written only on a hit, so it means nothing when this returns
    // false.
    bool hit = false;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
            b2RayCastOutput output;
            if (!shape->RayCast(&output, input, body->GetTransform(), child)) continue;
            // Testing hit first keeps the first child from being compared with a fraction that was
            // never set.
            if (!hit || output.fraction < best->fraction) *best = output;
            hit = true;
        }
    }
    return hit;
}

void AddHit(RValue& result, const RayHit& hit, const double ray[4])
{
    RValue entry;
    StructBuilder b = StructBuilder_New(&entry);
    const double fraction = hit.output.fraction;
    b.Real("normalX", hit.output.normal.x);
    b.Real("normalY", hit.output.normal.y);
    b.Real("hitpointX", ray[0] + (ray[2] - ray[0]) * fraction);
    b.Real("hitpointY", ray[1] + (ray[3] - ray[1]) * fraction);
    b.Real("fraction", fraction);
    b.Ref("instance", REFKIND_INSTANCE, hit.instance->m_id);
    // A result that is not an array yet starts at index 0; later hits go behind the last entry.
    const int32_t index = result.kind == RV_ARRAY && result.arr ? result.arr->length : 0;
    RValue_AssignIndexed(&result, &entry, nullptr, index);
    RValue_Free(&entry);
}

// The state of one cast, kept over several Visit calls, so with an array of targets nearest is the
// best of all of them and not of each.
struct RayCast {
    b2RayCastInput input;
    double ray[4];
    bool allHits = false;
    RayHit nearest;

    void Visit(RValue& result, int32_t target, CInstance* self, CInstance* other)
    {
        CInstanceIterator it(target, self, other, false);
        for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next()) {
            RayHit hit{i, {}};
            if (!i->m_physicsObject || !CastAgainst(i->m_physicsObject->body, input, &hit.output)) continue;
            // Hits are appended in visiting order, not sorted by fraction, and an instance reached
            // through two targets is added twice.
            if (allHits) AddHit(result, hit, ray);
            else if (!nearest.instance || hit.output.fraction < nearest.output.fraction) nearest = hit;
        }
    }
};

// An optional argument passed as undefined counts as left out, so a later one can be given without
// it.
bool Given(int32_t argc, const RValue* args, int32_t index) { return argc > index && args[index].kind != RV_UNDEFINED; }

void F_Raycast(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    CPhysicsWorld* world = g_World.room ? g_World.room->physics : nullptr;
    if (!world) {
        Error_Raise("physics_raycast() The current room does not have a physics world representation");
        return;
    }
    if (argc < 5) {
        Error_Raise("physics_raycast() :: must have at least 5 parameters");
        return;
    }
    RayCast cast;
    for (int32_t k = 0; k < 4; ++k) cast.ray[k] = QZGR(args, k);
    // The engine gets the ray in world units: at scale 0.1, room x 200 becomes 20. cast.ray keeps
    // the room values for AddHit.
    const float s = world->scale;
    cast.input.p1 = {static_cast<float>(cast.ray[0]) * s, static_cast<float>(cast.ray[1]) * s};
    cast.input.p2 = {static_cast<float>(cast.ray[2]) * s, static_cast<float>(cast.ray[3]) * s};
    cast.allHits = Given(argc, args, 5) && QZGB(args, 5);
    // The fraction is measured along the ray, so the default 1 stops at the second point.
    cast.input.maxFraction = Given(argc, args, 6) ? QZGF(args, 6) : 1.0f;
    const RValue& targets = args[4];
    if (targets.kind == RV_ARRAY) {
        if (!targets.arr) return;
        for (int32_t k = 0; k < targets.arr->length; ++k) cast.Visit(result, QZGI32(targets.arr->items, k), self, other);
    } else {
        cast.Visit(result, QZGI32(args, 4), self, other);
    }
    // The single hit also comes back as an array, of one entry. Without a hit the result is left
    // as it was passed in.
    if (!cast.allHits && cast.nearest.instance) AddHit(result, cast.nearest, cast.ray);
}

void F_Debug(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CPhysicsWorld::SetDebug(QZGB(args, 0));
}

}  // namespace

void Physics_RegisterQueryFunctions()
{
    Function_Add("physics_raycast", F_Raycast, 5);
    Function_Add("physics_debug", F_Debug, 1);
}

void Physics_RegisterFunctions()
{
    Physics_RegisterWorldFunctions();
    Physics_RegisterBodyFunctions();
    Physics_RegisterJointFunctions();
    Physics_RegisterParticleFunctions();
    Physics_RegisterQueryFunctions();
    Physics_InstallVariables();
}
