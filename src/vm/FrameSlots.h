// Frame-resident locals. The locals a code block names statically (the
// slots its register form numbers) live in dense slots of the call, on a
// per-thread slot stack beside the value stack, instead of in a "Locals"
// object: a call reserves them and its return gives them back.
//
// The object is made from the slots the first time anything asks for the
// locals by name (a handler, a capture, a lookup by name, the debugger:
// all through VM_Locals); from then on the call runs on the object alone,
// as a call without slots does. Until then a slot is unset (the local is
// absent), holds a number, or holds an array: register operations store
// only numbers (and write number elements of an array in place), the
// handlers of the local stores and reads take a number or an array and an
// element write that needs no copy of the array (VM_SlotStore, VM_SlotRead),
// and every other store asks for the object first. An unset local reads as
// an absent one does. A slot's array is a counted reference as a locals
// object's would be: the spill moves it into the object, a return or an
// unwinding releases it. The collector finds in the slots what it finds in
// a locals object: nothing, as it never steps while script code runs (the
// value stack and the locals objects are no roots either); a stored array
// is reachable through the holder it was copied from, or new.
#pragma once

#include "core/RValue.h"
#include "vm/CodeObject.h"
#include "vm/HandlerPrep.h"
#include "vm/Interpreter.h"
#include "vm/RegisterForm.h"
#include "vm/ValueMakers.h"

#include <cstdint>


struct FrameSlotStack {
    RValue* top = nullptr;
    RValue* end = nullptr;
    // The lowest slot that may hold an array; null when none does (the
    // returns of code without arrays in its slots then release nothing).
    RValue* counted = nullptr;
};

// The calling thread's slot stack.
FrameSlotStack* FrameSlots_Current();

// count unset slots from the top, or null when they do not fit (the call
// then makes its locals object at once).
inline RValue* FrameSlots_Reserve(FrameSlotStack* stack, int32_t count)
{
    RValue* base = stack->top;
    if (stack->end - base < count) return nullptr;
    for (int32_t i = 0; i < count; ++i) base[i].kind = RV_UNSET;
    stack->top = base + count;
    return base;
}

// Releases the arrays the slots from base up hold.
void FrameSlots_ReleaseCounted(FrameSlotStack* stack, RValue* base);

// Gives back a reservation and everything reserved after it.
inline void FrameSlots_Release(FrameSlotStack* stack, RValue* base)
{
    if (__builtin_expect(stack->counted != nullptr, 0)) FrameSlots_ReleaseCounted(stack, base);
    stack->top = base;
}

// The number of slots of the running code: its register form's (made now
// when it has none yet); -1 when the code is not prepared.
int32_t VM_SlotCountSlow(const CExecContext* context);

// Gives the call that is starting (context->code and its bytecode entered)
// its locals: the code's `count` slots when the context may use them (none
// when the count is -1), else a locals object (none for code without
// locals). Returns the slot reservation, or null. Inline: every script call
// runs it.
__attribute__((always_inline)) inline RValue* VM_StartLocalsCounted(CExecContext* context, const CCodeObject* code,
                                                                    int32_t count)
{
    // Each field written once on the way taken: every script call runs this.
    context->locals = nullptr;
    if (code->m_locals <= 0) {
        context->slots = nullptr;
        context->localsBorrowed = 1;
        return nullptr;
    }
    context->localsBorrowed = 0;
    RValue* slots = context->slotStack && count >= 0 ? FrameSlots_Reserve(context->slotStack, count) : nullptr;
    context->slots = slots;
    if (slots) return slots;
    context->locals = Locals_Create(code->m_locals);
    return nullptr;
}

// The same with the count of the code's register form (made now when it
// has none yet).
__attribute__((always_inline)) inline RValue* VM_StartLocals(CExecContext* context, const CCodeObject* code)
{
    int32_t count = -1;
    if (context->slotStack && code->m_locals > 0) {
        const VMPrepared* prepared = context->bytecode->m_prepared;
        count = prepared && prepared->registers ? prepared->registers->slotCount : VM_SlotCountSlow(context);
    }
    return VM_StartLocalsCounted(context, code, count);
}

// Makes the running call's locals object from its slots (see above).
CScriptObject* VM_SpillSlots(CExecContext* context);

// The handlers' ways into the slots of the running call (null or false:
// it has none for the local, or the access needs the locals object).
// The slot of local `id`.
RValue* VM_SlotOf(CExecContext* context, int32_t id);
// The slot that takes a pop into local `id` (at `index`, or the whole
// value at kNoIndex): of a number or an array, or of anything into an
// element of the array the slot holds (made as the store makes it into an
// empty slot) when no copy of the array and no accessor is involved.
RValue* VM_SlotTakes(CExecContext* context, int32_t id, int32_t index, const RValue* value);
// The store into that slot (the value is not released).
void VM_SlotAssign(CExecContext* context, RValue* cell, int32_t index, RValue* value);
// The cell of local `id` that a handler reads or overwrites with a number in
// place: its slot (unset when the local is absent) while the call runs on
// slots that have it, else the locals object's (null when absent).
RValue* VM_LocalCell(CExecContext* context, int32_t id);
// The slot of local `id` to read from (at `index`): unset, or a number or
// an array with no accessor at the index.
RValue* VM_SlotRead(CExecContext* context, int32_t id, int32_t index);

// The running call's locals object (null when its code has none).
inline CScriptObject* VM_Locals(CExecContext* context)
{
    if (__builtin_expect(context->slots != nullptr, 0)) return VM_SpillSlots(context);
    return context->locals;
}
