// The point built-ins over the running room's instances, with precise
// masks. position_empty sees only the caller's collision space;
// position_meeting sees every space and also takes tilemaps and arrays.
#include "world/PositionBuiltins.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "startup/GameHeader.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"
#include "world/CollisionQueries.h"
#include "world/InstanceBuiltins.h"
#include "world/InstancePositionBuiltins.h"
#include "world/InstanceWalk.h"
#include "world/RoomBuiltins.h"
#include "world/TilemapTests.h"

namespace {

constexpr int32_t kAllInstances = -3;

// Gathered before acting: the events may create or move instances.
CollisionCollector InstancesAt(float x, float y)
{
    CollisionCollector found;
    Collision_Point(nullptr, x, y, kAllInstances, true, false, &found);
    return found;
}

// Self and other stand for their own ids here.
int32_t ResolveTarget(int32_t target, CInstance* self, CInstance* other)
{
    // -1 becomes the id of self and -2 the id of other, so the query looks for that one instance.
    // When Position_IsInstance turns the instance down, the number goes on unchanged, as does any
    // other target.
    CInstance* named = target == -1 ? self : target == -2 ? other : nullptr;
    return Position_IsInstance(named) ? named->m_id : target;
}

bool MeetsOneHandle(const RValue& handle, float x, float y, CInstance* self, CInstance* other)
{
    // A tilemap is tested by the low 32 bits of its handle; everything else is read as a number
    // and goes to the instance query.
    if (Position_RefKindOf(handle) == REFKIND_TILEMAP) {
        return Tilemap_PointPlace(x, y, ArgLow32(&handle), nullptr);
    }
    const int32_t target = ResolveTarget(QZGI32(&handle, 0), self, other);
    return Collision_Point(nullptr, x, y, target, true, false, nullptr) != nullptr;
}

bool Meets(const RValue& handle, float x, float y, CInstance* self, CInstance* other)
{
    // An array meets as soon as one element does, and a null or empty one meets nothing. The
    // elements go straight to MeetsOneHandle, so the kind check below applies to a single handle
    // only.
    if (RValue_GetKind(&handle) == RV_ARRAY) {
        const ScriptArray* a = handle.arr;
        for (int32_t n = 0; a && n < a->length; ++n)
            if (MeetsOneHandle(a->items[n], x, y, self, other)) return true;
        return false;
    }
    const int32_t kind = Position_RefKindOf(handle);
    // Kind 0 passes this check and is then read as a number in MeetsOneHandle.
    if (kind && kind != REFKIND_TILEMAP && kind != REFKIND_INSTANCE && kind != REFKIND_OBJECT)
        Error_Raise("position_meeting being called with handle that isn't a tilemap, instance or object %d\n", kind);
    return MeetsOneHandle(handle, x, y, self, other);
}

void F_PositionEmpty(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The answer is the inverse of the search: no hit gives 1.
    const CInstance* hit = Collision_InstancePosition(QZGF(args, 0), QZGF(args, 1), Instance_CallerSpace(self),
                                                      kAllInstances, nullptr);
    Builtin_SetReal(result, hit ? 0 : 1);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    Builtin_SetReal(result, Meets(args[2], QZGF(args, 0), QZGF(args, 1), self, other) ? 1 : 0);
}

void F_PositionDestroy(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // The range-for keeps the returned collector alive until the loop ends, so the list stays as
    // it was gathered while instances are destroyed.
    for (CInstance* i : InstancesAt(QZGF(args, 0), QZGF(args, 1))) Instance_Destroy(i);
}

void F_PositionChange(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set before the checks, so that the early returns leave a defined result too.
    result.kind = RV_UNDEFINED;
    if (!g_GameOptions.instanceChangeAllowed) {
        Error_Raise("Calling position_change when it is marked as deprecated");
        return;
    }
    const int32_t object = QZGI32(args, 2);
    // Checked once before the point is searched, so a bad index changes no instance at all.
    if (!Object_FindByIndex(object)) {
        Error_Raise("Asking to change into non-existing object: %d", object);
        return;
    }
    const bool perf = QZGB(args, 3);
    for (CInstance* i : InstancesAt(QZGF(args, 0), QZGF(args, 1))) Instance_Change(InstanceAsObject(i), object, perf);
}

// The last number is the argument count. The functions ignore the count they are passed and index
// args directly, so it has to cover the highest index each one reads: position_change reads args 3
// and needs 4.
constexpr FunctionEntry kPositionFunctions[] = {
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
};

}  // namespace

std::span<const FunctionEntry> Position_Functions() { return kPositionFunctions; }
