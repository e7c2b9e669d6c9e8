/*
 * Implements script object behaviour: own and inherited property lookup, definition and deletion,
 * function calls, conversions to text and number, and struct printing. Definitions read the
 * current value through the object's hook and then apply the attribute rules. Calls end in
 * ScriptFunction_Invoke, which runs a script, built-in or native body and turns the shared
 * pending-exception flag into return code 2. Object conversions go from JS_ToString or JS_ToNumber
 * through F_JS_ToPrimitive to Object_DefaultValue, which calls the object's own conversion methods
 * and passes that code up. The two shared prototypes refer to each other, so each is published in
 * its global before the other is requested.
 */
#include "core/ObjectOps.h"
#include "core/ObjectOpsInternal.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/NumberText.h"
#include "core/ScriptMethod.h"
#include "core/TextBuffer.h"
#include "core/VariableNames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace objectops;

RValue g_PendingException = {{0.0}, 0, RV_UNDEFINED};
// This flag alone decides whether an exception is pending; ScriptFunction_Invoke never looks at
// the value. It must be cleared once the exception is handled, or each later call also reports 2.
bool g_ExceptionPending = false;

namespace {

CScriptObject* g_objectPrototype = nullptr;
bool g_objectPrototypeRooted = false;
CScriptObject* g_functionPrototype = nullptr;
bool g_functionPrototypeRooted = false;
CScriptObject* g_global = nullptr;

// Shared objects live for the whole run; one made before the root holder
// existed is rooted as soon as it does.
void RootOnce(CScriptObject* object, bool& rooted)
{
    // With no root holder the flag stays false, so the next request for the prototype tries again.
    // Once it is true, repeated requests add no second root.
    if (rooted || !g_GCRootHolder) return;
    GC_AddRoot(object);
    rooted = true;
}

// Deleting an element blanks its slot to undefined and leaves the slot count alone, so later
// elements keep their indexes. In a store of 3 slots, deleting "1" empties the middle one and
// reports true, while "3" is out of range and reports false.
bool DeleteElement(CScriptObject* object, const char* name)
{
    CScriptObject* store = ElementStore(object);
    if (!store) return false;
    // A number too long for long long comes back as LLONG_MAX, which fails the range test below,
    // so the narrowing cast only sees indexes under the slot count.
    const long long index = strtoll(name, nullptr, 10);
    if (index >= store->m_slotCount) return false;
    if (RValue* cell = store->FixedSlot(static_cast<int32_t>(index))) {
        RValue_Free(cell);
        RValue_SetUndefined(cell);
    }
    return true;
}

}  // namespace

// --- Property hooks ------------------------------------------------------------------

void Object_DefaultGetOwnProperty(CScriptObject* object, RValue* out, const char* name)
{
    const int32_t id = Variable_GetId(name);
    RValue* cell = id >= 0 && object->m_variables ? object->m_variables->Find(id) : nullptr;
    if (cell) {
        RValue_Copy(out, cell);
    } else {
        SetUnset(out);
    }
}

void Object_FindProperty(CScriptObject* object, RValue* out, const char* name)
{
    SetUnset(out);
    for (CScriptObject* o = object; o; o = o->m_prototype) {
        GetOwnPropertyFn hook = o->FindGetOwnPropertyHook();
        // An object without a hook is passed over; it does not end the walk, so its prototypes are
        // still searched.
        if (!hook) continue;
        hook(o, out, name);
        // Unset means "not here" and sends the search on to the next prototype. Deletion leaves an
        // unset cell behind, so a prototype's member of the same name shows through again once the
        // own one is deleted.
        if (RValue_GetKind(out) != RV_UNSET) return;
    }
}

void Object_DefaultDeleteProperty(CScriptObject* object, RValue* out, const char* name, bool strict)
{
    // A numeric name is an element only when the object has an element store; on other objects it
    // is looked up as an ordinary member name.
    if (AllDigits(name) && HasElementStore(object)) {
        SetBool(out, DeleteElement(object, name));
        return;
    }
    const int32_t id = Variable_GetId(name);
    RValue* cell = id >= 0 && object->m_variables ? object->m_variables->Find(id) : nullptr;
    // Deleting a member that is missing or already deleted counts as success, even in strict mode.
    if (!cell || RValue_GetKind(cell) == RV_UNSET) {
        SetBool(out, true);
        return;
    }
    if (!(cell->flags & RVF_CONFIGURABLE)) {
        if (strict) Error_Raise("Trying to delete a non-configurable variable in a strict mode script.");
        SetBool(out, false);
        return;
    }
    // Code that walks the map must therefore treat an unset cell as absent, as
    // Struct_ListedMemberIds and Struct_ReadMember do.
    SetUnset(cell);  // the cell stays in the map
    SetBool(out, true);
}

namespace {

// The attribute rules of a redefinition; false rejects it. May narrow flags.
bool MayRedefine(const RValue* current, const RValue* value, uint32_t& flags)
{
    const uint32_t have = current->flags;
    const bool configurable = (have & RVF_CONFIGURABLE) != 0;
    if (!configurable) {
        // Giving up configurability is final: a later definition cannot ask for it back.
        if (flags & RVF_CONFIGURABLE) return false;
        if ((flags & RVF_ENUMERABLE) && (flags & RVF_ENUMERABLE) != (have & RVF_ENUMERABLE)) return false;
    }
    const bool wasAccessor = IsAccessorValue(current);
    const bool isAccessor = IsAccessorValue(value);
    if (wasAccessor != isAccessor) {
        if (!configurable) return false;
        // Switching between a plain value and an accessor pair keeps the enumerable and
        // configurable bits only where the old cell and the request both have them. If the old
        // cell is configurable but not enumerable and the request has configurable, enumerable and
        // writable, the result is configurable and writable.
        const uint32_t kept = flags & have & (RVF_ENUMERABLE | RVF_CONFIGURABLE);
        flags = (flags & ~(RVF_ENUMERABLE | RVF_CONFIGURABLE)) | kept;
        return true;
    }
    if (wasAccessor) {
        Error_Raise("these are both accessors i guess??");
        return false;
    }
    // A cell that is neither configurable nor writable is frozen: the only request that passes
    // repeats the same value and does not ask for the writable bit.
    if (!configurable && !(have & RVF_WRITABLE) && ((flags & RVF_WRITABLE) || !JS_SameValue(current, value))) {
        return false;
    }
    return true;
}

// Returns 1 when the definition holds afterwards and 0 when it is rejected. The caller supplies
// the current value because it comes from the object's hook, which need not read the variable map.
int DefineOwn(CScriptObject* object, const char* name, const RValue* value, const RValue* current)
{
    if (IsAbsent(current)) {
        // Tested before the name gets an id, so a rejected definition leaves no new entry in the
        // name table.
        if (!object->IsExtensible()) return 0;
        const int32_t id = Variable_GetOrCreateId(name);
        RValue* cell = id >= 0 ? object->FindOrAddVariable(id) : nullptr;
        if (!cell) return 0;
        RValue_Copy(cell, value);
        return 1;
    }
    if (RValue_GetKind(value) == RV_UNSET) return 1;
    // An identical redefinition is accepted before the attribute rules run, so repeating a
    // definition succeeds on a locked member too.
    if (JS_SameValue(current, value) && current->flags == value->flags) return 1;
    uint32_t flags = value->flags;
    if (!MayRedefine(current, value, flags)) return 0;
    const int32_t id = Variable_GetId(name);
    if (id >= 0) {
        RValue* cell = object->FindOrAddVariable(id);
        if (!cell) return 0;
        RValue_Copy(cell, value);
        // Set after the copy because MayRedefine may have narrowed the flags; the ones in value
        // are only what was asked for.
        cell->flags = flags;
    } else if (!object->AddRValue(name, value, flags)) {
        return 0;
    }
    return 1;
}

}  // namespace

int Object_DefaultDefineOwnProperty(CScriptObject* object, const char* name, RValue* value, bool strict)
{
    GCOwnerScope owner(object);
    RValue current = {{0.0}, 0, RV_UNSET};
    // Only the object's own hook is asked, so a member of the same name on a prototype does not
    // restrict the new one. Without a hook the current value stays unset and the definition
    // follows the path for new members.
    if (GetOwnPropertyFn hook = object->FindGetOwnPropertyHook()) hook(object, &current, name);
    const int done = DefineOwn(object, name, value, &current);
    RValue_Free(&current);
    if (done) return 1;
    return strict ? 2 : 0;
}

// --- Shared objects ---------------------------------------------------------------------

void Struct_ToStringHandler(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    Struct_DefaultToString(&result, InstanceAsObject(self));
}

CScriptObject* Object_CreatePrototype()
{
    if (!g_objectPrototype) {
        CScriptObject* prototype = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
        prototype->m_flags |= OBJ_EXTENSIBLE;
        prototype->m_className = "Object";
        prototype->SetDefaultHooks();
        // Published before its toString is made: that function's own
        // prototype chain leads back here.
        g_objectPrototype = prototype;
        // This call comes back into this function by way of Function_MakeNative and
        // Function_GetPrototype. The nested call finds the published pointer and returns it, which
        // is what ends the recursion.
        prototype->AddObject("toString", Function_MakeNative(Struct_ToStringHandler, 0),
                             RVF_CONFIGURABLE | RVF_WRITABLE);
    }
    RootOnce(g_objectPrototype, g_objectPrototypeRooted);
    return g_objectPrototype;
}

// The returned pointer is the same object that result now holds, given so that the caller can go
// on filling it in. What result held before is released.
CScriptObject* Object_NewPlain(RValue* result)
{
    CScriptObject* object = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    object->m_flags |= OBJ_EXTENSIBLE;
    object->m_className = "Object";
    object->SetDefaultHooks();
    object->SetPrototype(Object_CreatePrototype());
    RValue_Free(result);
    RValue_SetObject(result, object);
    return object;
}

CScriptObject* Function_GetPrototype()
{
    if (!g_functionPrototype) {
        CScriptObject* prototype = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
        prototype->m_flags |= OBJ_EXTENSIBLE;
        prototype->m_className = "Function";
        prototype->SetDefaultHooks();
        g_functionPrototype = prototype;
        // Linked only after the global is set. If this function runs first, Object_CreatePrototype
        // makes "toString", which asks for the function prototype again; that nested call gets
        // this object, still without a prototype of its own, and the link is completed here.
        prototype->SetPrototype(Object_CreatePrototype());
    }
    RootOnce(g_functionPrototype, g_functionPrototypeRooted);
    return g_functionPrototype;
}

CScriptMethod* Function_MakeNative(TRoutine handler, int32_t length)
{
    auto* function = new CScriptMethod();
    function->m_builtin = handler;
    function->m_className = "Function";
    function->SetDefaultHooks();
    function->m_hasInstance = Function_HasInstance;
    function->SetPrototype(Function_GetPrototype());
    // Flags of 0 make the length neither writable nor configurable, so the default hooks refuse to
    // delete or change the count that Function_DeclaredLength later reads for padding.
    function->AddInt("length", length, 0);
    return function;
}

// Compares by identity the object in the function's variable 0 with each prototype of the
// left-hand value. A value that is not an object answers 0 before the function is examined, so 2
// arises only for objects.
int Function_HasInstance(CScriptMethod* function, const RValue* lhs)
{
    if (RValue_GetKind(lhs) != RV_OBJECT || !lhs->obj) return 0;
    RValue* cell = function->m_variables ? function->m_variables->Find(0) : nullptr;
    if (!cell || RValue_GetKind(cell) != RV_OBJECT || !cell->obj) return 2;
    // The walk starts at the prototype, not at the object itself, so a prototype object is not an
    // instance of its own function.
    for (CScriptObject* p = lhs->obj->m_prototype; p; p = p->m_prototype) {
        if (p == cell->obj) return 1;
    }
    return 0;
}

CScriptObject* Object_GetGlobal() { return g_global; }
void Object_SetGlobal(CScriptObject* global) { g_global = global; }

void Object_ForgetSharedObjects()
{
    g_objectPrototype = nullptr;
    // The flag has to fall together with the pointer. Left true, it would make RootOnce skip the
    // prototype built next, which would then stay unrooted.
    g_objectPrototypeRooted = false;
    g_functionPrototype = nullptr;
    g_functionPrototypeRooted = false;
    g_global = nullptr;
    Object_SetGlobalScope(nullptr);
    Struct_ForgetPrototype();
}

// --- Calls ------------------------------------------------------------------------------

bool JS_IsCallable(const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    // Unset and primitive values are simply not callable; a kind that is neither these nor an
    // object raises an error instead of answering quietly.
    if (kind == RV_UNSET || IsPrimitive(value)) return false;
    if (kind == RV_OBJECT) return MethodOf(value) != nullptr;
    Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
    return false;
}

int32_t Function_DeclaredLength(CScriptMethod* function)
{
    // Looked up each time: the name tables are remade when a game starts.
    const int32_t lengthId = Variable_GetId("length");
    RValue* cell = lengthId >= 0 && function->m_variables ? function->m_variables->Find(lengthId) : nullptr;
    if (!cell) return 0;
    const double n = NumericValue(cell);
    // Anything outside the open range 0 to 65536 means no padding: -1, 65536 and NaN all give 0.
    // The bound also limits the argument arrays allocated from this count.
    return n > 0 && n < 65536 ? static_cast<int32_t>(n) : 0;
}

void Function_CallPadded(TRoutine handler, int32_t declared, RValue& result, CInstance* self, CInstance* other,
                         int32_t argc, RValue* args)
{
    if (declared <= argc) return handler(result, self, other, argc, args);
    // The destructor puts the lent cells back and frees the added ones, so this also happens when
    // the handler leaves by a C++ exception. With declared 3 and argc 1, cell 0 is copied back
    // byte for byte to args[0] and cells 1 and 2 are released. Releasing cell 0 as well would free
    // a value the caller still holds.
    struct Lent {
        RValue* cells;
        RValue* given;
        int32_t argc;
        int32_t count;
        ~Lent()
        {
            if (argc > 0) memcpy(static_cast<void*>(given), cells, sizeof(RValue) * static_cast<size_t>(argc));
            for (int32_t i = argc; i < count; ++i) RValue_Free(&cells[i]);
            MemoryManager::Free(cells);
        }
    } lent{static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<size_t>(declared))), args, 0, 0};
    // Both counters are still 0 here, so the destructor neither copies from nor releases cells
    // that do not exist. The handler is not run.
    if (!lent.cells) return;
    if (argc > 0) memcpy(static_cast<void*>(lent.cells), args, sizeof(RValue) * static_cast<size_t>(argc));
    // Set only once the cells are filled, since the destructor writes this many back over the
    // caller's array. A negative argc counts as none.
    lent.argc = std::max(argc, 0);
    for (lent.count = lent.argc; lent.count < declared; ++lent.count) RValue_SetUndefined(&lent.cells[lent.count]);
    handler(result, self, other, declared, lent.cells);
}

namespace {

// Script code gets at least its declared count of arguments; the missing
// ones are undefined.
void RunScript(CScriptObject* self, CScriptObject* other, RValue* result, CScriptMethod* function, int32_t argc,
               RValue* args)
{
    auto run = Object_Hooks().runScript;
    // Without the interpreter the call would do nothing and look done.
    if (!run) return Error_Raise("Unable to run script %s: the interpreter is not set up",
                                 function->m_scriptName ? function->m_scriptName : "<unknown>");
    const int32_t length = Function_DeclaredLength(function);
    if (length <= argc) {
        run(self, other, result, function, argc, args);
        return;
    }
    // Unlike Function_CallPadded, this copies the given arguments, so each cell in the array is
    // owned here and released here. When padding happens, a script that replaces an argument cell
    // changes the copy and not the caller's array.
    struct Padded {
        RValue* cells;
        int32_t count;
        ~Padded()
        {
            for (int32_t i = 0; i < count; ++i) RValue_Free(&cells[i]);
            MemoryManager::Free(cells);
        }
    } padded{static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<size_t>(length))), 0};
    if (!padded.cells) return;
    for (; padded.count < length; ++padded.count) {
        // The cell is made undefined first so that RValue_Copy does not meet raw memory; cells
        // from argc onward simply stay that way.
        RValue_SetUndefined(&padded.cells[padded.count]);
        if (padded.count < argc) RValue_Copy(&padded.cells[padded.count], &args[padded.count]);
    }
    run(self, other, result, function, length, padded.cells);
}

}  // namespace

// A script body takes precedence over a built-in handler, and that over a native one. A function
// with none of the three does nothing and leaves result as it was.
int ScriptFunction_Invoke(CScriptObject* self, CScriptObject* other, RValue* result, CScriptMethod* function,
                          int32_t argc, RValue* args)
{
    if (function->m_script) {
        RunScript(self, other, result, function, argc, args);
    } else if (function->m_builtin) {
        GCOwnerScope owner(self);
        Function_CallPadded(function->m_builtin, Function_DeclaredLength(function), *result, ObjectAsInstance(self),
                            ObjectAsInstance(other), argc, args);
    } else if (function->m_native) {
        GCOwnerScope owner(self);
        std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
        // The pointers lead straight into the caller's array, so a native function can change the
        // caller's values. This form gets no padding and must check argc itself.
        for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &args[i];
        function->m_native(ObjectAsInstance(self), ObjectAsInstance(other), result, argc, pointers.data());
    }
    // The flag is global, so an exception already pending before the call also gives 2.
    return g_ExceptionPending ? 2 : 0;
}

int ScriptFunction_InvokeValue(CScriptObject* self, CScriptObject* other, RValue* result, const RValue* function,
                               int32_t argc, RValue* args)
{
    CScriptMethod* method = MethodOf(function);
    // Result is left untouched in this case, so the caller must look at the return code before
    // using it.
    if (!method) return 1;
    // Only self is replaced. A bound function called through ScriptFunction_InvokeIfCallable
    // therefore still receives the caller's object as other.
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) self = method->m_boundSelf.obj;
    return ScriptFunction_Invoke(self, other, result, method, argc, args);
}

int ScriptFunction_InvokeIfCallable(CScriptObject* self, RValue* result, const RValue* function, int32_t argc,
                                    RValue* args)
{
    return ScriptFunction_InvokeValue(self, self, result, function, argc, args);
}

// --- Conversions -------------------------------------------------------------------------

namespace {

// Reads a property for a conversion: an accessor through its getter (one
// without a getter counts as absent). 2 when an exception is pending.
int ReadForConversion(CScriptObject* object, RValue* out, const char* name)
{
    Object_FindProperty(object, out, name);
    if (!IsAccessorValue(out)) return 0;
    CScriptObject* accessor = out->obj;
    RValue* getter = accessor->m_variables ? accessor->m_variables->Find(0) : nullptr;
    SetUnset(out);
    CScriptMethod* method = getter ? MethodOf(getter) : nullptr;
    if (!method) return 0;
    // From here the property exists, so a getter that writes no result reads as undefined and not
    // as absent.
    RValue_SetUndefined(out);
    // The getter runs on the object being converted, even when the accessor was found on one of
    // its prototypes.
    return ScriptFunction_Invoke(object, object, out, method, 0, nullptr);
}

// Calls a conversion method: 0 with a primitive in out, 1 no primitive, 2
// exception pending.
int TryConversion(CScriptObject* object, RValue* out, const char* name)
{
    RValue found = {{0.0}, 0, RV_UNSET};
    int rc = ReadForConversion(object, &found, name);
    if (rc == 0 && JS_IsCallable(&found)) {
        RValue result = {{0.0}, 0, RV_UNDEFINED};
        rc = ScriptFunction_Invoke(object, object, &result, MethodOf(&found), 0, nullptr);
        // A method that returns an object has not converted anything; 1 lets the caller try the
        // next method. out is written only on success, so a failed attempt leaves it unchanged.
        if (rc == 0) rc = IsPrimitive(&result) ? 0 : 1;
        if (rc == 0) RValue_Copy(out, &result);
        RValue_Free(&result);
    } else if (rc == 0) {
        rc = 1;
    }
    RValue_Free(&found);
    return rc;
}

}  // namespace

int Object_DefaultValue(CScriptObject* object, RValue* out, int hint)
{
    const bool isDate = object->m_className && strcmp(object->m_className, "Date") == 0;
    // Hint 1 asks for text first for any object. A "Date" also prefers text unless the hint is 0,
    // 7 or 10, so JS_ToNumber, which passes 0, still reaches its valueOf.
    const bool textFirst = hint == 1 || (isDate && hint != 0 && hint != 7 && hint != 10);
    if (textFirst) {
        for (const char* name : {"toString", "valueOf"}) {
            const int rc = TryConversion(object, out, name);
            // Only 1 moves on to the next method; a primitive (0) or a pending exception (2) ends
            // the search at once.
            if (rc != 1) return rc;
        }
        return 1;
    }
    const int rc = TryConversion(object, out, "valueOf");
    if (rc != 1) return rc;
    // On this path toString is not tried. An object with no usable valueOf becomes NaN and counts
    // as converted, so JS_ToNumber reports success for a plain struct.
    RValue_Free(out);
    out->real = NAN;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return 0;
}

int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint)
{
    if (IsPrimitive(value)) {
        RValue_Copy(out, value);
        return 0;
    }
    const uint32_t kind = RValue_GetKind(value);
    if (kind == RV_OBJECT) {
        if (!value->obj) return 1;
        return Object_DefaultValue(value->obj, out, hint);
    }
    Error_Raise("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(kind));
    return 1;
}

int JS_ToString(RValue* out, const RValue* value)
{
    switch (RValue_GetKind(value)) {
    case RV_STRING:
        RValue_Copy(out, value);
        return 0;
    case RV_UNDEFINED:
        SetNewString(out, "undefined");
        return 0;
    case RV_NULL:
        SetNewString(out, "null");
        return 0;
    case RV_BOOL:
        SetNewString(out, value->real == 0.0 ? "false" : "true");
        return 0;
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_REF: {
        char text[kNumberTextSize];
        JS_FormatNumber(NumericValue(value), text);
        SetNewString(out, text);
        return 0;
    }
    case RV_OBJECT: {
        RValue primitive = {{0.0}, 0, RV_UNDEFINED};
        int rc = F_JS_ToPrimitive(&primitive, value, 1);
        // The recursion goes one level deep at most, because the value passed on has just been
        // tested to be primitive.
        if (rc == 0) rc = IsPrimitive(&primitive) ? JS_ToString(out, &primitive) : 1;
        RValue_Free(&primitive);
        return rc;
    }
    default:
        // Kinds with no text form still succeed here, while JS_ToNumber returns 1 for them.
        SetNewString(out, "[[unknown]]");
        return 0;
    }
}

namespace {

void SetNumber(RValue* out, double d)
{
    RValue_Free(out);
    RValue_SetReal(out, d);
}

}  // namespace

int JS_ToNumber(RValue* out, const RValue* value, bool keep64)
{
    switch (RValue_GetKind(value)) {
    case RV_NUMBER:
    case RV_BOOL:
        SetNumber(out, value->real);
        return 0;
    case RV_INT32:
    case RV_REF:
        // Only the low 32 bits count as the number. For a reference this drops the upper half,
        // which JS_SameValue does compare.
        SetNumber(out, static_cast<int32_t>(value->i64));
        return 0;
    case RV_INT64:
        // Doubles hold integers exactly only up to 2^53, so 9007199254740993 becomes
        // 9007199254740992.
        SetNumber(out, static_cast<double>(value->i64));
        return 0;
    case RV_NULL:
    case RV_UNDEFINED:
        SetNumber(out, 0);
        return 0;
    case RV_STRING: {
        RValue number;
        JS_StringToNumber(value->str && value->str->text ? value->str->text : "", keep64, &number);
        // The text is parsed before out is released, so value and out may be the same cell. The
        // parsed result is then moved in as raw bytes and must not be released separately.
        RValue_Free(out);
        *out = number;
        return 0;
    }
    case RV_OBJECT: {
        if (!value->obj) return 1;
        auto instanceId = Object_Hooks().instanceId;
        // An instance converts to its id without its valueOf being consulted. If the hook is not
        // set, it is converted like any other object.
        if (value->obj->m_objectKind == OBJECT_KIND_INSTANCE && instanceId) {
            SetNumber(out, instanceId(value->obj));
            return 0;
        }
        ScopedRValue primitive;
        int rc = F_JS_ToPrimitive(&primitive.v, value, 0);
        if (rc == 0) rc = IsPrimitive(&primitive.v) ? JS_ToNumber(out, &primitive.v, keep64) : 1;
        return rc;
    }
    default:
        return 1;
    }
}

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t kind = RValue_GetKind(a);
    // Kinds must match before values are compared, so an int32 1 and a real 1.0 are different
    // here.
    if (kind != RValue_GetKind(b)) return false;
    switch (kind) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
        // Plain numeric comparison: 0.0 and -0.0 are the same, and NaN differs from itself, so
        // redefining a NaN member does not take the shortcut in DefineOwn.
        return NumericValue(a) == NumericValue(b);
    case RV_REF:  // the same index of another kind is another thing
        return a->i64 == b->i64;
    case RV_STRING: {
        const char* x = a->str && a->str->text ? a->str->text : "";
        const char* y = b->str && b->str->text ? b->str->text : "";
        return strcmp(x, y) == 0;
    }
    case RV_UNDEFINED:
    case RV_NULL:
        return true;
    case RV_BOOL:
        return (a->real != 0.0) == (b->real != 0.0);
    case RV_OBJECT:
        return a->obj == b->obj;
    default:
        return false;
    }
}

// --- Struct text ---------------------------------------------------------------------------

namespace {

void AppendText(TextBuffer& buffer, const char* text)
{
    const auto n = static_cast<int32_t>(strlen(text));
    // The terminator is copied but not counted in the length, so the next append writes over it
    // and the data stays a valid C string throughout. "{ " reserves 3 bytes and adds 2. If the
    // reservation fails, this piece of text is dropped.
    char* out = buffer.Reserve(n + 1);
    if (!out) return;
    memcpy(out, text, static_cast<size_t>(n) + 1);
    buffer.length += n;
}

bool PrintableName(const char* name) { return !name || strncmp(name, "@@", 2) != 0; }

void AppendMember(TextBuffer& text, bool& first, int32_t id, CScriptObject* object)
{
    const char* name = Variable_GetName(id);
    if (!PrintableName(name) || id == 99999) return;
    RValue shown = {{0.0}, 0, RV_UNDEFINED};
    Struct_ReadMember(&shown, object, id);
    // The separator is written only after the name filter has passed, so a hidden member leaves no
    // stray comma.
    AppendText(text, first ? "" : ", ");
    first = false;
    AppendText(text, name ? name : "");
    AppendText(text, " : ");
    text.AppendValue(&shown);
    RValue_Free(&shown);
}

// Visits members in table order, which is not the order they were added. A hash of 0 or less marks
// a slot that holds no member.
template <class Fn>
void ForEachMember(const CScriptObject* object, Fn fn)
{
    const VariableMap* map = object->m_variables;
    if (!map || !map->Entries()) return;
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        if (e.hash > 0) fn(e.key, e.value);
    }
}

RValue* OwnMemberCell(CScriptObject* object, int32_t id)
{
    // A fixed slot with this number hides a map entry of the same id.
    if (RValue* fixed = object->FixedSlot(id)) return fixed;
    return object->m_variables ? object->m_variables->Find(id) : nullptr;
}

// Up to this many ids a look back over those kept beats sorting them.
constexpr size_t kLookBackLimit = 32;

// Drops every id met before, keeping the order of the rest; the first
// `unique` are known to differ. Past a few ids, the ids sorted with their
// positions show the later ones of each id.
void KeepFirstOfEach(std::vector<int32_t>& ids, size_t unique)
{
    // Everything before kept is the finished, distinct part, and each later id is moved there only
    // if it is not found in it. With unique 2, the ids 4 7 7 9 9 become 4 7 9.
    if (ids.size() <= kLookBackLimit) {
        auto kept = ids.begin() + static_cast<ptrdiff_t>(unique);
        for (auto it = kept; it != ids.end(); ++it)
            if (std::find(ids.begin(), kept, *it) == kept) *kept++ = *it;
        ids.erase(kept, ids.end());
        return;
    }
    std::vector<std::pair<int32_t, uint32_t>> byId;
    byId.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) byId.emplace_back(ids[i], static_cast<uint32_t>(i));
    // Pairs sort by id and then by position, so the first of each run is the earliest occurrence
    // and those after it are repeats. The ids 5 3 5 sort to (3,1) (5,0) (5,2); position 2 is
    // marked and 5 3 remains.
    std::sort(byId.begin(), byId.end());
    std::vector<bool> later(ids.size());
    for (size_t k = 1; k < byId.size(); ++k)
        if (byId[k].first == byId[k - 1].first) later[byId[k].second] = true;
    size_t kept = 0;
    for (size_t i = 0; i < ids.size(); ++i)
        if (!later[i]) ids[kept++] = ids[i];
    ids.resize(kept);
}

}  // namespace

std::vector<int32_t> Struct_ListedMemberIds(const CScriptObject* object)
{
    std::vector<int32_t> ids;
    if (!object) return ids;
    ForEachMember(object, [&](int32_t id, const RValue* cell) {
        if (RValue_GetKind(cell) != RV_UNSET) ids.push_back(id);
    });
    const size_t own = ids.size();
    for (const CScriptObject* p = object->m_prototype; p; p = p->m_prototype) {
        ForEachMember(p, [&](int32_t id, const RValue* cell) {
            // Ordinary members of a prototype, such as the shared "toString", are left out. Own
            // ids come first in the list, so an own member wins over a native property with the
            // same id.
            if (RValue_IsNativeProperty(cell)) ids.push_back(id);
        });
    }
    // Most chains give no native property: nothing to weed out.
    if (ids.size() > own) KeepFirstOfEach(ids, own);
    return ids;
}

void Struct_ReadMember(RValue* out, CScriptObject* object, int32_t id)
{
    RValue_Free(out);
    out->i64 = 0;
    out->flags = 0;
    out->kind = RV_UNSET;
    // A negative id skips the loop and leaves out unset, the same answer as for a member found
    // nowhere.
    for (CScriptObject* o = object; o && id >= 0; o = o->m_prototype) {
        const RValue* cell = OwnMemberCell(o, id);
        if (!cell || RValue_GetKind(cell) == RV_UNSET) continue;
        if (RValue_IsNativeProperty(cell)) {
            out->kind = RV_UNDEFINED;  // the getter writes over it
            // The getter is given the object being read and not the prototype that holds the
            // property, so it reports that object's state.
            NativeProperty_Read(out, cell->obj, object, kNoIndex);
        } else {
            RValue_Copy(out, cell);
        }
        return;
    }
}

void Struct_DefaultToString(RValue* result, CScriptObject* object)
{
    TextBuffer text;
    AppendText(text, "{ ");
    bool first = true;
    // The ids are collected in full before the first value is read, so a getter that alters the
    // object during printing cannot disturb this loop.
    for (int32_t id : Struct_ListedMemberIds(object)) AppendMember(text, first, id, object);
    AppendText(text, " }");
    SetNewString(result, text.data ? text.data : "");
}
