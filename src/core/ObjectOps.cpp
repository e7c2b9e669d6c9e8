#include "core/ObjectOps.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/GarbageCollector.h"
#include "core/ScriptMethod.h"
#include "core/TextBuffer.h"
#include "core/VariableNames.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

RValue g_PendingException = {{0.0}, 0, RV_UNDEFINED};
bool g_ExceptionPending = false;

namespace {

CScriptObject* g_objectPrototype = nullptr;
bool g_objectPrototypeRooted = false;
CScriptObject* g_functionPrototype = nullptr;
bool g_functionPrototypeRooted = false;
CScriptObject* g_global = nullptr;
ScriptCodeRunner g_codeRunner = nullptr;

// Shared objects live for the whole run; one made before the root holder
// existed is rooted as soon as it does.
void RootOnce(CScriptObject* object, bool& rooted)
{
    if (rooted || !g_GCRootHolder) return;
    GC_AddRoot(object);
    rooted = true;
}

void SetUnset(RValue* v)
{
    RValue_Free(v);
    v->i64 = 0;
    v->flags = 0;
    v->kind = RV_UNSET;
}

void SetBool(RValue* v, bool b)
{
    RValue_Free(v);
    v->real = b ? 1.0 : 0.0;
    v->flags = 0;
    v->kind = RV_BOOL;
}

void SetNewString(RValue* v, const char* text)
{
    RValue_Free(v);
    v->str = ScriptString_Create(text);
    v->flags = 0;
    v->kind = RV_STRING;
}

bool IsAbsent(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    return kind == RV_UNDEFINED || kind == RV_UNSET;
}

bool IsAccessorValue(const RValue* v)
{
    return RValue_GetKind(v) == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

bool IsPrimitive(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_UNDEFINED:
    case RV_INT32:
    case RV_INT64:
    case RV_NULL:
    case RV_BOOL:
    case RV_REF:
        return true;
    default:
        return false;
    }
}

CScriptMethod* MethodOf(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    if ((kind != RV_OBJECT && kind != RV_ACCESSOR) || !v->obj) return nullptr;
    return v->obj->m_objectKind == OBJECT_KIND_METHOD ? static_cast<CScriptMethod*>(v->obj) : nullptr;
}

bool AllDigits(const char* name)
{
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

bool HasElementStore(const CScriptObject* object)
{
    const char* c = object->m_className;
    return c && (strcmp(c, "Array") == 0 || strcmp(c, "Arguments") == 0);
}

// The element store of an "Array" or "Arguments" object: its variable 1.
CScriptObject* ElementStore(CScriptObject* object)
{
    RValue* cell = object->m_variables ? object->m_variables->Find(1) : nullptr;
    return cell && RValue_GetKind(cell) == RV_OBJECT ? cell->obj : nullptr;
}

bool DeleteElement(CScriptObject* object, const char* name)
{
    CScriptObject* store = ElementStore(object);
    if (!store) return false;
    const long long index = strtoll(name, nullptr, 10);
    if (index >= store->m_slotCount) return false;
    if (RValue* cell = store->FixedSlot(static_cast<int32_t>(index))) {
        RValue_Free(cell);
        RValue_SetUndefined(cell);
    }
    return true;
}

double NumericValue(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_INT32:
        return v->i32;
    case RV_INT64:
    case RV_REF:
        return static_cast<double>(v->i64);
    default:
        return v->real;
    }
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
        if (!hook) continue;
        hook(o, out, name);
        if (RValue_GetKind(out) != RV_UNSET) return;
    }
}

void Object_DefaultDeleteProperty(CScriptObject* object, RValue* out, const char* name, bool strict)
{
    if (AllDigits(name) && HasElementStore(object)) {
        SetBool(out, DeleteElement(object, name));
        return;
    }
    const int32_t id = Variable_GetId(name);
    RValue* cell = id >= 0 && object->m_variables ? object->m_variables->Find(id) : nullptr;
    if (!cell || RValue_GetKind(cell) == RV_UNSET) {
        SetBool(out, true);
        return;
    }
    if (!(cell->flags & RVF_CONFIGURABLE)) {
        if (strict) Error_Raise("Trying to delete a non-configurable variable in a strict mode script.");
        SetBool(out, false);
        return;
    }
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
        if (flags & RVF_CONFIGURABLE) return false;
        if ((flags & RVF_ENUMERABLE) && (flags & RVF_ENUMERABLE) != (have & RVF_ENUMERABLE)) return false;
    }
    const bool wasAccessor = IsAccessorValue(current);
    const bool isAccessor = IsAccessorValue(value);
    if (wasAccessor != isAccessor) {
        if (!configurable) return false;
        const uint32_t kept = flags & have & (RVF_ENUMERABLE | RVF_CONFIGURABLE);
        flags = (flags & ~(RVF_ENUMERABLE | RVF_CONFIGURABLE)) | kept;
        return true;
    }
    if (wasAccessor) {
        Error_Raise("these are both accessors i guess??");
        return false;
    }
    if (!configurable && !(have & RVF_WRITABLE) && ((flags & RVF_WRITABLE) || !JS_SameValue(current, value))) {
        return false;
    }
    return true;
}

int DefineOwn(CScriptObject* object, const char* name, const RValue* value, const RValue* current)
{
    if (IsAbsent(current)) {
        if (!object->IsExtensible()) return 0;
        const int32_t id = Variable_GetOrCreateId(name);
        RValue* cell = id >= 0 ? object->FindOrAddVariable(id) : nullptr;
        if (!cell) return 0;
        RValue_Copy(cell, value);
        return 1;
    }
    if (RValue_GetKind(value) == RV_UNSET) return 1;
    if (JS_SameValue(current, value) && current->flags == value->flags) return 1;
    uint32_t flags = value->flags;
    if (!MayRedefine(current, value, flags)) return 0;
    const int32_t id = Variable_GetId(name);
    if (id >= 0) {
        RValue* cell = object->FindOrAddVariable(id);
        if (!cell) return 0;
        RValue_Copy(cell, value);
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
        prototype->AddObject("toString", Function_MakeNative(Struct_ToStringHandler, 0),
                             RVF_CONFIGURABLE | RVF_WRITABLE);
    }
    RootOnce(g_objectPrototype, g_objectPrototypeRooted);
    return g_objectPrototype;
}

CScriptObject* Function_GetPrototype()
{
    if (!g_functionPrototype) {
        CScriptObject* prototype = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
        prototype->m_flags |= OBJ_EXTENSIBLE;
        prototype->m_className = "Function";
        prototype->SetDefaultHooks();
        g_functionPrototype = prototype;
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
    function->AddInt("length", length, 0);
    return function;
}

int Function_HasInstance(CScriptMethod* function, const RValue* lhs)
{
    if (RValue_GetKind(lhs) != RV_OBJECT || !lhs->obj) return 0;
    RValue* cell = function->m_variables ? function->m_variables->Find(0) : nullptr;
    if (!cell || RValue_GetKind(cell) != RV_OBJECT || !cell->obj) return 2;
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
    g_objectPrototypeRooted = false;
    g_functionPrototype = nullptr;
    g_functionPrototypeRooted = false;
    g_global = nullptr;
    Struct_ForgetPrototype();
}

// --- Calls ------------------------------------------------------------------------------

void ScriptFunction_SetCodeRunner(ScriptCodeRunner runner) { g_codeRunner = runner; }

bool JS_IsCallable(const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    if (kind == RV_UNSET || IsPrimitive(value)) return false;
    if (kind == RV_OBJECT) return MethodOf(value) != nullptr;
    Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
    return false;
}

int ScriptFunction_Invoke(CScriptObject* self, CScriptObject* other, RValue* result, CScriptMethod* function,
                          int32_t argc, RValue* args)
{
    if (function->m_script) {
        if (g_codeRunner) g_codeRunner(self, other, result, function, argc, args);
    } else if (function->m_builtin) {
        GCOwnerScope owner(self);
        function->m_builtin(*result, ObjectAsInstance(self), ObjectAsInstance(other), argc, args);
    } else if (function->m_native) {
        GCOwnerScope owner(self);
        std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
        for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &args[i];
        function->m_native(ObjectAsInstance(self), ObjectAsInstance(other), result, argc, pointers.data());
    }
    return g_ExceptionPending ? 2 : 0;
}

int ScriptFunction_InvokeValue(CScriptObject* self, CScriptObject* other, RValue* result, const RValue* function,
                               int32_t argc, RValue* args)
{
    CScriptMethod* method = MethodOf(function);
    if (!method) return 1;
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) self = method->m_boundSelf.obj;
    return ScriptFunction_Invoke(self, other, result, method, argc, args);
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
    RValue_SetUndefined(out);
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
    const bool textFirst = hint == 1 || (isDate && hint != 0 && hint != 7 && hint != 10);
    if (textFirst) {
        for (const char* name : {"toString", "valueOf"}) {
            const int rc = TryConversion(object, out, name);
            if (rc != 1) return rc;
        }
        return 1;
    }
    const int rc = TryConversion(object, out, "valueOf");
    if (rc != 1) return rc;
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

void JS_FormatNumber(double value, char* out)
{
    if (std::isnan(value)) {
        strcpy(out, "NaN");
        return;
    }
    if (std::isinf(value)) {
        strcpy(out, value < 0 ? "-Infinity" : "Infinity");
        return;
    }
    if (value == 0) {
        strcpy(out, "0");
        return;
    }
    // Shortest round-trip digits and the exponent of the first digit.
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
    *r.ptr = '\0';
    char digits[24];
    int n = 0;
    const char* p = sci;
    for (; *p && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    digits[n] = '\0';
    const int d = atoi(p + 1) + 1;  // the value is 0.digits x 10^d

    std::string text = value < 0 ? "-" : "";
    if (d < -5 || d > n + 20) {
        text += digits[0];
        if (n > 1) text += '.' + std::string(digits + 1);
        text += d - 1 < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(d - 1));
    } else if (d > 0) {
        if (d < n) {
            text += std::string(digits, static_cast<size_t>(d)) + '.' + std::string(digits + d);
        } else {
            text += std::string(digits) + std::string(static_cast<size_t>(d - n), '0');
        }
    } else {
        text += "0." + std::string(static_cast<size_t>(-d), '0') + digits;
    }
    strcpy(out, text.c_str());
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
        char text[40];
        JS_FormatNumber(NumericValue(value), text);
        SetNewString(out, text);
        return 0;
    }
    case RV_OBJECT: {
        RValue primitive = {{0.0}, 0, RV_UNDEFINED};
        int rc = F_JS_ToPrimitive(&primitive, value, 1);
        if (rc == 0) rc = IsPrimitive(&primitive) ? JS_ToString(out, &primitive) : 1;
        RValue_Free(&primitive);
        return rc;
    }
    default:
        SetNewString(out, "[[unknown]]");
        return 0;
    }
}

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t kind = RValue_GetKind(a);
    if (kind != RValue_GetKind(b)) return false;
    switch (kind) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        return NumericValue(a) == NumericValue(b);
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
    char* out = buffer.Reserve(n + 1);
    if (!out) return;
    memcpy(out, text, static_cast<size_t>(n) + 1);
    buffer.length += n;
}

bool PrintableName(const char* name) { return !name || strncmp(name, "@@", 2) != 0; }

void AppendMember(TextBuffer& text, bool& first, int32_t id, const RValue* value, CScriptObject* object)
{
    const char* name = Variable_GetName(id);
    if (!PrintableName(name)) return;
    RValue shown = {{0.0}, 0, RV_UNDEFINED};
    if (RValue_IsNativeProperty(value)) {
        NativeProperty_Read(&shown, value->obj, object, kNoIndex);
    } else {
        RValue_Copy(&shown, value);
    }
    AppendText(text, first ? "" : ", ");
    first = false;
    AppendText(text, name ? name : "");
    AppendText(text, " : ");
    text.AppendValue(&shown);
    RValue_Free(&shown);
}

template <class Fn>
void ForEachMember(CScriptObject* object, Fn fn)
{
    VariableMap* map = object->m_variables;
    if (!map || !map->Entries()) return;
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        if (e.hash > 0) fn(e.key, e.value);
    }
}

}  // namespace

void Struct_DefaultToString(RValue* result, CScriptObject* object)
{
    TextBuffer text;
    AppendText(text, "{ ");
    bool first = true;
    if (object) {
        ForEachMember(object, [&](int32_t id, RValue* cell) {
            if (RValue_GetKind(cell) != RV_UNSET && id != 99999) AppendMember(text, first, id, cell, object);
        });
        for (CScriptObject* p = object->m_prototype; p; p = p->m_prototype) {
            ForEachMember(p, [&](int32_t id, RValue* cell) {
                if (RValue_IsNativeProperty(cell)) AppendMember(text, first, id, cell, object);
            });
        }
    }
    AppendText(text, " }");
    SetNewString(result, text.data ? text.data : "");
}
