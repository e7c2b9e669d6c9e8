// The slot stacks of frame-resident locals (see vm/FrameSlots.h).
#include "vm/FrameSlots.h"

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

int32_t VM_SlotCountSlow(const CExecContext* context)
{
    VMPrepared* prepared = context->bytecode->m_prepared;
    return prepared ? RegisterForm_Of(prepared)->slotCount : -1;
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
