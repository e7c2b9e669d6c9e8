/*
 * Carries out one variable access of the interpreter. Variable_PopReference decodes a reference
 * and pops its index, scope, target and key into a VMVarAccess; Variable_Read or Variable_Write
 * then picks the storage by scope: an object's slots, globals, built-ins, arguments, locals or
 * statics. Variable_ReleaseAccess comes last, because the record holds the popped target and key
 * while the access runs. Targets given as a number go through the two OnTarget functions, which
 * pass them to the hooks that reach instances.
 */
#include "vm/Variables.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "vm/ArrayElements.h"
#include "vm/BuiltinVariables.h"
#include "vm/CodeObject.h"
#include "vm/Conversions.h"
#include "vm/DebugSwitches.h"
#include "vm/FrameSlots.h"
#include "vm/HandlerPrep.h"
#include "vm/Interpreter.h"
#include "vm/VMHooks.h"

#include <cstring>
#include <string>

using namespace vm;

namespace {

// A popped -9 or -10 that the check did not see pushed has nothing below it.
constexpr int32_t kInvalidScope = INT32_MIN;
// Built-in ids at or above this are never in the table.
constexpr int32_t kBuiltInIdLimit = 9999;
// argument0 .. argument15 follow `argument` in the table.
constexpr int32_t kArgumentVariables = 16;

CScriptObject* AsObject(CInstance* instance) { return InstanceAsObject(instance); }

bool IsFlaggedGlobal(int32_t id)
{
    // An id of kUserVariableBase + 3 looks at data[3]. An id below the base gives a negative
    // number and fails before the flags are read.
    const int32_t user = id - kUserVariableBase;
    return user >= 0 && user < g_GlobalVarFlags.length && g_GlobalVarFlags.data[user] == 1;
}

// Both upper bounds matter: callers index g_BuiltInVariables with the id as soon as this returns
// true. Ids below the mark are left to the slots of self.
bool IsGlobalBuiltIn(int32_t id) { return id >= g_BuiltInInstanceMark && id <= kBuiltInIdLimit && id < g_BuiltInVariableCount; }

bool ReadSlot(CScriptObject* object, const VMVarAccess& a, RValue* out)
{
    // Callers pass the result of a lookup or conversion straight in, so a missing self, other or
    // statics object ends here as a failed access.
    if (!object) return false;
    // The last two arguments are forWrite and grow. An access that reads on the way to a write
    // asks for both.
    return Variable_GetValueBySlot(object, a.id, a.index, out, a.forWrite, a.forWrite);
}

bool WriteSlot(CScriptObject* object, const VMVarAccess& a, RValue* value)
{
    if (!object) return false;
    return Variable_SetValueBySlot(object, a.id, a.index, value);
}

CScriptObject* Statics(CExecContext* context)
{
    CCodeObject* code = context->code;
    if (!code) return nullptr;
    // Created at the first access and kept on the code object, so later calls that run the same
    // code find the same statics.
    if (!code->m_statics) code->m_statics = Statics_Create();
    return code->m_statics;
}

// The argument cell a -15 access names, with the index left for it; null
// past the current count or for an id that names no argument.
RValue* ArgumentCell(CExecContext* context, const VMVarAccess& a, int32_t* index)
{
    // Counted from the mark, 1 is `argument`, 2 is argument0 and 17 is argument15.
    const int32_t at = a.id - g_BuiltInInstanceMark;
    int32_t n;
    *index = a.index;
    if (at == 1) {  // `argument`: the index is the argument number
        n = a.index;
        *index = vm::kNoIndex;
    } else if (at >= 2 && at < 2 + kArgumentVariables) {
        // Here the index stays with the access: argument0[2] is element 2 of the first argument,
        // while argument[2] is the whole third argument.
        n = at - 2;
    } else {
        return nullptr;
    }
    // The count of the running call is the limit, not the 16 names: with two arguments, n = 2
    // already gives null.
    return n >= 0 && n < context->argc ? &context->args[n] : nullptr;
}

bool ReadArgument(CExecContext* context, const VMVarAccess& a, RValue* out)
{
    const int32_t at = a.id - g_BuiltInInstanceMark;
    // Sorts out ids that name no argument, which fail, before ArgumentCell returns null. A null
    // after this point can only mean an argument that was not passed, and that reads as undefined.
    if (at < 1 || at >= 2 + kArgumentVariables) return false;
    int32_t index;
    RValue* cell = ArgumentCell(context, a, &index);
    if (!cell) {
        RValue_SetUndefined(out);  // beyond the count
        return true;
    }
    return Array_Access(out, cell, AsObject(context->self), index, a.forWrite, a.forWrite);
}

bool WriteArgument(CExecContext* context, const VMVarAccess& a, RValue* value)
{
    int32_t index;
    RValue* cell = ArgumentCell(context, a, &index);
    // Unlike a read, a write past the passed arguments fails; the argument list does not grow.
    if (!cell) return false;
    RValue_AssignIndexed(cell, value, AsObject(context->self), index);
    return true;
}

// The argument array an enclosing function level keeps in its locals
// object (its "arguments" member), `levels` links up the chain.
RValue* EnclosingArgument(CExecContext* context, int32_t n, int32_t levels)
{
    // The id is looked up once and kept for the life of the process.
    static int32_t argumentsId = -1;
    if (argumentsId < 0) argumentsId = Variable_GetOrCreateId("arguments");
    CScriptObject* level = VM_Locals(context);
    // A chain shorter than `levels` ends with a null level, which gives a null result instead of
    // the outermost function's arguments.
    for (int32_t i = 0; i < levels && level; ++i) level = level->m_prev;
    RValue* array = level ? Locals_Cell(level, argumentsId, false) : nullptr;
    if (!array || RValue_GetKind(array) != RV_ARRAY || !array->arr) return nullptr;
    // Only the upper bound needs a test, since ArgumentSlot masks n to 0..255.
    return n < array->arr->length ? &array->arr->items[n] : nullptr;
}

// -13: bits 0-7 an argument number, bits 8-15 the function levels up.
RValue* ArgumentSlot(CExecContext* context, int32_t id)
{
    // For example, id 0x0203 is argument 3 of the function two levels up.
    const int32_t n = id & 0xFF;
    const int32_t levels = (id >> 8) & 0xFF;
    // At level 0 an argument beyond the count gives null without an error, and the access just
    // returns false. Only the outer levels raise.
    if (levels == 0) return n < context->argc ? &context->args[n] : nullptr;
    RValue* cell = EnclosingArgument(context, n, levels);
    if (!cell) Error_Raise("Unable to find any instance for argument scope '%d / %d'", n, levels);
    return cell;
}

// The object a -9 target stands for directly: a pointer or struct value.
bool DirectObject(const RValue& target, CScriptObject** object)
{
    // True says that the target is of a kind that holds an object, not that there is one: the
    // pointer may be null, and each caller decides what that means. On false, *object is left
    // unset.
    switch (RValue_GetKind(&target)) {
    case RV_PTR:
        *object = static_cast<CScriptObject*>(target.ptr);
        return true;
    case RV_OBJECT:
        *object = target.obj;
        return true;
    default:
        return false;
    }
}

bool IsNumberTarget(uint32_t kind)
{
    // This only chooses the wording of the error in InstanceOfTarget, after the lookup has failed.
    return kind == RV_NUMBER || kind == RV_STRING || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL ||
           kind == RV_REF;
}

// An access through a target that names nothing raises, unless the game
// asked for such accesses to be skipped: then a read (out given) gives
// undefined and a write stores nothing. True when skipped.
bool Skipped(RValue* out)
{
    if (!g_VMBadRefsIgnore) return false;
    if (out) {
        // The old content has to go before the kind is overwritten, because the kind is what shows
        // that there is something to free.
        RValue_Free(out);
        out->kind = RV_UNDEFINED;
    }
    return true;
}

bool Unresolved(CExecContext* context, const VMVarAccess& a, RValue* out)
{
    // A skipped access returns true, so the interpreter goes on as if it had succeeded.
    if (Skipped(out)) return true;
    Error_Raise("Variable %s.%s(%d, %d) cannot be resolved.", Variable_TargetName(context->self, context->other, a.scope),
                Variable_GetName(a.id), a.id, a.index);
    return false;
}

bool UnresolvedKeyed(const VMVarAccess& a, RValue* out)
{
    if (Skipped(out)) return true;
    Error_Raise("Variable %s[%s](%d, %d) cannot be resolved.", "<unknown_object>", Variable_GetName(a.id), a.id, a.index);
    return false;
}

// The instance a number-like -9 target denotes; raises when there is none.
CScriptObject* InstanceOfTarget(const RValue& target)
{
    const int32_t n = RValue_ToInt32(&target);
    // A read needs a single source, so one instance stands for the number. WriteStackTarget passes
    // the number on to Variable_SetValueOnTarget instead.
    CScriptObject* object = AsObject(VM_FirstInstanceOf(n));
    if (object) return object;
    if (IsNumberTarget(RValue_GetKind(&target))) {
        Error_Raise("Unable to find instance for object index %d", n);
    } else {
        Error_Raise("Unable to get object for index %d\n", n);
    }
    return nullptr;
}

bool ReadStackTarget(CExecContext* context, const VMVarAccess& a, RValue* out)
{
    CScriptObject* object;
    if (DirectObject(a.target, &object)) return ReadSlot(object, a, out);
    // Tested before the conversion to a number, so that an undefined target can be skipped;
    // InstanceOfTarget raises without asking Skipped.
    if (RValue_GetKind(&a.target) == RV_UNDEFINED) return Unresolved(context, a, out);
    return ReadSlot(InstanceOfTarget(a.target), a, out);
}

bool WriteStackTarget(CExecContext* context, const VMVarAccess& a, RValue* value)
{
    CScriptObject* object;
    // A write through a null pointer or object stores nothing and counts as done, whereas
    // ReadStackTarget fails on the same target.
    if (DirectObject(a.target, &object)) return !object || WriteSlot(object, a, value);
    const uint32_t kind = RValue_GetKind(&a.target);
    // Strings are not in this list: a write through one ends in Unresolved, while a read converts
    // it to a number.
    if (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL || kind == RV_REF) {
        return Variable_SetValueOnTarget(RValue_ToInt32(&a.target), a.id, a.index, value);
    }
    return Unresolved(context, a, nullptr);
}

// The member id a -10 key names on a struct (-1: no such name).
int32_t MemberId(const RValue& key)
{
    RValue text = {{0.0}, 0, RV_UNDEFINED};
    if (RValue_GetKind(&key) == RV_STRING) {
        // Copied rather than borrowed, so that the RValue_Free below is right for both ways of
        // getting the text.
        RValue_Copy(&text, &key);
    } else if (JS_ToString(&text, &key) != 0 || RValue_GetKind(&text) != RV_STRING) {
        RValue_Free(&text);
        Error_Raise("could not convert array-style access key to a string");
        return -1;
    }
    // The id must be taken before the text is freed, as the name is read from it.
    const int32_t id = Variable_GetOrCreateId(text.str && text.str->text ? text.str->text : "");
    RValue_Free(&text);
    return id;
}

bool ReadKeyedTarget(CExecContext* context, const VMVarAccess& a, RValue* out)
{
    CScriptObject* self = AsObject(context->self);
    if (RValue_GetKind(&a.target) == RV_ARRAY) {
        // A bitwise copy, needed because the access is const and Array_Access takes a plain
        // pointer. It adds no reference, so it must not be freed; a.target still holds the array.
        RValue array = a.target;
        return Array_Access(out, &array, self, RValue_ToInt32(&a.key), false, false);
    }
    CScriptObject* object;
    // A null object is treated like a target that names nothing, so it raises or is skipped.
    if (DirectObject(a.target, &object) && object) {
        const int32_t id = MemberId(a.key);
        return id >= 0 && Variable_GetValueBySlot(object, id, vm::kNoIndex, out, false, false);
    }
    return UnresolvedKeyed(a, out);
}

bool WriteKeyedTarget(CExecContext* context, const VMVarAccess& a, RValue* value)
{
    CScriptObject* self = AsObject(context->self);
    if (RValue_GetKind(&a.target) == RV_ARRAY) {
        // The same borrowed copy as in ReadKeyedTarget; freeing it would drop a reference that
        // a.target owns.
        RValue array = a.target;
        RValue_AssignIndexed(&array, value, self, RValue_ToInt32(&a.key));
        return true;
    }
    CScriptObject* object;
    if (DirectObject(a.target, &object) && object) {
        const int32_t id = MemberId(a.key);
        return id >= 0 && Variable_SetValueBySlot(object, id, vm::kNoIndex, value);
    }
    return UnresolvedKeyed(a, nullptr);
}

bool ReadBuiltInScope(CExecContext* context, const VMVarAccess& a, RValue* out)
{
    // The order decides who owns the id: first the flagged globals, then the built-ins of the
    // table from the mark up, and whatever remains is a slot of self.
    if (IsFlaggedGlobal(a.id)) return Variable_Global_GetBySlot(a.id, a.index, out, a.forWrite, a.forWrite);
    if (IsGlobalBuiltIn(a.id)) return g_BuiltInVariables[a.id].getter(context->self, a.index, out);
    return ReadSlot(AsObject(context->self), a, out);
}

bool WriteBuiltInScope(CExecContext* context, const VMVarAccess& a, RValue* value)
{
    if (IsFlaggedGlobal(a.id)) {
        // The setter's outcome is not passed on, so a write to a flagged global counts as done.
        Variable_Global_SetBySlot(a.id, a.index, value);
        return true;
    }
    if (!IsGlobalBuiltIn(a.id)) return WriteSlot(AsObject(context->self), a, value);
    const BuiltInVariable& v = g_BuiltInVariables[a.id];
    // The table marks which built-ins may be set; the others raise an error with their name and
    // keep their value.
    if (v.can_set) return v.setter(context->self, a.index, value);
    Error_Raise("unable to set built in variable %s\n", v.name);
    return false;
}

bool ReadLocal(CExecContext* context, const VMVarAccess& a, RValue* out)
{
    // A read from a call's slots (vm/FrameSlots.h): no accessor is called.
    RValue* slot = context->slots && !a.forWrite ? VM_SlotRead(context, a.id, a.index) : nullptr;
    // An unset slot returns true with `out` untouched, the same answer as for a missing local
    // below. The owner is null here because nothing is stored.
    if (slot) return RValue_GetKind(slot) == RV_UNSET || Array_Access(out, slot, nullptr, a.index, false, false);
    CScriptObject* locals = VM_Locals(context);
    RValue* cell = Locals_Cell(locals, a.id, a.forWrite);
    // Only a plain read stops at an unset cell. With forWrite the cell goes on to Array_Access,
    // which is then asked to grow it.
    if (!cell || (RValue_GetKind(cell) == RV_UNSET && !a.forWrite)) return true;  // not set
    return Array_Access(out, cell, locals, a.index, a.forWrite, a.forWrite);
}

bool WriteLocal(CExecContext* context, const VMVarAccess& a, RValue* value)
{
    CScriptObject* locals = VM_Locals(context);
    RValue* cell = Locals_Cell(locals, a.id, true);
    if (!cell) return false;
    // Names the locals object as the owner for the collector while the value is stored, so it has
    // to stay in scope until the assignment is finished.
    GCOwnerScope owner(locals);
    RValue_AssignIndexed(cell, value, locals, a.index);
    return true;
}

// -8: ids of user variables are locals when the locals object has them.
bool LocalHas(CExecContext* context, int32_t id)
{
    // The id test comes first, so built-in ids go to self without a lookup in the locals.
    return id >= kUserVariableBase && Locals_Cell(VM_Locals(context), id, false) != nullptr;
}

const char* NameOfObject(CScriptObject* object)
{
    if (!object) return nullptr;
    switch (object->m_objectKind) {
    case OBJECT_KIND_INSTANCE:
        return VM_InstanceGetObjectName(object);
    case OBJECT_KIND_ACCESSOR:
        return "accessor";
    case OBJECT_KIND_METHOD:
        return "function";
    default:
        break;
    }
    // The result points into the object's own class name or at a literal, so the caller must not
    // free it or keep it longer than the object.
    const char* name = object->m_className;
    if (!name) return nullptr;
    // The script prefix comes off first, so that "vxl_Script____struct___5" becomes
    // "___struct___5" and is then reported as "struct".
    if (strncmp(name, "vxl_Script_", 11) == 0) name += 11;
    return strncmp(name, "___struct___", 12) == 0 ? "struct" : name;
}

}  // namespace

// The pops run in a fixed order, index, scope, target, key, and sp moves up by the size of each.
// Reading one part too many or too few would shift all that follows, so each pop depends on the
// flags alone or on the scope just read. The caller must continue with the returned sp.
uint8_t* Variable_PopReference(uint32_t word, uint32_t ref, uint8_t* sp, const CExecContext* context, VMVarAccess* a)
{
    a->id = static_cast<int32_t>(ref & kVarIdMask);
    a->index = vm::kNoIndex;
    // The two flags combine: kVarNoIndex alone pops no index, both together pop one and mark the
    // access forWrite, and without kVarNoIndex an index is popped for an ordinary access.
    a->forWrite = (ref & kVarModifier) && (ref & kVarNoIndex);
    if (!(ref & kVarNoIndex) || (ref & kVarModifier)) {
        a->index = StackGet<int32_t>(sp);
        sp += 4;
    }
    const bool immediate = (ref & kVarScopeImmediate) != 0;
    if (immediate) {
        a->scope = Instr_Immediate(word);
    } else {
        a->scope = StackGet<int32_t>(sp);
        sp += 4;
    }
    // Has to come before the scope is compared, since it moves the number into another range: 5
    // becomes kScriptIdBase + 5.
    if (ref & kVarScopeInstance) a->scope += kScriptIdBase;
    if (a->scope != kScopeStackTarget && a->scope != kScopeKeyedTarget) return sp;
    if (!immediate && !(VM_Facts(context) & VM_FACT_STACK_TARGET)) {
        // This scope matches no case later on: Variable_Read returns false for it and
        // Variable_Write stops with the fatal error. sp stays just past the scope, and no target
        // is read.
        a->scope = kInvalidScope;
        return sp;
    }
    // What the stack cells held now belongs to the record, until Variable_ReleaseAccess frees it.
    a->target = StackGet<RValue>(sp);
    sp += sizeof(RValue);
    if (a->scope == kScopeKeyedTarget) {
        a->key = StackGet<RValue>(sp);
        sp += sizeof(RValue);
    }
    return sp;
}

// Frees both values whatever the scope was, although Variable_PopReference fills them only for the
// two stack target scopes. A record must therefore start with a target and key that hold nothing
// to free.
void Variable_ReleaseAccess(VMVarAccess* a)
{
    RValue_Free(&a->target);
    RValue_Free(&a->key);
}

// True does not promise that `out` was written: an unset local and kScopeUnset leave it alone. The
// caller has to put a valid value there first, which Skipped may also free.
bool Variable_Read(CExecContext* context, VMVarAccess* a, RValue* out)
{
    const VMVarAccess& r = *a;
    switch (r.scope) {
    case kScopeSelf: return ReadSlot(AsObject(context->self), r, out);
    case kScopeOther: return ReadSlot(AsObject(context->other), r, out);
    case kScopeNoone:
        // Tells the caller that the read failed for want of an instance, not of a variable.
        g_VariableNoInstance = true;
        return false;
    case kScopeGlobal: return Variable_Global_GetBySlot(r.id, r.index, out, r.forWrite, r.forWrite);
    case kScopeBuiltin: return ReadBuiltInScope(context, r, out);
    case kScopeLocal: return ReadLocal(context, r, out);
    case kScopeLocalOrSelf:
        // A local hides a variable of self with the same id, but only once the locals object has a
        // cell for it.
        return LocalHas(context, r.id) ? ReadLocal(context, r, out) : ReadSlot(AsObject(context->self), r, out);
    case kScopeStackTarget: return ReadStackTarget(context, r, out);
    case kScopeKeyedTarget: return ReadKeyedTarget(context, r, out);
    case kScopeArgumentSlot: {
        RValue* cell = ArgumentSlot(context, r.id);
        if (!cell) return false;
        return Array_Access(out, cell, AsObject(context->self), r.index, r.forWrite, r.forWrite);
    }
    case kScopeUnset: return true;
    case kScopeArgument: return ReadArgument(context, r, out);
    case kScopeStatic: return ReadSlot(Statics(context), r, out);
    default:
        // From 0 up, the scope is itself the target number; any other scope without a case fails
        // quietly here, while Variable_Write treats it as fatal.
        if (r.scope >= 0 || r.scope == kScopeAll) return Variable_GetValueOnTarget(r.scope, r.id, r.index, out, r.forWrite, r.forWrite);
        return false;
    }
}

bool Variable_Write(CExecContext* context, VMVarAccess* a, RValue* value)
{
    const VMVarAccess& r = *a;
    switch (r.scope) {
    case kScopeSelf: return WriteSlot(AsObject(context->self), r, value);
    case kScopeOther: return WriteSlot(AsObject(context->other), r, value);
    case kScopeNoone: return false;
    case kScopeGlobal:
        Variable_Global_SetBySlot(r.id, r.index, value);
        return true;
    case kScopeBuiltin: return WriteBuiltInScope(context, r, value);
    case kScopeLocal: return WriteLocal(context, r, value);
    case kScopeLocalOrSelf:
        // Flagged ids belong to the global object, so this test must come before the write to
        // self.
        if (IsFlaggedGlobal(r.id)) {
            Variable_Global_SetBySlot(r.id, r.index, value);
            return true;
        }
        return WriteSlot(AsObject(context->self), r, value);
    case kScopeStackTarget: return WriteStackTarget(context, r, value);
    case kScopeKeyedTarget: return WriteKeyedTarget(context, r, value);
    case kScopeArgumentSlot: {
        RValue* cell = ArgumentSlot(context, r.id);
        if (!cell) return false;
        RValue_AssignIndexed(cell, value, AsObject(context->self), r.index);
        return true;
    }
    case kScopeArgument: return WriteArgument(context, r, value);
    case kScopeStatic: return WriteSlot(Statics(context), r, value);
    default:
        if (r.scope >= 0 || r.scope == kScopeAll) return Variable_SetValueOnTarget(r.scope, r.id, r.index, value);
        Error_FatalVM(context, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                      Variable_GetName(r.id));
        return false;
    }
}

bool Variable_GetValueOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow)
{
    // Cleared first, so that a flag found set after the call comes from this read and not from an
    // earlier one.
    g_VariableNoInstance = false;
    if (target < 0 && target != kScopeAll) {
        g_VariableNoInstance = true;
        return false;
    }
    return VM_ReadOnTarget(target, slot, index, out, forWrite, grow);
}

bool Variable_SetValueOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value)
{
    // A write with a bad target only returns false; the no-instance flag is kept for reads and
    // name lookups.
    if (target < 0 && target != kScopeAll) return false;
    return VM_WriteOnTarget(target, slot, index, value);
}

const char* Variable_TargetName(CInstance* self, CInstance* other, int32_t target)
{
    CScriptObject* object = nullptr;
    if (target == kScopeSelf) {
        object = AsObject(self);
    } else if (target == kScopeOther) {
        object = AsObject(other);
    } else if (target == kScopeGlobal) {
        object = Object_GetGlobal();
    } else if (target >= 0 || target == kScopeAll) {
        // Takes the name from one instance, so an object number without instances has no name
        // here.
        object = AsObject(VM_FirstInstanceOf(target));
    }
    const char* name = NameOfObject(object);
    if (name) return name;
    // Asking for a name can thus set the flag too. Scopes without an object of their own, such as
    // locals, end here as well.
    g_VariableNoInstance = true;
    return "<unknown_object>";
}
