// Deep copies of script values: variable_clone and the object model's deep
// member copy. Shared and cyclic references stay shared in the copy, and
// methods that were copied with a struct they were bound to are bound to
// that struct's copy afterwards.
#include "vm/ObjectBuiltins.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"
#include "vm/ObjectBuiltinsInternal.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// Used when the script gives no depth. The depth falls by one at each nested array or object, and
// a container met below 0 is shared with the source unless it already has a copy.
constexpr int32_t kDefaultDepth = 128;

// Lives for one clone. The two maps lead from a source to its copy, which keeps shared references
// shared and ends cycles; the fix-up reads them again after the copying.
struct CloneState {
    std::unordered_map<const ScriptArray*, ScriptArray*> arrays;  // source -> copy
    std::unordered_map<const CScriptObject*, CScriptObject*> objects;
    std::unordered_set<const CScriptObject*> copies;  // objects made by this clone
    std::unordered_set<const void*> visited;          // by the fix-up walk
};

void SetArray(RValue* out, ScriptArray* array, bool addRef)
{
    // Pass addRef as true for an array that another value already holds, and false only for one
    // fresh from Array_Create.
    RValue v = {{0.0}, 0, RV_ARRAY};
    v.arr = array;
    if (addRef) {
        RValue_Copy(out, &v);
        return;
    }
    RValue_Free(out);
    *out = v;  // Array_Create's reference moves here
}

void SetObject(RValue* out, CScriptObject* object)
{
    RValue v;
    RValue_SetObject(&v, object);
    RValue_Copy(out, &v);
}

// Calls fn(id, cell) for every fixed slot and map cell of an object.
template <class Fn>
void ForEachCell(CScriptObject* object, Fn fn)
{
    // The cells themselves are handed out, not copies, which lets the fix-up walk change them in
    // place. Map entries without a positive hash hold no member.
    for (int32_t id = 0; object->m_fixedSlots && id < object->m_slotCapacity; ++id) fn(id, &object->m_fixedSlots[id]);
    const VariableMap* map = object->m_variables;
    if (!map || !map->Entries()) return;
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        if (map->Entries()[i].hash > 0) fn(map->Entries()[i].key, map->Entries()[i].value);
    }
}

void CloneValue(CloneState& s, const RValue* src, int32_t depth, RValue* out);

void CloneArray(CloneState& s, const ScriptArray* src, int32_t depth, RValue* out)
{
    ScriptArray* copy = Array_Create();
    if (!copy) return;
    copy->owner = CurrentArrayOwner;
    SetArray(out, copy, false);
    // Registered before the elements are cloned, so that an array which holds itself finds this
    // copy and does not start another.
    s.arrays.emplace(src, copy);
    const int32_t n = src->length;
    if (n <= 0) return;
    if (!copy->Reserve(n)) return;
    copy->length = n;
    GCOwnerScope owner(copy->holder);
    for (int32_t i = n - 1; i >= 0; --i) {
        ScopedRValue element;
        CloneValue(s, &src->items[i], depth - 1, &element.v);
        RValue_Copy(&copy->items[i], &element.v);
    }
}

CScriptMethod* NewMethodLike(const CScriptMethod* src)
{
    auto* copy = new CScriptMethod();
    copy->m_script = src->m_script;
    copy->m_builtin = src->m_builtin;
    copy->m_native = src->m_native;
    GCOwnerScope owner(copy);
    RValue_Copy(&copy->m_scope, &src->m_scope);
    // The copy is still bound to the source's struct at this point; Rebind moves it later if that
    // struct was cloned too.
    RValue_Copy(&copy->m_boundSelf, &src->m_boundSelf);
    copy->m_constructionPrototype = src->m_constructionPrototype;
    copy->m_hasInstance = src->m_hasInstance;
    copy->m_scriptName = src->m_scriptName;
    return copy;
}

// A new object of the source's kind, or null when the kind is not copied.
CScriptObject* NewObjectLike(const CScriptObject* src)
{
    // CloneObject has already turned away the other kinds, so what is not a method here becomes a
    // plain struct.
    if (src->m_objectKind == OBJECT_KIND_METHOD) return NewMethodLike(static_cast<const CScriptMethod*>(src));
    CScriptObject* copy = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(copy);
    return copy;
}

void CloneObject(CloneState& s, CScriptObject* src, int32_t depth, RValue* out)
{
    if (src->m_objectKind == OBJECT_KIND_PROTOTYPE) {
        Error_Raise("variable_clone(): Unable to clone a static structure");
        return;
    }
    if (src->m_objectKind != OBJECT_KIND_STRUCT && src->m_objectKind != OBJECT_KIND_METHOD) {
        g_DebugConsole.Output(
            "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
        SetObject(out, src);
        return;
    }
    CScriptObject* copy = NewObjectLike(src);
    copy->m_className = src->m_className;
    // The prototype is shared with the source, not cloned.
    copy->SetPrototype(src->m_prototype);
    SetObject(out, copy);
    // As with arrays, this comes before the members, which may refer back to the source.
    s.objects.emplace(src, copy);
    s.copies.insert(copy);
    ForEachCell(src, [&](int32_t id, const RValue* cell) {
        // Unset cells are passed over, because CloneValue raises an error for them.
        if (RValue_GetKind(cell) == RV_UNSET) return;
        ScopedRValue member;
        CloneValue(s, cell, depth - 1, &member.v);
        Variable_SetValueBySlot(copy, id, kNoIndex, &member.v);
    });
}

void CloneValue(CloneState& s, const RValue* src, int32_t depth, RValue* out)
{
    const uint32_t kind = RValue_GetKind(src);
    if (kind == RV_UNSET) {
        Error_Raise("variable_clone :: argument is unset");
        return;
    }
    if (kind == RV_ARRAY && src->arr) {
        // An existing copy is used whatever the depth, so the limit never splits a reference that
        // was already cloned. With depth 0, a struct that holds an array is copied, but the array
        // is reached at -1 and stays shared.
        const auto found = s.arrays.find(src->arr);
        if (found != s.arrays.end()) return SetArray(out, found->second, true);
        if (depth >= 0) return CloneArray(s, src->arr, depth, out);
    } else if (kind == RV_OBJECT) {
        if (!src->obj) {
            Error_Raise("variable_clone(): Trying to clone variable of object type but object pointer is null");
            return;
        }
        const auto found = s.objects.find(src->obj);
        if (found != s.objects.end()) return SetObject(out, found->second);
        if (depth >= 0) return CloneObject(s, src->obj, depth, out);
    }
    RValue_Copy(out, src);
}

// --- Rebinding methods to the copies -----------------------------------------------

void Fixup_Scriptrefs(CloneState& s, RValue* value, int32_t depth);

// Only a method made by this clone is rebound: a method shared with the
// source (past the depth) keeps its binding, so the source is not changed.
bool Rebind(CloneState& s, RValue* cell)
{
    if (RValue_GetKind(cell) != RV_OBJECT || !cell->obj || cell->obj->m_objectKind != OBJECT_KIND_METHOD) return false;
    auto* method = static_cast<CScriptMethod*>(cell->obj);
    if (!s.copies.count(method) || RValue_GetKind(&method->m_boundSelf) != RV_OBJECT || !method->m_boundSelf.obj)
        return false;
    // A method bound to an object that was not cloned keeps its binding.
    const auto found = s.objects.find(method->m_boundSelf.obj);
    if (found == s.objects.end()) return false;
    GCOwnerScope owner(method);
    SetObject(&method->m_boundSelf, found->second);
    return true;
}

void FixupChild(CloneState& s, RValue* cell, int32_t depth)
{
    // A method that was rebound is not searched any further.
    if (!Rebind(s, cell)) Fixup_Scriptrefs(s, cell, depth - 1);
}

void Fixup_Scriptrefs(CloneState& s, RValue* value, int32_t depth)
{
    if (depth < 0) return;
    const uint32_t kind = RValue_GetKind(value);
    if (kind == RV_ARRAY) {
        ScriptArray* array = value->arr;
        if (!array) return Error_Raise("Fixup_Scriptrefs: NULL array pointer");
        // insert reports false for an array already seen, which ends the walk on cyclic data.
        if (!s.visited.insert(array).second) return;
        for (int32_t i = 0; i < array->length; ++i) FixupChild(s, &array->items[i], depth);
    } else if (kind == RV_OBJECT) {
        CScriptObject* object = value->obj;
        if (!object) return Error_Raise("Fixup_Scriptrefs: NULL object pointer");
        if (!s.visited.insert(object).second) return;
        ForEachCell(object, [&](int32_t, RValue* cell) { FixupChild(s, cell, depth); });
    }
}

void ReplaceMember(CScriptObject* destination, int32_t id, RValue* cell)
{
    // The old cell leaves the map before the new one goes in under the same id. The map must
    // exist, and the new cell belongs to it afterwards.
    VariableMap* map = destination->m_variables;
    if (RValue* old = map->Find(id)) {
        VariableCells_Changed();
        map->Remove(id);
        RValue_Free(old);
        RValue_SetUndefined(old);
        map->ReturnCell(old);
    }
    map->Insert(id, cell);
}

}  // namespace

void F_VariableClone(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) return;
    int32_t depth = kDefaultDepth;
    // A negative depth counts as 0, so the outermost array or struct is still copied.
    if (argc > 1) depth = std::max(QZGI32(args, 1), 0);
    CloneState state;
    ScopedRValue copy;
    CloneValue(state, &args[0], depth, &copy.v);
    // Must wait for the whole copy: a method may be cloned before the struct it is bound to, whose
    // copy is then not known yet.
    Fixup_Scriptrefs(state, &copy.v, depth);
    RValue_Copy(&result, &copy.v);
}

void Variable_CopyAllDeep(CScriptObject* destination, CScriptObject* source)
{
    if (!destination || !source || !source->m_variables || !source->m_variables->Entries()) return;
    destination->CreateVariableMap();
    CloneState state;
    // Makes the destination count as the source's copy, so a member that refers to the source
    // refers to the destination afterwards, and a copied method bound to the source can be
    // rebound.
    state.objects.emplace(source, destination);
    GCOwnerScope owner(destination);
    const VariableMap* map = source->m_variables;
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        if (e.hash <= 0) continue;
        RValue* cell = destination->m_variables->NewCell();
        if (!cell) return;
        RValue_SetUndefined(cell);
        // Copied directly, as CloneValue would raise an error for an unset value.
        if (RValue_GetKind(e.value) == RV_UNSET) {
            RValue_Copy(cell, e.value);
        } else {
            // Depth 1 copies a member's array or struct and the containers directly inside it;
            // anything deeper stays shared.
            CloneValue(state, e.value, 1, cell);
        }
        ReplaceMember(destination, e.key, cell);
    }
    RValue self;
    RValue_SetObject(&self, destination);
    // Starts at the destination with the same depth, so it reaches the methods held directly and
    // those one container down.
    Fixup_Scriptrefs(state, &self, 1);
}
