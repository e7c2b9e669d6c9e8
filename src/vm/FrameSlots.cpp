// The slot stacks of frame-resident locals (see vm/FrameSlots.h).
#include "vm/FrameSlots.h"

#include "vm/CodeObject.h"
#include "vm/HandlerPrep.h"
#include "vm/RegisterForm.h"
#include "vm/ValueMakers.h"
#include "vm/Variables.h"

#include <cstdlib>

namespace {

// Slots per thread: room for recursion as deep as the value stack allows
// at a few locals a call. A call past it makes its locals object.
constexpr int32_t kSlotStackSize = 1 << 16;

struct ThreadSlots {
    FrameSlotStack stack;
    RValue* block = nullptr;

    ThreadSlots() = default;
    ThreadSlots(const ThreadSlots&) = delete;
    ThreadSlots& operator=(const ThreadSlots&) = delete;
    ~ThreadSlots() { std::free(block); }
};

thread_local ThreadSlots t_slots;

}  // namespace

FrameSlotStack* FrameSlots_Current()
{
    ThreadSlots& slots = t_slots;
    if (!slots.block) {
        // Untouched until reserved: only the pages deep recursion reaches are made.
        slots.block = static_cast<RValue*>(std::malloc(sizeof(RValue) * kSlotStackSize));
        if (!slots.block) return nullptr;
        slots.stack.top = slots.block;
        slots.stack.end = slots.block + kSlotStackSize;
    }
    return &slots.stack;
}

RValue* VM_StartLocals(CExecContext* context, CCodeObject* code)
{
    context->slots = nullptr;
    context->locals = nullptr;
    context->localsBorrowed = 1;
    if (code->m_locals <= 0) return nullptr;
    context->localsBorrowed = 0;
    VMPrepared* prepared = context->bytecode->m_prepared;
    if (context->slotStack && prepared) {
        RValue* slots = FrameSlots_Reserve(context->slotStack, RegisterForm_Of(prepared)->slotCount);
        if (slots) {
            context->slots = slots;
            return slots;
        }
    }
    context->locals = Locals_Create(code->m_locals);
    return nullptr;
}

CScriptObject* VM_SpillSlots(CExecContext* context)
{
    const RValue* slots = context->slots;
    context->slots = nullptr;
    CScriptObject* locals = Locals_Create(context->code->m_locals);
    const RegisterProgram* program = context->bytecode->m_prepared->registers;
    for (int32_t i = 0; i < program->slotCount; ++i) {
        if (slots[i].kind != RV_UNSET) *Locals_Cell(locals, program->slotIds[i], true) = slots[i];
    }
    context->locals = locals;
    return locals;
}
