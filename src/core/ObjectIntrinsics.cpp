// Error objects, the exception dispatcher and the intrinsics: the built-ins
// named "@@...@@" that compiled code calls for object literals, `new`,
// `typeof`, `instanceof` and try/catch, and the few script-facing helpers
// registered with them.
#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/GCObjects.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ObjectOpsInternal.h"
#include "core/ScriptArray.h"
#include "core/TextBuffer.h"

#include <cmath>
#include <cstring>

using namespace objectops;

// Two threads of control run through these routines. A throw stores its value in
// g_PendingException, raises g_ExceptionPending and enters Exception_Dispatch, which either finds
// a handler through the unwind hook and returns, or takes the value out and ends in a C++ throw or
// Error_Raise. The finish routines later lower the flag or dispatch again. The other intrinsics
// write their answer into the result cell, and the table at the end ties each handler to its name.
// Hooks into the interpreter are optional: each is tested before it is called.
bool g_ObjectConstructing = false;

// --- Error objects and exceptions ---------------------------------------------

void Error_CreateObject(const char* name, RValue* out, const RValue* message)
{
    Thread_CheckMainThread("You are copying a struct/array to another struct/array or a data structure on a thread");
    ScopedRValue text;
    // A message that fails to convert, or converts to something other than a string, becomes the
    // empty string, so the error still gets a message property.
    if (JS_ToString(&text.v, message) != 0 || RValue_GetKind(&text.v) != RV_STRING) SetNewString(&text.v, "");
    CScriptObject* error = Object_NewPlain(out);
    error->SetPrototype(nullptr);
    // The class name is "Error" whichever name was passed in; for a ReferenceError only the name
    // property below tells the two apart.
    error->m_className = "Error";
    GCOwnerScope owner(error);
    error->AddRValue("message", &text.v, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
    error->AddString("name", name ? name : "");
    auto callStack = Object_Hooks().callStackText;
    // With no hook, or a hook that returns null, the property is still added as an empty string.
    const char* stack = callStack ? callStack() : nullptr;
    error->AddString("callstack", stack ? stack : "");

    // The holder's constructor property points back at the error, and variable 0 of the error
    // points at the holder, so the two refer to each other. Neither link carries RVF_ENUMERABLE,
    // unlike the message.
    ScopedRValue prototype;
    CScriptObject* constructorHolder = Object_NewPlain(&prototype.v);
    constructorHolder->AddObject("constructor", error, RVF_CONFIGURABLE | RVF_WRITABLE);
    RValue* slot = error->FindOrAddVariable(0);
    if (!slot) return;
    RValue_Copy(slot, &prototype.v);
    // Set after the copy, so these are the slot's final flags whatever the copied value carried.
    slot->flags = RVF_CONFIGURABLE | RVF_WRITABLE;
}

namespace {

// Returns normally when a handler was found, so a caller must leave at once after a throw; that is
// why the intrinsics write "return Exception_Throw...".
void ThrowPending(const RValue* value)
{
    // The value has to be in place before the dispatch, which reads it from this global and not
    // from a parameter.
    RValue_Copy(&g_PendingException, value);
    g_ExceptionPending = true;
    Exception_Dispatch();
}

bool IsRuntimeError(const RValue* value)
{
    return RValue_GetKind(value) == RV_OBJECT && value->obj && HasClass(value->obj, "ZAVOZIrorezedu");
}

}  // namespace

void Exception_ThrowValue(const RValue* value)
{
    // Only throws that come through here clear the error recovery; the @@throw@@ intrinsic goes
    // straight to ThrowPending.
    if (auto clear = Object_Hooks().clearErrorRecovery) clear();
    ThrowPending(value);
}

void Exception_ThrowReferenceError(const char* message)
{
    ScopedRValue text, error;
    SetNewString(&text.v, message);
    Error_CreateObject("ReferenceError", &error.v, &text.v);
    Exception_ThrowValue(&error.v);
}

void Exception_Dispatch()
{
    auto unwind = Object_Hooks().unwindToHandler;
    // On success the flag and the value stay set, for the handler to read and for the finish
    // routines to clear.
    if (unwind && unwind()) return;
    // Lowered before anything is raised, so that code run by the raise does not find this
    // exception still pending.
    g_ExceptionPending = false;
    ScopedRValue value;
    value.v = g_PendingException;  // the reference moves here
    // Overwritten, not freed: the local owns the reference now, and a free here would release it
    // twice.
    RValue_SetUndefined(&g_PendingException);
    // An object of this class goes on as a C++ exception of its own type; other values are reduced
    // to a message below.
    if (IsRuntimeError(&value.v)) throw ZAVOZIrorezedu(&value.v);

    ScopedRValue text;
    if (JS_ToString(&text.v, &value.v) != 0 || RValue_GetKind(&text.v) != RV_STRING) SetNewString(&text.v, "");
    // Points into text, which must therefore live until Error_Raise has been called. The fallback
    // keeps a null away from the %s.
    const char* shown = text.v.str && text.v.str->text ? text.v.str->text : "";
    // Only an object can carry a call stack: throwing a plain string, for example, takes the
    // shorter message.
    RValue* stack = RValue_GetKind(&value.v) == RV_OBJECT && value.v.obj ? value.v.obj->FindVariableByName("callstack")
                                                                          : nullptr;
    if (stack && RValue_GetKind(stack) == RV_STRING && stack->str && stack->str->text) {
        Error_Raise("Unable to find a handler for exception %s\n%s\n", shown, stack->str->text);
    } else {
        Error_Raise("Unable to find a handler for exception %s\n", shown);
    }
}

void Exception_Finish()
{
    // Here the value is freed, unlike in Exception_Dispatch, because nobody takes it over.
    g_ExceptionPending = false;
    RValue_Free(&g_PendingException);
    RValue_SetUndefined(&g_PendingException);
}

// --- Intrinsics -------------------------------------------------------------------

namespace {

// Null until Object_SetGlobalScope runs; @@GlobalScope@@ passes on whatever is stored here.
CScriptObject* g_globalScope = nullptr;

void SetObjectResult(RValue& result, CScriptObject* object)
{
    RValue_Free(&result);
    RValue_SetObject(&result, object);
}

void SetKind(RValue& result, uint32_t kind)
{
    RValue_Free(&result);
    // Clears the payload as well, so a caller that wants one (the array pointer, the truth value)
    // has to store it after this call.
    result.i64 = 0;
    result.flags = 0;
    result.kind = kind;
}

bool IsUnset(const RValue* v) { return RValue_GetKind(v) == RV_UNSET; }

bool IsFunctionObject(const RValue* v)
{
    // The handlers cast to CScriptMethod on the strength of this test, which also rules out an
    // object value with a null pointer.
    return RValue_GetKind(v) == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_METHOD;
}

// Copies of the arguments, released on every way out.
class ArgumentCopies {
public:
    ArgumentCopies(int32_t argc, const RValue* args)
        : m_cells(argc > 0 ? static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<size_t>(argc))) : nullptr)
    {
        // With no arguments or a failed allocation the count stays 0, so Count and Cells agree.
        if (!m_cells) return;
        // The member itself is the loop counter, so the destructor frees exactly the cells that
        // were filled.
        for (; m_count < argc; ++m_count) {
            // The memory is raw; the cell needs a valid value before RValue_Copy works on it.
            RValue_SetUndefined(&m_cells[m_count]);
            RValue_Copy(&m_cells[m_count], &args[m_count]);
        }
    }
    ~ArgumentCopies()
    {
        for (int32_t i = 0; i < m_count; ++i) RValue_Free(&m_cells[i]);
        MemoryManager::Free(m_cells);
    }
    // A copied object would free the same cells a second time.
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;

    RValue* Cells() { return m_cells; }
    int32_t Count() const { return m_count; }

private:
    RValue* m_cells;
    int32_t m_count = 0;
};

// The constructor `new` calls: an object, or a script id through the
// interpreter. Null after raising.
CScriptMethod* FindConstructor(const RValue* given, RValue* resolved)
{
    // An unset name raises a script exception, whereas the other failures below go through
    // Error_Raise.
    if (IsUnset(given)) {
        Exception_ThrowReferenceError("Trying to find a constructor which does not exist");
        return nullptr;
    }
    const RValue* constructor = given;
    if (RValue_GetKind(given) != RV_OBJECT) {
        const double id = NumericValue(given);
        auto resolve = Object_Hooks().scriptConstructor;
        // The range test comes before the cast, since converting a double outside int32 is
        // undefined; NaN fails both comparisons. When nothing is resolved, the original value
        // falls through to the function test and is refused there.
        if (id >= INT32_MIN && id <= INT32_MAX && resolve && resolve(static_cast<int32_t>(id), resolved)) {
            // The resolved value sits in the caller's cell, so it outlasts this function and
            // covers the time the constructor runs.
            constructor = resolved;
        }
    }
    if (!IsFunctionObject(constructor)) {
        Error_Raise("Trying to construct something that isn't a function");
        return nullptr;
    }
    auto* method = static_cast<CScriptMethod*>(constructor->obj);
    if (!(method->m_flags & OBJ_CONSTRUCTOR)) {
        Error_Raise("target function for 'new' must be a constructor");
        return nullptr;
    }
    return method;
}

void RunConstructor(CScriptObject* object, CScriptObject* other, CScriptMethod* method, int32_t argc, RValue* args)
{
    // Saves the old flag instead of clearing it, because constructors nest. With a `new` inside a
    // constructor, the inner scope saves true and puts true back, and only the outer one restores
    // false. The destructor does this on a C++ exception too.
    struct ConstructingScope {
        bool saved = g_ObjectConstructing;
        ConstructingScope() { g_ObjectConstructing = true; }
        ~ConstructingScope() { g_ObjectConstructing = saved; }
    } constructing;
    // What the constructor returns is dropped; the value of `new` is the object made beforehand.
    ScopedRValue ignored;
    if (method->m_native) {
        RValue* pointers[16];
        // The pointer table holds 16 entries, so of 20 arguments a native constructor sees the
        // first 16. They point at the caller's own cells.
        const int32_t n = argc < 16 ? argc : 16;
        for (int32_t i = 0; i < n; ++i) pointers[i] = &args[i];
        method->m_native(ObjectAsInstance(object), ObjectAsInstance(other), &ignored.v, n, pointers);
        return;
    }
    // A script constructor works on copies, so assigning to its parameters leaves the caller's
    // cells alone.
    ArgumentCopies copies(argc, args);
    ScriptFunction_Invoke(object, other, &ignored.v, method, copies.Count(), copies.Cells());
}

void NewVXLObject(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // The object is in the result before anything can fail: with no arguments, or after a refused
    // constructor, the result is a plain empty object.
    CScriptObject* object = Object_NewPlain(&result);
    if (argc <= 0) return;
    ScopedRValue resolved;
    CScriptMethod* method = FindConstructor(&args[0], &resolved.v);
    if (!method) return;
    // Set before the constructor runs, so that its code already finds inherited members.
    object->SetPrototype(method->m_constructionPrototype);
    GCOwnerScope owner(object);
    // The constructor's `other` is the object the method is bound to, if there is one, else the
    // caller's self.
    CScriptObject* other = RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj
                               ? method->m_boundSelf.obj
                               : InstanceAsObject(self);
    if (method->m_script && method->m_scriptName) {
        object->m_className = method->m_scriptName;
        if (object->m_prototype) object->m_prototype->m_className = method->m_scriptName;
    }
    // Argument 0 named the constructor, so the constructor's own arguments start at 1.
    RunConstructor(object, other, method, argc - 1, args + 1);
}

void NewVXLArray(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* array = Array_Create();
    SetKind(result, RV_ARRAY);
    // Stored after SetKind, which clears the payload. A failed Reserve below then still leaves an
    // empty array as the result.
    result.arr = array;
    if (!array || argc <= 0) return;
    if (!array->Reserve(argc)) return;
    array->length = argc;
    // The elements belong to no code yet: the array stays unowned.
    const int64_t owner = CurrentArrayOwner;
    // No return lies between here and the restore below, so one restore is enough; add an early
    // exit only along with another.
    CurrentArrayOwner = 0;
    GCOwnerScope scope(InstanceAsObject(self));
    for (int32_t i = argc - 1; i >= 0; --i) RValue_Copy(&array->items[i], &args[i]);
    CurrentArrayOwner = owner;
}

void This(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) { SetObjectResult(result, InstanceAsObject(self)); }
void Other(RValue& result, CInstance*, CInstance* other, int32_t, RValue*) { SetObjectResult(result, InstanceAsObject(other)); }
void Global(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetObjectResult(result, Object_GetGlobal()); }
void GlobalScope(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetObjectResult(result, g_globalScope); }
void Null(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetKind(result, RV_NULL); }
// Unlike @@Null@@ this passes a null object pointer, not the null kind; TypeName answers "object"
// for both.
void NullObject(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetObjectResult(result, nullptr); }

void GetInstance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A missing argument, or one that is already an object, gives a null object; only other kinds
    // are looked up.
    SetObjectResult(result, argc > 0 && RValue_GetKind(&args[0]) != RV_OBJECT ? RValue_ToObject(&args[0]) : nullptr);
}

void NewObject(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CScriptObject* object = Object_NewPlain(&result);
    GCOwnerScope owner(object);
    // Arguments come as name and value pairs, and a last name without a value is ignored: with 5
    // arguments only the pairs at 0 and 2 are read.
    for (int32_t i = 0; i + 1 < argc; i += 2) {
        const RValue* name = &args[i];
        if (RValue_GetKind(name) != RV_STRING || !name->str || !name->str->text) continue;
        object->AddRValue(name->str->text, &args[i + 1], RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
    }
}

void NewProperty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CScriptObject* accessor = CScriptObject::Allocate(2, RV_UNSET, OBJECT_KIND_ACCESSOR);
    SetObjectResult(result, accessor);
    GCOwnerScope owner(accessor);
    // Slot 0 the getter (argument 1), slot 1 the setter (argument 0).
    for (int32_t slot = 0; slot < 2; ++slot) {
        const int32_t arg = 1 - slot;
        // A slot without a function stays as allocated. With one argument, slot 0 wants argument 1
        // and is skipped, and slot 1 takes argument 0: a property with a setter only.
        if (arg >= argc || !IsFunctionObject(&args[arg])) continue;
        // A local copy, so that changing kind and flags does not touch the caller's argument.
        RValue function = args[arg];
        function.kind = RV_ACCESSOR;
        function.flags = 0;
        accessor->AddRValueAt(slot, &function);
    }
}

void CopyStatic(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc <= 0) return;
    // Both a script id and a bare script index name the script.
    const double n = NumericValue(&args[0]);
    // Written as a negated range so that NaN, which fails every comparison, is turned away before
    // the cast.
    if (!(n >= 0 && n < INT32_MAX)) return;
    const auto id = static_cast<int32_t>(n);
    // Index 5 becomes 100005, while 100005 is passed on as it is.
    if (auto copy = Object_Hooks().copyStatic) copy(id >= 100000 ? id : id + 100000);
}

void SetStatic(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (auto set = Object_Hooks().setStatic) set(InstanceAsObject(self));
}

const char* TypeName(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        return "number";
    case RV_STRING:
        return "string";
    case RV_UNDEFINED:
    case RV_UNSET:
        return "undefined";
    case RV_OBJECT:
        return IsFunctionObject(v) ? "function" : "object";
    case RV_NULL:
        return "object";
    case RV_BOOL:
        return "boolean";
    default:
        return "[[unknown]]";
    }
}

void TypeOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetNewString(&result, argc > 0 ? TypeName(&args[0]) : "undefined");
}

void NativeNew(RValue& result, CInstance*, CInstance* other, int32_t argc, RValue* args)
{
    const RValue* target = &args[0];
    // Testing argc first keeps target from being read when there are no arguments.
    if (argc <= 0 || IsUnset(target)) return Exception_ThrowReferenceError("Trying to find a constructor which does not exist");
    if (RValue_GetKind(target) != RV_OBJECT || !target->obj)
        return Error_Raise("Trying to construct something which isn't an object");
    if (!IsFunctionObject(target)) return Error_Raise("Trying to construct something that isn't a function");
    auto* function = static_cast<CScriptMethod*>(target->obj);
    if (!function->m_builtin) return Error_Raise("Trying to construct something that does not have a constructor");
    GCOwnerScope owner(function);
    // The function object itself is passed as self, and the arguments after the target are handed
    // on along with the declared length.
    Function_CallPadded(function->m_builtin, Function_DeclaredLength(function), result, ObjectAsInstance(function), other,
                        argc - 1, args + 1);
}

void Delete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) {
        RValue_Free(&args[0]);
        // Leaves a valid value in the caller's cell, so that whoever reads or releases the
        // arguments later does not meet the freed one.
        RValue_SetUndefined(&args[0]);
    }
    SetKind(result, RV_UNDEFINED);
}

void InstanceOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 2) return;
    // The right-hand side comes first: `a instanceof B` arrives as B, a.
    const RValue* rhs = &args[0];
    const RValue* lhs = &args[1];
    if (IsUnset(lhs)) return Exception_ThrowReferenceError("lhs of instanceof does not exist");
    if (IsUnset(rhs)) return Exception_ThrowReferenceError("rhs of instanceof does not exist");
    SetKind(result, RV_BOOL);
    // False is stored before the remaining checks, so a return from any of them leaves a proper
    // boolean.
    result.real = 0;
    if (RValue_GetKind(rhs) != RV_OBJECT) return Error_Raise("Trying to look for instances of something which isn't an object");
    if (!rhs->obj) return;
    if (rhs->obj->m_objectKind != OBJECT_KIND_METHOD)
        return Error_Raise("Trying to find instances of something which isn't a function (2)");
    auto* function = static_cast<CScriptMethod*>(rhs->obj);
    if (!function->m_hasInstance) return Error_Raise("Trying to find instances of something which isn't a function (1)");
    // The answer has three meanings: 1 is an instance, 2 means the left side is not an object, and
    // anything else is false.
    const int answer = function->m_hasInstance(function, lhs);
    if (answer == 2) return Error_Raise("Left-hand side of instanceof is not an object");
    result.real = answer == 1 ? 1.0 : 0.0;
}

int32_t IntArg(int32_t argc, const RValue* args, int32_t i)
{
    if (i >= argc) return -1;
    const double d = NumericValue(&args[i]);
    // Missing, NaN and out-of-range arguments all give -1; a fraction is cut off, so 2.9 gives 2.
    return d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : -1;
}

void TryHook(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (auto open = Object_Hooks().openTry) open(IntArg(argc, args, 0), IntArg(argc, args, 1));
}

void TryUnhook(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    if (auto close = Object_Hooks().closeTry) close();
}

void Throw(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ScopedRValue value;
    if (argc > 0) RValue_Copy(&value.v, &args[0]);
    ThrowPending(&value.v);
}

void FinishCatch(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // With the flag down, a later @@finish_finally@@ does not dispatch this exception again. The
    // value itself is left in place.
    g_ExceptionPending = false;
    if (auto finish = Object_Hooks().finishCatch) finish();
}

void FinishFinally(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Copied first: a new dispatch may hand the value on.
    RValue_Copy(&result, &g_PendingException);
    // The flag is still up when no catch has finished the exception, so after the finally block it
    // goes on to the next handler, or is reported as unhandled.
    if (g_ExceptionPending) Exception_Dispatch();
}

// A number names a function (a built-in index or 100000 + script index).
bool IsFunctionIndex(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF:
        return true;
    default:
        return false;
    }
}

void UnhandledHandler(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ScopedRValue handler;
    const RValue* given = argc > 0 ? &args[0] : &handler.v;
    if (IsFunctionIndex(given)) {
        // The value is passed as a list of one argument, which reuses IntArg's range check; a
        // number outside int32 becomes -1.
        const int32_t id = IntArg(1, given, 0);
        auto method = Object_Hooks().methodForFunction;
        if (!method || !method(id, &handler.v)) return Error_Raise("attempting to call invalid function with script index %d", id);
    } else if (RValue_GetKind(given) == RV_UNDEFINED || JS_IsCallable(given)) {
        RValue_Copy(&handler.v, given);
    } else {
        return Error_Raise("argument needs to be callable");
    }
    // Every check that can refuse the argument is behind us, so a rejected call leaves the old
    // handler and its root untouched.
    RValue& stored = g_ErrorState.unhandledHandler;
    // The stored handler is kept as a root for as long as it is installed. Removing the old root
    // before adding the new one leaves the object rooted even when the same handler is given
    // again.
    if (RValue_GetKind(&stored) == RV_OBJECT && stored.obj) GC_RemoveRoot(stored.obj);
    if (RValue_GetKind(&handler.v) == RV_OBJECT && handler.v.obj) GC_AddRoot(handler.v.obj);
    RValue_Free(&result);
    result = stored;  // the previous handler moves to the result
    stored = handler.v;
    // The reference now belongs to the error state; without this the scoped cell would release it
    // on return.
    RValue_SetUndefined(&handler.v);
}

void Print(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextBuffer text;
    if (argc > 0) text.AppendValue(&args[0]);
    g_DebugConsole.Output("%s\n", text.data ? text.data : "");
}

void Fail(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextBuffer text;
    if (argc > 0) text.AppendValue(&args[0]);
    // The text is an argument and not the format, so a percent sign in it, as in "50% done", comes
    // out unchanged.
    Error_Raise("%s", text.data ? text.data : "");
}

struct Intrinsic {
    const char* name;
    TRoutine handler;
    int32_t argc;  // -1: any
};

// The names are the contract with compiled code and must match it letter for letter. Handlers
// check argc themselves, even where a count is declared here. Several names may share one handler,
// as those of Fail do.
constexpr Intrinsic kIntrinsics[] = {
    {"@@NewVXLObject@@", NewVXLObject, -1},
    {"@@NewVXLArray@@", NewVXLArray, -1},
    {"@@This@@", This, 0},
    {"@@Global@@", Global, 0},
    {"@@Other@@", Other, 0},
    {"@@GlobalScope@@", GlobalScope, 0},
    {"@@Null@@", Null, 0},
    {"@@NullObject@@", NullObject, 0},
    {"@@GetInstance@@", GetInstance, 1},
    {"@@NewObject@@", NewObject, -1},
    {"@@NewProperty@@", NewProperty, -1},
    {"@@CopyStatic@@", CopyStatic, 1},
    {"@@SetStatic@@", SetStatic, 0},
    {"@@typeof@@", TypeOf, 1},
    {"@@new@@", NativeNew, 1},
    {"@@delete@@", Delete, 1},
    {"@@instanceof@@", InstanceOf, 2},
    {"@@try_hook@@", TryHook, 2},
    {"@@try_unhook@@", TryUnhook, 0},
    {"@@throw@@", Throw, 1},
    {"@@finish_catch@@", FinishCatch, 0},
    {"@@finish_finally@@", FinishFinally, 0},
    {"exception_unhandled_handler", UnhandledHandler, 1},
    {"$PRINT", Print, 1},
    {"$FAIL", Fail, 1},
    {"$ERROR", Fail, 1},
    {"ERROR", Fail, 1},
    {"testFailed", Fail, 1},
};

}  // namespace

CScriptObject* Object_GetGlobalScope() { return g_globalScope; }
void Object_SetGlobalScope(CScriptObject* scope) { g_globalScope = scope; }

void InitIntrinsicFunctions(IntrinsicAdd add)
{
    // The names are string literals and the table is static, so the pointers handed over stay
    // valid for the whole run.
    for (const Intrinsic& i : kIntrinsics) add(i.name, i.handler, i.argc);
}
