/*
 * Holds the machinery that the container families have in common. A container that comes to hold
 * collected objects gets a proxy, and the collector marks those objects by walking the container
 * through it. Marked values lead to nested maps and lists, which are destroyed along with their
 * holder under a stamp check. A small lookup from type number to table lets the existence and
 * count queries serve all six families. DS_Install hooks registration and the final DS_FreeAll
 * into the rest of the program.
 */
#include "ds/DSCore.h"

#include "core/GCObjects.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "ds/BufferTable.h"
#include "ds/DSGrid.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "ds/DSPriority.h"
#include "ds/GameSaveBuffers.h"
#include "ds/DSSequence.h"
#include "ds/DSValue.h"
#include "ds/SecureMap.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "stdlib/ArrayBuiltins.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "world/GameChange.h"

#include <cmath>

double DS_Precision = 1e-8;
DSStamps g_DSStamps;
int32_t g_DSAsyncLoadMap = -1;

DSTable<CDSMap> g_DSMaps;
DSTable<CDSList> g_DSLists;
DSTable<CDSStack> g_DSStacks;
DSTable<CDSQueue> g_DSQueues;

namespace {
// A namespace-scope object: constructed before main, so before any thread.
std::recursive_mutex g_DSMutex;
}  // namespace

int32_t DS_Lock(int32_t token)
{
    // The mutex is recursive, so a function holding it may call another that locks; each lock
    // needs its own unlock on the same thread.
    g_DSMutex.lock();
    return token;
}

void DS_Unlock(int32_t) { g_DSMutex.unlock(); }

void** DSTable_Grow(void** slots, int32_t newCapacity)
{
    auto* grown = static_cast<void**>(MemoryManager::ReAlloc(slots, sizeof(void*) * static_cast<size_t>(newCapacity)));
    if (!grown) MemoryManager::RaiseAllocFailure(sizeof(void*) * static_cast<size_t>(newCapacity));
    return grown;
}

// --- The proxy -------------------------------------------------------------------

CDSReference::CDSReference(int32_t type, CDSContainer* structure)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_ENGINE), m_type(type), m_structure(structure)
{
    if (g_GCRootHolder) GC_AddRoot(this);
}

bool CDSReference::Mark(uint32_t* bitmap, int32_t bitCount)
{
    // A false result from the base mark ends the work here, without walking the container's
    // values.
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // A detached proxy has type -1 and no structure, so a mark that arrives after the container is
    // gone does not follow a dead pointer.
    if (m_type >= 0 && m_structure) m_structure->VisitValues(QueueHeld);
    return true;
}

void CDSReference::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    // The proxy deletes itself, so the caller must not use it after this returns.
    delete this;
}

void CDSReference::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void CDSReference::Detach()
{
    // The link is cut before the object is given up, because the container may be destroyed while
    // the proxy still waits for the collector.
    m_type = -1;
    m_structure = nullptr;
    GC_DisposeObject(this);
}

void CDSContainer::MakeProxy()
{
    if (!m_proxy) m_proxy = new CDSReference(m_type, this);
}

void CDSContainer::DetachProxy()
{
    if (!m_proxy) return;
    m_proxy->Detach();
    // Cleared so that a container which lives on can make a new proxy when it next stores an
    // object.
    m_proxy = nullptr;
}

// --- Arguments ---------------------------------------------------------------------

int32_t DS_ArgIndex(const RValue* args, int32_t index, int32_t refKind, int32_t count, const void* const* slots)
{
    const int32_t i = QZGRefChecked(args, index, refKind, count, slots, false, false);
    return QZG_RefValid(i, count, slots) ? i : -1;
}

// --- Nested destruction --------------------------------------------------------------

namespace {

template <class T>
bool TakeNested(DSTable<T>& table, int32_t index, uint32_t& familyStamp)
{
    T* nested = table.At(index);
    // A structure whose stamp has reached the family's is left alone. With the counter at 7 and
    // the family stamp at 5, one stamped 5 is refused, while one stamped 4 is taken and the
    // counter, the family stamp and its own stamp all become 8.
    if (!nested || nested->m_busy || nested->m_destroyStamp >= familyStamp) return false;
    ++g_DSStamps.counter;
    familyStamp = g_DSStamps.counter;
    nested->m_destroyStamp = g_DSStamps.counter;
    table.Free(index);
    delete nested;
    return true;
}

}  // namespace

void DS_DestroyMarked(const RValue* value)
{
    if (!(value->kind & (DS_MARK_MAP | DS_MARK_LIST))) return;
    RValue plain = *value;
    // The marks share the kind word with the value's type, so they are stripped from a local copy
    // before the index is converted; the caller's value keeps its marks.
    plain.kind &= RV_KIND_MASK;
    const int32_t index = RValue_ToInt32(&plain);
    if (value->kind & DS_MARK_MAP) {
        TakeNested(g_DSMaps, index, g_DSStamps.map);
    } else {
        TakeNested(g_DSLists, index, g_DSStamps.list);
    }
}

// --- Whole tables -------------------------------------------------------------------------

namespace {

// Every slot free and none handed out: the next game numbers its
// containers, and bounds its references, as a first game does.
template <class T>
void StartAfresh(DSTable<T>& table)
{
    // Expects the slots to be null already. The array and its capacity are kept, so the next Alloc
    // returns 0 without growing. The freed list must be reset too, or an old id such as 9 could be
    // handed out while count is 0, and Valid would reject it.
    table.count = 0;
    table.freed = FreeSlots();
}

template <class T>
void FreeTable(DSTable<T>& table)
{
    for (int32_t i = 0; i < table.count; ++i) {
        T* item = table.slots[i];
        if (!item) continue;
        // Emptied before the delete, so a lookup made during the item's destruction finds nothing
        // at this index.
        table.Free(i);
        delete item;
    }
    StartAfresh(table);
}

}  // namespace

void DS_FreeAll()
{
    DSLockGuard lock;
    for (int32_t i = 0; i < g_DSMaps.count; ++i) {
        // Maps go through their own destroy routine. The slot is tested on each pass, since
        // destroying one map may already have emptied a later slot.
        if (g_DSMaps.slots[i]) DSMap_Destroy(i);
    }
    StartAfresh(g_DSMaps);
    FreeTable(g_DSLists);
    FreeTable(g_DSStacks);
    FreeTable(g_DSQueues);
    FreeTable(g_DSGrids);
    FreeTable(g_DSPriorities);
    // Ids start again from 0, so a kept id could name an unrelated map later.
    g_DSAsyncLoadMap = -1;
}

namespace {

// One untyped view of a family's table. It points at the table's fields instead of copying them,
// so a view taken before the array grows still reads the current slots and count.
struct FamilyTable {
    int32_t type;
    int32_t refKind;
    int32_t* count;
    void*** slots;
    int32_t* capacity;
};

FamilyTable Family(int32_t type)
{
    switch (type) {
    case DSTYPE_MAP:
        return {type, REFKIND_DS_MAP, &g_DSMaps.count, reinterpret_cast<void***>(&g_DSMaps.slots),
                &g_DSMaps.capacity};
    case DSTYPE_LIST:
        return {type, REFKIND_DS_LIST, &g_DSLists.count, reinterpret_cast<void***>(&g_DSLists.slots),
                &g_DSLists.capacity};
    case DSTYPE_STACK:
        return {type, REFKIND_DS_STACK, &g_DSStacks.count, reinterpret_cast<void***>(&g_DSStacks.slots),
                &g_DSStacks.capacity};
    case DSTYPE_QUEUE:
        return {type, REFKIND_DS_QUEUE, &g_DSQueues.count, reinterpret_cast<void***>(&g_DSQueues.slots),
                &g_DSQueues.capacity};
    case DSTYPE_GRID:
        return {type, REFKIND_DS_GRID, &g_DSGrids.count, reinterpret_cast<void***>(&g_DSGrids.slots),
                &g_DSGrids.capacity};
    case DSTYPE_PRIORITY:
        return {type, REFKIND_DS_PRIORITY, &g_DSPriorities.count, reinterpret_cast<void***>(&g_DSPriorities.slots),
                &g_DSPriorities.capacity};
    default:
        // The null count is what callers test to recognise an unknown type; TypeOfRefKind returns
        // 0 for a foreign reference kind, which lands here.
        return {0, 0, nullptr, nullptr, nullptr};
    }
}

int32_t TypeOfRefKind(int32_t refKind)
{
    for (int32_t t = DSTYPE_MAP; t <= DSTYPE_PRIORITY; ++t) {
        if (Family(t).refKind == refKind) return t;
    }
    return 0;
}

bool FamilyHas(const FamilyTable& f, int32_t index) { return index >= 0 && index < *f.count && (*f.slots)[index]; }

}  // namespace

bool DS_ReferenceIsValid(int32_t refKind, int32_t index)
{
    const FamilyTable f = Family(TypeOfRefKind(refKind));
    if (!f.count) return false;
    DSLockGuard lock;
    return FamilyHas(f, index);
}

int32_t DS_TableCount(int32_t refKind)
{
    const FamilyTable f = Family(TypeOfRefKind(refKind));
    return f.count ? *f.count : 0;
}

int32_t DS_TableCapacity(int32_t refKind)
{
    const FamilyTable f = Family(TypeOfRefKind(refKind));
    return f.capacity ? *f.capacity : 0;
}

// --- Shared built-ins -------------------------------------------------------------------

namespace {

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The sign is dropped, so -0.001 sets a tolerance of 0.001.
    DS_Precision = std::fabs(QZGR(args, 0));
}

void F_DsExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    DS_SetBool(result, false);
    if (RValue_GetKind(&args[0]) == RV_UNDEFINED) return;
    DSLockGuard lock;
    const FamilyTable f = Family(QZGI32(args, 1));
    if (!f.count) return;
    if (RValue_GetKind(&args[0]) == RV_REF) {
        // A typed reference must match the family asked for: a list reference with index 3 is
        // false for the map type even when map 3 exists. A plain number carries no family, so
        // below only its index is tested.
        DS_SetBool(result, RefKind_CodeOf(args[0].i64) == f.refKind && FamilyHas(f, RefKind_IndexOf(args[0].i64)));
        return;
    }
    DS_SetBool(result, FamilyHas(f, RValue_ToInt32(&args[0])));
}

}  // namespace

void InitDSFunctions()
{
    Function_Add("ds_set_precision", F_DsSetPrecision, 1);
    Function_Add("ds_exists", F_DsExists, 2);
    DSStack_Register();
    DSQueue_Register();
    DSList_Register();
    DSMap_Register();
    DSPriority_Register();
    DSGrid_Register();
    SecureMap_Register();
}

void DS_Install()
{
    // Only queues the registrar; the ds_* names are added when the registry runs it.
    Builtins_AddRegistrar(BUILTINS_DS, InitDSFunctions);
    DS_InstallResourceTables();
    Buffer_Install();
    GameSaveBuffers_Install();
    DS_InstallJsonHooks();
    DSList_InstallInstanceHooks();
    Array_SortHooks() = {RValue_Compare, DS_SortCells};
    DS_InstallEventVariables();
    DSGrid_InstallPlanning();
    DSGrid_InstallFileHooks();
    DSList_InstallWorldHooks();
    DS_InstallExtensionHooks();
    Program_Steps().freeGame.Add(DS_FreeAll);
    // The same routine serves game change and game end. A second run with nothing created in
    // between finds every count at 0 and destroys nothing.
    World_GameChangeHooks().freeDataStructures = DS_FreeAll;
}
