// The instance built-ins and their registrar. Targets are read as numbers:
// -1 self, -2 other, -3 all, 100000 and above an instance id, anything else
// an object with its descendants; an instance counts only while live.
#include "world/InstanceBuiltins.h"
#include "world/ManagedInstances.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "startup/GameHeader.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/VMHooks.h"
#include "world/ActivationBuiltins.h"
#include "world/CollisionBuiltins.h"
#include "world/CollisionQueries.h"
#include "world/Events.h"
#include "world/GameChange.h"
#include "world/GameControl.h"
#include "world/GameSave.h"
#include "world/GameVariables.h"
#include "world/GeometryBuiltins.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/InstancePathBuiltins.h"
#include "world/InstancePositionBuiltins.h"
#include "world/InstanceWalk.h"
#include "world/MotionBuiltins.h"
#include "world/MotionPlanning.h"
#include "world/PositionBuiltins.h"
#include "world/RoomBuiltins.h"

#include <cfloat>
#include <span>

namespace {

// This table is shared state: World_InstanceFunctionHooks hands out a reference to it, and
// Register reads its handler pointers once, while InitInstanceFunctions runs. Whoever supplies
// sphereIsVisible or instanceCreateLayer has to fill them before that call; a pointer set later
// leaves its name unregistered.
InstanceFunctionHooks g_instanceFunctionHooks;

bool IsInstance(const CScriptObject* o) { return o && o->m_objectKind == OBJECT_KIND_INSTANCE; }

void SetInstance(RValue& result, const CInstance* instance)
{
    // A search that found nothing still yields an instance reference, one that holds -4, so the
    // kind of the result doesn't depend on success.
    Builtin_SetRef(result, REFKIND_INSTANCE, instance ? instance->m_id : kNoInstanceId);
}

// The n-th live instance the target names (counting from 0), or null.
CInstance* FindLive(int32_t target, int32_t n, CInstance* self, CInstance* other)
{
    CInstanceIterator it(target, self, other, false);
    for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next()) {
        // The && lowers n for live instances alone. With n = 1 and a list of dead, live, live, the
        // dead one leaves n at 1, the first live one is compared at 1 and lowers it to 0, and the
        // second is compared at 0 and returned.
        if (i->IsLive() && n-- == 0) return i;
    }
    return nullptr;
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t target = QZGI32(args, 0);
    const int32_t n = QZGI32(args, 1);
    // A negative n would only count further away from 0 in FindLive, so it is answered as no
    // instance without a walk.
    SetInstance(result, n < 0 ? nullptr : FindLive(target, n, self, other));
}

// References of other kinds, undefined and arrays name no instance.
bool CanNameInstances(const RValue& v)
{
    switch (RValue_GetKind(&v)) {
    case RV_UNDEFINED:
    case RV_ARRAY:
        return false;
    case RV_REF: {
        // The upper 32 bits of a reference hold its kind and the lower 32 the index or id. The
        // shift is done unsigned so that no sign bits are drawn in from the top.
        const auto kind = static_cast<int32_t>(static_cast<uint64_t>(v.i64) >> 32);
        return kind == REFKIND_INSTANCE || kind == REFKIND_OBJECT;
    }
    default:
        return true;
    }
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // The kind test comes first, so QZGI32 is not asked to turn undefined or an array into a
    // number. Asking for match 0 ends the walk at the first live instance.
    const bool exists = CanNameInstances(args[0]) && FindLive(QZGI32(args, 0), 0, self, other);
    Builtin_SetReal(result, exists ? 1 : 0);
}

// The kind is tested before IsLive, because self and other are typed as CInstance here without
// being sure to be instances.
bool LiveInstance(CInstance* o) { return IsInstance(InstanceAsObject(o)) && o->IsLive(); }

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t target = QZGI32(args, 0);
    int32_t count;
    // Self and other are settled here with 0 or 1, since Instance_Count is given the target alone
    // and has no self or other to resolve it with.
    if (target == -1) count = LiveInstance(self) ? 1 : 0;
    else if (target == -2) count = LiveInstance(other) ? 1 : 0;
    else count = Instance_Count(target);
    Builtin_SetReal(result, count);
}

// The candidate with the best squared distance from (x, y): strictly better
// wins, so equal distances keep the first in list order. Instance ids name
// no candidates.
template <typename Better>
CInstance* Extreme(float x, float y, int32_t target, float start, Better better)
{
    CInstance* best = nullptr;
    Instance_WalkListed(target, false, [&](CInstance* i) {
        if (!i->IsLive()) return false;
        const float dx = i->m_x - x;
        const float dy = i->m_y - y;
        // Squared distances sort the same way as real ones, which saves the root: seen from (0,
        // 0), an instance at (3, 4) gets 25 and one at (6, 8) gets 100.
        const float key = dx * dx + dy * dy;
        // start is both the seed and the best key so far. A NaN key fails either comparison, so
        // such an instance is not picked.
        if (better(key, start)) {
            start = key;
            best = i;
        }
        // False lets the walk go on; the best is known only after the last candidate.
        return false;
    });
    return best;
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const float x = QZGF(args, 0);
    const float y = QZGF(args, 1);
    // A squared distance that overflows to infinity is not below FLT_MAX, so an instance that far
    // away is not found.
    SetInstance(result, Extreme(x, y, QZGI32(args, 2), FLT_MAX, [](float key, float best) { return key < best; }));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const float x = QZGF(args, 0);
    const float y = QZGF(args, 1);
    // The seed lies below the smallest possible key, 0, so an instance exactly on the point can
    // still be the furthest when it is alone.
    SetInstance(result, Extreme(x, y, QZGI32(args, 2), -1.0f, [](float key, float best) { return key > best; }));
}

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CScriptObject* variables = Builtin_StructArgument(argc, args, 4);
    const float x = QZGF(args, 0);
    const float y = QZGF(args, 1);
    const int32_t depth = QZGI32(args, 2);
    const int32_t object = QZGI32(args, 3);
    Builtin_SetInstanceResult(result, Instance_CreateDepth(object, x, y, depth, variables));
}

// A new instance with self's state under the next id, joined to the room
// off any layer it was placed on; with perf its Pre-Create and Create run.
void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // Without a room there is nothing to join, and the result is the plain number -1, not a
    // reference holding -4.
    if (!g_World.room) {
        Builtin_SetReal(result, -1);
        return;
    }
    if (!IsInstance(InstanceAsObject(self))) {
        Error_Raise("instance_copy : source is not an instance");
        return;
    }
    const bool perf = QZGB(args, 0);
    auto* copy = new CInstance(self->m_x, self->m_y, Instance_NextId(), self->m_objectIndex, true);
    // The fresh id is kept aside and written back after CopyFrom, so the copy can't end up sharing
    // self's id, whatever CopyFrom carries over.
    const int32_t id = copy->m_id;
    copy->CopyFrom(self, true);
    copy->m_id = id;
    // Cleared before the copy joins the room: the flag may have come from self, while the copy
    // itself has been put on no layer.
    copy->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    Room_JoinInstance(copy);
    if (perf) {
        Event_Perform(copy, copy, EVENT_PRE_CREATE, 0);
        // The flag goes up between the two events, so code in Create already sees the instance as
        // created and code in Pre-Create does not.
        copy->m_instanceFlags |= INSTANCE_CREATED;
        Event_Perform(copy, copy, EVENT_CREATE, 0);
    }
    SetInstance(result, copy);
}

void F_InstanceChange(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (!g_GameOptions.instanceChangeAllowed) {
        Error_Raise("Calling instance_change when it is marked as deprecated");
        return;
    }
    const int32_t object = QZGI32(args, 0);
    const bool perf = QZGB(args, 1);
    // For a self that is no instance the type stays null, which skips the managed check and leaves
    // the error to Instance_Change.
    CObjectType* type = IsInstance(InstanceAsObject(self)) ? self->m_object : nullptr;
    if (type && (type->m_flags & OBJECT_MANAGED) && Instance_ManagedChangesRefused()) {
        Error_Raise("Unable to change managed object: %s", Instance_ManagedRefusalReason());
        return;
    }
    Instance_Change(InstanceAsObject(self), object, perf);
}

void F_InstanceDestroy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (argc == 0) {
        Instance_DestroyTarget(self, other, -1, true, false);
        return;
    }
    // The kind is checked before obj is read, as obj is meaningful only for an object value. An
    // instance passed this way is replaced by its id and then takes the same path as a number.
    const bool isInstance = RValue_GetKind(&args[0]) == RV_OBJECT && IsInstance(args[0].obj);
    const int32_t target = isInstance ? ObjectAsInstance(args[0].obj)->m_id : QZGI32(args, 0);
    // The events run unless the second argument turns them off.
    const bool perf = argc > 1 ? QZGB(args, 1) : true;
    Instance_DestroyTarget(self, other, target, perf, false);
}

void F_InstanceIdGet(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    GV_InstanceId(self, QZGI32(args, 0), &result);
}

// A component's built-ins, in their own order.
using Group = std::span<const FunctionEntry> (*)();

// One registration: a handler of the world, the hook entry that holds one
// from above it, or a group.
struct Registration {
    const char* name;
    // instance_destroy, which accepts zero to two arguments, is listed with -1.
    int32_t argc;
    TRoutine handler;
    // A pointer to the member, not the handler itself: the table may be built before the hooks are
    // filled, so HandlerOf looks the handler up at registration.
    TRoutine InstanceFunctionHooks::*hook;
    Group group = nullptr;  // set only on a group entry
};
constexpr Registration GroupOf(Group group) { return {nullptr, 0, nullptr, nullptr, group}; }

// The registration order is fixed. The groups that are not built yet take
// their places where the comments stand.
const Registration kRegistrations[] = {
    GroupOf(Motion_Functions),  // move_random .. distance_to_object
    {"sphere_is_visible", 4, nullptr, &InstanceFunctionHooks::sphereIsVisible},
    {"path_start", 4, F_PathStart, nullptr},
    {"path_end", 0, F_PathEnd, nullptr},
    GroupOf(MotionPlanning_Functions),  // mp_linear_step .. mp_grid_to_ds_grid
    GroupOf(Collision_Functions),  // collision_point .. collision_line_list
    {"instance_find", 2, F_InstanceFind, nullptr},
    {"instance_exists", 1, F_InstanceExists, nullptr},
    {"instance_number", 1, F_InstanceNumber, nullptr},
    {"instance_position", 3, F_InstancePosition, nullptr},
    {"instance_position_list", 5, F_InstancePositionList, nullptr},
    {"instance_nearest", 3, F_InstanceNearest, nullptr},
    {"instance_furthest", 3, F_InstanceFurthest, nullptr},
    {"instance_place", 3, F_InstancePlace, nullptr},
    {"instance_place_list", 5, F_InstancePlaceList, nullptr},
    {"instance_create_depth", 4, F_InstanceCreateDepth, nullptr},
    {"instance_create_layer", 4, nullptr, &InstanceFunctionHooks::instanceCreateLayer},
    {"instance_copy", 1, F_InstanceCopy, nullptr},
    {"instance_change", 2, F_InstanceChange, nullptr},
    {"instance_destroy", -1, F_InstanceDestroy, nullptr},
    GroupOf(Position_Functions),  // position_empty .. position_change
    {"instance_id_get", 1, F_InstanceIdGet, nullptr},
    GroupOf(Activation_Functions),  // instance_deactivate_all .. instance_activate_region
    {"room_goto", 1, F_RoomGoto, nullptr},
    {"room_goto_previous", 0, F_RoomGotoPrevious, nullptr},
    {"room_goto_next", 0, F_RoomGotoNext, nullptr},
    {"room_previous", 1, F_RoomPrevious, nullptr},
    {"room_next", 1, F_RoomNext, nullptr},
    {"room_restart", 0, F_RoomRestart, nullptr},
    {"game_end", -1, F_GameEnd, nullptr},
    {"game_restart", 0, F_GameRestart, nullptr},
    {"game_load", 1, F_GameLoad, nullptr},
    {"game_save", 1, F_GameSave, nullptr},
    {"game_save_buffer", 1, F_GameSaveBuffer, nullptr},
    {"game_load_buffer", 1, F_GameLoadBuffer, nullptr},
    {"game_change", 2, F_GameChange, nullptr},
    {"sleep", 1, F_Sleep, nullptr},
    {"scheduler_resolution_set", 1, F_SchedulerResolutionSet, nullptr},
    {"scheduler_resolution_get", 0, F_SchedulerResolutionGet, nullptr},
    GroupOf(Geometry_Functions),  // point_in_rectangle .. rectangle_in_circle
};
TRoutine HandlerOf(const Registration& r) { return r.hook ? g_instanceFunctionHooks.*r.hook : r.handler; }

// A group adds its functions at the place of its entry, which keeps the overall order. An entry
// whose hook is still null is passed over without an error.
void Register(const Registration& r)
{
    if (r.group) {
        for (const FunctionEntry& e : r.group()) Function_Add(e.name, e.handler, e.argc);
    } else if (TRoutine handler = HandlerOf(r)) {
        Function_Add(r.name, handler, r.argc);
    }
}

}  // namespace

InstanceFunctionHooks& World_InstanceFunctionHooks() { return g_instanceFunctionHooks; }

void InitInstanceFunctions()
{
    for (const Registration& r : kRegistrations) Register(r);
}

// The depth is a count, so changes stay refused until it is back at 0.
bool Instance_ManagedChangesRefused() { return VM_RollbackReadOnlyDepth() > 0; }

const char* Instance_ManagedRefusalReason()
{
    const char* reason = VM_RollbackReadOnlyReason();
    // Null and empty text both become "No error", so callers can hand the result straight to a %s.
    return reason && *reason ? reason : "No error";
}

namespace {

// A managed instance in a rollback game waits for its frame to be
// confirmed: marked once, with whether its Destroy event is to run.
void DeferDestruction(CInstance* i, bool perf)
{
    // A repeated request changes nothing: the instance is counted once, and the frame and the perf
    // of the first request stand.
    if (i->m_instanceFlags & INSTANCE_PENDING_DESTROY) return;
    ++g_World.deferredDestructions;
    i->m_deferredDestroyFrame = g_World.rollbackFrame;
    i->m_instanceFlags |= INSTANCE_PENDING_DESTROY;
    if (perf) i->m_instanceFlags |= INSTANCE_PENDING_DESTROY_EVENTS;
    else i->m_instanceFlags &= ~INSTANCE_PENDING_DESTROY_EVENTS;
}

void DestroyOne(CInstance* i, bool perf, bool force)
{
    if (i->m_object && (i->m_object->m_flags & OBJECT_MANAGED) && Instance_ManagedChangesRefused())
        Error_Raise("Unable to destroy managed object during draw or destroy event and before the rollback start "
                    "event.");
    // Also catches an instance that was gathered by Instance_DestroyTarget but destroyed by the
    // event of one before it.
    if (i->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) return;
    // Waiting needs all three: no force, a managed instance, and one of the two conditions in the
    // brackets. Everything else is destroyed at once.
    if (!force && (i->m_instanceFlags & INSTANCE_MANAGED) && (DeferManagedDestroy || VM_RollbackIsActive())) {
        DeferDestruction(i, perf);
    } else if (perf) {
        Instance_Destroy(i);
    } else {
        Instance_DestroyWithoutEvent(i);
    }
}

}  // namespace

void Instance_DestroyWithoutEvent(CInstance* i)
{
    if (i->m_instanceFlags & INSTANCE_DESTROYED) return;
    // Clean Up runs even though Destroy is skipped, and it runs before the instance is marked
    // destroyed.
    Event_Perform(i, i, EVENT_CLEAN_UP, 0);
    i->m_instanceFlags |= INSTANCE_DESTROYED;
    // Nothing is freed here. The instance is flagged and counted for a later deletion, and the
    // early return above keeps it from being counted twice.
    ++g_World.pendingDeletions;
    Activation_MarkListsDirty();
}

void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool perf, bool force)
{
    // Gathered first: the events may create instances the walk would meet.
    std::vector<CInstance*> found;
    CInstanceIterator it(target, self, other, false);
    // Checked before the walk, so a bad target raises the error and destroys nothing.
    if (it.NamedANonInstance()) {
        Error_Raise("not an instance");
        return;
    }
    for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next()) found.push_back(i);
    for (CInstance* i : found) DestroyOne(i, perf, force);
}
