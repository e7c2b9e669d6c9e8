// with blocks: pushenv collects the instances (or the struct) a target
// names into a with-frame on the value stack and runs the body for the
// first; popenv takes the next pending one or ends the block, giving self
// and other back.
//
// The with-frame, from deeper to nearer the top: saved self, saved other,
// then the pending list: a single 0 (nothing left); instance pointers above
// a 0 (the top one runs next); or, for three or more, [heap array][cursor]
// [-1] where the array's element 0 is 0 and the cursor points one past the
// next element to take. Each heap array is listed with the context whose
// stack holds it, so that code given up in a with block (where its frames'
// items cannot be walked) still frees it.
#include "core/MemoryManager.h"
#include "core/ScriptObject.h"
#include "vm/Conversions.h"
#include "vm/HandlerPrep.h"
#include "vm/Interpreter.h"
#include "vm/VMHooks.h"

#include <vector>

using namespace vm;

namespace {

constexpr int64_t kHeapMarker = -1;

// The instances a target collected; reused so that a with allocates
// nothing once it has seen its largest target.
std::vector<CInstance*>& Collected()
{
    static std::vector<CInstance*> instances;
    return instances;
}

void AddCollected(CInstance* instance, void*) { Collected().push_back(instance); }

bool IsLive(CInstance* instance)
{
    // A destroyed or deactivated instance stays where it was until the
    // upkeep: the world's id lookup answers only for live ones.
    const int32_t id = VM_InstanceGetId(InstanceAsObject(instance));
    return id >= 0 && VM_InstanceFindById(id) == instance;
}

template <class T>
uint8_t* Push8(uint8_t* sp, T value)
{
    return StackPush<int64_t>(sp, static_cast<int64_t>(value));
}

inline int64_t PointerBits(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// The head in front of a heap array's elements: the list of live arrays.
struct HeapListHead {
    HeapListHead* prev;
    HeapListHead* next;
    const CExecContext* owner;
};
HeapListHead g_heapLists = {&g_heapLists, &g_heapLists, nullptr};

int64_t* NewHeapList(size_t n, const CExecContext* owner)
{
    auto* head = static_cast<HeapListHead*>(
        MemoryManager::AllocOrRaise(sizeof(HeapListHead) + n * sizeof(int64_t), __FILE__, __LINE__, false));
    *head = {g_heapLists.prev, &g_heapLists, owner};
    head->prev->next = head;
    g_heapLists.prev = head;
    return reinterpret_cast<int64_t*>(head + 1);
}

void FreeHeapList(HeapListHead* head)
{
    head->prev->next = head->next;
    head->next->prev = head->prev;
    MemoryManager::Free(head);
}

uint8_t* PushFrame(uint8_t* sp, CExecContext* context)
{
    sp = Push8(sp, PointerBits(context->self));
    return Push8(sp, PointerBits(context->other));
}

void Enter(CExecContext* context, CInstance* self, CInstance* other)
{
    context->self = self;
    context->other = other;
    VM_SetArrayOwner(self);
}

// Nothing to run: the frame with an empty list, then the foot.
uint8_t* Skip(uint32_t word, uint8_t* sp, CExecContext* context)
{
    sp = Push8(PushFrame(sp, context), 0);
    VM_Jump(context, Instr_BranchTarget(word, context->currentInstr));
    return sp;
}

// Runs the collected instances: the single one; two in order; three or
// more the last first, then the others in reverse order.
uint8_t* RunCollected(uint32_t word, uint8_t* sp, CExecContext* context)
{
    std::vector<CInstance*>& c = Collected();
    const size_t n = c.size();
    if (n == 0) return Skip(word, sp, context);
    CInstance* previous = context->self;
    sp = Push8(PushFrame(sp, context), 0);
    CInstance* first = c[0];
    if (n == 2) {
        sp = Push8(sp, PointerBits(c[1]));
    } else if (n >= 3) {
        sp += 8;  // the array form has no 0 of its own
        int64_t* array = NewHeapList(n, context);
        array[0] = 0;
        for (size_t i = 0; i + 1 < n; ++i) array[i + 1] = PointerBits(c[i]);
        first = c[n - 1];
        sp = Push8(sp, PointerBits(array));
        sp = Push8(sp, PointerBits(array + n));
        sp = Push8(sp, kHeapMarker);
    }
    c.clear();
    Enter(context, first, previous);
    return sp;
}

uint8_t* WithNumber(uint32_t word, uint8_t* sp, int32_t target, CExecContext* context)
{
    switch (target) {
    case -1:
    case -6:
        sp = PushFrame(sp, context);
        Enter(context, context->self, context->self);
        return Push8(sp, 0);
    case -2:
        sp = PushFrame(sp, context);
        Enter(context, context->other, context->self);
        return Push8(sp, 0);
    case -5:
        Error_FatalVM(context, "Cannot use global in with statement");
        return Push8(PushFrame(sp, context), 0);
    case -7:
        Error_FatalVM(context, "Cannot use local in with statement");
        return Push8(PushFrame(sp, context), 0);
    default:
        break;
    }
    if (target >= kScriptIdBase) {
        CInstance* instance = VM_InstanceFindById(target);
        if (!instance) return Skip(word, sp, context);
        CInstance* previous = context->self;
        sp = Push8(PushFrame(sp, context), 0);
        Enter(context, instance, previous);
        return sp;
    }
    if (target != -3 && target < 0) return Skip(word, sp, context);
    Collected().clear();
    VM_CollectInstances(target, AddCollected, nullptr);
    return RunCollected(word, sp, context);
}

// A struct value taken as the with target: self for one run.
uint8_t* WithStruct(uint8_t* sp, CScriptObject* object, CExecContext* context)
{
    CInstance* previous = context->self;
    sp = Push8(PushFrame(sp, context), 0);
    Enter(context, ObjectAsInstance(object), previous);
    return sp;
}

// The with-frame's saved self and other (above them the pending list
// starts at sp): restores them and returns the stack below the frame.
uint8_t* LeaveFrame(uint8_t* sp, CExecContext* context)
{
    context->other = reinterpret_cast<CInstance*>(static_cast<intptr_t>(StackGet<int64_t>(sp)));
    context->self = reinterpret_cast<CInstance*>(static_cast<intptr_t>(StackGet<int64_t>(sp + 8)));
    VM_SetArrayOwner(context->self);
    return sp + 16;
}

}  // namespace

uint8_t* VM_DiscardWithFrame(uint8_t* sp, CExecContext* context)
{
    int64_t top = StackGet<int64_t>(sp);
    if (top == kHeapMarker) {
        FreeHeapList(reinterpret_cast<HeapListHead*>(static_cast<intptr_t>(StackGet<int64_t>(sp + 16))) - 1);
        sp += 24;
    } else {
        for (; top != 0; top = StackGet<int64_t>(sp)) sp += 8;
        sp += 8;
    }
    if (context) return LeaveFrame(sp, context);
    return sp + 16;
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    if (word & kPushEnvStructBit) {
        RValue v = StackGet<RValue>(sp);
        sp += sizeof(RValue);
        if (RValue_GetKind(&v) != RV_OBJECT || !v.obj) {
            RValue_Free(&v);
            Error_FatalVM(context, "FOo");
            return Push8(PushFrame(sp, context), 0);
        }
        RValue_Free(&v);  // collected objects stay while the code runs
        return WithStruct(sp, v.obj, context);
    }
    const int32_t target = StackGet<int32_t>(sp);
    sp += 4;
    if (target != kScopeStackTarget || !(VM_Facts(context) & VM_FACT_STACK_TARGET)) {
        return WithNumber(word, sp, target, context);
    }
    RValue v = StackGet<RValue>(sp);
    sp += sizeof(RValue);
    switch (RValue_GetKind(&v)) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: {
        int32_t number;
        try {
            number = RValue_ToInt32(&v);
        } catch (...) {
            RValue_Free(&v);
            throw;
        }
        RValue_Free(&v);
        return WithNumber(word, sp, number, context);
    }
    case RV_UNDEFINED:
        return Skip(word, sp, context);
    case RV_OBJECT:
        if (v.obj) {
            RValue_Free(&v);
            return WithStruct(sp, v.obj, context);
        }
        break;
    default:
        break;
    }
    RValue_Free(&v);
    Error_Raise("invalid with reference");
    return Skip(word, sp, context);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    if ((word & 0x00FF0000u) == kPopEnvExitBits) return VM_DiscardWithFrame(sp, context);
    for (;;) {
        const int64_t top = StackGet<int64_t>(sp);
        CInstance* next = nullptr;
        if (top == kHeapMarker) {
            auto* cursor = reinterpret_cast<int64_t*>(static_cast<intptr_t>(StackGet<int64_t>(sp + 8))) - 1;
            StackPut<int64_t>(sp + 8, PointerBits(cursor));
            if (*cursor == 0) return VM_DiscardWithFrame(sp, context);
            next = reinterpret_cast<CInstance*>(static_cast<intptr_t>(*cursor));
        } else if (top != 0) {
            next = reinterpret_cast<CInstance*>(static_cast<intptr_t>(top));
            sp += 8;
        } else {
            return LeaveFrame(sp + 8, context);
        }
        // An instance destroyed or deactivated by the body is not visited.
        if (!IsLive(next)) continue;
        context->self = next;
        VM_SetArrayOwner(next);
        VM_Jump(context, Instr_BranchTarget(word, context->currentInstr));
        return sp;
    }
}

void VM_FreeWithLists(const CExecContext* context)
{
    for (HeapListHead* head = g_heapLists.next; head != &g_heapLists;) {
        HeapListHead* next = head->next;
        if (head->owner == context) FreeHeapList(head);
        head = next;
    }
}
