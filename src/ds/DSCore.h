// What the six ds_* container families share: type numbers, id tables, the
// one re-entrant lock, the collected proxy through which the collector sees
// the values a container holds, the nested-structure marks and the global
// comparison tolerance.
#pragma once

#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "ds/FreeSlots.h"
#include "vm/RefKind.h"

#include <cstdint>
#include <mutex>

enum DSType : int32_t {
    DSTYPE_MAP = 1,
    DSTYPE_LIST = 2,
    DSTYPE_STACK = 3,
    DSTYPE_QUEUE = 4,
    DSTYPE_GRID = 5,
    DSTYPE_PRIORITY = 6,
};

// Nested marks in the kind word of a value held by a map or list.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;

// Tolerance of number comparisons in searches, sorts and key lookups.
extern double DS_Precision;

// The destroy stamps of the two nestable families and their shared counter.
struct DSStamps {
    uint32_t counter = 1;
    uint32_t map = 1;
    uint32_t list = 1;
};
extern DSStamps g_DSStamps;

// The map that async_load names; -1 none.
extern int32_t g_DSAsyncLoadMap;
// The map of the data of the event being performed; -1 none.
extern int32_t g_DSEventDataMap;
// The async_load, event_data and iap_data variables.
void DS_InstallEventVariables();
// Maps, lists and buffers for native extension libraries.
void DS_InstallExtensionHooks();

// The data-structure critical section: re-entrant, made at static
// initialisation so that no thread can race its creation.
int32_t DS_Lock(int32_t token);
void DS_Unlock(int32_t token);
class DSLockGuard {
public:
    DSLockGuard() { DS_Lock(0); }
    ~DSLockGuard() { DS_Unlock(0); }
    DSLockGuard(const DSLockGuard&) = delete;
    DSLockGuard& operator=(const DSLockGuard&) = delete;
};

class CDSContainer;

// The collected proxy of one container (object kind 7). Rooted while its
// container lives; detached (type -1) when the container is cleared or
// destroyed, after which the collector frees it.
class CDSReference : public CScriptObject {
public:
    CDSReference(int32_t type, CDSContainer* structure);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;
    void Detach();

    int32_t m_type;
    CDSContainer* m_structure;

private:
    static void QueueHeld(const RValue* value) { QueueValue(value); }
};

// The base of every container: its proxy and the walk the proxy marks by.
class CDSContainer {
public:
    explicit CDSContainer(int32_t type) : m_type(type) {}
    virtual ~CDSContainer() = default;
    CDSContainer(const CDSContainer&) = delete;
    CDSContainer& operator=(const CDSContainer&) = delete;

    // Calls visit on every value the collector must see.
    virtual void VisitValues(void (*visit)(const RValue*)) const = 0;

    // Makes the proxy when the value leads to a collected object.
    void NeedProxyFor(const RValue* value)
    {
        if (!m_proxy && RValue_LeadsToObject(value->kind)) MakeProxy();
    }
    void MakeProxy();
    void DetachProxy();

    int32_t m_type;
    CDSReference* m_proxy = nullptr;
    // Set while the container clears itself, so that a mark cycle leading
    // back here neither destroys it nor clears it again.
    bool m_busy = false;
};

// Keeps a container's proxy (when it has one) on the owner stack, so that
// stored objects are recorded as held by it. No proxy: nothing is pushed,
// which keeps threads that build plain maps off the main thread's stack.
class DSOwnerScope {
public:
    explicit DSOwnerScope(const CDSContainer* c) : m_pushed(c->m_proxy != nullptr)
    {
        if (m_pushed) GC_PushOwner(c->m_proxy);
    }
    ~DSOwnerScope()
    {
        if (m_pushed) GC_PopOwner();
    }
    DSOwnerScope(const DSOwnerScope&) = delete;
    DSOwnerScope& operator=(const DSOwnerScope&) = delete;

private:
    bool m_pushed;
};

// One family's id table: slots never shrink; a null slot is free. A new
// container takes the lowest free slot; Free records the freed ones.
template <class T>
struct DSTable {
    T** slots = nullptr;
    int32_t count = 0;  // slots handed out so far, in use or freed
    int32_t capacity = 0;
    FreeSlots freed;

    bool Valid(int32_t index) const { return index >= 0 && index < count && slots[index]; }
    T* At(int32_t index) const { return Valid(index) ? slots[index] : nullptr; }
    // The lowest free slot, else a new one at the end (the array grown by
    // half when full).
    int32_t Alloc();
    // Stores a new container in a fresh slot and returns its index.
    int32_t Add(T* item)
    {
        const int32_t index = Alloc();
        slots[index] = item;
        return index;
    }
    // Empties a slot in use (the container is the caller's to destroy).
    void Free(int32_t index)
    {
        if (!Valid(index)) return;
        slots[index] = nullptr;
        freed.Add(index);
    }
};

// The slot array growth of every table.
void** DSTable_Grow(void** slots, int32_t newCapacity);

template <class T>
int32_t DSTable<T>::Alloc()
{
    if (!freed.Empty()) return freed.TakeLowest();
    if (count >= capacity) {
        const int32_t grown = FreeSlots_GrownCapacity(count);
        slots = reinterpret_cast<T**>(DSTable_Grow(reinterpret_cast<void**>(slots), grown));
        capacity = grown;
    }
    return count++;
}

class CDSMap;
class CDSList;
class CDSStack;
class CDSQueue;
extern DSTable<CDSMap> g_DSMaps;
extern DSTable<CDSList> g_DSLists;
extern DSTable<CDSStack> g_DSStacks;
extern DSTable<CDSQueue> g_DSQueues;

// Resolves argument `index` (0-based) as a container of the table: the
// typed-reference getter, then the range and slot test with its message.
// Null when invalid (the raise returned).
template <class T>
T* DS_Arg(const RValue* args, int32_t index, DSTable<T>& table, int32_t refKind);
int32_t DS_ArgIndex(const RValue* args, int32_t index, int32_t refKind, int32_t count, const void* const* slots);

template <class T>
T* DS_Arg(const RValue* args, int32_t index, DSTable<T>& table, int32_t refKind)
{
    const int32_t i =
        DS_ArgIndex(args, index, refKind, table.count, reinterpret_cast<const void* const*>(table.slots));
    return i < 0 ? nullptr : table.slots[i];
}

// A reference value to index of the kind.
inline void DS_SetRef(RValue& out, int32_t refKind, int32_t index)
{
    RValue_Free(&out);
    out.i64 = RefKind_MakeHandle(refKind, index);
    out.flags = 0;
    out.kind = RV_REF;
}
inline void DS_SetReal(RValue& out, double value)
{
    RValue_Free(&out);
    out.real = value;
    out.flags = 0;
    out.kind = RV_NUMBER;
}
inline void DS_SetBool(RValue& out, bool value)
{
    RValue_Free(&out);
    out.real = value ? 1.0 : 0.0;
    out.flags = 0;
    out.kind = RV_BOOL;
}
// A copy handed to a script: the top byte of the kind word cleared.
inline void DS_CopyOut(RValue& out, const RValue* value)
{
    RValue_Copy(&out, value);
    out.kind &= RV_KIND_MASK;
}

// Destroys the map or list that a marked value names, unless it is gone,
// busy clearing, or was stamped by the clearing under way. The slot is
// emptied before the structure is destroyed, so a cycle of marks finds it
// gone and every structure dies once.
void DS_DestroyMarked(const RValue* value);

// Destroys every container of every family (game change, shutdown).
void DS_FreeAll();

// Whether a (reference kind, index) pair names a live container; false for
// kinds outside the ds family.
bool DS_ReferenceIsValid(int32_t refKind, int32_t index);
// The number of slots handed out in a family's table, by reference kind.
int32_t DS_TableCount(int32_t refKind);
// The number of slots allocated in a family's table, by reference kind.
int32_t DS_TableCapacity(int32_t refKind);

// Registers every ds_* built-in.
void InitDSFunctions();
// Fills the script library's resource tables of the six families.
void DS_InstallResourceTables();
// Adds the registrar to the data-structure category.
void DS_Install();
