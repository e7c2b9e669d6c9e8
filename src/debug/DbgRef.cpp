/*
 * Resolves debug references to script values and writes values back through them. A variable
 * reference starts at an instance or struct reached through a rooted weak holder; an element or
 * member reference starts at its parent, whose value is read first and then used as the container.
 * ReadAt and WriteAt do this recursively with a depth count, and DebugRef_Read and DebugRef_Write
 * wrap them so that a script error becomes false. The references sit in g_refs, linked to each
 * other by plain pointers, and ref_create sorts its arguments into one of the makers.
 */
#include "debug/DbgRef.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "core/WeakRef.h"
#include "vm/ArgGetters.h"
#include "vm/ArrayElements.h"
#include "vm/VMHooks.h"
#include "vm/VMState.h"
#include "vm/BuiltinVariables.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"

#include <algorithm>
#include <vector>

namespace {

// Growing the vector moves only the pointers, not the DebugRefs, so parent and indexRef links stay
// valid while the table grows.
struct RefTable {
    std::vector<DebugRef*> entries;  // capacity entries, the first count in use
    int32_t count = 0;
};
RefTable g_refs;

// A chain of parents deeper than this is not followed (reads fail), so
// that no chain of references exhausts the native stack.
constexpr int32_t kMaxDepth = 256;
constexpr int32_t kGlobalTarget = -5;

// A value the read routines may overwrite: the real 0.
RValue Zero() { return {{0.0}, 0, RV_NUMBER}; }

// Releases whatever a read left in it on every way out of the scope, a thrown script error
// included. It starts as the number 0, so a read that fails before writing leaves a valid value to
// free.
struct HeldValue {
    RValue v = Zero();
    ~HeldValue() { RValue_Free(&v); }
};

// Builds the label: "hp" with index 3 gives "hp@3". kDebugRefNoIndex is negative, so it gives
// plain "hp".
std::string Suffixed(const std::string& name, int32_t index)
{
    return index >= 0 ? name + "@" + std::to_string(index) : name;
}

std::string SuffixedByRef(const std::string& name, const DebugRef* indexRef)
{
    return indexRef ? name + "@" + indexRef->name : name;
}

// The target must not be null. The root keeps the collector from taking the holder while a
// DebugRef points at it; DebugRef_FreeAll removes that root again.
CWeakRef* HolderFor(CScriptObject* target)
{
    auto* ref = new CWeakRef();
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    GC_WriteBarrier(target, ref);
    GC_CreateRootHolder();
    GC_AddRoot(ref);
    return ref;
}

// The holder's target while it lives; an instance being destroyed counts
// as gone.
CScriptObject* TargetOf(const DebugRef* r)
{
    CScriptObject* target = r->holder ? r->holder->m_target : nullptr;
    // Only instances carry these flags. For a struct, the holder's m_target alone tells whether it
    // is still there.
    if (target && target->m_objectKind == OBJECT_KIND_INSTANCE) {
        const CInstance* instance = ObjectAsInstance(target);
        if (instance->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY)) return nullptr;
    }
    return target;
}

// Declared ahead because ReadAt and IndexFrom call each other: an index reference is itself read
// like any other.
bool ReadAt(const DebugRef* r, RValue* out, int32_t depth);

// The index an index reference reads, or fallback when it does not read.
bool IndexFrom(const DebugRef* indexRef, int32_t depth, int32_t* index)
{
    // Passing depth + 1 makes index references count towards kMaxDepth just as parents do. On
    // failure *index is left as the caller set it.
    HeldValue value;
    if (!ReadAt(indexRef, &value.v, depth + 1)) return false;
    *index = RValue_ToInt32(&value.v);
    return true;
}

bool ReadElement(RValue* container, int32_t index, RValue* out)
{
    const bool ok = Array_Access(out, container, Object_GetGlobal(), index, false, false);
    // Cleared whatever the outcome, so an out-of-range read here leaves no flag behind for later
    // code to find.
    g_ArrayOutOfRange.flag = false;
    return ok;
}

bool ReadAt(const DebugRef* r, RValue* out, int32_t depth)
{
    // The reference asked for is at depth 0 and its nth ancestor at depth n, so 256 ancestors are
    // still followed and a 257th makes the read fail.
    if (depth > kMaxDepth) return false;
    if (!r->parent) {
        int32_t index = r->index;
        // The result is ignored on purpose of the fallback: when the index reference does not
        // read, index keeps r->index, which DebugRef_CreateVariableByRef sets to kDebugRefNoIndex.
        // Below a parent, a failed index read fails the whole access instead.
        if (r->indexRef) IndexFrom(r->indexRef, depth, &index);
        CScriptObject* target = TargetOf(r);
        return target && Variable_GetValueBySlot(target, r->slot, index, out, false, false);
    }
    HeldValue container;
    if (!ReadAt(r->parent, &container.v, depth + 1)) return false;
    const uint32_t kind = RValue_GetKind(&container.v);
    if (r->indexRef) {
        int32_t index = 0;
        return kind == RV_ARRAY && IndexFrom(r->indexRef, depth, &index) && ReadElement(&container.v, index, out);
    }
    // The parent's current kind decides how the reference is used, checked anew at each read: an
    // array takes the index and ignores the slot, a struct or instance needs a slot of 0 or more,
    // and other kinds fail.
    if (kind == RV_ARRAY) return ReadElement(&container.v, r->index, out);
    if (kind == RV_OBJECT && container.v.obj && r->slot >= 0)
        return Variable_GetValueBySlot(container.v.obj, r->slot, r->index, out, false, false);
    return false;
}

bool WriteElement(RValue* container, RValue* value, int32_t index)
{
    // Array_SetElement's result is not used; the flag is the only sign of a refused store. It has
    // to be cleared first, or one left by an earlier access would be taken for this store's
    // failure.
    g_ArrayOutOfRange.flag = false;
    // The container shares the parent's array: the store lands in it.
    Array_SetElement(container, value, Object_GetGlobal(), index);
    const bool ok = !g_ArrayOutOfRange.flag;
    g_ArrayOutOfRange.flag = false;
    return ok;
}

bool WriteAt(const DebugRef* r, RValue* value, int32_t depth)
{
    if (depth > kMaxDepth) return false;
    if (!r->parent) {
        int32_t index = r->index;
        if (r->indexRef) IndexFrom(r->indexRef, depth, &index);
        CScriptObject* target = TargetOf(r);
        return target && Variable_SetValueBySlot(target, r->slot, index, value);
    }
    // A reference to the parent's whole value writes the parent's place.
    if (!r->indexRef && r->index == kDebugRefNoIndex && r->slot < 0) return WriteAt(r->parent, value, depth + 1);
    // Only the last step is a store. For element 2 of a struct's member, the member's array is
    // read through its parents and element 2 is set in it; nothing is written back up the chain.
    HeldValue container;
    if (!ReadAt(r->parent, &container.v, depth + 1)) return false;
    const uint32_t kind = RValue_GetKind(&container.v);
    if (r->indexRef) {
        int32_t index = 0;
        return kind == RV_ARRAY && IndexFrom(r->indexRef, depth, &index) && WriteElement(&container.v, value, index);
    }
    if (kind == RV_ARRAY) return WriteElement(&container.v, value, r->index);
    if (kind == RV_OBJECT && container.v.obj && r->slot >= 0)
        return Variable_SetValueBySlot(container.v.obj, r->slot, r->index, value);
    return false;
}

// Runs an access, turning a script error it raises into a failure.
template <class Access>
bool Guarded(Access access)
{
    // An error thrown inside ReadElement or WriteElement skips their own clearing of the flag, so
    // the catch does it. Values held along the chain are released by HeldValue as the stack
    // unwinds.
    try {
        return access();
    } catch (const ZAVOZIrorezedu&) {
        g_ArrayOutOfRange.flag = false;
        return false;
    }
}

// Leaves holder null. The two variable makers fill it in afterwards; references with a parent go
// without, as they reach their target through it. The result belongs to nobody until DebugRef_Add
// stores it.
DebugRef* NewRef(DebugRef* parent, DebugRef* indexRef, int32_t slot, int32_t index, std::string name)
{
    auto* r = new DebugRef();
    r->parent = parent;
    r->indexRef = indexRef;
    r->slot = slot;
    r->index = index;
    r->name = std::move(name);
    return r;
}

}  // namespace

int32_t DebugRef_Add(DebugRef* ref)
{
    RefTable& t = g_refs;
    for (int32_t i = 0; i < t.count; ++i) {
        if (t.entries[i]) continue;
        t.entries[i] = ref;
        return i;
    }
    // From an empty table the capacity goes to 10 * 3 / 2 = 15, then 15 * 3 / 2 = 22, then 33. New
    // entries are filled with null, which the loops over the table rely on.
    const int32_t capacity = static_cast<int32_t>(t.entries.size());
    if (t.count >= capacity) t.entries.resize(static_cast<size_t>(std::max(10, t.count) * 3 / 2), nullptr);
    t.entries[static_cast<size_t>(t.count)] = ref;
    return t.count++;
}

// Frees all references together because they point at each other through parent and indexRef;
// deleting a single one could leave others with dangling links. Indexes still held by scripts find
// nothing afterwards, until new references take those numbers.
void DebugRef_FreeAll()
{
    for (DebugRef* r : g_refs.entries) {
        if (!r) continue;
        if (r->holder) GC_RemoveRoot(r->holder);
        delete r;
    }
    g_refs.entries.clear();
    g_refs.count = 0;
}

int32_t DebugRef_Count() { return g_refs.count; }

int32_t DebugRef_Capacity() { return static_cast<int32_t>(g_refs.entries.size()); }

// Also the check for indexes that come out of script handles: negative or too large ones give
// null, which the makers turn into -1.
DebugRef* DebugRef_At(int32_t index)
{
    return index >= 0 && index < g_refs.count ? g_refs.entries[static_cast<size_t>(index)] : nullptr;
}

int32_t DebugRef_CreateVariable(const char* name, CScriptObject* target, int32_t slot, int32_t index)
{
    DebugRef* r = NewRef(nullptr, nullptr, slot, index, Suffixed(name ? name : "", index));
    r->holder = HolderFor(target);
    return DebugRef_Add(r);
}

int32_t DebugRef_CreateVariableByRef(const char* name, CScriptObject* target, int32_t slot, int32_t indexRef)
{
    DebugRef* by = DebugRef_At(indexRef);
    // Tested before anything is allocated, so a bad index reference leaves no rooted holder
    // behind.
    if (!by) return -1;
    DebugRef* r = NewRef(nullptr, by, slot, kDebugRefNoIndex, SuffixedByRef(name ? name : "", by));
    r->holder = HolderFor(target);
    return DebugRef_Add(r);
}

int32_t DebugRef_Create(int32_t parent, int32_t index)
{
    DebugRef* p = DebugRef_At(parent);
    // Slot -1 marks an element, or with kDebugRefNoIndex the parent's whole value, as opposed to a
    // named member.
    return p ? DebugRef_Add(NewRef(p, nullptr, -1, index, Suffixed(p->name, index))) : -1;
}

int32_t DebugRef_CreateMember(int32_t parent, int32_t slot, int32_t index)
{
    DebugRef* p = DebugRef_At(parent);
    return p ? DebugRef_Add(NewRef(p, nullptr, slot, index, Suffixed(p->name, index))) : -1;
}

int32_t DebugRef_CreateElementByRef(int32_t parent, int32_t indexRef)
{
    DebugRef* p = DebugRef_At(parent);
    DebugRef* by = DebugRef_At(indexRef);
    return p && by ? DebugRef_Add(NewRef(p, by, -1, kDebugRefNoIndex, SuffixedByRef(p->name, by))) : -1;
}

bool DebugRef_Read(const DebugRef* ref, RValue* out)
{
    return ref && Guarded([&] { return ReadAt(ref, out, 0); });
}

bool DebugRef_Write(const DebugRef* ref, RValue* value)
{
    return ref && Guarded([&] { return WriteAt(ref, value, 0); });
}

void DebugRef_SetResult(RValue& result, int32_t index)
{
    // The old result is released before its fields are overwritten. The handle packs the kind and
    // table index into i64, where RefCode and RefIndex read them back.
    RValue_Free(&result);
    result.i64 = RefKind_MakeHandle(REFKIND_DBGREF, index);
    result.flags = 0;
    result.kind = RV_REF;
}

namespace {

bool IsRef(const RValue* v) { return RValue_GetKind(v) == RV_REF; }
// Meaningful only once IsRef has held, since for other kinds i64 is not a handle.
int32_t RefCode(const RValue* v) { return RefKind_CodeOf(v->i64); }
int32_t RefIndex(const RValue* v) { return RefKind_IndexOf(v->i64); }

// The index, or "Unable to create a ref" when nothing was made.
void SetMadeRef(RValue& result, int32_t index)
{
    if (index < 0) return Error_Raise("Unable to create a ref");
    DebugRef_SetResult(result, index);
}

void CreateFromParent(RValue& result, int32_t parent, int32_t argc, RValue* args)
{
    // Tested up front, so a dead parent raises before the remaining arguments are looked at.
    if (!DebugRef_At(parent)) return Error_Raise("Unable to create a ref");
    if (argc < 2) return SetMadeRef(result, DebugRef_Create(parent, kDebugRefNoIndex));
    if (IsRef(&args[1])) {
        if (RefCode(&args[1]) != REFKIND_DBGREF)
            return Error_Raise("argument 1 invalid handle, expecting dbgref got %s", RefKind_GetName(RefCode(&args[1])));
        return SetMadeRef(result, DebugRef_CreateElementByRef(parent, RefIndex(&args[1])));
    }
    // A string names a member of the parent's struct, with an optional third argument as the index
    // into that member.
    if (RValue_GetKind(&args[1]) == RV_STRING) {
        const int32_t slot = Variable_GetOrCreateId(QZGS(args, 1));
        return SetMadeRef(result, DebugRef_CreateMember(parent, slot, argc > 2 ? QZGI32(args, 2) : kDebugRefNoIndex));
    }
    int32_t index = QZGI32(args, 1);
    if (argc > 2) {
        index = QZGI32(args, 2);
        if (index < 0) index = kDebugRefNoIndex;
    }
    SetMadeRef(result, DebugRef_Create(parent, index));
}

// A struct or instance as it is; a number as a with-target: -1 self, -2
// other, -5 the global scope, an instance id, or the first live instance
// of -3 (all) or an object index with its children.
CScriptObject* ResolveTarget(const RValue* v, CInstance* self, CInstance* other)
{
    if (RValue_GetKind(v) == RV_OBJECT) return v->obj;
    // Instance and object references that F_RefCreate lets through also end up here and are
    // resolved as plain numbers.
    const int32_t id = RValue_ToInt32(v);
    if (id == -1) return InstanceAsObject(self);
    if (id == -2) return InstanceAsObject(other);
    if (id == kGlobalTarget) return Object_GetGlobal();
    if (id >= kInstanceIdBase) return InstanceAsObject(VM_InstanceFindById(id));
    CInstance* first = nullptr;
    VM_CollectInstances(
        id,
        [](CInstance* instance, void* data) {
            auto** found = static_cast<CInstance**>(data);
            // Keeps the first instance reported; later calls leave it alone. With no match, first
            // stays null.
            if (!*found) *found = instance;
        },
        &first);
    return InstanceAsObject(first);
}

// A dbgref as first argument makes a reference below it. Otherwise the arguments are a target, a
// variable as name or slot number, and an optional index, either a number or another reference
// read at each access.
void F_RefCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (argc < 1) return Error_Raise("Unable to create a ref");
    if (IsRef(&args[0])) {
        const int32_t code = RefCode(&args[0]);
        if (code == REFKIND_DBGREF) return CreateFromParent(result, RefIndex(&args[0]), argc, args);
        if (code != REFKIND_INSTANCE && code != REFKIND_OBJECT)
            return Error_Raise("argument 0 invalid handle, expecting dbgref got %s", RefKind_GetName(code));
    }
    CScriptObject* target = ResolveTarget(&args[0], self, other);
    if (!target || argc < 2) return Error_Raise("Unable to create a ref");
    std::string name;
    int32_t slot;
    if (RValue_GetKind(&args[1]) == RV_STRING) {
        name = QZGS(args, 1);
        slot = Variable_GetOrCreateId(name.c_str());
    } else {
        slot = QZGI32(args, 1);
        // The name is only a label here; access goes by slot, so a slot without a known name still
        // makes a reference.
        const char* known = Variable_GetName(slot);
        name = known ? known : "";
    }
    if (argc < 3) return SetMadeRef(result, DebugRef_CreateVariable(name.c_str(), target, slot, kDebugRefNoIndex));
    if (IsRef(&args[2])) return SetMadeRef(result, DebugRef_CreateVariableByRef(name.c_str(), target, slot, RefIndex(&args[2])));
    SetMadeRef(result, DebugRef_CreateVariable(name.c_str(), target, slot, QZGI32(args, 2)));
}

}  // namespace

// F_RefCreate checks argc itself, as its forms take from one to three arguments.
void DbgRef_RegisterFunctions() { Function_Add("ref_create", F_RefCreate, -1); }
