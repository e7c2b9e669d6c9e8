#include "vm/Methods.h"

#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "vm/Calls.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/ScriptEntry.h"
#include "vm/ValueMakers.h"
#include "vm/Instruction.h"
#include "vm/RealToInt.h"
#include "vm/RefKind.h"
#include "vm/VMHooks.h"
#include "vm/VMState.h"
#include "vm/Conversions.h"
#include "vm/DebugSwitches.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

using vm::StackGet;

bool g_MethodCallerAsOther = true;

namespace {

// The function id a callable number or script reference holds; false for
// any other kind.
bool FunctionIdOf(const RValue* value, int32_t* id)
{
    switch (RValue_GetKind(value)) {
    case RV_NUMBER:
    case RV_BOOL:
        *id = Real_ToInt32Trunc(value->real);
        return true;
    case RV_INT32:
    case RV_INT64:
        *id = static_cast<int32_t>(value->i64);
        return true;
    case RV_REF:
        if (RefKind_CodeOf(value->i64) != REFKIND_SCRIPT) return false;
        *id = RefKind_IndexOf(value->i64);
        return true;
    default:
        return false;
    }
}

bool IsScriptId(int32_t id) { return id >= vm::kScriptIdBase && id < vm::kExtensionIdBase; }

}  // namespace

bool Method_IsCallable(const RValue* value)
{
    if (RValue_GetKind(value) == RV_OBJECT) return value->obj && value->obj->m_objectKind == OBJECT_KIND_METHOD;
    int32_t id;
    if (!FunctionIdOf(value, &id)) return false;
    if (id >= 0 && id < Function_Count()) return true;
    CCodeObject* code;
    return IsScriptId(id) && VM_ScriptLookup(id - vm::kScriptIdBase, &code);
}

bool Method_SetCallable(CScriptMethod* method, int32_t functionId)
{
    if (IsScriptId(functionId)) {
        CScriptEntry* entry = VM_ScriptEntry(functionId - vm::kScriptIdBase);
        if (!entry) return false;
        method->m_script = entry;
        return true;
    }
    const FunctionEntry* entry = Function_GetEntry(functionId);
    if (!entry) return false;
    method->m_builtin = entry->handler;
    // As the `method` built-in's own functions: the count calls pad up to.
    method->AddInt("length", entry->argc, 0);
    return true;
}

// --- Calling method values -------------------------------------------------------

namespace {

constexpr int32_t kPointerArgs = 32;

// A number or script reference bound into a new method object; raises
// when it names nothing callable.
bool BindNumber(const RValue* callable, RValue* method)
{
    int32_t id = -1;
    FunctionIdOf(callable, &id);
    if (!Method_IsCallable(callable)) {
        Error_Raise("attempting to call invalid function with script index %d", id);
        return false;
    }
    RValue_NewMethod(method);
    if (Method_SetCallable(static_cast<CScriptMethod*>(method->obj), id)) return true;
    Error_Raise("attempting to call invalid function with script index %d", id);
    return false;
}

// The method object a call.v callable stands for (null: raised).
CScriptMethod* ResolveCallable(const RValue* callable, RValue* bound)
{
    const uint32_t kind = RValue_GetKind(callable);
    int32_t id;
    if (FunctionIdOf(callable, &id)) {
        if (!BindNumber(callable, bound)) return nullptr;
        callable = bound;
    }
    if (RValue_GetKind(callable) == RV_OBJECT && callable->obj && callable->obj->m_objectKind == OBJECT_KIND_METHOD) {
        return static_cast<CScriptMethod*>(callable->obj);
    }
    if (kind == RV_UNSET) {
        Exception_ThrowReferenceError("Invalid callv target");
    } else if (!g_VMBadRefsIgnore) {
        Error_Raise("Invalid callv target #2");
    }
    return nullptr;
}

// The object a call's self value s names: a number gives the context's
// self, a pointer or struct that object, a reference its first instance
// (null when it has none); null for any other kind.
CInstance* ObjectOfSelfValue(const RValue& s, CExecContext* context, bool* named)
{
    *named = true;
    switch (RValue_GetKind(&s)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        return context->self;
    case RV_PTR:
        return static_cast<CInstance*>(s.ptr);
    case RV_OBJECT:
        return ObjectAsInstance(s.obj);
    case RV_REF:
        return VM_FirstInstanceOf(static_cast<int32_t>(s.i64));
    default:
        *named = false;
        return nullptr;
    }
}

// Self and other of a native method's call: a bound method runs with its
// bound self, an unbound one takes self from s; other is the context's
// self, unless s names nothing (then both stay the context's).
void ChooseNativeSelf(const CScriptMethod* method, const RValue& s, CExecContext* context, CInstance** self,
                      CInstance** other)
{
    *self = context->self;
    *other = context->other;
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) {
        *self = ObjectAsInstance(method->m_boundSelf.obj);
        *other = context->self;
        return;
    }
    bool named;
    CInstance* object = ObjectOfSelfValue(s, context, &named);
    if (!named) return;
    if (!object && RValue_GetKind(&s) == RV_REF) {
        Error_Raise("Unable to get object for index %d\n", static_cast<int32_t>(s.i64));
        object = context->self;
    }
    *self = object;
    *other = context->self;
}

// Self and other of a script method's call. With the game's method-other
// option on (and a callable that was not a bare function number) other is
// the object s names for a bound method, the caller's self for an unbound
// one; otherwise it stays the caller's other.
void ChooseScriptSelf(const CScriptMethod* method, const RValue& s, CExecContext* context, bool callerAsOther,
                      CInstance** self, CInstance** other)
{
    bool named;
    CInstance* object = ObjectOfSelfValue(s, context, &named);
    if (named && !object) object = context->self;  // a reference without an instance
    *other = context->other;
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) {
        *self = ObjectAsInstance(method->m_boundSelf.obj);
        if (callerAsOther && named) *other = object;
        return;
    }
    *self = named ? object : context->self;
    if (callerAsOther) *other = context->self;
}

// Runs code or a native handler given argument pointers, with the
// arguments side by side (bitwise: the callee copies what it keeps).
template <class Run>
void WithContiguous(int32_t argc, RValue** args, Run run)
{
    RValue fixed[kPointerArgs];
    RValue* values = argc <= kPointerArgs ? fixed
                                          : static_cast<RValue*>(MemoryManager::AllocOrRaise(
                                                static_cast<size_t>(argc) * sizeof(RValue), __FILE__, __LINE__, false));
    for (int32_t i = 0; i < argc; ++i) values[i] = *args[i];
    try {
        run(values);
    } catch (...) {
        if (values != fixed) MemoryManager::Free(values);
        throw;
    }
    if (values != fixed) MemoryManager::Free(values);
}

// A member of an object by variable id: its fixed slot, else its map cell.
RValue* Member(CScriptObject* object, int32_t id)
{
    if (!object) return nullptr;
    if (RValue* cell = object->FixedSlot(id)) return cell;
    return object->m_variables ? object->m_variables->Find(id) : nullptr;
}

int32_t CachedMemberId(const char* name, int32_t* cache)
{
    if (*cache < 0) *cache = Variable_GetOrCreateId(name);
    return *cache;
}

// The cells of a method's bound arguments: "[[BoundArgs]]" holds a struct
// whose second slot holds the object whose slots are the arguments.
const RValue* BoundArgs(CScriptMethod* method, int32_t* count)
{
    static int32_t id = -1;
    *count = 0;
    const RValue* holder = Member(method, CachedMemberId("[[BoundArgs]]", &id));
    if (!holder || RValue_GetKind(holder) != RV_OBJECT || !holder->obj) return nullptr;
    const RValue* store = Member(holder->obj, 1);
    if (!store || RValue_GetKind(store) != RV_OBJECT || !store->obj || !store->obj->m_fixedSlots) return nullptr;
    *count = std::max(store->obj->m_slotCount, 0);
    return store->obj->m_fixedSlots;
}

// The declared argument count of a method: its "length" member.
int32_t DeclaredCount(CScriptMethod* method)
{
    static int32_t id = -1;
    const RValue* length = Member(method, CachedMemberId("length", &id));
    if (!length) return 0;
    switch (RValue_GetKind(length)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
        return std::max(RValue_ToInt32(length), 0);
    default:
        return 0;
    }
}

// Room for `bytes` more below the arguments at *argBase (the stack may
// move). False, with the arguments released, when the stack could not grow
// and the code is abandoned.
bool RoomBelowArguments(uint8_t** argBase, int32_t argc, int32_t bytes, CExecContext* context)
{
    try {
        *argBase = VM_GrowStack(*argBase, context, vm::kStackGrowStep, bytes);
    } catch (...) {
        VM_ReleasePushedArguments(*argBase, argc);
        throw;
    }
    if (VM_StackHasRoom(*argBase, context, bytes)) return true;
    VM_ReleasePushedArguments(*argBase, argc);
    return false;
}

// Puts the bound arguments in front of the stack arguments (in new slots
// below them). False as RoomBelowArguments.
bool InsertBoundArgs(CScriptMethod* method, uint8_t** argBase, int32_t* argc, CExecContext* context)
{
    int32_t count;
    BoundArgs(method, &count);
    if (count == 0) return true;
    const int32_t bytes = count * static_cast<int32_t>(sizeof(RValue));
    if (!RoomBelowArguments(argBase, *argc, bytes, context)) return false;
    const RValue* bound = BoundArgs(method, &count);  // the stack moved, the method did not
    *argBase -= bytes;
    for (int32_t i = 0; i < count; ++i) {
        RValue v;
        RValue_InitCopy(&v, &bound[i]);
        vm::StackPut(*argBase + static_cast<ptrdiff_t>(i) * 16, v);
    }
    *argc += count;
    return true;
}

// A built-in reads as many arguments as it declares: the missing ones
// become undefined slots after the last given one (the arguments move down
// to make room). False as RoomBelowArguments.
bool PadArguments(uint8_t** argBase, int32_t* argc, int32_t declared, CExecContext* context)
{
    if (declared <= *argc) return true;
    const int32_t bytes = (declared - *argc) * static_cast<int32_t>(sizeof(RValue));
    if (!RoomBelowArguments(argBase, *argc, bytes, context)) return false;
    memmove(*argBase - bytes, *argBase, static_cast<size_t>(*argc) * sizeof(RValue));
    *argBase -= bytes;
    for (int32_t i = *argc; i < declared; ++i) vm::StackPut(*argBase + static_cast<ptrdiff_t>(i) * 16, vm::MakeUndefined());
    *argc = declared;
    return true;
}

}  // namespace

CScriptObject* Statics_GetForScript(int32_t functionId)
{
    if (functionId < vm::kScriptIdBase) return nullptr;
    static std::unordered_map<int32_t, CScriptObject*> cache;
    const int32_t key = functionId - vm::kScriptIdBase;
    const auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    CScriptEntry* entry = VM_ScriptEntry(key);
    if (!entry) return nullptr;
    if (!entry->m_statics) {
        // The code object's statics are the function's: both names reach one struct.
        CCodeObject* code = entry->m_code;
        entry->m_statics = code && code->m_statics ? code->m_statics : Statics_Create();
        // Named after its script: is_instanceof finds a constructor by that name.
        if (!(code && code->m_statics)) entry->m_statics->m_className = entry->m_name;
        if (code) code->m_statics = entry->m_statics;
    }
    cache.emplace(key, entry->m_statics);
    return entry->m_statics;
}

void Statics_Inherit(int32_t scriptId)
{
    CScriptObject* mine = Code_CurrentStatics();
    CScriptObject* parent = mine ? Statics_GetForScript(scriptId) : nullptr;
    if (parent && parent != mine) mine->SetPrototype(parent);
}

void Statics_SetOn(CScriptObject* self)
{
    CScriptObject* statics = Code_CurrentStatics();
    if (self && statics && self != statics) self->SetPrototype(statics);
}

uint8_t* VM_CallValue(int32_t argc, uint8_t* sp, CExecContext* context)
{
    RValue callable = StackGet<RValue>(sp);
    RValue selfValue = StackGet<RValue>(sp + sizeof(RValue));
    uint8_t* argBase = sp + 2 * sizeof(RValue);
    context->nativeTop = argBase + static_cast<ptrdiff_t>(argc) * 16;
    RValue bound = vm::MakeUndefined();
    CScriptMethod* method;
    int32_t id;
    try {
        method = ResolveCallable(&callable, &bound);
    } catch (...) {
        RValue_Free(&callable);
        RValue_Free(&selfValue);
        VM_ReleasePushedArguments(argBase, argc);
        throw;
    }
    const bool callerAsOther = g_MethodCallerAsOther && !FunctionIdOf(&callable, &id);
    RValue_Free(&callable);  // objects are the collector's: the method stays
    if (!method) {
        RValue_Free(&selfValue);
        return VM_ReturnUndefined(argBase, argc);
    }
    const bool script = method->m_script != nullptr;
    CInstance* self;
    CInstance* other;
    try {
        if (script) {
            ChooseScriptSelf(method, selfValue, context, callerAsOther, &self, &other);
        } else {
            ChooseNativeSelf(method, selfValue, context, &self, &other);
        }
    } catch (...) {
        RValue_Free(&selfValue);
        VM_ReleasePushedArguments(argBase, argc);
        throw;
    }
    RValue_Free(&selfValue);
    if (!InsertBoundArgs(method, &argBase, &argc, context)) return argBase;
    if (!script) {
        if (method->m_builtin && !PadArguments(&argBase, &argc, DeclaredCount(method), context)) return argBase;
        return VM_CallNative(method->m_builtin, method->m_native, self, other, argc, argBase, context);
    }
    CScriptObject* scope = RValue_GetKind(&method->m_scope) == RV_OBJECT ? method->m_scope.obj : nullptr;
    return VM_CallMethodScript(method->m_script->m_code, self, other, argc, argBase, context, scope,
                               DeclaredCount(method));
}

CCodeObject* Method_LightCallee(const RValue& callable, const RValue& selfValue, CExecContext* context, CInstance** self,
                                CInstance** other)
{
    if (RValue_GetKind(&callable) != RV_OBJECT || !callable.obj || callable.obj->m_objectKind != OBJECT_KIND_METHOD) {
        return nullptr;
    }
    const auto* method = static_cast<const CScriptMethod*>(callable.obj);
    // Members would be bound arguments or a declared count to read.
    if (!method->m_script || method->m_variables || method->m_fixedSlots || RValue_GetKind(&method->m_scope) == RV_OBJECT) {
        return nullptr;
    }
    CCodeObject* code = method->m_script->m_code;
    if (!code || (code->m_codeFlags & CODE_FLAG_KEEP_LOCALS) || !context->slotStack) return nullptr;
    switch (RValue_GetKind(&selfValue)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_OBJECT:
        break;
    default:
        return nullptr;
    }
    // A method object is not a function number: the option alone decides.
    ChooseScriptSelf(method, selfValue, context, g_MethodCallerAsOther, self, other);
    return code;
}

RValue* Method_Call(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args,
                    const RValue* callable)
{
    RValue bound = vm::MakeUndefined();
    int32_t id;
    const bool numeric = FunctionIdOf(callable, &id);
    if (numeric) {
        if (!BindNumber(callable, &bound)) return result;
        callable = &bound;
    }
    RValue_Free(result);
    RValue_SetUndefined(result);
    if (RValue_GetKind(callable) != RV_OBJECT || !callable->obj || callable->obj->m_objectKind != OBJECT_KIND_METHOD) {
        Error_Raise("argument is not a method, unable to call");
        return result;
    }
    auto* method = static_cast<CScriptMethod*>(callable->obj);
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) {
        if (g_MethodCallerAsOther && !numeric) other = self;
        self = ObjectAsInstance(method->m_boundSelf.obj);
    }
    if (method->m_native) {
        method->m_native(self, other, result, argc, args);
    } else if (method->m_builtin) {
        // A built-in named by its number reports its errors under its name.
        const FunctionEntry* saved = g_CurrentBuiltIn;
        struct Restore {
            const FunctionEntry* saved;
            ~Restore() { g_CurrentBuiltIn = saved; }
        } restore{saved};
        if (const FunctionEntry* entry = numeric ? Function_GetEntry(id) : nullptr) g_CurrentBuiltIn = entry;
        WithContiguous(argc, args, [&](RValue* values) {
            Function_CallPadded(method->m_builtin, DeclaredCount(method), *result, self, other, argc, values);
        });
    } else if (method->m_script && method->m_script->m_code) {
        CCodeObject* code = method->m_script->m_code;
        WithContiguous(argc, args, [&](RValue* values) { code->Execute(self, other, result, nullptr, argc, values, 0); });
    }
    return result;
}
