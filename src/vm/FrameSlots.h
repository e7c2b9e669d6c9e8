// Frame-resident locals. The locals a code block names statically (the
// slots its register form numbers) live in dense slots of the call, on a
// per-thread slot stack beside the value stack, instead of in a "Locals"
// object: a call reserves them and its return gives them back.
//
// The object is made from the slots the first time anything asks for the
// locals by name (a handler, a capture, a lookup by name, the debugger:
// all through VM_Locals); from then on the call runs on the object alone,
// as a call without slots does. Until then a slot is unset (the local is
// absent) or holds a number: register operations store only numbers, and
// every other store runs a handler, which asks for the object first. So the
// collector has nothing to find in the slots, and an unset local reads as
// an absent one does.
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

// Gives back a reservation and everything reserved after it.
inline void FrameSlots_Release(FrameSlotStack* stack, RValue* base) { stack->top = base; }

// The number of slots of the running code: its register form's (made now
// when it has none yet); -1 when the code is not prepared.
int32_t VM_SlotCountSlow(const CExecContext* context);

// Gives the call that is starting (context->code and its bytecode entered)
// its locals: slots when the context may use them, else a locals object
// (none for code without locals). Returns the slot reservation, or null.
// Inline: every script call runs it.
__attribute__((always_inline)) inline RValue* VM_StartLocals(CExecContext* context, const CCodeObject* code)
{
    // Each field written once on the way taken: every script call runs this.
    context->locals = nullptr;
    if (code->m_locals <= 0) {
        context->slots = nullptr;
        context->localsBorrowed = 1;
        return nullptr;
    }
    context->localsBorrowed = 0;
    if (context->slotStack) {
        const VMPrepared* prepared = context->bytecode->m_prepared;
        const int32_t count = prepared && prepared->registers ? prepared->registers->slotCount : VM_SlotCountSlow(context);
        RValue* slots = count >= 0 ? FrameSlots_Reserve(context->slotStack, count) : nullptr;
        context->slots = slots;
        if (slots) return slots;
    } else {
        context->slots = nullptr;
    }
    context->locals = Locals_Create(code->m_locals);
    return nullptr;
}

// Makes the running call's locals object from its slots (see above).
CScriptObject* VM_SpillSlots(CExecContext* context);

// The running call's locals object (null when its code has none).
inline CScriptObject* VM_Locals(CExecContext* context)
{
    if (__builtin_expect(context->slots != nullptr, 0)) return VM_SpillSlots(context);
    return context->locals;
}
