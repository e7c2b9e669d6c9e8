/*
 * Implements the ds_priority built-ins over an unsorted pair of parallel arrays, where slot i of
 * one holds a value and slot i of the other its priority. Adding appends a pair, while finds and
 * the min/max queries scan the live slots linearly, so no order has to be kept up. Removal fills
 * the hole with the last pair, which keeps the live slots contiguous from 0 to m_count - 1 but
 * does not preserve insertion order. The built-ins resolve an index through g_DSPriorities and
 * then call the container's methods, and a queue can also be written to text and read back.
 */
#include "ds/DSPriority.h"

#include "core/MemoryManager.h"
#include "ds/DSSequence.h"
#include "ds/DSValue.h"
#include "ds/MemoryStream.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cstring>

DSTable<CDSPriority> g_DSPriorities;

namespace {

// With n at 0 nothing is touched, so the array may be null, as it is in a queue that was never
// filled.
void FreeCells(RValue* cells, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) RValue_Free(&cells[i]);
}

// Both arrays grown (or shrunk) together to n slots; the new slots hold 0.
void ResizeBoth(RValue*& values, RValue*& priorities, int32_t from, int32_t n)
{
    values = DS_ResizeCells(values, n);
    priorities = DS_ResizeCells(priorities, n);
    // Only slots past the old size are zeroed: growing from 16 to 32 clears slots 16 to 31 and
    // leaves the pairs already stored alone. When shrinking there is nothing to clear.
    if (n > from) {
        const size_t bytes = sizeof(RValue) * static_cast<size_t>(n - from);
        if (values) std::memset(static_cast<void*>(values + from), 0, bytes);
        if (priorities) std::memset(static_cast<void*>(priorities + from), 0, bytes);
    }
}

}  // namespace

CDSPriority::~CDSPriority() { Clear(); }

// Priorities are visited as well as values, since both are full RValues. Slots from m_count up to
// the capacity hold no pair and are skipped.
void CDSPriority::VisitValues(void (*visit)(const RValue*)) const
{
    for (int32_t i = 0; i < m_count; ++i) visit(&m_values[i]);
    for (int32_t i = 0; i < m_count; ++i) visit(&m_priorities[i]);
}

void CDSPriority::Store(RValue* slot, const RValue* value)
{
    // Comes before the owner scope is opened, so that the scope already sees any proxy the value
    // calls for.
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    RValue_Copy(slot, value);
}

void CDSPriority::Add(const RValue* value, const RValue* priority)
{
    // Capacity grows in steps of 16 past the count: an empty queue gets 16 slots, and the 17th
    // pair raises it to 32. A queue just read with 3 pairs has exactly 3 slots, so its next add
    // makes 19.
    if (m_count >= m_capacity) {
        ResizeBoth(m_values, m_priorities, m_capacity, m_count + 16);
        if (!m_values || !m_priorities) return;
        m_capacity = m_count + 16;
    }
    Store(&m_values[m_count], value);
    Store(&m_priorities[m_count], priority);
    ++m_count;
}

// Returns the first slot whose value equals the given one within DS_Precision, or -1. Where a
// value was added twice, a priority change or a delete therefore acts on one pair only.
int32_t CDSPriority::Find(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (RValue_Compare(&m_values[i], value, DS_Precision) == 0) return i;
    }
    return -1;
}

// Gives the slot of the lowest priority for a negative sign and of the highest for a positive one,
// or -1 when empty. The comparison is strict, so a tie keeps the lower slot: with priorities 5, 2,
// 2 and sign -1, best moves from 0 to 1 and stays there.
int32_t CDSPriority::Extreme(int32_t sign) const
{
    if (m_count <= 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        const int32_t c = RValue_Compare(&m_priorities[i], &m_priorities[best], DS_Precision);
        if ((sign < 0 && c < 0) || (sign > 0 && c > 0)) best = i;
    }
    return best;
}

void CDSPriority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t slot = Find(value);
    if (slot >= 0) Store(&m_priorities[slot], priority);
}

// The slot must be below m_count. Removing slot 1 of 4 frees that pair, moves pair 3 into slot 1
// and leaves a count of 3. When the slot is itself the last one, the move is onto itself and the
// zeroing then clears the freed cells.
void CDSPriority::RemoveAt(int32_t slot)
{
    RValue_Free(&m_values[slot]);
    RValue_Free(&m_priorities[slot]);
    const int32_t last = m_count - 1;
    // The last pair moves whole; its old slot keeps no reference.
    m_values[slot] = m_values[last];
    m_priorities[slot] = m_priorities[last];
    std::memset(static_cast<void*>(&m_values[last]), 0, sizeof(RValue));
    std::memset(static_cast<void*>(&m_priorities[last]), 0, sizeof(RValue));
    m_count = last;
}

void CDSPriority::DeleteValue(const RValue* value)
{
    const int32_t slot = Find(value);
    if (slot >= 0) RemoveAt(slot);
}

void CDSPriority::DeleteExtreme(RValue& result, int32_t sign)
{
    // An empty queue thus answers 0, whereas FindExtreme leaves the result untouched.
    DS_SetReal(result, 0.0);
    const int32_t slot = Extreme(sign);
    if (slot < 0) return;
    // The value must be copied out first, because RemoveAt frees it and puts another pair in its
    // slot.
    DS_CopyOut(result, &m_values[slot]);
    RemoveAt(slot);
}

void CDSPriority::Clear()
{
    // Runs over the whole capacity, not just the count; the unused slots hold zeros.
    FreeCells(m_values, m_capacity);
    FreeCells(m_priorities, m_capacity);
    MemoryManager::Free(m_values);
    MemoryManager::Free(m_priorities);
    m_values = m_priorities = nullptr;
    m_count = m_capacity = 0;
    DetachProxy();
}

void CDSPriority::Assign(const CDSPriority* source)
{
    // Onto itself: nothing to do, and releasing first would lose the pairs.
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    // Made ahead of the owner scope below, so that the copies are made with the proxy in place.
    if (source->m_proxy && !m_proxy) MakeProxy();
    FreeCells(m_values, m_capacity);
    FreeCells(m_priorities, m_capacity);
    // Passing 0 as the old size zeroes every slot, including those whose contents were just freed,
    // so no stale reference is left for the copies to land on.
    ResizeBoth(m_values, m_priorities, 0, source->m_capacity);
    m_capacity = source->m_capacity;
    DSOwnerScope owner(this);
    for (int32_t i = 0; i < source->m_count; ++i) {
        RValue_Copy(&m_values[i], &source->m_values[i]);
        RValue_Copy(&m_priorities[i], &source->m_priorities[i]);
    }
    m_count = source->m_count;
}

// Layout: the number 503, the count, all priorities, then all values. ReadFromString relies on
// this order.
void CDSPriority::WriteTo(RValue& out) const
{
    CMemoryStream s;
    s.WriteInt32(503);
    s.WriteInt32(static_cast<uint32_t>(m_count));
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_values[i]);
    DS_SetHexResult(out, &s);
}

bool CDSPriority::ReadFromString(const char* text, bool legacy)
{
    CMemoryStream s;
    uint32_t header = 0;
    if (!DS_OpenText(&s, text, 5, &header)) return false;
    const int32_t version = DS_ReadVersion(header, legacy);
    const int64_t count = s.ReadInt32();
    // Each pair takes two values in the stream, hence the doubling, done in 64 bits so that a
    // large count cannot overflow. This check and the header check both precede Clear, so text
    // refused by either leaves the queue as it was.
    if (!DS_CountFits(&s, count * 2)) return false;
    Clear();
    ResizeBoth(m_values, m_priorities, 0, static_cast<int32_t>(count));
    m_capacity = static_cast<int32_t>(count);
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    // Priorities come first, as WriteTo puts them: for 2 pairs the stream runs p0, p1, v0, v1.
    for (RValue* cells : {m_priorities, m_values}) {
        for (int64_t i = 0; i < count; ++i) {
            ReadValue(&value, &s, version);
            Store(&cells[i], &value);
        }
    }
    RValue_Free(&value);
    // Raised only after both passes, so the count never covers a pair that is still half read.
    m_count = m_capacity;
    return true;
}

// --- Built-ins ---------------------------------------------------------------------------

namespace {

#define DS_PRIORITY_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Callers take a null return to mean that there is no such queue, and then do nothing.
CDSPriority* PriorityArg(const RValue* args, int32_t i)
{
    return DS_Arg(args, i, g_DSPriorities, REFKIND_DS_PRIORITY);
}

DS_PRIORITY_BUILTIN(F_DsPriorityCreate)
{
    (void)argc, (void)args;
    DS_SetRef(result, REFKIND_DS_PRIORITY, g_DSPriorities.Add(new CDSPriority()));
}
DS_PRIORITY_BUILTIN(F_DsPriorityDestroy)
{
    (void)result, (void)argc;
    const int32_t i = DS_ArgIndex(args, 0, REFKIND_DS_PRIORITY, g_DSPriorities.count,
                                  reinterpret_cast<const void* const*>(g_DSPriorities.slots));
    if (i < 0) return;
    CDSPriority* p = g_DSPriorities.slots[i];
    // The slot is emptied before the delete, so the table never points at a queue being destroyed.
    g_DSPriorities.Free(i);
    delete p;
}
DS_PRIORITY_BUILTIN(F_DsPriorityClear) { (void)result, (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) p->Clear(); }
DS_PRIORITY_BUILTIN(F_DsPriorityCopy)
{
    (void)result, (void)argc;
    CDSPriority* d = PriorityArg(args, 0);
    // The source is looked up only once the destination is found; if either is missing, nothing is
    // copied.
    CDSPriority* s = d ? PriorityArg(args, 1) : nullptr;
    if (s) d->Assign(s);
}
DS_PRIORITY_BUILTIN(F_DsPrioritySize) { (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) DS_SetReal(result, p->m_count); }
DS_PRIORITY_BUILTIN(F_DsPriorityEmpty) { (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) DS_SetReal(result, p->m_count == 0); }
DS_PRIORITY_BUILTIN(F_DsPriorityAdd) { (void)result, (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) p->Add(&args[1], &args[2]); }
DS_PRIORITY_BUILTIN(F_DsPriorityChangePriority)
{
    (void)result, (void)argc;
    if (CDSPriority* p = PriorityArg(args, 0)) p->ChangePriority(&args[1], &args[2]);
}
// The result is left as it came in when the queue or the value is not found.
DS_PRIORITY_BUILTIN(F_DsPriorityFindPriority)
{
    (void)argc;
    CDSPriority* p = PriorityArg(args, 0);
    const int32_t slot = p ? p->Find(&args[1]) : -1;
    if (slot >= 0) DS_CopyOut(result, &p->m_priorities[slot]);
}
DS_PRIORITY_BUILTIN(F_DsPriorityDeleteValue) { (void)result, (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) p->DeleteValue(&args[1]); }
DS_PRIORITY_BUILTIN(F_DsPriorityDeleteMin) { (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) p->DeleteMin(result); }
DS_PRIORITY_BUILTIN(F_DsPriorityDeleteMax) { (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) p->DeleteMax(result); }
void FindExtreme(RValue& result, const RValue* args, int32_t sign)
{
    CDSPriority* p = PriorityArg(args, 0);
    const int32_t slot = p ? p->Extreme(sign) : -1;
    if (slot >= 0) DS_CopyOut(result, &p->m_values[slot]);
}
DS_PRIORITY_BUILTIN(F_DsPriorityFindMin) { (void)argc, FindExtreme(result, args, -1); }
DS_PRIORITY_BUILTIN(F_DsPriorityFindMax) { (void)argc, FindExtreme(result, args, 1); }
DS_PRIORITY_BUILTIN(F_DsPriorityWrite) { (void)argc; if (CDSPriority* p = PriorityArg(args, 0)) p->WriteTo(result); }
// The third argument is optional: argc is tested before it is read, and a call with two arguments
// counts as not legacy.
DS_PRIORITY_BUILTIN(F_DsPriorityRead)
{
    (void)result;
    CDSPriority* p = PriorityArg(args, 0);
    // Unlike the other families, the legacy flag is read as a Boolean.
    if (p) p->ReadFromString(QZGS(args, 1), argc > 2 && QZGB(args, 2));
}

#undef DS_PRIORITY_BUILTIN

}  // namespace

// The number given with each name matches the arguments its built-in reads unconditionally, so
// ds_priority_read has 2 despite its optional third.
void DSPriority_Register()
{
    Function_Add("ds_priority_create", F_DsPriorityCreate, 0);
    Function_Add("ds_priority_destroy", F_DsPriorityDestroy, 1);
    Function_Add("ds_priority_clear", F_DsPriorityClear, 1);
    Function_Add("ds_priority_copy", F_DsPriorityCopy, 2);
    Function_Add("ds_priority_size", F_DsPrioritySize, 1);
    Function_Add("ds_priority_empty", F_DsPriorityEmpty, 1);
    Function_Add("ds_priority_add", F_DsPriorityAdd, 3);
    Function_Add("ds_priority_change_priority", F_DsPriorityChangePriority, 3);
    Function_Add("ds_priority_find_priority", F_DsPriorityFindPriority, 2);
    Function_Add("ds_priority_delete_value", F_DsPriorityDeleteValue, 2);
    Function_Add("ds_priority_delete_min", F_DsPriorityDeleteMin, 1);
    Function_Add("ds_priority_find_min", F_DsPriorityFindMin, 1);
    Function_Add("ds_priority_delete_max", F_DsPriorityDeleteMax, 1);
    Function_Add("ds_priority_find_max", F_DsPriorityFindMax, 1);
    Function_Add("ds_priority_write", F_DsPriorityWrite, 1);
    Function_Add("ds_priority_read", F_DsPriorityRead, 2);
}
