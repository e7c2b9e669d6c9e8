// Push, pop and local-variable instructions, popz, dup and the extended
// instruction's dispatch.
#include "core/Error.h"
#include "core/ScriptObject.h"
#include "vm/ArrayElements.h"
#include "vm/CodeObject.h"
#include "vm/FastOps.h"
#include "vm/FrameSlots.h"
#include "vm/HandlerPrep.h"
#include "vm/Interpreter.h"
#include "vm/Listing.h"
#include "vm/VMHooks.h"
#include "vm/Variables.h"
#include "vm/Conversions.h"
#include "vm/BuiltinVariables.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"

#include <algorithm>
#include <cstring>

using namespace vm;

namespace {

// A value typed by a store's T2, popped. False for a type a store does not
// take. int64 stays int64 only when T1 is a variable reference.
bool TakeStoredValue(uint8_t** sp, int type, bool int64Kept, RValue* out)
{
    *out = MakeUndefined();
    switch (type) {
    case kTypeReal:
        *out = MakeReal(StackGet<double>(*sp));
        break;
    case kTypeInt32:
        *out = MakeReal(StackGet<int32_t>(*sp));
        break;
    case kTypeInt64:
        // An int64 that becomes a real loses precision beyond 2^53: 9007199254740993 is stored as
        // 9007199254740992.
        if (int64Kept) {
            out->i64 = StackGet<int64_t>(*sp);
            out->kind = RV_INT64;
        } else {
            *out = MakeReal(static_cast<double>(StackGet<int64_t>(*sp)));
        }
        break;
    // Any nonzero int32 becomes exactly 1.0. MakeReal sets the payload, and the kind is changed to
    // bool afterwards.
    case kTypeBool:
        *out = MakeReal(StackGet<int32_t>(*sp) != 0 ? 1.0 : 0.0);
        out->kind = RV_BOOL;
        break;
    // The stack's reference moves into out with no count added, here and for a variable below, so
    // the caller has to release the value once it is stored.
    case kTypeString:
        out->str = StackGet<ScriptString*>(*sp);
        out->kind = RV_STRING;
        break;
    case kTypeVariable:
        *out = StackGet<RValue>(*sp);
        break;
    // Refused types, float among them, leave *sp where it was and *out undefined, so the caller
    // owns nothing it has to release.
    default:
        return false;
    }
    *sp += kStackSize[type];
    return true;
}

// A store whose element index was out of range (fatal).
void RaiseStoreOutOfRange(CExecContext* context, int32_t scope, int32_t id, int32_t index)
{
    Error_FatalVM(context, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                  g_ArrayOutOfRange.index, g_ArrayOutOfRange.length, scope, Variable_GetName(id), id, index);
}

// A store that found no place: once an error text was kept, the message
// says so instead of guessing at a read-only variable.
void RaiseStoreFailed(CExecContext* context, int32_t id)
{
    const RValue& last = g_ErrorState.lastError;
    if (RValue_GetKind(&last) == RV_STRING && last.str && last.str->text)
        Error_FatalVM(context, "Pop :: Execution Error - Variable set failed %s. No error", Variable_GetName(id));
    else
        Error_FatalVM(context, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                      Variable_GetName(id));
}

// Stores a popped value into a local and releases the popped value.
void StoreLocal(CExecContext* context, int32_t id, int32_t index, RValue* value)
{
    // A call on its slots keeps a number or an array there (vm/FrameSlots.h).
    RValue* cell = context->slots ? VM_SlotTakes(context, id, index, value) : nullptr;
    // Stays null when the cell is a frame slot. The store below tests it to choose between
    // VM_SlotAssign and an assignment owned by the locals object.
    CScriptObject* locals = nullptr;
    if (!cell) {
        locals = VM_Locals(context);
        cell = Locals_Cell(locals, id, true);
    }
    if (!cell) {
        // Released before the raise, which may not return.
        RValue_Free(value);
        RaiseStoreFailed(context, id);
        return;
    }
    if (index == vm::kNoIndex && value->kind == RV_NUMBER && (cell->kind == RV_NUMBER || cell->kind == RV_UNSET)) {
        // A number over a cell that holds nothing counted: what the general
        // store does, without the owner and the property checks.
        cell->i64 = value->i64;
        cell->flags = RValue_CopiedFlags(value);
        cell->kind = RV_NUMBER;
        return;
    }
    // The flag is global and is read after the store, so one left by an earlier access would be
    // reported as a failure of this store.
    g_ArrayOutOfRange.flag = false;
    {
        // The store may raise: the owner and the popped value go on every way out.
        struct Released {
            RValue* value;
            ~Released() { RValue_Free(value); }
        } released{value};
        if (!locals) {
            VM_SlotAssign(context, cell, index, value);
        } else {
            GCOwnerScope owner(locals);
            RValue_AssignIndexed(cell, value, locals, index);
        }
    }
    // Tested outside the block, so the popped value has been released and the owner scope closed
    // before the raise.
    if (g_ArrayOutOfRange.flag) RaiseStoreOutOfRange(context, kScopeLocal, id, index);
}

// pop.e.T: the top item moves below the items above it; then items are
// dropped. The check allowed only whole items.
uint8_t* MoveItems(uint32_t word, uint8_t* sp, const CExecContext* context)
{
    const int size = kStackSize[Instr_Type2(word)];
    const int n = static_cast<int8_t>(word & 0xFF) * 4;
    const int drop = static_cast<int8_t>((word >> 8) & 0xFF) * 4;
    // With a 16-byte item on top and a low byte of 4, n is 16: the 16 bytes under the item come to
    // sp and the item goes to sp + 16. A second byte of 4 then drops those 16 bytes and leaves the
    // moved item on top. The bytes to drop are at sp only after the rotation, so releasing them
    // has to follow it.
    std::rotate(sp, sp + size, sp + size + n);
    if (VM_Facts(context) & VM_FACT_DEAD_ITEMS) VM_ReleaseDroppedItems(context, word, sp, drop);
    return sp + drop;
}

// The stack targets an access took; released however the access ends.
struct HeldAccess {
    VMVarAccess access;
    ~HeldAccess() { Variable_ReleaseAccess(&access); }
};

// Pushes the 16-byte result slot of a failed read and stops the code.
template <class... Args>
uint8_t* FailPush(CExecContext* context, uint8_t* sp, RValue* out, const char* format, Args... args)
{
    // The undefined result is pushed before the raise, so if the raise returns, the stack is as
    // deep as after a successful push.
    RValue_Free(out);
    sp = StackPush(sp, MakeUndefined());
    Error_FatalVM(context, format, args...);
    return sp;
}

// For error texts: self is shown as the id of the current instance when there is one, and other
// scopes are shown as their number.
int32_t ScopeShown(const CExecContext* context, int32_t scope)
{
    return scope == kScopeSelf && context->self ? VM_InstanceGetId(InstanceAsObject(context->self)) : scope;
}

// Takes the reference parts off the stack, reads the variable into out and pushes out, whose
// reference moves to the stack. Any stack target stays held until the return, so the failure
// messages can still use the access.
uint8_t* PushVariable(uint32_t word, uint8_t* sp, uint32_t ref, CExecContext* context)
{
    HeldAccess held;
    VMVarAccess& a = held.access;
    sp = Variable_PopReference(word, ref, sp, context, &a);
    // Starting as unset lets a read that wrote nothing be told apart from one that gave undefined.
    // Unset is tested first below, so the range and instance messages appear only when the read
    // left another kind in out.
    RValue out = {{0.0}, 0, RV_UNSET};
    g_ArrayOutOfRange.flag = false;
    bool ok;
    {
        GCOwnerScope owner(nullptr);
        ok = Variable_Read(context, &a, &out);
    }
    if (ok && RValue_GetKind(&out) != RV_UNSET) return StackPush(sp, out);
    // Only an error needs the name.
    const char* name = Variable_GetName(a.id);
    if (RValue_GetKind(&out) == RV_UNSET) {
        return FailPush(context, sp, &out, "Variable %s.%s(%d, %d) not set before reading it.",
                        Variable_TargetName(context->self, context->other, a.scope), name, a.id, a.index);
    }
    if (g_ArrayOutOfRange.flag) {
        return FailPush(context, sp, &out, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                        g_ArrayOutOfRange.index, g_ArrayOutOfRange.length, a.scope, name, a.id, a.index);
    }
    if (g_VariableNoInstance) {
        const char* object = VM_ObjectName(a.scope);
        return FailPush(context, sp, &out, "Unable to find any instance for object index '%d' name '%s'", a.scope,
                        object ? object : "(null)");
    }
    return FailPush(context, sp, &out, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", ScopeShown(context, a.scope),
                    name, a.id, a.index);
}

// The value a store form pops, as a whole value it owns.
struct HeldValue {
    // Starts undefined, so a return before the value is popped releases nothing.
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    ~HeldValue() { RValue_Free(&value); }
};

// The check form (T2 = 8): whether the variable is undefined (a local),
// or the answer of deleting the member (a struct stack target).
RValue CheckVariable(CExecContext* context, const VMVarAccess& a)
{
    RValue answer = MakeReal(0.0);
    answer.kind = RV_BOOL;
    if (a.scope == kScopeLocal) {
        const RValue* cell = Locals_Cell(VM_Locals(context), a.id, false);
        // A missing cell and an undefined one both answer 1.
        answer.real = !cell || RValue_GetKind(cell) == RV_UNDEFINED ? 1.0 : 0.0;
    } else if (a.scope == kScopeStackTarget && RValue_GetKind(&a.target) == RV_UNSET) {
        // If errors are suppressed and this returns, the answer stays false.
        Error_Raise("Cannot find variable to delete");
    } else if (a.scope == kScopeStackTarget && RValue_GetKind(&a.target) == RV_OBJECT && a.target.obj) {
        RValue result = {{0.0}, 0, RV_UNDEFINED};
        // The delete gives its answer as a value of its own, which is reduced to 0 or 1 and then
        // released.
        Object_DefaultDeleteProperty(a.target.obj, &result, Variable_GetName(a.id), false);
        answer.real = RValue_ToReal(&result) != 0 ? 1.0 : 0.0;
        RValue_Free(&result);
    }
    return answer;
}

// Chooses the message by the range flag. PopVariable clears that flag before the access, so it can
// only have been set by the current instruction.
uint8_t* FailPop(CExecContext* context, uint8_t* sp, const VMVarAccess& a)
{
    if (g_ArrayOutOfRange.flag) {
        RaiseStoreOutOfRange(context, a.scope, a.id, a.index);
    } else {
        RaiseStoreFailed(context, a.id);
    }
    return sp;
}

// pop with a variable reference of any scope.
uint8_t* PopVariable(uint32_t word, uint8_t* sp, uint32_t ref, CExecContext* context)
{
    const int t1 = Instr_Type1(word);
    const int t2 = Instr_Type2(word);
    HeldValue held;
    HeldAccess access;
    VMVarAccess& a = access.access;
    g_ArrayOutOfRange.flag = false;
    // With T1 int32 the value lies above the reference parts, so it must come off before
    // Variable_PopReference looks at sp. With T1 variable it lies below them and is taken after.
    if (t1 == kTypeInt32 && !TakeStoredValue(&sp, t2, false, &held.value)) {
        Error_FatalVM(context, "Pop :: Execution Engine");
        return sp;
    }
    sp = Variable_PopReference(word, ref, sp, context, &a);
    // These two forms have no value to pop, so they must leave before the value is taken. Form 8
    // replaces the reference parts with a bool; form 9 only drops them.
    if (t1 == kTypeVariable && t2 == kTypeListing8) return StackPush(sp, CheckVariable(context, a));
    if (t1 == kTypeVariable && t2 == kTypeListing9) return sp;
    if (t1 == kTypeVariable && !TakeStoredValue(&sp, t2, true, &held.value)) {
        Error_FatalVM(context, "Pop :: Execution Engine");
        return sp;
    }
    // DoPop clears the same flag bit for locals, so the two places have to change together.
    if (ref & kVarModifier) held.value.flags &= ~2u;
    return Variable_Write(context, &a, &held.value) ? sp : FailPop(context, sp, a);
}

// popv: the reference parts come from the stack: an int32 index on top of
// the target, the slot a pointer value points to or an array value.
uint8_t* PopElement(uint32_t word, uint8_t* sp, CExecContext* context)
{
    const int t1 = Instr_Type1(word);
    const int t2 = Instr_Type2(word);
    HeldValue held, target;
    g_ArrayOutOfRange.flag = false;
    if (t1 == kTypeInt32 && !TakeStoredValue(&sp, t2, false, &held.value)) {
        Error_FatalVM(context, "Pop :: Execution Engine");
        return sp;
    }
    // The index takes 4 bytes and the target 16. With T1 variable and a variable as the value, the
    // index is at sp, the target at sp + 4 and the value at sp + 20, and the instruction ends at
    // sp + 36.
    const int32_t index = StackGet<int32_t>(sp);
    target.value = StackGet<RValue>(sp + 4);
    sp += 4 + sizeof(RValue);
    // For an array the cell is the popped copy itself, so target must outlive the last use of
    // cell. A target of any other kind gives null, which is reported only once the value has been
    // popped too.
    RValue* cell = RValue_GetKind(&target.value) == RV_PTR ? static_cast<RValue*>(target.value.ptr)
                   : RValue_GetKind(&target.value) == RV_ARRAY ? &target.value
                                                                : nullptr;
    if (t1 == kTypeVariable && t2 == kTypeListing8) {
        RValue element = MakeUndefined();
        // Without a cell the element stays undefined, so the check answers 1 instead of raising.
        if (cell) Array_Access(&element, cell, InstanceAsObject(context->self), index, false, false);
        RValue answer = MakeReal(RValue_GetKind(&element) == RV_UNDEFINED ? 1.0 : 0.0);
        answer.kind = RV_BOOL;
        RValue_Free(&element);
        return StackPush(sp, answer);
    }
    if (t1 == kTypeVariable && t2 == kTypeListing9) return sp;
    if (t1 == kTypeVariable && !TakeStoredValue(&sp, t2, true, &held.value)) {
        Error_FatalVM(context, "Pop :: Execution Engine");
        return sp;
    }
    if (!cell) {
        Error_Raise("Array setup incorrect");
        return sp;
    }
    // The popped target gives a slot or an array but not the object holding it, so the owner comes
    // from g_CurrentArrayHolder, which must already be set when this runs.
    GCOwnerScope owner(g_CurrentArrayHolder);
    RValue_AssignIndexed(cell, &held.value, InstanceAsObject(context->self), index);
    if (g_ArrayOutOfRange.flag) {
        Error_Raise("Variable Index [%d] out of range [%d]", g_ArrayOutOfRange.index, g_ArrayOutOfRange.length);
    }
    return sp;
}

}  // namespace

// Looks in the global object's fixed slots first and in its variable map only when there is no
// such slot. A cell that exists but is unset counts as missing.
uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const int32_t id = static_cast<int32_t>(StackGet<uint32_t>(operand) & kVarIdMask);
    CScriptObject* global = Object_GetGlobal();
    RValue* cell = global ? global->FixedSlot(id) : nullptr;
    if (!cell && global && global->m_variables) cell = global->m_variables->Find(id);
    if (!cell || RValue_GetKind(cell) == RV_UNSET) {
        Error_FatalVM(context, "global variable name '%s' index (%d) not set before reading it.", Variable_GetName(id), id);
        return StackPush(sp, MakeUndefined());
    }
    RValue v;
    if (cell->kind == RV_NUMBER) {  // nothing counted: no owner needed
        v = *cell;
        v.flags = RValue_CopiedFlags(cell);
        return StackPush(sp, v);
    }
    // The owner is set only around the copy. The push and pop must stay paired, so no early return
    // may be added between them.
    GC_PushOwner(nullptr);
    RValue_InitCopy(&v, cell);
    GC_PopOwner();
    return StackPush(sp, v);
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const int32_t id = static_cast<int32_t>(StackGet<uint32_t>(operand) & kVarIdMask);
    if (id >= g_BuiltInVariableCount) {
        Error_FatalVM(context, "DoPushBuiltin :: variable index is out of range %d max is %d", id, g_BuiltInVariableCount);
        return StackPush(sp, MakeUndefined());
    }
    RValue out = MakeUndefined();
    if (id < g_BuiltInInstanceMark && !g_BuiltInVariables[id].instance_free) {
        // An instance's own variable, and this form reads it with no
        // instance: as reading it through noone.
        return FailPush(context, sp, &out, "Unable to find any instance for object index '%d' name '%s'", kScopeNoone,
                        "(null)");
    }
    // An RValue does not release itself, so if the getter throws after filling out, the reference
    // has to be dropped here. The getter is given no instance, which is why ids that need one were
    // turned away above.
    try {
        g_BuiltInVariables[id].getter(nullptr, vm::kNoIndex, &out);
    } catch (...) {
        RValue_Free(&out);
        throw;
    }
    return StackPush(sp, out);
}

// T1 decides how the operand is read: plain numbers are copied bit for bit, an immediate comes
// from the word itself, a string operand is a table index, and anything else is a variable or an
// array element.
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const int type = Instr_Type1(word);
    switch (type) {
    case kTypeReal:
    case kTypeInt64:
        sp -= 8;
        memcpy(sp, operand, 8);
        return sp;
    case kTypeFloat:
    case kTypeInt32:
    case kTypeBool:
        sp -= 4;
        memcpy(sp, operand, 4);
        return sp;
    // The immediate is widened to an int32, so it takes 4 bytes on the stack.
    case kTypeImmediate:
        return StackPush<int32_t>(sp, Instr_Immediate(word));
    case kTypeString:
    case kTypeString2: {
        // A missing entry pushes a null reference.
        const GameCodeTable* game = Code_GetGameCode();
        const IStringTables* strings = game ? game->strings : nullptr;
        const int32_t index = StackGet<int32_t>(operand);
        const char* text = !strings ? nullptr : type == kTypeString ? strings->String(index) : strings->SecondString(index);
        // Each push makes a new string whose reference belongs to the stack item; popping or
        // storing the item later gives it up.
        return StackPush<ScriptString*>(sp, text ? ScriptString_Create(text) : nullptr);
    }
    default:
        // pushv: the element of the target below the index, as pushaf reads it.
        if (!Instr_HasOperand(word)) return DoPushAF(word, sp, operand, context);
        return PushVariable(word, sp, StackGet<uint32_t>(operand), context);
    }
}

// Tries the frame's slots, then the fast path over the locals object, then the general lookup. A
// slot that is absent or unset is not an error yet, because the locals object may still hold the
// variable.
uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const int32_t id = static_cast<int32_t>(StackGet<uint32_t>(operand) & kVarIdMask);
    const RValue* cell = context->slots ? VM_SlotRead(context, id, kNoIndex) : nullptr;
    if (cell && RValue_GetKind(cell) != RV_UNSET) return StackPush(sp, Fast_StackCopy(cell));
    CScriptObject* locals = VM_Locals(context);
    // On success this has already moved sp.
    if (Fast_PushLocal(locals, id, sp)) return sp;
    cell = Locals_Cell(locals, id, false);
    if (!cell || RValue_GetKind(cell) == RV_UNSET) {
        Error_FatalVM(context, "local variable %s(%d) not set before reading it.", Variable_GetName(id), id);
        return sp;
    }
    return StackPush(sp, Fast_StackCopy(cell));
}

// Serves arguments that hold a plain number. Otherwise nothing has been touched, so DoPush can run
// the same word from the same sp.
uint8_t* DoPushArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const RValue* cell = Fast_NumberArgument(context, static_cast<int32_t>(StackGet<uint32_t>(operand) & kVarIdMask));
    if (!cell) return DoPush(word, sp, operand, context);
    return Fast_PushNumber(sp, cell);
}

// Reads a member straight from the self object when the fast lookup finds one that may be pushed
// as it is. Every other case, errors included, goes to DoPush with the stack unchanged.
uint8_t* DoPushSelfFast(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const int32_t id = static_cast<int32_t>(StackGet<uint32_t>(operand) & kVarIdMask);
    const RValue* cell = Fast_StructCell(InstanceAsObject(context->self), id);
    if (!Fast_PushableMember(cell)) return DoPush(word, sp, operand, context);
    return StackPush(sp, Fast_StackCopy(cell));
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext*)
{
    return StackPush<int32_t>(sp, Instr_Immediate(word));
}

// Sorts the pop forms: an immediate T1 moves items, a word without an operand stores an element, a
// plain store to a local is finished here, and the rest goes to PopVariable.
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const int t1 = Instr_Type1(word);
    if (t1 == kTypeImmediate) return MoveItems(word, sp, context);
    if (t1 != kTypeInt32 && t1 != kTypeVariable) {
        Error_FatalVM(context, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    const uint32_t ref = Instr_HasOperand(word) ? StackGet<uint32_t>(operand) : 0;
    // A local is recognised only when the reference says its scope is in the word's immediate and
    // not an instance, and that immediate is the local scope.
    const bool local = Instr_HasOperand(word) && (ref & kVarScopeImmediate) && !(ref & kVarScopeInstance) &&
                       Instr_Immediate(word) == kScopeLocal;
    const int t2 = Instr_Type2(word);
    if (!Instr_HasOperand(word)) return PopElement(word, sp, context);  // popv
    // The check forms go to PopVariable even for locals, since the path below always expects a
    // value.
    if (!local || t2 == kTypeListing8 || t2 == kTypeListing9) return PopVariable(word, sp, ref, context);
    const int32_t id = static_cast<int32_t>(ref & kVarIdMask);
    // An index is on the stack when the no-index bit is clear, and also whenever the modifier bit
    // is set, whatever the no-index bit says.
    const bool indexed = !(ref & kVarNoIndex) || (ref & kVarModifier);

    // Value on top (T1 int32) or reference parts on top (T1 variable).
    RValue value;
    int32_t index = vm::kNoIndex;
    // Reads advance this copy, so a refused type returns the original sp. For an indexed store of
    // a variable, T1 int32 has the value at sp and the index at sp + 16; T1 variable has the index
    // at sp and the value at sp + 4. Both end at sp + 20.
    uint8_t* at = sp;
    if (t1 == kTypeInt32 && !TakeStoredValue(&at, t2, false, &value)) {
        Error_FatalVM(context, "Pop :: Execution Engine");
        return sp;
    }
    if (indexed) {
        index = StackGet<int32_t>(at);
        at += 4;
    }
    if (t1 == kTypeVariable && !TakeStoredValue(&at, t2, true, &value)) {
        Error_FatalVM(context, "Pop :: Execution Engine");
        return sp;
    }
    if (ref & kVarModifier) value.flags &= ~2u;
    // StoreLocal takes over the value and releases it where needed, so it must not be freed again
    // here.
    StoreLocal(context, id, index, &value);
    return at;
}

// Ignores the word and takes the value to be a 16-byte variable, with a 4-byte index above it
// unless the no-index bit is set. It fits only pops of that form.
uint8_t* DoPopLocalFast(uint32_t, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const uint32_t ref = StackGet<uint32_t>(operand);
    // (A call on its slots stores through StoreLocal, which keeps them.)
    if ((ref & kVarNoIndex) && !context->slots && Fast_PopLocal(VM_Locals(context), static_cast<int32_t>(ref & kVarIdMask), sp)) {
        return sp;
    }
    int32_t index = vm::kNoIndex;
    if (!(ref & kVarNoIndex)) {
        index = StackGet<int32_t>(sp);
        sp += 4;
    }
    RValue value = StackGet<RValue>(sp);
    StoreLocal(context, static_cast<int32_t>(ref & kVarIdMask), index, &value);
    return sp + sizeof(RValue);
}

// Replaces a struct target on top of the stack with its member when that member is a number. On a
// miss the target has not been released, so DoPush can still pop it.
uint8_t* DoPushMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    RValue target = StackGet<RValue>(sp);
    const RValue* cell = Fast_StructNumberCell(target, static_cast<int32_t>(StackGet<uint32_t>(operand) & kVarIdMask));
    if (!cell) return DoPush(word, sp, operand, context);
    // The member is copied before the target is released, because that may free the object holding
    // the cell.
    RValue v = *cell;
    v.flags = RValue_CopiedFlags(cell);
    RValue_Free(&target);
    StackPut(sp, v);  // the value takes the target's slot
    return sp;
}

// Expects the target at sp and the value at sp + 16, and ends at sp + 32. The fast store needs a
// number on both sides: the old member then has nothing to release, and neither has the popped
// value.
uint8_t* DoPopMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    RValue target = StackGet<RValue>(sp);
    const RValue value = StackGet<RValue>(sp + sizeof(RValue));
    const int32_t id = static_cast<int32_t>(StackGet<uint32_t>(operand) & kVarIdMask);
    RValue* cell = value.kind == RV_NUMBER ? Fast_StructNumberCell(target, id) : nullptr;
    if (!cell) return DoPop(word, sp, operand, context);
    cell->i64 = value.i64;
    cell->flags = RValue_CopiedFlags(&value);
    RValue_Free(&target);
    return sp + 2 * sizeof(RValue);
}

// Has two modes. Bit 15 swaps two runs of items, which only moves bytes and leaves the counts
// alone; otherwise the top items are duplicated and each copy gets a reference of its own.
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const int type = (word >> 16) & 0xFF;
    // The whole byte is compared, so a larger value returns before it can index kStackSize.
    if (type > kTypeString) return sp;
    const int size = kStackSize[type];
    if (word & 0x8000) {
        if (type != kTypeInt32 && type != kTypeVariable) {
            Error_Raise("Argument type %d currently unhandled by DoDup swap mode", type);
            return sp;
        }
        // The top a items go below the next b items.
        const int a = static_cast<int>(word & 0x7FF) * size;
        const int b = static_cast<int>((word >> 11) & 0xF) * size;
        // For variables, the low half 0x8802 gives a = 32 and b = 16: the third item comes to the
        // top and the two that were above it move down in their old order.
        std::rotate(sp, sp + a, sp + a + b);
        return sp;
    }
    // The count is stored less one: 0 copies one item, and 1 with variables copies 32 bytes.
    const int32_t bytes = (static_cast<int32_t>(word & 0x7FFF) + 1) * size;
    if (bytes > kStackMargin) {
        // Growing may hand back a different sp, so the address of the copy is worked out only
        // afterwards.
        sp = VM_GrowStack(sp, context, kStackGrowStep, bytes);
        if (context->abandoned) return sp;
    }
    uint8_t* copy = sp - bytes;
    // This duplicates the bits only, so until the loop below has run, the copies share references
    // they do not own. Variables then get a count added, while strings are replaced by new ones
    // with the same text and a null stays null.
    memcpy(copy, sp, static_cast<size_t>(bytes));
    for (uint8_t* at = copy; at < sp; at += size) {
        if (type == kTypeVariable) {
            RValue v = StackGet<RValue>(at);
            RValue_AddRef(&v, &v);
        } else if (type == kTypeString) {
            const ScriptString* s = StackGet<ScriptString*>(at);
            StackPut<ScriptString*>(at, s ? ScriptString_Create(ScriptString_GetText(s)) : nullptr);
        }
    }
    return copy;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    // Extended instructions arrive through this handler as well, and must leave before T1 is read
    // as the type of an item to drop.
    if (Instr_Opcode(word) == kOpExtended) return DoExtended(word, sp, operand, context);
    switch (Instr_Type1(word)) {
    case kTypeReal:
    case kTypeInt64:
        return sp + 8;
    case kTypeInt32:
    case kTypeBool:
    case kTypeFloat:
        return sp + 4;
    case kTypeString:
    case kTypeString2:
        if (ScriptString* s = StackGet<ScriptString*>(sp)) ScriptString_Release(s);
        return sp + 8;
    case kTypeVariable: {
        RValue v = StackGet<RValue>(sp);
        // Moved before the raise below, so the unset item is gone from the stack even if the raise
        // returns.
        sp += sizeof(RValue);
        if (RValue_GetKind(&v) == RV_UNSET) {
            Error_Raise("DoPopNull : Could not find variable");
        } else {
            RValue_Free(&v);
        }
        return sp;
    }
    default:
        return sp;
    }
}

// DoBreak, sub-operation 0: src/vm/InterpreterDebug.cpp.
uint8_t* DoExtended(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    // The position is the negated sub-operation: 0 is DoBreak, -2 is DoPushAF and -11 is
    // DoPushRef. The order is therefore part of the instruction encoding, and kExtLowest must not
    // reach below the last entry.
    static const VMHandler kSubOperations[] = {
        DoBreak,      DoChkIndex,  DoPushAF,   DoPopAF,       DoPushAC,    DoSetOwner,
        DoIsStaticOk, DoSetStatic, DoSaveARef, DoRestoreARef, DoIsNullish, DoPushRef,
    };
    const int32_t sub = Instr_Immediate(word);
    if (sub > 0 || sub < kExtLowest) {
        Error_FatalVM(context, "Unhandled break instruction %08x", static_cast<uint32_t>(sub));
        return sp;
    }
    return kSubOperations[-sub](word, sp, operand, context);
}
