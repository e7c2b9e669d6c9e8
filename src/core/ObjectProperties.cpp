// Property reads and writes through the hooks and the prototype chain,
// accessor pairs, and the elements of "Array" and "Arguments" objects.
#include "core/GCOwnerStack.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ObjectOpsInternal.h"
#include "core/VariableNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

using namespace objectops;

// --- Reads and writes -------------------------------------------------------

bool Object_HasProperty(CScriptObject* object, const char* name)
{
    // Looks at the object's own property first and walks the prototype chain only when that is
    // unset. A property holding undefined still exists here, though Object_CanPut treats it as
    // absent.
    ScopedRValue found;
    GetOwnProperty(object, &found.v, name);
    if (RValue_GetKind(&found.v) != RV_UNSET) return true;
    if (object->m_prototype) Object_FindProperty(object->m_prototype, &found.v, name);
    return RValue_GetKind(&found.v) != RV_UNSET;
}

namespace {

// The setter or getter slot of an accessor pair (variable 0 getter, 1
// setter); null when the slot does not exist.
RValue* AccessorSlot(CScriptObject* accessor, int32_t slot)
{
    if (RValue* cell = accessor->FixedSlot(slot)) return cell;
    return accessor->m_variables ? accessor->m_variables->Find(slot) : nullptr;
}

bool HasSetter(const RValue* accessor)
{
    const RValue* setter = AccessorSlot(accessor->obj, 1);
    return setter && !IsAbsent(setter);
}

}  // namespace

// An own property decides alone: an accessor needs a setter, a data property needs RVF_WRITABLE.
// With no own value, a read-only data property further up the chain blocks the write, while an
// inherited accessor or nothing at all leaves the answer to IsExtensible.
bool Object_CanPut(CScriptObject* object, const char* name)
{
    ScopedRValue own;
    GetOwnProperty(object, &own.v, name);
    if (IsAbsent(&own.v)) {
        ScopedRValue inherited;
        SetUnset(&inherited.v);
        if (object->m_prototype) Object_FindProperty(object->m_prototype, &inherited.v, name);
        const bool data = RValue_GetKind(&inherited.v) != RV_UNSET && !IsAccessorValue(&inherited.v);
        if (data) return (inherited.v.flags & RVF_WRITABLE) != 0;
        return object->IsExtensible();
    }
    if (IsAccessorValue(&own.v)) return HasSetter(&own.v);
    return (own.v.flags & RVF_WRITABLE) != 0;
}

void Object_GetProperty(CScriptObject* object, RValue* out, const char* name)
{
    Object_FindProperty(object, out, name);
    if (!IsAccessorValue(out)) return;
    ScopedRValue accessor;
    // The pair sits in out, which is also where the getter's result goes, so it is copied to a
    // local first.
    RValue_Copy(&accessor.v, out);
    RValue_Free(out);
    // A getter cell that holds no method makes RunAccessor return without writing, so out must
    // already be undefined.
    RValue_SetUndefined(out);
    Accessor_CallGetter(object, out, &accessor.v);
}

// Writes that Object_CanPut refuses are dropped without an error. Otherwise a setter found on the
// object or its chain runs, a new name is defined with all three flags, and an existing data
// property is overwritten.
void Object_SetProperty(CScriptObject* object, RValue* value, const char* name)
{
    if (!Object_CanPut(object, name)) return;
    ScopedRValue own;
    GetOwnProperty(object, &own.v, name);
    if (IsAbsent(&own.v) || IsAccessorValue(&own.v)) {
        ScopedRValue found;
        // GetOwnProperty covers only the object itself; the full lookup finds an inherited setter,
        // which must run instead of being shadowed by a new member.
        Object_FindProperty(object, &found.v, name);
        if (IsAccessorValue(&found.v)) return Accessor_CallSetter(object, value, &found.v);
        RValue member = *value;  // the hook copies it
        member.flags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
        DefineOwnProperty(object, name, &member, false);
        return;
    }
    if (HasClass(object, "Array")) return Array_PutProperty(object, value, name);
    if (HasClass(object, "Arguments")) return Arguments_PutProperty(object, value, name);
    RValue member = *value;
    // Redefining with the current flags keeps a non-enumerable member non-enumerable after the
    // write.
    member.flags = own.v.flags;
    DefineOwnProperty(object, name, &member, false);
}

// --- Accessor pairs -----------------------------------------------------------

namespace {

// The engine's own accessor functions carry their routine as a pointer
// member.
using CppAccessor = void (*)(CInstance* self, CInstance* other, RValue* value);

// Tries the method's script, then its builtin, then the routine pointer. A value that is no method
// does nothing and leaves result as it was.
void RunAccessor(CScriptObject* self, const RValue* function, RValue* result, int32_t argc, RValue* args)
{
    CScriptMethod* method = MethodOf(function);
    if (!method) return;
    if (method->m_script) {
        if (auto run = Object_Hooks().runScript) run(self, self, result, method, argc, args);
        return;
    }
    if (method->m_builtin) {
        // RValue_Copy reports stored objects to the collector under the top owner, so self is made
        // the owner while the builtin runs.
        GCOwnerScope owner(self);
        Function_CallPadded(method->m_builtin, Function_DeclaredLength(method), *result, ObjectAsInstance(self),
                            ObjectAsInstance(self), argc, args);
        return;
    }
    RValue* cpp = method->FindVariableByName("[[Call_Cpp_Builtin]]");
    if (cpp && RValue_GetKind(cpp) == RV_PTR && cpp->ptr) {
        // One pointer serves both directions: a setter receives its argument there, a getter (argc
        // 0) its result cell.
        reinterpret_cast<CppAccessor>(cpp->ptr)(ObjectAsInstance(self), nullptr, argc > 0 ? args : result);
    }
}

const RValue* AccessorFunction(const RValue* accessor, int32_t slot)
{
    if (!IsAccessorValue(accessor)) return nullptr;
    const RValue* cell = AccessorSlot(accessor->obj, slot);
    return cell && RValue_GetKind(cell) != RV_UNSET ? cell : nullptr;
}

}  // namespace

void Accessor_CallGetter(CScriptObject* self, RValue* out, const RValue* accessor)
{
    const RValue* getter = AccessorFunction(accessor, 0);
    if (!getter) {
        RValue_Free(out);
        RValue_SetUndefined(out);
        return;
    }
    RunAccessor(self, getter, out, 0, nullptr);
}

void Accessor_CallSetter(CScriptObject* self, RValue* value, const RValue* accessor)
{
    const RValue* setter = AccessorFunction(accessor, 1);
    if (!setter) return;
    ScopedRValue ignored;
    RunAccessor(self, setter, &ignored.v, 1, value);
}

// --- Elements ---------------------------------------------------------------------

namespace {

// Grows the fixed slots to hold n cells; new cells are unset.
bool GrowSlots(CScriptObject* store, int32_t n)
{
    if (n <= store->m_slotCapacity && store->m_fixedSlots) return true;
    const int32_t old = store->m_fixedSlots ? store->m_slotCapacity : 0;
    auto* slots = static_cast<RValue*>(MemoryManager::ReAlloc(store->m_fixedSlots, sizeof(RValue) * static_cast<size_t>(n)));
    if (!slots) return false;
    VariableCells_Changed();  // the cells moved
    if (store->m_variables) store->m_variables->Changed();  // the object's variables are its slots now
    // ReAlloc leaves the added cells raw, and RValue_Copy reads a cell's old kind to decide on a
    // release, so they must be unset before any use.
    for (int32_t i = old; i < n; ++i) {
        slots[i].i64 = 0;
        slots[i].flags = 0;
        slots[i].kind = RV_UNSET;
    }
    store->m_fixedSlots = slots;
    store->m_slotCapacity = n;
    return true;
}

// The index of an all-digit name when it fits a non-negative int32.
bool ElementIndex(const char* name, int32_t* index)
{
    // Leading zeros are accepted, so "007" is element 7, while "2147483648" is refused.
    if (!AllDigits(name)) return false;
    // strtoull sets errno on overflow but never clears it, so an old error would reject a good
    // index.
    errno = 0;
    const unsigned long long n = strtoull(name, nullptr, 10);
    if (errno != 0 || n > static_cast<unsigned long long>(INT32_MAX)) return false;
    *index = static_cast<int32_t>(n);
    return true;
}

}  // namespace

void Object_SetElement(CScriptObject* store, int32_t index, const RValue* value)
{
    // Callers pass ElementStore's result directly, so a null store drops the write here.
    if (!store || index < 0) return;
    const int32_t capacity = store->m_fixedSlots ? store->m_slotCapacity : 0;
    if (index >= capacity) {
        // Growth is by half or just enough, whichever is larger: with capacity 10, index 10 gives
        // 15 cells and index 40 gives 41. The sums use 64 bits because index + 1 may not fit
        // int32.
        const int64_t grown = std::max<int64_t>(int64_t{index} + 1, int64_t{capacity} * 3 / 2);
        if (!GrowSlots(store, static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX)))) return;
    }
    if (index >= store->m_slotCount) {
        // Skipped positions become elements holding undefined: with 2 elements, writing index 5
        // fills the unset cells among 2 to 4, and the count becomes 6.
        for (int32_t i = std::max(store->m_slotCount, 0); i < index; ++i) {
            if (RValue_GetKind(&store->m_fixedSlots[i]) == RV_UNSET) RValue_SetUndefined(&store->m_fixedSlots[i]);
        }
        store->m_slotCount = index + 1;
    }
    GCOwnerScope owner(store);
    RValue* cell = &store->m_fixedSlots[index];
    RValue_Copy(cell, value);
    // RValue_Copy brought the source's flags along, so the element's own flags are set after it.
    cell->flags = RVF_CONFIGURABLE | RVF_WRITABLE;
}

void Array_PutProperty(CScriptObject* object, RValue* value, const char* name)
{
    int32_t index;
    if (HasClass(object, "Array") && ElementIndex(name, &index)) {
        Object_SetElement(ElementStore(object), index, value);
        return;
    }
    // Other names, and numbers past the int32 range, are plain members.
    DefineOwnProperty(object, name, value, false);
}

void Arguments_GetOwnProperty(CScriptObject* object, RValue* out, const char* name)
{
    int32_t index;
    CScriptObject* store = ElementStore(object);
    // Positions below m_slotCount are the elements; cells that Arguments_Create reserved beyond it
    // fall through to the default lookup, as do other names.
    if (store && ElementIndex(name, &index) && index < store->m_slotCount) {
        RValue_Copy(out, store->FixedSlot(index));
        return;
    }
    Object_DefaultGetOwnProperty(object, out, name);
}

void Arguments_PutProperty(CScriptObject* object, RValue* value, const char* name)
{
    int32_t index;
    if (ElementIndex(name, &index)) {
        Object_SetElement(ElementStore(object), index, value);
        return;
    }
    DefineOwnProperty(object, name, value, false);
}

void Arguments_Create(RValue* out, CScriptMethod* function, int32_t argc, const RValue* args)
{
    CScriptObject* arguments = Object_NewPlain(out);
    arguments->m_className = "Arguments";
    arguments->m_getOwnProperty = Arguments_GetOwnProperty;
    arguments->AddInt("length", argc, RVF_CONFIGURABLE | RVF_WRITABLE);

    ScopedRValue length;
    Object_FindProperty(function, &length.v, "length");
    const double declared = RValue_GetKind(&length.v) == RV_NUMBER ? length.v.real : NumericValue(&length.v);
    // Room is reserved for the declared parameters too: one argument to a function of length 3
    // gives 3 cells. A negative or NaN length counts as 0.
    const int32_t room = std::max(argc, declared > 0 && declared < INT32_MAX ? static_cast<int32_t>(declared) : 0);

    CScriptObject* store = CScriptObject::Allocate(0, RV_UNDEFINED, OBJECT_KIND_STRUCT);
    if (room > 0) GrowSlots(store, room);
    RValue storeValue;
    RValue_SetObject(&storeValue, store);
    // ElementStore looks for the store at variable 1, so both element reads and element writes
    // depend on this position.
    arguments->AddRValueAt(1, &storeValue);
    for (int32_t i = argc - 1; i >= 0; --i) {
        GCOwnerScope owner(store);
        RValue_Copy(&store->m_fixedSlots[i], &args[i]);
        store->m_fixedSlots[i].flags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
    }
    store->m_slotCount = argc;

    RValue callee;
    RValue_SetObject(&callee, function);
    callee.flags = RVF_CONFIGURABLE | RVF_WRITABLE;
    DefineOwnProperty(arguments, "callee", &callee, false);
}

// --- Values as objects ---------------------------------------------------------------

CScriptObject* RValue_ToObject(const RValue* value)
{
    int32_t target;
    switch (RValue_GetKind(value)) {
    case RV_OBJECT:
        return value->obj;
    case RV_REF: {
        const auto code = static_cast<uint32_t>(static_cast<uint64_t>(value->i64) >> 32);
        // The high word is the reference's kind; a reference with any code but these two gives no
        // object.
        if (code != 0x1000000u && code != 0x4000001u) return nullptr;
        target = static_cast<int32_t>(value->i64);
        break;
    }
    case RV_NUMBER:
    case RV_BOOL:
        // Out of the int32 range denotes nothing (no undefined conversion).
        if (!(value->real >= INT32_MIN && value->real <= INT32_MAX)) return nullptr;
        // Fractions are cut toward zero, so 3.7 looks up 3; a true bool looks up 1.
        target = static_cast<int32_t>(value->real);
        break;
    case RV_INT32:
        target = value->i32;
        break;
    case RV_INT64:
        // Checked before the cast, which would turn 4294967297 into 1.
        if (value->i64 < INT32_MIN || value->i64 > INT32_MAX) return nullptr;
        target = static_cast<int32_t>(value->i64);
        break;
    default:
        return nullptr;
    }
    auto find = Object_Hooks().findInstance;
    return find ? find(target) : nullptr;
}
