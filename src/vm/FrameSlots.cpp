// The slot stacks of frame-resident locals (see vm/FrameSlots.h).
#include "vm/FrameSlots.h"

#include "core/GCOwnerStack.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "vm/ArrayElements.h"
#include "vm/Variables.h"

#include <algorithm>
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

void FrameSlots_ReleaseCounted(FrameSlotStack* stack, RValue* base)
{
    for (RValue* cell = std::max(base, stack->counted); cell < stack->top; ++cell) {
        if (RValue_GetKind(cell) != RV_ARRAY) continue;
        RValue_Free(cell);
        cell->kind = RV_UNSET;
    }
    // Below base nothing was released: the mark still lies below every array left.
    if (stack->counted >= base) stack->counted = nullptr;
}

CScriptObject* VM_SpillSlots(CExecContext* context)
{
    RValue* slots = context->slots;
    context->slots = nullptr;
    CScriptObject* locals = Locals_Create(context->code->m_locals);
    const RegisterProgram* program = context->bytecode->m_prepared->registers;
    for (int32_t i = 0; i < program->slotCount; ++i) {
        if (slots[i].kind == RV_UNSET) continue;
        // An array's reference moves with it: the slot no longer holds it.
        *Locals_Cell(locals, program->slotIds[i], true) = slots[i];
        if (RValue_GetKind(&slots[i]) == RV_ARRAY) {
            if (slots[i].arr) GC_WriteBarrier(locals, slots[i].arr->holder);
            slots[i].kind = RV_UNSET;
        }
    }
    context->locals = locals;
    return locals;
}

namespace {

// A slot's content the slots may keep: nothing, a number or an array.
bool SlotKind(uint32_t kind)
{
    return kind == RV_UNSET || kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_ARRAY;
}

// Whether element `index` of the array a cell holds is an accessor (which
// is called with the locals object as its self).
bool AccessorAt(const RValue* cell, int32_t index)
{
    if (index == vm::kNoIndex || RValue_GetKind(cell) != RV_ARRAY || !cell->arr) return false;
    const ScriptArray* a = cell->arr;
    return index >= 0 && index < a->length && RValue_IsNativeProperty(&a->items[index]);
}

// The slot a handler may use for local id: the call runs on its slots and
// the slot holds what slots keep.
RValue* KeptSlot(CExecContext* context, int32_t id)
{
    RValue* cell = VM_SlotOf(context, id);
    return cell && SlotKind(RValue_GetKind(cell)) ? cell : nullptr;
}

}  // namespace

RValue* VM_SlotOf(CExecContext* context, int32_t id)
{
    if (!context->slots) return nullptr;
    const RegisterProgram* program = context->bytecode->m_prepared->registers;
    const int32_t* ids = program->slotIds;
    for (int32_t i = 0, n = program->slotCount; i < n; ++i) {
        if (ids[i] == id) return context->slots + i;
    }
    return nullptr;
}

RValue* VM_SlotTakes(CExecContext* context, int32_t id, int32_t index, const RValue* value)
{
    RValue* cell = KeptSlot(context, id);
    if (!cell) return nullptr;
    if (index == vm::kNoIndex) {
        const uint32_t kind = RValue_GetKind(value);
        return kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_ARRAY ? cell : nullptr;
    }
    // A write through an array another holder shares copies it, and an
    // accessor element is called with the locals object: both are the
    // object's store's.
    const ScriptArray* a = RValue_GetKind(cell) == RV_ARRAY ? cell->arr : nullptr;
    if (a && g_ArrayCopyOnWrite && a->owner != CurrentArrayOwner && a->refCount != 1) return nullptr;
    return AccessorAt(cell, index) ? nullptr : cell;
}

void VM_SlotAssign(CExecContext* context, RValue* cell, int32_t index, RValue* value)
{
    // Marked first: the store may raise with the array already in the slot.
    FrameSlotStack* stack = context->slotStack;
    if (!stack->counted || cell < stack->counted) stack->counted = cell;
    // The store of the locals object, with no object to report to the
    // write barrier as the holder.
    GCOwnerScope owner(nullptr);
    RValue_AssignIndexed(cell, value, nullptr, index);
}

RValue* VM_LocalCell(CExecContext* context, int32_t id)
{
    if (context->slots) {
        if (RValue* slot = VM_SlotOf(context, id)) return slot;
    }
    return Locals_Cell(VM_Locals(context), id, false);
}

RValue* VM_SlotRead(CExecContext* context, int32_t id, int32_t index)
{
    RValue* cell = KeptSlot(context, id);
    return cell && !AccessorAt(cell, index) ? cell : nullptr;
}
