// Variables by name and by hash on the global object, instances and
// structs; member lists, removal and walks; statics; the collector settings.
// Deep copies are in StructClone.cpp.
#include "vm/ObjectBuiltins.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "vm/ArgGetters.h"
#include "vm/ArrayElements.h"
#include "vm/Conversions.h"
#include "vm/ObjectBuiltinsInternal.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/Methods.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstring>

// --- Targets and results (shared with the method family) ------------------------

std::vector<CScriptObject*> Target_Objects(const RValue* target, CInstance* self, CInstance* other)
{
    // An object value stands for itself, and a null one gives an empty list. Any other value is
    // converted to an int32 id: -1 is self, -2 is other, ids from kUserVariableBase up name one
    // instance, and the rest go to VM_CollectInstances, which may add several.
    std::vector<CScriptObject*> found;
    if (RValue_GetKind(target) == RV_OBJECT) {
        if (target->obj) found.push_back(target->obj);
        return found;
    }
    const int32_t id = RValue_ToInt32(target);
    CScriptObject* single = nullptr;
    if (id == -1) {
        single = InstanceAsObject(self);
    } else if (id == -2) {
        single = InstanceAsObject(other);
    } else if (id >= kUserVariableBase) {
        single = InstanceAsObject(VM_InstanceFindById(id));
    } else {
        // The lambda captures nothing, so that it can be passed as a plain callback; the list
        // reaches it through the void pointer instead.
        VM_CollectInstances(
            id, [](CInstance* i, void* list) { static_cast<std::vector<CScriptObject*>*>(list)->push_back(InstanceAsObject(i)); },
            &found);
    }
    // A self, other or instance id that led to null adds nothing, so the caller sees an empty list
    // and not a null entry.
    if (single) found.push_back(single);
    return found;
}

CScriptObject* Target_First(const RValue* target, CInstance* self, CInstance* other)
{
    // When the target stands for several instances, the getters, setters and removers built on
    // this act on the first one alone, while ExistsById looks through the whole list.
    const std::vector<CScriptObject*> found = Target_Objects(target, self, other);
    return found.empty() ? nullptr : found.front();
}

void Result_SetBool(RValue& result, bool value)
{
    // The old value has to be freed first, because the fields below are overwritten directly. A
    // bool is kept as the real 1.0 or 0.0 and told from a number by its kind.
    RValue_Free(&result);
    result.real = value ? 1.0 : 0.0;
    result.flags = 0;
    result.kind = RV_BOOL;
}

void Result_SetReal(RValue& result, double value)
{
    RValue_Free(&result);
    RValue_SetReal(&result, value);
}

void Result_SetObject(RValue& result, CScriptObject* object)
{
    RValue_Free(&result);
    RValue_SetObject(&result, object);
}

namespace {

// --- Names and ids -------------------------------------------------------------------

// Readers and removers: a built-in slot, else an existing user id, else -1.
int32_t ReaderId(const char* name)
{
    // The built-in table is asked first, so a built-in name wins over a user variable of the same
    // name. No id is made here: asking about a name must not add it to the name table.
    const int32_t slot = Variable_BuiltIn_Find(name);
    return slot >= 0 ? slot : Variable_GetId(name);
}

// Writers: a built-in slot, else the user id, made when the name is new.
int32_t WriterId(const char* name)
{
    const int32_t slot = Variable_BuiltIn_Find(name);
    return slot >= 0 ? slot : Variable_GetOrCreateId(name);
}

bool IsInstanceObject(const CScriptObject* o) { return o && o->m_objectKind == OBJECT_KIND_INSTANCE; }
// The built-in slots below the mark belong to instances; the global getter and setter use this to
// leave them alone.
bool IsInstanceSlot(int32_t id) { return id >= 0 && id < g_BuiltInInstanceMark; }

// Looks at the object itself, not at its prototypes. A fixed slot wins over the map, and the map
// may not exist yet. Null means that the object has no cell for the id.
RValue* OwnCell(CScriptObject* object, int32_t id)
{
    if (RValue* fixed = object->FixedSlot(id)) return fixed;
    return object->m_variables ? object->m_variables->Find(id) : nullptr;
}

// A cell that holds undefined still counts as set; only a missing cell or the unset kind does not.
bool IsSet(const RValue* cell) { return cell && RValue_GetKind(cell) != RV_UNSET; }

// --- Exists, get, set ----------------------------------------------------------------

bool MemberExists(CScriptObject* object, int32_t id)
{
    // An instance is asked through the general read by slot and not by its cells. The value is a
    // temporary that is freed whether or not the read worked.
    if (IsInstanceObject(object)) {
        RValue value = {{0.0}, 0, RV_UNDEFINED};
        const bool read = Variable_GetValueBySlot(object, id, kNoIndex, &value, false, false);
        const bool set = IsSet(&value);
        RValue_Free(&value);
        return read && set;
    }
    // The first object on the prototype chain that has a cell decides. An unset cell on the struct
    // itself therefore answers false, even when a prototype further up holds a value for the same
    // id.
    for (CScriptObject* p = object; p; p = p->m_prototype) {
        if (const RValue* cell = OwnCell(p, id)) return IsSet(cell);
    }
    return false;
}

void ExistsById(RValue& result, CInstance* self, CInstance* other, const RValue* target, int32_t id)
{
    // A negative id, which is what ReaderId gives for an unknown name, answers false before the
    // target is even looked up. With several instances, one that has the member is enough.
    bool found = false;
    if (id >= 0) {
        for (CScriptObject* o : Target_Objects(target, self, other)) {
            if ((found = MemberExists(o, id))) break;
        }
    }
    Result_SetBool(result, found);
}

void GetById(RValue& result, CScriptObject* object, int32_t id)
{
    // The result is made undefined before the checks, so that each early return leaves a valid
    // answer.
    RValue_Free(&result);
    RValue_SetUndefined(&result);
    if (!object || id < 0) return;
    // A failed read, or one that gave the unset kind, is turned back into undefined, so scripts
    // never receive an unset value from here.
    if (!Variable_GetValueBySlot(object, id, kNoIndex, &result, false, false) || !IsSet(&result)) {
        RValue_Free(&result);
        RValue_SetUndefined(&result);
    }
}

// The setters' name checks; false when one raised.
bool NameAllowed(const char* name, const char* emptyMessage)
{
    // strncmp stops at the end of a shorter name, so an empty or one-letter name is fine here:
    // "@x" passes and "@@x" is refused. Error_Raise may return, so the callers must stop on false.
    if (strncmp(name, "@@", 2) == 0) {
        Error_Raise("illegal to use internal names (names that start with @@)");
        return false;
    }
    if (!*name) {
        Error_Raise("%s", emptyMessage);
        return false;
    }
    return true;
}

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t id = ReaderId(QZGS(args, 0));
    bool exists = false;
    if (id >= 0) {
        // The value is read only to learn whether it is set, then freed; a global that holds
        // undefined still exists.
        RValue value = {{0.0}, 0, RV_UNDEFINED};
        exists = Variable_Global_GetBySlot(id, kNoIndex, &value, false, false) && IsSet(&value);
        RValue_Free(&value);
    }
    Result_SetBool(result, exists);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t id = ReaderId(QZGS(args, 0));
    RValue_Free(&result);
    RValue_SetUndefined(&result);
    // Unknown names and the slots that belong to instances leave the result undefined.
    if (id < 0 || IsInstanceSlot(id)) return;
    if (!Variable_Global_GetBySlot(id, kNoIndex, &result, false, false) || !IsSet(&result)) {
        RValue_Free(&result);
        RValue_SetUndefined(&result);
    }
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = QZGS(args, 0);
    // A user name gets an id on its first write. A built-in is written through the global object
    // if there is one, and a slot that belongs to instances is ignored without an error.
    const int32_t slot = Variable_BuiltIn_Find(name);
    if (slot < 0) {
        Variable_Global_SetBySlot(Variable_GetOrCreateId(name), kNoIndex, &args[1]);
    } else if (!IsInstanceSlot(slot) && Object_GetGlobal()) {
        Variable_SetValueBySlot(Object_GetGlobal(), slot, kNoIndex, &args[1]);
    }
}

void F_StructExists(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    ExistsById(result, self, other, &args[0], ReaderId(QZGS(args, 1)));
}

void F_StructGet(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // An unknown name gives -1, which GetById answers with undefined, the same as for a target
    // without an object.
    const int32_t id = ReaderId(QZGS(args, 1));
    GetById(result, Target_First(&args[0], self, other), id);
}

void F_StructSet(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // The name is checked before the target is looked up, so a bad name raises even when no object
    // would be found. WriterId runs only once there is an object, so a set that goes nowhere adds
    // no new name.
    const char* name = QZGS(args, 1);
    if (!NameAllowed(name, "variable_struct_set: illegal to use empty names")) return;
    if (CScriptObject* o = Target_First(&args[0], self, other))
        Variable_SetValueBySlot(o, WriterId(name), kNoIndex, &args[2]);
}

// set_pre and set_post: the member's own cell takes the value directly
// (accessors and copy-on-write honoured) unless the target is the global
// object or the id a built-in.
void SetReturning(RValue& result, CInstance* self, CInstance* other, RValue* args, bool previous)
{
    // With previous true (set_post) the result is the value from before the write, else (set_pre)
    // the new one. For a member that holds 5 and is set to 6, set_post answers 5 and set_pre
    // answers 6.
    const char* name = QZGS(args, 1);
    if (!NameAllowed(name, previous ? "variable_struct_set: illegal to use empty names" : "illegal to use empty names"))
        return;
    CScriptObject* o = Target_First(&args[0], self, other);
    // Leaving here, or after a refused name, does not touch the result; it is cleared only once
    // the write is going ahead.
    if (!o) return;
    const int32_t id = WriterId(name);
    RValue_Free(&result);
    RValue_SetUndefined(&result);
    if (o != Object_GetGlobal() && id > g_BuiltInInstanceMark) {
        // The same order as OwnCell, fixed slot before map, except that a missing variable is
        // added here.
        RValue* cell = o->FixedSlot(id) ? o->FixedSlot(id) : o->FindOrAddVariable(id);
        if (!cell) return;
        // The old value must be copied out before the assignment below replaces it. If the cell
        // was unset, the result stays undefined.
        if (previous && IsSet(cell)) RValue_Copy(&result, cell);
        GCOwnerScope owner(o);
        RValue_AssignIndexed(cell, &args[2], o, kNoIndex);
    } else {
        if (previous) GetById(result, o, id);
        Variable_SetValueBySlot(o, id, kNoIndex, &args[2]);
    }
    // The answer is the argument as it was passed; the member is not read again.
    if (!previous) RValue_Copy(&result, &args[2]);
}

void F_StructSetPre(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetReturning(result, self, other, args, false);
}

void F_StructSetPost(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    SetReturning(result, self, other, args, true);
}

// --- Names, counts, removal ---------------------------------------------------------

// Calls fn(name) for each listed member with a real name (the accessors
// of the engine's structs among them).
template <class Fn>
void ForEachListed(CScriptObject* object, Fn fn)
{
    // The name list and the name count both go through this walk, so they leave out the same
    // members: ids without a name and names that begin with "<u".
    for (int32_t id : Struct_ListedMemberIds(object)) {
        const char* name = Variable_GetName(id);
        if (name && strncmp(name, "<u", 2) != 0) fn(name);
    }
}

void F_StructGetNames(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // The target is found before the result is freed. Without a target the script still gets an
    // array, an empty one, where the count below answers -1.
    CScriptObject* o = Target_First(&args[0], self, other);
    RValue_Free(&result);
    Array_CreateReals(&result, 0);
    if (!o || !result.arr) return;
    ScriptArray* names = result.arr;
    ForEachListed(o, [&](const char* name) {
        RValue text;
        RValue_InitString(&text, name);
        names->Push(&text);
        RValue_Free(&text);
    });
}

void F_StructNamesCount(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    CScriptObject* o = Target_First(&args[0], self, other);
    // -1 tells a target without an object from a struct that has no members, which counts 0.
    int32_t count = o ? 0 : -1;
    if (o) ForEachListed(o, [&](const char*) { ++count; });
    Result_SetReal(result, count);
}

bool RemoveMember(CScriptObject* object, int32_t id)
{
    // Only the object's own map is searched. A fixed slot stays, and a prototype's member of the
    // same id can be seen again once the own one is gone.
    VariableMap* map = object->m_variables;
    RValue* cell = map && id >= 0 ? map->Find(id) : nullptr;
    if (!cell) return false;
    // The order matters: the change is announced while the cell is still in the map, then the
    // entry is taken out, and the cell is emptied before it goes back to the map for reuse.
    VariableCells_Changed();
    map->Remove(id);
    RValue_Free(cell);
    RValue_SetUndefined(cell);
    map->ReturnCell(cell);
    return true;
}

void F_StructRemove(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const char* name = QZGS(args, 1);
    CScriptObject* o = Target_First(&args[0], self, other);
    // ReaderId prefers a built-in slot, but the struct may hold the member under the user id of
    // the same name, so that id is tried next. For a name that is not built in, the second try
    // repeats the first and finds nothing.
    if (o && !RemoveMember(o, ReaderId(name))) RemoveMember(o, Variable_GetId(name));
}

void F_VariableGetHash(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The hash is the slot or id itself, and a new name gets its id here, so a script can take the
    // hash before the variable is first set. "@@Dispose@@" gets -1, which the calls that take a
    // hash treat as no member: exists is false, get is undefined, set and remove do nothing.
    const char* name = QZGS(args, 0);
    Result_SetReal(result, strcmp(name, "@@Dispose@@") == 0 ? -1 : WriterId(name));
}

void F_StructExistsFromHash(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    ExistsById(result, self, other, &args[0], QZGI32(args, 1));
}

void F_StructGetFromHash(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t id = QZGI32(args, 1);
    GetById(result, Target_First(&args[0], self, other), id);
}

void F_StructSetFromHash(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t id = QZGI32(args, 1);
    CScriptObject* o = Target_First(&args[0], self, other);
    // There is no name to check here, so NameAllowed is not called; a negative id is dropped.
    if (o && id >= 0) Variable_SetValueBySlot(o, id, kNoIndex, &args[2]);
}

void F_StructRemoveFromHash(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t id = QZGI32(args, 1);
    if (CScriptObject* o = Target_First(&args[0], self, other)) RemoveMember(o, id);
}

// --- struct_foreach ------------------------------------------------------------------------

void CallWithMember(CScriptMethod* method, CInstance* self, CInstance* other, int32_t id, const RValue* value)
{
    RValue args[2];
    RValue_InitString(&args[0], Variable_GetName(id));
    RValue_InitCopy(&args[1], value);
    // What the callback returns is dropped, so it cannot end the walk early.
    ScopedRValue ignored;
    CScriptObject* callSelf = InstanceAsObject(self);
    CScriptObject* callOther = InstanceAsObject(other);
    // A method bound to an object runs with that object as self, and the caller's self moves to
    // other. An unbound one runs with the caller's own self and other.
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) {
        callOther = callSelf;
        callSelf = method->m_boundSelf.obj;
    }
    // Frees both arguments when the function is left, even if the call below leaves it by an
    // exception.
    struct Release {
        RValue* args;
        ~Release() { RValue_Free(&args[0]), RValue_Free(&args[1]); }
    } release{args};
    ScriptFunction_Invoke(callSelf, callOther, &ignored.v, method, 2, args);
}

void F_StructForeach(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // Instance ids are not looked up here as in the other calls: a plain number raises the error,
    // even if it names a live instance.
    if (args[0].kind != RV_OBJECT || !args[0].obj) {
        Error_Raise("struct_foreach :: argument 0 should be of type struct");
        return;
    }
    const RValue* callable = QZGMethod(args, 1, self, other);
    // Without a usable callable the walk ends quietly and no member is visited.
    if (!callable || RValue_GetKind(callable) != RV_OBJECT || !callable->obj) return;
    auto* method = static_cast<CScriptMethod*>(callable->obj);
    CScriptObject* object = args[0].obj;
    // The ids are taken first, so a callback that adds or removes members
    // cannot move entries under the walk; each member is read as it is
    // reached (an accessor through its getter), a removed one skipped.
    ScopedRValue member;
    for (int32_t id : Struct_ListedMemberIds(object)) {
        Struct_ReadMember(&member.v, object, id);
        if (IsSet(&member.v)) CallWithMember(method, self, other, id, &member.v);
    }
}

// --- Statics -----------------------------------------------------------------------------

void F_StaticGet(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The argument is either an object or a script's number. An instance, a null object, or
    // anything else without statics answers undefined.
    CScriptObject* statics = nullptr;
    if (args[0].kind == RV_OBJECT) {
        CScriptObject* o = args[0].obj;
        if (o && !IsInstanceObject(o)) {
            // For a method the useful statics are those that its constructed structs will get, not
            // its own prototype. Both the kind and the class name must say method, else the plain
            // prototype is returned.
            const bool method = o->m_objectKind == OBJECT_KIND_METHOD && o->m_className &&
                                strcmp(o->m_className, "method") == 0;
            statics = method ? static_cast<CScriptMethod*>(o)->m_constructionPrototype : o->m_prototype;
        }
    } else {
        statics = Statics_GetForScript(QZGI32(args, 0));
    }
    if (statics) {
        Result_SetObject(result, statics);
    } else {
        RValue_Free(&result);
        RValue_SetUndefined(&result);
    }
}

void F_StaticSet(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CScriptObject* object = QZGStruct(args, 0);
    if (!object) return;
    CScriptObject* statics = QZGStruct(args, 1);
    if (!statics) return;
    // Walks up from the new statics; meeting the object there means that the link would close a
    // loop, and a prototype walk such as the one in MemberExists would not end. If A already has B
    // as its prototype, static_set(B, A) visits A, then B, and raises. Passing the same struct
    // twice is caught at the first step.
    for (CScriptObject* p = statics; p; p = p->m_prototype) {
        if (p == object) {
            Error_Raise("static_set :: infinite loop detected, unable to set");
            return;
        }
    }
    object->SetPrototype(statics);
}

// --- The collector --------------------------------------------------------------------------

void F_GCCollect(RValue&, CInstance*, CInstance*, int32_t, RValue*) { GC_RequestCollection(); }

void F_GCEnable(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { GC_Enable(QZGB(args, 0)); }

void F_GCIsEnabled(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The answer is the real 1 or 0, not a bool.
    Result_SetReal(result, GC_IsEnabled() ? 1 : 0);
}

void F_GCTargetFrameTime(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // A negative time becomes 0, and the value stays 64 bits wide all the way.
    GC_SetTargetFrameTime(std::max<int64_t>(0, QZGI64(args, 0)));
}

void F_GCGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_Free(&result);
    // Kept as a 64-bit integer, since a real holds whole numbers exactly only up to 2^53.
    result.i64 = GC_GetTargetFrameTime();
    result.flags = 0;
    result.kind = RV_INT64;
}

void F_GCGetStats(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    GCStats stats;
    GC_GetStats(&stats);
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    // The result takes the struct before its members are added, so it already refers to the struct
    // while the calls below run.
    Result_SetObject(result, s);
    GCOwnerScope owner(s);
    s->AddReal("objects_touched", stats.objectsTouched);
    s->AddReal("objects_collected", stats.objectsCollected);
    s->AddReal("traversal_time", static_cast<double>(stats.traversalTime));
    s->AddReal("collection_time", static_cast<double>(stats.collectionTime));
    s->AddReal("gc_frame", static_cast<double>(stats.gcFrame));
    s->AddReal("generation_collected", stats.generationCollected);
    s->AddReal("num_generations", stats.numGenerations);
    RValue counts = {{0.0}, 0, RV_UNDEFINED};
    const int32_t* n = stats.objectsInGeneration;
    // The counts are written out one by one, five in all, so a change to kGCGenerationCount needs
    // a change to this list too.
    Array_CreateReals(&counts, kGCGenerationCount, double(n[0]), double(n[1]), double(n[2]), double(n[3]),
                      double(n[4]));
    s->AddRValue("num_objects_in_generation", &counts, 0);
    RValue_Free(&counts);
}

// One script function: its name, its handler and its argument count. variable_clone has -1 and
// looks at argc itself, as its depth may be left out.
struct StructEntry {
    const char* name;
    TRoutine handler;
    int32_t argc;
};

// Several names share a handler, so a change to F_StructGet, for one, changes
// variable_instance_get, variable_struct_get and struct_get together.
constexpr StructEntry kStructFunctions[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_StructExists, 2},
    {"variable_instance_get", F_StructGet, 2},
    {"variable_instance_set", F_StructSet, 3},
    {"variable_instance_get_names", F_StructGetNames, 1},
    {"variable_instance_names_count", F_StructNamesCount, 1},
    {"variable_struct_exists", F_StructExists, 2},
    {"variable_struct_get", F_StructGet, 2},
    {"variable_struct_set", F_StructSet, 3},
    {"variable_struct_set_pre", F_StructSetPre, 3},
    {"variable_struct_set_post", F_StructSetPost, 3},
    {"variable_struct_get_names", F_StructGetNames, 1},
    {"variable_struct_names_count", F_StructNamesCount, 1},
    {"variable_struct_remove", F_StructRemove, 2},
    {"variable_clone", F_VariableClone, -1},
    {"variable_get_hash", F_VariableGetHash, 1},
    {"struct_exists", F_StructExists, 2},
    {"struct_exists_from_hash", F_StructExistsFromHash, 2},
    {"struct_get", F_StructGet, 2},
    {"struct_get_from_hash", F_StructGetFromHash, 2},
    {"struct_set", F_StructSet, 3},
    {"struct_set_from_hash", F_StructSetFromHash, 3},
    {"struct_get_names", F_StructGetNames, 1},
    {"struct_names_count", F_StructNamesCount, 1},
    {"struct_remove", F_StructRemove, 2},
    {"struct_remove_from_hash", F_StructRemoveFromHash, 2},
    {"struct_foreach", F_StructForeach, 2},
    {"static_get", F_StaticGet, 1},
    {"static_set", F_StaticSet, 2},
    {"gc_collect", F_GCCollect, 0},
    {"gc_enable", F_GCEnable, 1},
    {"gc_is_enabled", F_GCIsEnabled, 0},
    {"gc_get_stats", F_GCGetStats, 0},
    {"gc_target_frame_time", F_GCTargetFrameTime, 1},
    {"gc_get_target_frame_time", F_GCGetTargetFrameTime, 1},
};

}  // namespace

void StructBuiltins_Register()
{
    for (const StructEntry& e : kStructFunctions) Function_Add(e.name, e.handler, e.argc);
    // The object model reaches the deep member copy through this hook, so it must be set before
    // such a copy is asked for.
    Object_Hooks().copyAllDeep = Variable_CopyAllDeep;
}
