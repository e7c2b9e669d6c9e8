// Method values made from functions, taken apart and called with argument
// arrays; the type name of a value and the class of a struct.
#include "vm/ObjectBuiltins.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/HashMap.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "vm/ArgGetters.h"
#include "vm/CodeObject.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"
#include "vm/Methods.h"
#include "vm/ObjectBuiltinsInternal.h"
#include "vm/RefKind.h"
#include "vm/ScriptEntry.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A non-negative index with this bit set counts as naming no function, both when making a method
// and when looking up a name.
constexpr int32_t kNotAFunctionBit = 0x1000000;
constexpr int32_t kNoContextTarget = -16;

CScriptObject* g_methodPrototype = nullptr;
// Methods made from a function index without a bound self: one per index
// for the whole run (each is rooted).
IntHashMap<CScriptMethod> g_unboundMethods;

// Null for a non-object value, a null object or an object of another kind. The kind test has to
// come before the cast, since the cast itself checks nothing.
CScriptMethod* MethodOf(const RValue* value)
{
    if (RValue_GetKind(value) != RV_OBJECT || !value->obj || value->obj->m_objectKind != OBJECT_KIND_METHOD)
        return nullptr;
    return static_cast<CScriptMethod*>(value->obj);
}

CScriptObject* BoundSelf(const CScriptMethod* method)
{
    return RValue_GetKind(&method->m_boundSelf) == RV_OBJECT ? method->m_boundSelf.obj : nullptr;
}

void BindMethod(CScriptMethod* method, CScriptObject* self)
{
    // Without a self the method keeps the bound self it was constructed with, which callers read
    // as unbound.
    if (!self) return;
    RValue value;
    RValue_SetObject(&value, self);
    GCOwnerScope owner(method);
    RValue_Copy(&method->m_boundSelf, &value);
}

// Reached only for an unbound method whose index was not found in the map, so an index is inserted
// once.
void Remember(int32_t index, CScriptMethod* method)
{
    g_unboundMethods.Insert(index, method);
    GC_AddRoot(method);
}

// Gives "function foo" for a method whose script name is foo, and plain "function" when self is no
// method or has no name.
void MethodToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    CScriptObject* object = InstanceAsObject(self);
    const char* name = object && object->m_objectKind == OBJECT_KIND_METHOD
                           ? static_cast<CScriptMethod*>(object)->m_scriptName
                           : nullptr;
    std::string text = "function";
    if (name) text += std::string(" ") + name;
    RValue_SetString(&result, text.c_str());
}

// --- method ----------------------------------------------------------------------------

// The statics of a script: the entry's, else its code's, else new ones
// named after the script; kept on both.
CScriptObject* StaticsOf(CScriptEntry* entry)
{
    CScriptObject* statics = entry->m_statics;
    if (!statics && entry->m_code) statics = entry->m_code->m_statics;
    if (!statics) {
        statics = Statics_Create();
        // is_instanceof finds a constructor by comparing this class name with the script entry's
        // name, so the two must stay equal.
        statics->m_className = entry->m_name;
    }
    entry->m_statics = statics;
    // Writing the struct back to both places makes later look-ups by entry or by code reach the
    // same statics. When the two differ, the entry's struct wins.
    if (entry->m_code) entry->m_code->m_statics = statics;
    return statics;
}

// Makes a new object on each call and never touches the cache, so binding a self here cannot
// change a method that someone else holds.
CScriptMethod* ScriptMethod(CScriptEntry* entry, CScriptObject* context)
{
    auto* method = new CScriptMethod();
    method->m_className = "method";
    method->m_script = entry;
    method->m_scriptName = entry->m_name;
    method->m_constructionPrototype = StaticsOf(entry);
    method->SetPrototype(Method_GetPrototype());
    if (entry->m_code && (entry->m_code->m_codeFlags & CODE_FLAG_CONSTRUCTOR)) method->m_flags |= OBJ_CONSTRUCTOR;
    BindMethod(method, context);
    return method;
}

void MethodFromIndex(RValue& result, int32_t index, CScriptObject* context)
{
    // Only unbound methods may come from the cache. A bound one depends on its context as well as
    // on the index.
    if (!context) {
        if (CScriptMethod* cached = g_unboundMethods.Find(index)) return Result_SetObject(result, cached);
    }
    // These indices leave the result as it was, unlike an unknown index, which gives a null
    // object. The sign test matters because negative numbers have high bits set too: -2 contains
    // the bit, yet goes on to the look-ups below.
    if (index == -1 || (index >= 0 && (index & kNotAFunctionBit))) return;
    CScriptMethod* method = nullptr;
    // Built-ins are tried first, then script ids. With a script base of 100000, index 100003 that
    // is no built-in means script entry 3.
    if (const FunctionEntry* builtIn = Function_GetEntry(index)) {
        method = Function_MakeNative(builtIn->handler, builtIn->argc);
        BindMethod(method, context);
    } else if (CScriptEntry* entry = index >= vm::kScriptIdBase ? VM_ScriptEntry(index - vm::kScriptIdBase) : nullptr) {
        method = ScriptMethod(entry, context);
    } else {
        return Result_SetObject(result, nullptr);
    }
    // Caching a bound method would hand one caller's self to the next caller asking for the same
    // index.
    if (!context) Remember(index, method);
    Result_SetObject(result, method);
}

// The bound self: undefined none, an object value that object, any other
// value a target's first instance (-16 none). False when none was found.
bool ResolveContext(const RValue* value, CInstance* self, CInstance* other, CScriptObject** context)
{
    *context = nullptr;
    if (value->kind == RV_UNDEFINED) return true;
    if (RValue_GetKind(value) == RV_OBJECT) {
        *context = value->obj;
        return true;
    }
    const int32_t id = RValue_ToInt32(value);
    // Must be tested before the target look-up, which would otherwise search for an instance and
    // raise an error when it found none.
    if (id == kNoContextTarget) return true;
    *context = Target_First(value, self, other);
    if (*context) return true;
    Error_Raise("Unable to find instance for id %d", id);
    return false;
}

void F_Method(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    CScriptObject* context;
    if (!ResolveContext(&args[0], self, other, &context)) return;
    // Anything but an object is read as a function index. An object must be a method, or the
    // result stays untouched.
    if (RValue_GetKind(&args[1]) != RV_OBJECT) return MethodFromIndex(result, QZGI32(args, 1), context);
    CScriptMethod* given = MethodOf(&args[1]);
    if (!given) return;
    // A method without a script comes back as the very object given, with its own bound self.
    if (!given->m_script) return Result_SetObject(result, given);
    // A script method is rebound through a new object, so the given method keeps its self. Both
    // share the script entry and its statics.
    Result_SetObject(result, ScriptMethod(given->m_script, context));
}

// --- Taking methods apart ------------------------------------------------------------

CScriptMethod* CallableArg(const RValue* value)
{
    return RValue_GetKind(value) == RV_OBJECT && JS_IsCallable(value) ? MethodOf(value) : nullptr;
}

void F_MethodGetIndex(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    CScriptMethod* method = CallableArg(&args[0]);
    if (!method) return;
    // The old value is released first because the fields below are written directly, without a
    // setter that could do it.
    RValue_Free(&result);
    result.i64 = RefKind_MakeHandle(REFKIND_SCRIPT, Method_GetFunctionIndex(method));
    result.flags = 0;
    result.kind = RV_REF;
}

void F_MethodGetSelf(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    CScriptMethod* method = CallableArg(&args[0]);
    CScriptObject* self = method ? BoundSelf(method) : nullptr;
    if (!self) return;
    // Structs and other objects are returned themselves, while an instance is returned as a
    // reference made from its id.
    if (self->m_objectKind != OBJECT_KIND_INSTANCE) return Result_SetObject(result, self);
    RValue_Free(&result);
    result.i64 = RefKind_MakeHandle(REFKIND_INSTANCE, VM_InstanceGetId(self));
    result.flags = 0;
    result.kind = RV_REF;
}

// --- method_call ----------------------------------------------------------------------

// The element positions a call passes: from start, count of them, forwards
// or (count < 0) backwards. Positions outside the array are never passed;
// the arithmetic is wide enough for any 64-bit offset and count.
std::vector<int32_t> CallPositions(int64_t n, int64_t offset, int64_t count)
{
    using Wide = __int128;
    // A negative offset counts from the end: with n = 5, -2 becomes 3. It can still be negative
    // afterwards, as -9 becomes -4.
    if (offset < 0) offset += n;
    const Wide start = std::min<int64_t>(offset, n);
    Wide first = start, last;
    if (count < 0) {
        // Going backwards, start + 1 positions remain down to 0. Widening before the negation
        // matters, as the smallest 64-bit count has no positive 64-bit counterpart. With n = 5,
        // start 3 and count -2, back is 2 and last is 2, so the call passes 3, then 2.
        const Wide back = std::min<Wide>(-Wide(count), start + 1);
        last = start - back + 1;
        // The swap gives the loop an ascending range in both directions; the reversal at the end
        // restores the backwards order.
        std::swap(first, last);  // walked from last down to first
    } else {
        // A count of 0 puts last just before first, which leaves the range empty.
        last = start + std::min<Wide>(count, n - start) - 1;
    }
    // Positions before the array use up the count without being passed: n = 5, start -4 and count
    // 6 span -4 to 1, so only 0 and 1 remain. Clamping before the loop also bounds it to n steps
    // however large the count is.
    const Wide lo = std::max<Wide>(first, 0), hi = std::min<Wide>(last, n - 1);
    std::vector<int32_t> positions;
    for (Wide p = lo; p <= hi; ++p) positions.push_back(static_cast<int32_t>(p));
    if (count < 0) std::reverse(positions.begin(), positions.end());
    return positions;
}

void F_MethodCall(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // The function is registered with an argument count of -1, so it checks argc itself before
    // reading each argument.
    if (argc < 1) return Error_Raise("method_call : wrong number of arguments");
    ScriptArray* array = nullptr;
    if (argc >= 2) {
        if (args[1].kind != RV_ARRAY) return Error_Raise("method_call : argument 1 must be an array");
        array = args[1].arr;
    }
    // A missing array or one without items gives length 0. CallPositions then returns nothing, and
    // the loop below never dereferences the array.
    const int64_t n = array && array->items ? array->length : 0;
    const int64_t offset = argc > 2 ? QZGI64(args, 2) : 0;
    // The default count is the whole length even with an offset, because CallPositions cuts it at
    // the end: n = 5 and offset 2 pass 2, 3 and 4.
    const int64_t count = argc > 3 ? QZGI64(args, 3) : n;
    std::vector<RValue*> passed;
    // These point at the array's own elements, not at copies, so the array's storage must stay in
    // place while the arguments are read.
    for (int32_t p : CallPositions(n, offset, count)) passed.push_back(&array->items[p]);
    // The callable goes on unchecked: Method_Call also accepts function numbers and script
    // references, and raises the error for anything it cannot call.
    Method_Call(self, other, &result, static_cast<int32_t>(passed.size()), passed.data(), &args[0]);
}

// --- Types and classes -------------------------------------------------------------------

void F_TypeOf(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (RValue_GetKind(&args[0]) == RV_UNSET) return Error_Raise("typeof : argument is unset");
    RValue_SetString(&result, RValue_KindName(&args[0]));
}

const char* StructClassName(const CScriptObject* object)
{
    // The prototype's class name comes first, since for a constructed struct that is the
    // constructor's statics, named after its script. The struct's own name counts only without a
    // prototype.
    const char* name = object->m_prototype ? object->m_prototype->m_className : object->m_className;
    if (!name) return object == Object_GetGlobal() ? "global" : "<unknown>";
    // Skips the 11 characters of the prefix, so "vxl_Script_Foo" reads as "Foo". The result points
    // into the same string and lives only as long as it does.
    if (strncmp(name, "vxl_Script_", 11) == 0) return name + 11;
    if (strncmp(name, "___struct___", 12) == 0) return "struct";
    return name;
}

// Null for the remaining object kinds, on which instanceof leaves its result untouched.
const char* ClassName(const CScriptObject* object)
{
    switch (object->m_objectKind) {
    case OBJECT_KIND_STRUCT: return StructClassName(object);
    case OBJECT_KIND_INSTANCE: return "instance";
    case OBJECT_KIND_ACCESSOR: return "accessor";
    case OBJECT_KIND_METHOD: return "function";
    case OBJECT_KIND_WEAKREF: return "weakref";
    default: return nullptr;
    }
}

void F_InstanceOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 1) return Error_Raise("too many arguments to instanceof");
    if (RValue_GetKind(&args[0]) != RV_OBJECT || !args[0].obj) return;
    if (const char* name = ClassName(args[0].obj)) RValue_SetString(&result, name);
}

// The name is_instanceof compares with, or null.
const char* FunctionName(const RValue* function)
{
    // A method object has a name here only through its script. One made from a built-in gives
    // null, though the built-in's bare index gives its name.
    if (RValue_GetKind(function) == RV_OBJECT) {
        const CScriptMethod* method = MethodOf(function);
        return method && method->m_script ? method->m_script->m_name : nullptr;
    }
    const int32_t index = QZGI32(function, 0);
    // The same tests and look-up order as in MethodFromIndex; they need to agree so that an index
    // names the function it would make a method of.
    if (index == -1 || (index >= 0 && (index & kNotAFunctionBit))) return nullptr;
    if (const FunctionEntry* builtIn = Function_GetEntry(index)) return builtIn->name;
    const CScriptEntry* entry = index >= vm::kScriptIdBase ? VM_ScriptEntry(index - vm::kScriptIdBase) : nullptr;
    return entry ? entry->m_name : nullptr;
}

// A null name matches nothing, not even another null.
bool Named(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

bool IsInstanceOf(const CScriptObject* object, const char* name)
{
    switch (object->m_objectKind) {
    case OBJECT_KIND_STRUCT:
        // Starts at the prototype, so the struct's own class name is not compared. Statics_Inherit
        // links a child's statics to its parent's, so a struct built by B inheriting from A
        // matches both names.
        for (const CScriptObject* p = object->m_prototype; p; p = p->m_prototype) {
            if (Named(p->m_className, name)) return true;
        }
        return false;
    case OBJECT_KIND_INSTANCE: return Named(VM_InstanceGetObjectName(object), name);
    case OBJECT_KIND_ACCESSOR: return Named("accessor", name);
    case OBJECT_KIND_METHOD: return Named("function", name);
    case OBJECT_KIND_WEAKREF: return Named("weakref", name);
    default: return false;
    }
}

void F_IsInstanceOf(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = FunctionName(&args[1]);
    // Every failed test gives false here, including a function without a name, rather than leaving
    // the result unset.
    const bool yes = name && RValue_GetKind(&args[0]) == RV_OBJECT && args[0].obj && IsInstanceOf(args[0].obj, name);
    Result_SetBool(result, yes);
}

struct Entry {
    const char* name;
    TRoutine handler;
    int32_t argc;
};

// Handlers with a fixed count read args without checking argc, so a count here must cover the
// highest index its handler reads.
constexpr Entry kFunctions[] = {
    {"method", F_Method, 2},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
    {"method_call", F_MethodCall, -1},
    {"typeof", F_TypeOf, 1},
    {"instanceof", F_InstanceOf, 1},
    {"is_instanceof", F_IsInstanceOf, 2},
};

}  // namespace

CScriptObject* Method_GetPrototype()
{
    if (g_methodPrototype) return g_methodPrototype;
    CScriptObject* prototype = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
    prototype->m_flags |= OBJ_EXTENSIBLE;
    prototype->m_className = "[[Method]]";
    prototype->m_getOwnProperty = Object_DefaultGetOwnProperty;
    // Stored before toString is made, so a request for the prototype during that step gets this
    // object instead of building a second one.
    g_methodPrototype = prototype;
    prototype->AddObject("toString", Function_MakeNative(MethodToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    GC_AddRoot(prototype);
    return prototype;
}

// The reverse of MethodFromIndex, by linear search: script entry 3 gives the script base plus 3.
// It returns -1 when nothing matches, and a method with a script is never looked up among the
// built-ins.
int32_t Method_GetFunctionIndex(CScriptMethod* method)
{
    if (method->m_script) {
        int32_t found = -1;
        // The walk ends at the first null entry and does not stop at a match, so the last matching
        // index wins.
        for (int32_t i = 0; CScriptEntry* entry = VM_ScriptEntry(i); ++i) {
            if (entry == method->m_script) found = vm::kScriptIdBase + i;
        }
        return found;
    }
    // Searching from the end gives the highest index when several names share a handler. A null
    // handler skips the loop.
    for (int32_t i = Function_Count() - 1; method->m_builtin && i >= 0; --i) {
        if (Function_GetEntry(i)->handler == method->m_builtin) return i;
    }
    return -1;
}

void MethodBuiltins_Register()
{
    // The prototype and the cache start afresh with each registration. Cached methods are keyed by
    // function index, so an old entry could answer for an index that now names another function.
    g_methodPrototype = nullptr;
    g_unboundMethods.Free();
    for (const Entry& e : kFunctions) Function_Add(e.name, e.handler, e.argc);
    WeakRefBuiltins_Register();
}
