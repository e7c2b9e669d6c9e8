// Weak references: made to a struct or instance, and asked whether their
// targets are still alive.
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "core/WeakRef.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ObjectBuiltinsInternal.h"

#include <algorithm>

namespace {

// Gives null for anything but a weak reference. obj is tested before its kind is read, and the
// m_objectKind test is what makes the static_cast valid.
const CWeakRef* WeakRefOf(const RValue* value)
{
    if (RValue_GetKind(value) != RV_OBJECT || !value->obj || value->obj->m_objectKind != OBJECT_KIND_WEAKREF)
        return nullptr;
    return static_cast<const CWeakRef*>(value->obj);
}

void F_WeakRefCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (argc != 1) return Error_Raise("incorrect number of arguments to weak_ref_create");
    CScriptObject* target = Target_First(&args[0], self, other);
    if (!target) return Error_Raise("invalid argument passed to weak_ref_create");
    auto* ref = new CWeakRef();
    // The link goes both ways: the alive calls read m_target, and the target keeps the ref in its
    // own list.
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    GC_WriteBarrier(target, ref);
    Result_SetObject(result, ref);
}

void F_WeakRefAlive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) return Error_Raise("incorrect number of arguments to weak_ref_alive");
    // An argument that is no weak reference leaves result as the caller set it, rather than false.
    if (const CWeakRef* ref = WeakRefOf(&args[0])) Result_SetBool(result, ref->m_target != nullptr);
}

// The range examined: from max(0, offset), count elements (a negative
// offset shortens it), never past the array. Offsets and counts are taken
// in 64 bits so that no sum wraps.
bool Range(int64_t n, int64_t offset, int64_t count, int64_t* start, int64_t* examined)
{
    *start = std::max<int64_t>(0, offset);
    if (*start >= n) return false;
    // The 128-bit sum cannot wrap. With n = 5, offset -2 and count 4 sum to 2, short of the end,
    // so 4 - 2 = 2 elements from 0 are examined; offset 3 and count 4 sum to 7, so the 5 - 3 = 2
    // left are.
    const bool shortOfEnd = static_cast<__int128>(offset) + count < n;
    *examined = shortOfEnd ? count + std::min<int64_t>(offset, 0) : n - *start;
    *examined = std::min(*examined, n - *start);
    return *examined > 0;
}

void F_WeakRefAnyAlive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || argc > 3) return Error_Raise("incorrect number of arguments to weak_ref_any_alive");
    if (args[0].kind != RV_ARRAY) return Error_Raise("first argument to weak_ref_any_alive is not an array");
    const ScriptArray* array = args[0].arr;
    if (!array || !array->items) return Error_Raise("array passed to weak_ref_any_alive is invalid");
    const int64_t n = array->length;
    int64_t start, examined;
    // With nothing to examine, result stays unset.
    if (!Range(n, argc > 1 ? QZGI64(args, 1) : 0, argc > 2 ? QZGI64(args, 2) : n, &start, &examined)) return;
    bool alive = false, invalid = false;
    for (int64_t i = start; i < start + examined; ++i) {
        const CWeakRef* ref = WeakRefOf(&array->items[i]);
        // One element that is no weak reference voids the whole answer, even beside a live one, so
        // the loop does not stop at the first live target.
        invalid |= !ref;
        alive |= ref && ref->m_target;
    }
    if (!invalid) Result_SetBool(result, alive);
}

}  // namespace

void WeakRefBuiltins_Register()
{
    Function_Add("weak_ref_create", F_WeakRefCreate, 1);
    Function_Add("weak_ref_alive", F_WeakRefAlive, 1);
    Function_Add("weak_ref_any_alive", F_WeakRefAnyAlive, -1);
}
