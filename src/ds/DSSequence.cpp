/*
 * Implements the script stacks and queues as growable arrays of RValue cells, with the built-ins
 * that drive them. Except for create, a built-in resolves its first argument through StackArg or
 * QueueArg and does nothing further when that yields null. The stack's live cells are 0 to m_count
 * - 1; the queue's are m_head to m_tail - 1, with used-up slots in front until Dequeue moves the
 * rest down. Values enter through RValue_Copy under a DSOwnerScope for the container, and leave
 * through DS_CopyOut or a raw move that blanks the slot.
 */
#include "ds/DSSequence.h"

#include "core/MemoryManager.h"
#include "ds/MemoryStream.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cstring>

// ReAlloc moves the cells as raw bytes and releases no value, so a caller that shrinks the array
// must first release the cells being cut off. Zero or negative n frees the block and returns null,
// so null is a normal result for an empty array and means failure only when n is positive.
RValue* DS_ResizeCells(RValue* cells, int64_t n)
{
    const size_t bytes = sizeof(RValue) * static_cast<size_t>(n > 0 ? n : 0);
    if (bytes == 0) {
        MemoryManager::Free(cells);
        return nullptr;
    }
    auto* grown = static_cast<RValue*>(MemoryManager::ReAlloc(cells, bytes));
    if (!grown) MemoryManager::RaiseAllocFailure(bytes);
    return grown;
}

// The array itself stays allocated. Marking each cell undefined matters because the same cells may
// be passed again, as happens when a queue is cleared and later destroyed.
void DS_ReleaseCells(RValue* cells, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        RValue_Free(&cells[i]);
        RValue_SetUndefined(&cells[i]);
    }
}

namespace {

// Blanks the cell without releasing what it held. Use it only after the bits have been moved to a
// new holder; otherwise the value's reference is lost.
void ZeroCell(RValue* cell) { std::memset(static_cast<void*>(cell), 0, sizeof(RValue)); }

}  // namespace

// --- Stack ---------------------------------------------------------------------------------

CDSStack::~CDSStack() { Clear(); }

void CDSStack::VisitValues(void (*visit)(const RValue*)) const
{
    for (int32_t i = 0; i < m_count; ++i) visit(&m_entries[i]);
}

void CDSStack::Push(const RValue* value)
{
    if (m_count >= m_capacity) {
        // A full array grows by 16 cells: with 16 entries in 16 cells it is resized to 32.
        m_entries = DS_ResizeCells(m_entries, m_count + 16);
        if (!m_entries) return;
        m_capacity = m_count + 16;
    }
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    RValue_Copy(&m_entries[m_count++], value);
}

// Unlike the queue's Clear, this also gives the array back, so the destructor needs nothing more
// and the next Push starts from a null array.
void CDSStack::Clear()
{
    DS_ReleaseCells(m_entries, m_count);
    m_count = 0;
    m_capacity = 0;
    MemoryManager::Free(m_entries);
    m_entries = nullptr;
    DetachProxy();
}

void CDSStack::Assign(const CDSStack* source)
{
    // Self-copy must stop here, since the release below would destroy the entries before they are
    // read.
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    // The old values are released before the resize and the memset, because both work on raw bytes
    // and would drop references still held.
    DS_ReleaseCells(m_entries, m_capacity);
    m_entries = DS_ResizeCells(m_entries, source->m_capacity);
    m_capacity = source->m_capacity;
    if (m_entries) std::memset(static_cast<void*>(m_entries), 0, sizeof(RValue) * static_cast<size_t>(m_capacity));
    if (source->m_proxy && !m_proxy) MakeProxy();
    DSOwnerScope owner(this);
    for (int32_t i = 0; i < source->m_count; ++i) RValue_Copy(&m_entries[i], &source->m_entries[i]);
    m_count = source->m_count;
}

void CDSStack::WriteTo(RValue& out) const
{
    CMemoryStream s;
    s.WriteInt32(103);
    s.WriteInt32(static_cast<uint32_t>(m_count));
    // Entries go out from bottom to top, so pushing them in reading order rebuilds the same stack.
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_entries[i]);
    DS_SetHexResult(out, &s);
}

bool CDSStack::ReadFromString(const char* text, bool legacy)
{
    CMemoryStream s;
    uint32_t header = 0;
    if (!DS_OpenText(&s, text, 1, &header)) return false;
    const int32_t version = DS_ReadVersion(header, legacy);
    const int64_t count = s.ReadInt32();
    if (!DS_CountFits(&s, count)) return false;
    // Header and count have been checked by now, so a refused text leaves the old contents in
    // place.
    Clear();
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    for (int64_t i = 0; i < count; ++i) {
        ReadValue(&value, &s, version);
        Push(&value);
    }
    RValue_Free(&value);
    return true;
}

// --- Queue -------------------------------------------------------------------------------------

CDSQueue::~CDSQueue()
{
    Clear();
    // Clear releases the values but keeps the array, so it is freed here.
    MemoryManager::Free(m_entries);
    m_entries = nullptr;
}

void CDSQueue::VisitValues(void (*visit)(const RValue*)) const
{
    for (int32_t i = m_head; i < m_tail; ++i) visit(&m_entries[i]);
}

void CDSQueue::Enqueue(const RValue* value)
{
    // The test is on m_tail, not on the number of live entries, so used-up slots at the front
    // count too. After Clear both numbers are 0, and the array is resized to 16 cells whatever its
    // size was.
    if (m_tail >= m_capacity) {
        const int32_t capacity = m_tail + 16;
        m_entries = DS_ResizeCells(m_entries, capacity);
        if (!m_entries) return;
        m_capacity = m_allocated = capacity;
    }
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    RValue_Copy(&m_entries[m_tail++], value);
}

bool CDSQueue::Dequeue(RValue* out)
{
    if (m_head == m_tail) return false;
    const int32_t taken = m_head++;
    // The entry is moved, not copied: its bits go to out and the slot is blanked, so the value
    // keeps a single holder.
    RValue entry = m_entries[taken];
    ZeroCell(&m_entries[taken]);
    // Moves the live entries to the front once more than 16 slots, and more than half of m_tail,
    // are used up. With m_tail 20 and m_head just raised to 17, slots 17 to 19 move to slots 0 to
    // 2. As m_head lies past the middle, source and target ranges never overlap, so blanking a
    // source slot cannot wipe a moved entry.
    if (m_head > 16 && m_head > m_tail / 2) {
        const int32_t live = m_tail - m_head;
        for (int32_t i = 0; i < live; ++i) {
            m_entries[i] = m_entries[m_head + i];
            ZeroCell(&m_entries[m_head + i]);
        }
        m_tail = live;
        m_head = 0;
    }
    // out may still hold an older value, which is released before being overwritten. An empty
    // queue returned earlier and left out untouched.
    RValue_Free(out);
    *out = entry;
    out->kind &= RV_KIND_MASK;
    return true;
}

void CDSQueue::Clear()
{
    // Covers m_allocated slots rather than m_head to m_tail, because Assign and ReadFromString can
    // fill slots outside the live range, and m_capacity may already be 0 from an earlier Clear.
    DS_ReleaseCells(m_entries, m_allocated);
    m_head = m_tail = 0;
    m_capacity = 0;
    DetachProxy();
}

void CDSQueue::Assign(const CDSQueue* source)
{
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    DS_ReleaseCells(m_entries, m_allocated);
    m_entries = DS_ResizeCells(m_entries, source->m_capacity);
    m_capacity = m_allocated = source->m_capacity;
    if (m_entries) std::memset(static_cast<void*>(m_entries), 0, sizeof(RValue) * static_cast<size_t>(m_capacity));
    if (source->m_proxy && !m_proxy) MakeProxy();
    DSOwnerScope owner(this);
    // Every slot is copied to its own position, so m_head and m_tail can be taken over unchanged.
    for (int32_t i = 0; i < m_capacity; ++i) RValue_Copy(&m_entries[i], &source->m_entries[i]);
    m_head = source->m_head;
    m_tail = source->m_tail;
}

void CDSQueue::WriteTo(RValue& out) const
{
    CMemoryStream s;
    s.WriteInt32(203);
    // ReadFromString expects this order: tail, head, slot count, then the slots. Used-up slots are
    // written too, which keeps the stored head and tail valid as indices. A cleared queue has
    // capacity 0 and writes no slots.
    s.WriteInt32(static_cast<uint32_t>(m_tail));
    s.WriteInt32(static_cast<uint32_t>(m_head));
    s.WriteInt32(static_cast<uint32_t>(m_capacity));
    for (int32_t i = 0; i < m_capacity; ++i) WriteValue(&s, &m_entries[i]);
    DS_SetHexResult(out, &s);
}

bool CDSQueue::ReadFromString(const char* text, bool legacy)
{
    CMemoryStream s;
    uint32_t header = 0;
    if (!DS_OpenText(&s, text, 2, &header)) return false;
    const int32_t version = DS_ReadVersion(header, legacy);
    // The cast makes the number signed, so a stored head of -1 is seen as -1 and caught by the
    // head < 0 test.
    const int64_t tail = static_cast<int32_t>(s.ReadInt32());
    const int64_t head = static_cast<int32_t>(s.ReadInt32());
    const int64_t slots = s.ReadInt32();
    // A head and tail that do not fit the slots are refused like a foreign
    // header: every later operation indexes with them.
    if (!DS_CountFits(&s, slots) || head < 0 || head > tail || tail > slots) return false;
    // Nothing has changed before this point, so a refused text keeps the old contents. Clear also
    // releases every slot, so resizing to fewer slots loses no value.
    Clear();
    m_entries = DS_ResizeCells(m_entries, slots);
    m_capacity = m_allocated = static_cast<int32_t>(slots);
    if (m_entries) std::memset(static_cast<void*>(m_entries), 0, sizeof(RValue) * static_cast<size_t>(slots));
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    for (int64_t i = 0; i < slots; ++i) {
        ReadValue(&value, &s, version);
        NeedProxyFor(&value);
        DSOwnerScope owner(this);
        RValue_Copy(&m_entries[i], &value);
    }
    RValue_Free(&value);
    m_head = static_cast<int32_t>(head);
    m_tail = static_cast<int32_t>(tail);
    return true;
}

// --- Built-ins ------------------------------------------------------------------------------------

namespace {

#define DS_SEQ_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

CDSStack* StackArg(const RValue* args, int32_t i) { return DS_Arg(args, i, g_DSStacks, REFKIND_DS_STACK); }
CDSQueue* QueueArg(const RValue* args, int32_t i) { return DS_Arg(args, i, g_DSQueues, REFKIND_DS_QUEUE); }

// The third argument is optional, so argc is tested before args[2] is read.
bool LegacyArg(int32_t argc, const RValue* args) { return argc > 2 && QZGI32(args, 2) > 0; }

DS_SEQ_BUILTIN(F_DsStackCreate) { (void)argc, (void)args, DS_SetRef(result, REFKIND_DS_STACK, g_DSStacks.Add(new CDSStack())); }
DS_SEQ_BUILTIN(F_DsStackDestroy)
{
    (void)result, (void)argc;
    if (!StackArg(args, 0)) return;
    // StackArg has accepted the argument, so its index can be used on the table directly. The
    // pointer is read before Free gives up the slot.
    const int32_t i = QZGI32(args, 0);
    CDSStack* s = g_DSStacks.slots[i];
    g_DSStacks.Free(i);
    delete s;
}
DS_SEQ_BUILTIN(F_DsStackClear) { (void)result, (void)argc; if (CDSStack* s = StackArg(args, 0)) s->Clear(); }
DS_SEQ_BUILTIN(F_DsStackCopy)
{
    (void)result, (void)argc;
    CDSStack* d = StackArg(args, 0);
    CDSStack* s = d ? StackArg(args, 1) : nullptr;
    if (s) d->Assign(s);
}
DS_SEQ_BUILTIN(F_DsStackSize) { (void)argc; if (CDSStack* s = StackArg(args, 0)) DS_SetReal(result, s->m_count); }
DS_SEQ_BUILTIN(F_DsStackEmpty) { (void)argc; if (CDSStack* s = StackArg(args, 0)) DS_SetReal(result, s->m_count == 0); }
DS_SEQ_BUILTIN(F_DsStackPush)
{
    (void)result;
    CDSStack* s = StackArg(args, 0);
    for (int32_t i = 1; s && i < argc; ++i) s->Push(&args[i]);
}
DS_SEQ_BUILTIN(F_DsStackPop)
{
    (void)argc;
    CDSStack* s = StackArg(args, 0);
    if (!s || s->m_count <= 0) return;
    // Pop moves the top entry into result and blanks the slot, while F_DsStackTop copies it and
    // leaves the stack as it was. On an empty stack both leave result untouched.
    RValue* top = &s->m_entries[--s->m_count];
    RValue_Free(&result);
    result = *top;
    result.kind &= RV_KIND_MASK;
    ZeroCell(top);
}
DS_SEQ_BUILTIN(F_DsStackTop)
{
    (void)argc;
    CDSStack* s = StackArg(args, 0);
    if (s && s->m_count > 0) DS_CopyOut(result, &s->m_entries[s->m_count - 1]);
}
DS_SEQ_BUILTIN(F_DsStackWrite) { (void)argc; if (CDSStack* s = StackArg(args, 0)) s->WriteTo(result); }
DS_SEQ_BUILTIN(F_DsStackRead)
{
    (void)result;
    if (CDSStack* s = StackArg(args, 0)) s->ReadFromString(QZGS(args, 1), LegacyArg(argc, args));
}

DS_SEQ_BUILTIN(F_DsQueueCreate) { (void)argc, (void)args, DS_SetRef(result, REFKIND_DS_QUEUE, g_DSQueues.Add(new CDSQueue())); }
DS_SEQ_BUILTIN(F_DsQueueDestroy)
{
    (void)result, (void)argc;
    if (!QueueArg(args, 0)) return;
    const int32_t i = QZGI32(args, 0);
    CDSQueue* q = g_DSQueues.slots[i];
    g_DSQueues.Free(i);
    delete q;
}
DS_SEQ_BUILTIN(F_DsQueueClear) { (void)result, (void)argc; if (CDSQueue* q = QueueArg(args, 0)) q->Clear(); }
DS_SEQ_BUILTIN(F_DsQueueCopy)
{
    (void)result, (void)argc;
    CDSQueue* d = QueueArg(args, 0);
    CDSQueue* s = d ? QueueArg(args, 1) : nullptr;
    if (s) d->Assign(s);
}
DS_SEQ_BUILTIN(F_DsQueueSize) { (void)argc; if (CDSQueue* q = QueueArg(args, 0)) DS_SetReal(result, q->m_tail - q->m_head); }
DS_SEQ_BUILTIN(F_DsQueueEmpty) { (void)argc; if (CDSQueue* q = QueueArg(args, 0)) DS_SetReal(result, q->m_tail == q->m_head); }
DS_SEQ_BUILTIN(F_DsQueueEnqueue)
{
    (void)result;
    CDSQueue* q = QueueArg(args, 0);
    for (int32_t i = 1; q && i < argc; ++i) q->Enqueue(&args[i]);
}
DS_SEQ_BUILTIN(F_DsQueueDequeue) { (void)argc; if (CDSQueue* q = QueueArg(args, 0)) q->Dequeue(&result); }
DS_SEQ_BUILTIN(F_DsQueueHead)
{
    (void)argc;
    CDSQueue* q = QueueArg(args, 0);
    if (q && q->m_head != q->m_tail) DS_CopyOut(result, &q->m_entries[q->m_head]);
}
DS_SEQ_BUILTIN(F_DsQueueTail)
{
    (void)argc;
    CDSQueue* q = QueueArg(args, 0);
    // m_tail is one past the newest entry, hence the - 1.
    if (q && q->m_head != q->m_tail) DS_CopyOut(result, &q->m_entries[q->m_tail - 1]);
}
DS_SEQ_BUILTIN(F_DsQueueWrite) { (void)argc; if (CDSQueue* q = QueueArg(args, 0)) q->WriteTo(result); }
DS_SEQ_BUILTIN(F_DsQueueRead)
{
    (void)result;
    if (CDSQueue* q = QueueArg(args, 0)) q->ReadFromString(QZGS(args, 1), LegacyArg(argc, args));
}

#undef DS_SEQ_BUILTIN

}  // namespace

// Push is registered with -1 instead of a fixed count because it loops over argc. Pushing 1 and 2
// in one call leaves 2 on top.
void DSStack_Register()
{
    Function_Add("ds_stack_create", F_DsStackCreate, 0);
    Function_Add("ds_stack_destroy", F_DsStackDestroy, 1);
    Function_Add("ds_stack_clear", F_DsStackClear, 1);
    Function_Add("ds_stack_copy", F_DsStackCopy, 2);
    Function_Add("ds_stack_size", F_DsStackSize, 1);
    Function_Add("ds_stack_empty", F_DsStackEmpty, 1);
    Function_Add("ds_stack_push", F_DsStackPush, -1);
    Function_Add("ds_stack_pop", F_DsStackPop, 1);
    Function_Add("ds_stack_top", F_DsStackTop, 1);
    Function_Add("ds_stack_write", F_DsStackWrite, 1);
    Function_Add("ds_stack_read", F_DsStackRead, 2);
}

// Enqueue likewise takes a varying number of values; adding 1 and 2 in one call puts 1 ahead of 2.
void DSQueue_Register()
{
    Function_Add("ds_queue_create", F_DsQueueCreate, 0);
    Function_Add("ds_queue_destroy", F_DsQueueDestroy, 1);
    Function_Add("ds_queue_clear", F_DsQueueClear, 1);
    Function_Add("ds_queue_copy", F_DsQueueCopy, 2);
    Function_Add("ds_queue_size", F_DsQueueSize, 1);
    Function_Add("ds_queue_empty", F_DsQueueEmpty, 1);
    Function_Add("ds_queue_enqueue", F_DsQueueEnqueue, -1);
    Function_Add("ds_queue_dequeue", F_DsQueueDequeue, 1);
    Function_Add("ds_queue_head", F_DsQueueHead, 1);
    Function_Add("ds_queue_tail", F_DsQueueTail, 1);
    Function_Add("ds_queue_write", F_DsQueueWrite, 1);
    Function_Add("ds_queue_read", F_DsQueueRead, 2);
}
