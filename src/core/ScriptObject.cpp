/*
 * Carries script objects through their whole life: allocation or reuse, variable storage, marking,
 * and emptying back to a free list. Allocate takes a waiting object or makes a new one, and
 * Register gives it a collector slot; Free undoes this in the opposite order, unregistering first
 * and then emptying. Values live in a variable map made on demand or in fixed slots indexed by id,
 * and the typed setters reach both through TargetCell. Code that stores an object reference
 * directly into a cell or prototype must raise the write barrier itself. Native properties are
 * objects too, held in prototypes and run through their getter when GetVariable meets one.
 */
#include "core/ScriptObject.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GCObjects.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/ValueCellPool.h"
#include "core/VariableNames.h"
#include "core/WeakRef.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

std::atomic<uint64_t> g_VariableCellEpoch{0};

namespace {

// One list head per object kind, linked through m_next. Each change to a list must change its
// count in g_freeCounts as well.
CScriptObject* g_freeLists[kObjectKindCount];
// The length of each free list: a trim frees from the head down to its
// reserve without walking past the reserve first.
int32_t g_freeCounts[kObjectKindCount];
CScriptObject* g_structPrototype = nullptr;
// Kept apart from the pointer because the prototype can be made before there is a root holder to
// root it in.
bool g_structPrototypeRooted = false;

// Where native classes keep their prototypes: the collector's reset frees
// the prototypes, so the next game must build them again.
std::vector<CScriptObject**> g_nativePrototypeLocations;

// Native property reads land in one of these; a caller uses the result
// before the ring comes round again.
constexpr int kTempCells = 16;
// A cell keeps its value, and any reference in it, until its turn comes again 16 reads later.
RValue g_tempCells[kTempCells];
int g_nextTempCell = 0;

RValue* NextTempCell()
{
    RValue* cell = &g_tempCells[g_nextTempCell];
    g_nextTempCell = (g_nextTempCell + 1) % kTempCells;
    // What the last use left is released here, not when its reader finished with it.
    RValue_Free(cell);
    RValue_SetUndefined(cell);
    return cell;
}

// A new variable's cell holds nothing of the kind.
void ClearCell(RValue* cell, int32_t kind)
{
    // Zeroing all 64 bits makes the payload read as 0, 0.0 or a null pointer, whichever kind is
    // then given.
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = static_cast<uint32_t>(kind);
}

RValue* NewCell(VariableMap* map, int32_t kind)
{
    RValue* cell = map->NewCell();
    if (cell) ClearCell(cell, kind);
    return cell;
}

void ReleaseCell(VariableMap* map, RValue* cell)
{
    // Released and made undefined before it goes back, so the map never takes in a cell that still
    // owns a value.
    RValue_Free(cell);
    RValue_SetUndefined(cell);
    map->ReturnCell(cell);
}

// The main thread releases a deferred cell's value after the map may have
// been reused or freed, so a value in a cell inside the map moves to a pool
// cell first. This may run on the collector's worker.
RValue* PooledCellFor(VariableMap* map, RValue* cell)
{
    // A cell outside the map already outlives it and can be handed over as it is.
    if (!map->IsInlineCell(cell)) return cell;
    RValue* pooled = g_ValueCellPool.AllocShared();
    // DeferCell answers a null by releasing the value on the spot.
    if (!pooled) return nullptr;
    *pooled = *cell;
    // The struct copy moved the reference without counting it, so the old cell must forget it or
    // it would be released twice.
    RValue_SetUndefined(cell);
    map->ReturnCell(cell);
    return pooled;
}

// Hands a map cell to the collector's worker (strings and arrays) or
// releases it now and keeps it as a spare.
void DeferCell(VariableMap* map, RValue* cell, GCDeferredList* list)
{
    const uint32_t kind = RValue_GetKind(cell);
    if (kind == RV_STRING || kind == RV_ARRAY) {
        if (RValue* pooled = PooledCellFor(map, cell)) {
            list->AddCell(pooled, true);
            return;
        }
    }
    // Reached by the other kinds, and also by strings and arrays when no pool cell could be had.
    RValue_Free(cell);
    RValue_SetUndefined(cell);
    if (map->IsInlineCell(cell)) {
        map->ReturnCell(cell);
    } else {
        list->AddSpareCell(cell);
    }
}

// Takes the pointer by reference so that the owner's member is null afterwards and a second call
// does nothing.
void DeleteMapAndCells(VariableMap*& map)
{
    if (!map) return;
    VariableCells_Changed();
    map->ForEachCell([map](RValue* cell) { ReleaseCell(map, cell); });
    delete map;
    map = nullptr;
}

void SetPointer(RValue* cell, void* p)
{
    cell->ptr = p;
    cell->flags = 0;
    cell->kind = RV_PTR;
}

// Null when there is no map, no such variable or a value of another kind, so a missing pointer and
// a stored null look the same to the caller.
void* PointerVariable(CScriptObject* object, int32_t id)
{
    RValue* cell = object->m_variables ? object->m_variables->Find(id) : nullptr;
    return cell && RValue_GetKind(cell) == RV_PTR ? cell->ptr : nullptr;
}

// The collector knows an array by its holder, so that is what stands for it here. Kinds that refer
// to no collected object give null.
CScriptObject* ObjectOf(const RValue* value)
{
    switch (RValue_GetKind(value)) {
    case RV_ARRAY:
        return value->arr ? value->arr->holder : nullptr;
    case RV_OBJECT:
    case RV_ACCESSOR:
        return value->obj;
    default:
        return nullptr;
    }
}

}  // namespace

// --- Allocation and freeing -------------------------------------------------------

namespace {

// Kinds whose plain objects wait on a free list for reuse.
bool RecycledKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

}  // namespace

// Empties an object and settles what becomes of its memory. Returned is a plain object of a
// recycled kind, which the caller puts on a free list; null means the object no longer exists.
// With a list, string and array values in its map are handed over for later release.
CScriptObject* ScriptObject_EmptyForReuse(CScriptObject* object, bool keepSmallMap, GCDeferredList* list)
{
    // Asked first: a derived object is gone once it has emptied itself.
    const bool plain = typeid(*object) == typeid(CScriptObject);
    if (list) {
        object->FreeContentsDeferred(keepSmallMap, list);
    } else {
        object->FreeContents(keepSmallMap);
    }
    // This has to be tested before m_objectKind is read, because a derived object has already
    // deleted itself.
    if (!plain) return nullptr;
    if (RecycledKind(object->m_objectKind)) return object;
    delete object;
    return nullptr;
}

// Only peeks at the head; the object stays on the list.
CScriptObject* ObjectFreeList(int32_t kind) { return g_freeLists[kind]; }

// Puts a whole chain in front of the list. The chain must already be linked through m_next from
// head to tail, and count must be its true length, since trimming relies on the total. For a
// single object head and tail are the same and count is 1.
void ObjectFreeList_Splice(int32_t kind, CScriptObject* head, CScriptObject* tail, int32_t count)
{
    tail->m_next = g_freeLists[kind];
    g_freeLists[kind] = head;
    g_freeCounts[kind] += count;
}

// Frees at most budget objects and stops at the reserve. With 10 listed, keep 4 and budget 3, the
// first call leaves 7, the second 4, and a third returns 0.
int32_t ScriptObject_TrimFreeList(int32_t kind, int32_t keep, int32_t budget)
{
    CScriptObject*& head = g_freeLists[kind];
    int32_t freed = 0;
    for (; head && g_freeCounts[kind] > keep && freed < budget; ++freed) {
        CScriptObject* object = head;
        // The link is read and the head moved on before the object is deleted. As head is a
        // reference, this updates the list itself.
        head = object->m_next;
        --g_freeCounts[kind];
        delete object;
    }
    return freed;
}

// Registration happens in the base constructor, so a derived object holds its collector slot
// before its own constructor body runs. No fixed slots are allocated here, whatever slotCount
// says.
CScriptObject::CScriptObject(int32_t slotCount, int32_t defaultKind, int32_t objectKind)
    : m_objectKind(objectKind), m_slotCapacity(slotCount), m_slotCount(slotCount), m_defaultKind(defaultKind)
{
    Register();
}

// Starts a life for the collector, for new and reused objects alike.
void CScriptObject::Register()
{
    m_gcSlot = GC_AllocObjectSlot(this);
    m_generation = g_GCObjects.allocationGeneration;
    m_creationCycle = g_GCObjects.cycle;
    // A recycled object's mark belongs to its previous life.
    m_lastMarkedCycle = 0;
    // Assigned outright, so flags from an earlier life, such as OBJ_DISPOSED, are dropped.
    m_flags = OBJ_EXTENSIBLE;
    GC_NoteSlotInGeneration(m_generation, m_gcSlot);
}

// Prefers a waiting object of the same kind. A reused one may still carry its emptied small map,
// and its class name and hooks are left for the caller to set, as Struct_Init does.
CScriptObject* CScriptObject::Allocate(int32_t slotCount, int32_t defaultKind, int32_t objectKind)
{
    // The range tests come first so that a kind outside the table never indexes it and simply gets
    // a new object.
    const bool listed = objectKind >= 0 && objectKind < kObjectKindCount && g_freeLists[objectKind];
    if (!listed) return new CScriptObject(slotCount, defaultKind, objectKind);
    CScriptObject*& head = g_freeLists[objectKind];
    CScriptObject* object = head;

    head = object->m_next;
    --g_freeCounts[objectKind];
    // Freeing released any fixed slots, so only the fields need resetting.
    object->m_slotCapacity = std::max(object->m_slotCapacity, slotCount);
    object->m_slotCount = slotCount;
    object->m_defaultKind = defaultKind;
    object->m_objectKind = objectKind;
    object->m_next = nullptr;
    object->m_prev = nullptr;
    object->m_prototype = nullptr;
    if (defaultKind != RV_UNDEFINED && object->m_fixedSlots) {
        const int32_t n = std::min(slotCount, object->m_slotCapacity);
        for (int32_t i = 0; i < n; ++i) object->m_fixedSlots[i].kind = static_cast<uint32_t>(defaultKind);
    }
    object->Register();
    return object;
}

// Ends an object's life at once, without the deferred list. It is unregistered first, while it is
// sure to exist.
void CScriptObject::Free(CScriptObject* object, bool keepSmallMap)
{
    if (!object) return;
    object->Unregister();
    // A method is never reused, so it is deleted directly; its destructors release the scope,
    // bound self and variables.
    if (object->m_objectKind == OBJECT_KIND_METHOD) {
        object->DetachWeakRefs();
        delete object;
        return;
    }
    // These fields are cleared before emptying because a derived object may be gone afterwards.
    object->m_className = nullptr;
    object->m_prototype = nullptr;
    object->m_flags = OBJ_EXTENSIBLE;
    if (CScriptObject* reusable = ScriptObject_EmptyForReuse(object, keepSmallMap, nullptr)) {
        ObjectFreeList_Splice(reusable->m_objectKind, reusable, reusable, 1);
    }
}

void CScriptObject::Unregister()
{
    // A remembered set must not keep a pointer to it, nor the weak targets.
    GC_ForgetRemembered(this);
    GC_ForgetWeakTarget(this);
    if (m_gcSlot >= 0) GC_ReleaseObjectSlot(m_gcSlot);
    // With the slot at -1 a second call releases nothing, and MarkSelf sets no bit.
    m_gcSlot = -1;
    m_generation = 0;
}

// Works on emptied objects too, as each step accepts null storage. The weak reference array is
// freed without clearing the targets of its entries; that is the work of DetachWeakRefs.
CScriptObject::~CScriptObject()
{
    GC_ForgetWeakTarget(this);
    DeleteMapAndCells(m_variables);
    ReleaseFixedSlots();
    MemoryManager::Free(m_weakRefs);
    m_weakRefs = nullptr;
    m_weakRefCount = 0;
    m_prototype = nullptr;
}

void CScriptObject::ReleaseFixedSlots()
{
    if (!m_fixedSlots) return;
    VariableCells_Changed();
    if (m_variables) m_variables->Changed();
    // Runs over the capacity, not m_slotCount, because a reused object can have more slots than
    // its present count.
    for (int32_t i = 0; i < m_slotCapacity; ++i) {
        RValue_Free(&m_fixedSlots[i]);
        RValue_SetUndefined(&m_fixedSlots[i]);
    }
    MemoryManager::Free(m_fixedSlots);
    m_fixedSlots = nullptr;
    m_slotCount = 0;
    m_slotCapacity = 0;
}

// Empties the object but keeps it allocated. Fixed slots are released at once in both modes; with
// a list, only strings and arrays from the map wait for later.
void CScriptObject::ReleaseValues(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseFixedSlots();
    if (m_variables) {
        VariableCells_Changed();
        VariableMap* map = m_variables;
        if (list) {
            map->ForEachCell([map, list](RValue* cell) { DeferCell(map, cell, list); });
        } else {
            map->ForEachCell([map](RValue* cell) { ReleaseCell(map, cell); });
        }
        // Only a map still at its first size is kept. One that has grown is deleted, so a reused
        // object does not hold on to the larger table.
        if (keepSmallMap && map->Capacity() == kInitialMapCapacity) {
            map->Reset();  // emptied, kept for the object's next life
        } else {
            delete m_variables;
            m_variables = nullptr;
        }
    }
    m_prototype = nullptr;
}

// The object itself stays allocated here; ScriptObject_EmptyForReuse decides whether it is
// recycled or deleted.
void CScriptObject::FreeContents(bool keepSmallMap)
{
    DetachWeakRefs();
    ReleaseValues(keepSmallMap, nullptr);
}

void CScriptObject::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
}

// --- Variables --------------------------------------------------------------------

// A small map fills one block of the allocator's 256-byte class.
static_assert(sizeof(VariableMap) <= 256);

void CScriptObject::CreateVariableMap()
{
    if (m_variables) return;
    m_variables = new VariableMap(kInitialMapCapacity);
    m_variables->Init();
}

// Null when there are no fixed slots or the id lies outside them, which TargetCell and
// GetDisposeMethod take as the sign to use the map.
RValue* CScriptObject::FixedSlot(int32_t id)
{
    return m_fixedSlots && id >= 0 && id < m_slotCapacity ? &m_fixedSlots[id] : nullptr;
}

// The map must exist and must not hold the id yet. The new cell starts with the object's default
// kind.
RValue* CScriptObject::AddOwnCell(int32_t id)
{
    RValue* cell = NewCell(m_variables, m_defaultKind);
    if (cell) m_variables->Insert(id, cell);
    return cell;
}

// Looks only at the object's own map, never at prototypes. Asking for an unknown id creates the
// variable, so this is not a test for existence.
RValue* CScriptObject::FindOrAddVariable(int32_t id)
{
    CreateVariableMap();
    RValue* cell = m_variables->Find(id);
    return cell ? cell : AddOwnCell(id);
}

// Builds the first map of an object in one go, and only when it has no map and no fixed slots. It
// is all or nothing: on false the object is unchanged and the pointers in cells must not be used.
bool CScriptObject::AddNewVariables(const int32_t* ids, int32_t n, RValue** cells)
{
    if (m_variables || m_fixedSlots || n <= 0) return false;
    auto* map = new VariableMap(kInitialMapCapacity);
    map->Init();
    if (!map->Entries() || !map->NewCells(cells, n)) {
        delete map;
        return false;
    }
    // Inserted in order, the map growing on the way as it would one by one:
    // where its entries lie depends on how it grew (a rehash re-places them
    // by index), and walks show that order.
    for (int32_t k = 0; k < n; ++k) {
        ClearCell(cells[k], m_defaultKind);
        map->Insert(ids[k], cells[k]);
    }
    // A repeated id took one entry for two cells (or the map could not grow).
    if (map->Count() != n) {
        // The cells were only cleared, so they own nothing that would need releasing before they
        // go back.
        for (int32_t k = 0; k < n; ++k) map->ReturnCell(cells[k]);
        delete map;
        return false;
    }
    // Attached last, so the object never shows a half-filled map.
    m_variables = map;
    return true;
}

RValue* CScriptObject::GetOwnVariable(int32_t id) { return FindOrAddVariable(id); }

// Searches the object's own map, then the prototype chain, and adds an own variable when neither
// has the id. A cell found on a prototype is returned itself, so writing through it changes the
// prototype for its other users. Fixed slots are not consulted.
RValue* CScriptObject::GetVariable(int32_t id)
{
    CreateVariableMap();
    RValue* cell = m_variables->Find(id);
    for (CScriptObject* p = m_prototype; !cell && p; p = p->m_prototype) {
        if (p->m_variables) cell = p->m_variables->Find(id);
    }
    if (!cell) cell = AddOwnCell(id);
    if (cell && RValue_IsNativeProperty(cell)) {
        RValue* temp = NextTempCell();
        // The reader is this object even when the property was found on a prototype, which lets
        // one shared property serve many instances.
        NativeProperty_Read(temp, cell->obj, this, kNoIndex);
        return temp;
    }
    return cell;
}

// Tests own variables only and creates nothing. A variable whose kind is RV_UNSET counts as
// absent.
bool CScriptObject::HasVariable(const char* name)
{
    const int32_t id = Variable_GetId(name);
    RValue* cell = id >= 0 && m_variables ? m_variables->Find(id) : nullptr;
    return cell && RValue_GetKind(cell) != RV_UNSET;
}

RValue* CScriptObject::FindVariableByName(const char* name)
{
    const int32_t id = Variable_GetId(name);
    if (id < 0) return nullptr;
    // An object with fixed slots answers from them alone; an id beyond them gives null without a
    // look at the map.
    if (m_fixedSlots) return FixedSlot(id);
    return m_variables ? m_variables->Find(id) : nullptr;
}

// Filled from outside this layer. Each hook is tested before its call, so an empty one means the
// plain behaviour.
ObjectHooks g_ObjectHooks;

namespace {

// Without the struct built-ins: every member value is copied into a fresh
// cell as it is.
void CopyMembers(CScriptObject* destination, CScriptObject* source)
{
    VariableMap* map = source->m_variables;
    if (!map->Entries()) return;
    // Write barriers for array references are raised against the owner on top of the stack, so the
    // destination has to be there while its cells are filled.
    GCOwnerScope owner(destination);
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        // The walk covers the whole table; entries with a hash of 0 or less hold no variable.
        if (e.hash <= 0) continue;
        VariableMap* into = destination->m_variables;
        RValue* cell = into->NewCell();
        // Without a cell the copy ends early and the members already copied stay.
        if (!cell) break;
        RValue_InitCopy(cell, e.value);
        // The old cell is taken out before the new one goes in, so one id never leads to two
        // cells.
        if (RValue* old = into->Find(e.key)) {
            VariableCells_Changed();
            into->Remove(e.key);
            ReleaseCell(into, old);
        }
        into->Insert(e.key, cell);
    }
}

}  // namespace


void CScriptObject::CopyVariablesFrom(CScriptObject* source, bool merge)
{
    // A source without variables changes nothing, even when merge is false.
    if (!source || !source->m_variables) return;
    if (!merge || !m_variables) {
        // The old variables are released, not left behind in a lost map.
        DeleteMapAndCells(m_variables);
        CreateVariableMap();
    }
    if (g_ObjectHooks.copyAllDeep) {
        g_ObjectHooks.copyAllDeep(this, source);
    } else {
        CopyMembers(this, source);
    }
}

// --- Typed setters -------------------------------------------------------------------

RValue* CScriptObject::TargetCell(int32_t id)
{
    // The null given here passes through Store and CopyInto to the caller, which is how a setter
    // reports that nothing was written.
    if (!IsExtensible() || id < 0) return nullptr;
    RValue* cell = FixedSlot(id);
    return cell ? cell : FindOrAddVariable(id);
}

RValue* CScriptObject::TargetCell(const char* name)
{
    // Asked before the name is looked up, so a refused write does not create an id for a new name.
    if (!IsExtensible()) return nullptr;
    return TargetCell(Variable_GetOrCreateId(name));
}

namespace {

// Overwrites a setter's cell: a counted old value is released first.
RValue* Store(RValue* cell, uint32_t kind, uint32_t flags)
{
    if (!cell) return nullptr;
    if (RValue_IsCounted(cell->kind)) RValue_Free(cell);
    // The full payload is cleared so that no bits of the old value remain under a narrower new
    // one.
    cell->i64 = 0;
    cell->flags = flags;
    cell->kind = kind;
    return cell;
}

// Booleans come through here as well and are stored as 1.0 or 0.0.
RValue* StoreReal(RValue* cell, uint32_t kind, double d, uint32_t flags)
{
    if (Store(cell, kind, flags)) cell->real = d;
    return cell;
}

RValue* StoreI64(RValue* cell, uint32_t kind, int64_t n)
{
    if (Store(cell, kind, 0)) cell->i64 = n;
    return cell;
}

RValue* StoreString(RValue* cell, const char* text)
{
    if (Store(cell, RV_STRING, 0)) cell->str = ScriptString_Create(text);
    return cell;
}

}  // namespace

RValue* CScriptObject::AddObject(const char* name, CScriptObject* value, uint32_t flags)
{
    RValue* cell = Store(TargetCell(name), RV_OBJECT, flags);
    if (!cell) return nullptr;
    cell->obj = value;
    // The pointer was stored directly, without RValue_Copy, so the new reference has to be
    // reported here.
    GC_WriteBarrier(this, value);
    return cell;
}

RValue* CScriptObject::AddBool(const char* name, bool value)
{
    return StoreReal(TargetCell(name), RV_BOOL, value ? 1.0 : 0.0, 0);
}

RValue* CScriptObject::AddBoolAt(int32_t id, bool value)
{
    return StoreReal(TargetCell(id), RV_BOOL, value ? 1.0 : 0.0, 0);
}

// Stored as a double, which represents every int32 value exactly.
RValue* CScriptObject::AddInt(const char* name, int32_t value, uint32_t flags)
{
    return StoreReal(TargetCell(name), RV_NUMBER, static_cast<double>(value), flags);
}

RValue* CScriptObject::AddIntAt(int32_t id, int32_t value)
{
    return StoreReal(TargetCell(id), RV_NUMBER, static_cast<double>(value), 0);
}

RValue* CScriptObject::AddReal(const char* name, double value)
{
    return StoreReal(TargetCell(name), RV_NUMBER, value, 0);
}

RValue* CScriptObject::AddRealAt(int32_t id, double value) { return StoreReal(TargetCell(id), RV_NUMBER, value, 0); }

// Keeps its own integer kind, because a double is exact only up to 2^53.
RValue* CScriptObject::AddInt64(const char* name, int64_t value) { return StoreI64(TargetCell(name), RV_INT64, value); }

RValue* CScriptObject::AddString(const char* name, const char* text) { return StoreString(TargetCell(name), text); }

RValue* CScriptObject::AddStringAt(int32_t id, const char* text) { return StoreString(TargetCell(id), text); }

// Copies a value with this object as the owner, so that barriers raised by the copy name it.
RValue* CScriptObject::CopyInto(RValue* cell, const RValue* value, uint32_t flags)
{
    if (!cell) return nullptr;
    GC_PushOwner(this);
    RValue_Copy(cell, value);
    GC_PopOwner();
    // Set after the copy so that the caller's flags win over whatever the copy left in the cell.
    cell->flags = flags;
    return cell;
}

RValue* CScriptObject::AddRValue(const char* name, const RValue* value, uint32_t flags)
{
    return CopyInto(TargetCell(name), value, flags);
}

RValue* CScriptObject::AddRValueAt(int32_t id, const RValue* value) { return CopyInto(TargetCell(id), value, 0); }

RValue* CScriptObject::AddRef(const char* name, int64_t handle) { return StoreI64(TargetCell(name), RV_REF, handle); }

RValue* CScriptObject::AddRefAt(int32_t id, int64_t handle) { return StoreI64(TargetCell(id), RV_REF, handle); }

// --- Prototypes and hooks ------------------------------------------------------------

void CScriptObject::SetPrototype(CScriptObject* prototype)
{
    m_prototype = prototype;
    // An object in an older generation can be skipped when marking is limited to young ones, so
    // its link to a younger prototype must be made known.
    GC_WriteBarrier(this, prototype);
}

// Starts at the object itself, and the nearest hook wins; null when the whole chain has none.
GetOwnPropertyFn CScriptObject::FindGetOwnPropertyHook() const
{
    for (const CScriptObject* o = this; o; o = o->m_prototype) {
        if (o->m_getOwnProperty) return o->m_getOwnProperty;
    }
    return nullptr;
}

DefineOwnPropertyFn CScriptObject::FindDefineOwnPropertyHook() const
{
    for (const CScriptObject* o = this; o; o = o->m_prototype) {
        if (o->m_defineOwnProperty) return o->m_defineOwnProperty;
    }
    return nullptr;
}

void CScriptObject::SetDefaultHooks()
{
    m_getOwnProperty = Object_DefaultGetOwnProperty;
    m_deleteProperty = Object_DefaultDeleteProperty;
    m_defineOwnProperty = Object_DefaultDefineOwnProperty;
}

// Sets up an instance of a native class. The first instance builds the shared prototype with one
// property object per definition; later ones only link to it through prototypeLocation. A null
// location gives the object hooks and a class name but no prototype.
void CScriptObject::InitNativeClass(CScriptObject** prototypeLocation, const char* className,
                                    const char* prototypeName, const NativePropertyDef* properties,
                                    int32_t propertyCount)
{
    m_flags |= OBJ_EXTENSIBLE;
    SetDefaultHooks();
    m_className = className;
    if (!prototypeLocation) return;
    if (!*prototypeLocation) {
        CScriptObject* prototype = Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
        prototype->m_flags |= OBJ_EXTENSIBLE;
        prototype->SetPrototype(Object_CreatePrototype());
        prototype->m_className = prototypeName;
        prototype->m_getOwnProperty = Object_DefaultGetOwnProperty;
        for (int32_t i = 0; i < propertyCount; ++i) {
            const NativePropertyDef& p = properties[i];
            // Created without a self, so each read is run on the instance that asked.
            CScriptObject* property = Property_Create(nullptr, p.getter, p.setter);
            prototype->AddObject(p.name, property, 0);
        }
        // The location is an ordinary pointer the collector does not follow, so the root is what
        // keeps the prototype alive.
        GC_AddRoot(prototype);
        *prototypeLocation = prototype;
        // After Struct_ForgetPrototype a location is null again but still listed, so a rebuilt
        // prototype must not add it twice.
        if (std::find(g_nativePrototypeLocations.begin(), g_nativePrototypeLocations.end(), prototypeLocation) ==
            g_nativePrototypeLocations.end())
            g_nativePrototypeLocations.push_back(prototypeLocation);
    }
    SetPrototype(*prototypeLocation);
}

// Turns an allocated object into an ordinary struct: default hooks, class name and the shared
// prototype.
void Struct_Init(CScriptObject* object)
{
    object->m_flags |= OBJ_EXTENSIBLE;
    object->m_className = "Object";
    object->SetDefaultHooks();
    object->SetPrototype(Struct_GetPrototype());
}

CScriptObject* Struct_GetPrototype()
{
    if (!g_structPrototype) {
        CScriptObject* prototype = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
        prototype->m_flags |= OBJ_EXTENSIBLE;
        prototype->m_className = "___struct___";
        prototype->m_getOwnProperty = Object_DefaultGetOwnProperty;
        // Stored before toString is made, so that a nested request for the prototype would find
        // this one and not build a second.
        g_structPrototype = prototype;
        prototype->AddObject("toString", Function_MakeNative(Struct_ToStringHandler, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    }
    // A prototype made before the root holder existed is rooted once it does:
    // every struct relies on it staying alive.
    if (!g_structPrototypeRooted && g_GCRootHolder) {
        GC_AddRoot(g_structPrototype);
        g_structPrototypeRooted = true;
    }
    return g_structPrototype;
}

// Only drops the pointers; nothing is freed or unrooted here. The list of locations is kept,
// because their owners fill them again on next use.
void Struct_ForgetPrototype()
{
    g_structPrototype = nullptr;
    g_structPrototypeRooted = false;
    for (CScriptObject** location : g_nativePrototypeLocations) *location = nullptr;
}

// --- Weak references ---------------------------------------------------------------

void CScriptObject::AddWeakRef(CWeakRef* ref)
{
    auto* refs = static_cast<CWeakRef**>(
        MemoryManager::ReAlloc(m_weakRefs, (static_cast<size_t>(m_weakRefCount) + 1) * sizeof(CWeakRef*)));
    // On failure the old array and its count remain valid, and the new reference is not recorded.
    if (!refs) return;
    m_weakRefs = refs;
    m_weakRefs[m_weakRefCount++] = ref;
    GC_NoteWeakTarget(this);
}

void CScriptObject::RemoveWeakRef(CWeakRef* ref)
{
    for (uint32_t i = 0; i < m_weakRefCount; ++i) {
        if (m_weakRefs[i] != ref) continue;
        // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        m_weakRefs[i] = m_weakRefs[--m_weakRefCount];
        return;
    }
}

void CScriptObject::DetachWeakRefs()
{
    // The references are cleared directly: SetTarget would edit the array
    // being walked.
    for (uint32_t i = 0; i < m_weakRefCount; ++i) {
        if (m_weakRefs[i]) m_weakRefs[i]->m_target = nullptr;
    }
    MemoryManager::Free(m_weakRefs);
    m_weakRefs = nullptr;
    // With the count at 0 a second call finds nothing to walk.
    m_weakRefCount = 0;
    GC_ForgetWeakTarget(this);
}

// Answers only while a game runs and the dispose name has an id. The object's own fixed slot is
// tried before its map; prototypes are not searched, and a value that is not an object gives null.
RValue* CScriptObject::GetDisposeMethod()
{
    const int32_t id = g_GCObjects.disposeVarId;
    if (id < 0 || !g_ObjectHooks.gameRunning || !g_ObjectHooks.gameRunning()) return nullptr;
    RValue* cell = FixedSlot(id);
    if (!cell && m_variables) cell = m_variables->Find(id);
    return cell && RValue_GetKind(cell) == RV_OBJECT && cell->obj ? cell : nullptr;
}

// --- Marking ------------------------------------------------------------------------

void CScriptObject::QueueValue(const RValue* value)
{
    if (CScriptObject* child = ObjectOf(value)) GC_AddToGrayList(child, false);
}

bool CScriptObject::MarkSelf(uint32_t* bitmap, int32_t bitCount)
{
    // Slot 70 is bit 6 of word 2, as 70 >> 5 is 2 and 70 & 31 is 6. A slot outside the bitmap sets
    // nothing.
    if (m_gcSlot >= 0 && m_gcSlot < bitCount) bitmap[m_gcSlot >> 5] |= 1u << (m_gcSlot & 31);
    return true;
}

// Marks the object once per cycle and queues what it refers to. False means it was skipped, for
// its generation or because it was done already, and overrides must then queue nothing of their
// own.
bool CScriptObject::Mark(uint32_t* bitmap, int32_t bitCount)
{
    const bool forced = g_GCObjects.force;
    // The force flag is good for one object only; cleared here, it cannot carry over to the
    // children.
    g_GCObjects.force = false;
    if (!forced && m_generation > g_GCObjects.maxMarkGeneration) return false;
    if (MarkedThisCycle(this)) return false;

    ++g_GCObjects.markedCount;
    m_flags &= ~OBJ_DISPOSED;
    // Stamped before the children are queued, so a reference cycle leading back here ends at the
    // check above.
    m_lastMarkedCycle = g_GCObjects.cycle;
    MarkSelf(bitmap, bitCount);
    QueueChildren();
    // These are the weak reference objects themselves, so a target that is reached keeps them
    // alive.
    for (uint32_t i = 0; i < m_weakRefCount; ++i) {
        if (m_weakRefs[i]) GC_AddToGrayList(m_weakRefs[i], false);
    }
    return true;
}

void CScriptObject::QueueChildren()
{
    if (m_prototype) GC_AddToGrayList(m_prototype, false);
    if (m_variables) m_variables->ForEachCell(QueueValue);
    if (m_fixedSlots) {
        // Covers the whole capacity, since slots past m_slotCount may hold values too.
        for (int32_t i = 0; i < m_slotCapacity; ++i) QueueValue(&m_fixedSlots[i]);
    }
}

// Sets the bit without stamping the cycle or queuing children, so a later full Mark still does its
// work.
bool CScriptObject::MarkOnly(uint32_t* bitmap, int32_t bitCount)
{
    if (MarkedThisCycle(this)) return false;
    return MarkSelf(bitmap, bitCount);
}

// Goes one level down and no further. Unlike QueueValue it passes over arrays.
bool CScriptObject::VisitChildren(uint32_t* bitmap, int32_t bitCount, void*)
{
    auto visit = [bitmap, bitCount](const RValue* value) {
        const uint32_t kind = RValue_GetKind(value);
        if ((kind == RV_OBJECT || kind == RV_ACCESSOR) && value->obj) value->obj->MarkOnly(bitmap, bitCount);
    };
    if (m_prototype) m_prototype->MarkOnly(bitmap, bitCount);
    if (m_variables) m_variables->ForEachCell(visit);
    if (m_fixedSlots) {
        for (int32_t i = 0; i < m_slotCapacity; ++i) visit(&m_fixedSlots[i]);
    }
    return true;
}

int32_t ScriptObject_GetGeneration(const CScriptObject* object) { return object ? object->m_generation : 0; }

// --- Root holder ---------------------------------------------------------------------

CRootHolder::CRootHolder() : CScriptObject(0, RV_UNSET, OBJECT_KIND_ENGINE) {}

CRootHolder::~CRootHolder()
{
    // Another holder may have taken the global place, and its pointer must survive this one's end.
    if (g_GCRootHolder == this) g_GCRootHolder = nullptr;
}

// Treats the registered roots as extra children, so everything reachable from them is found by
// marking this one object.
bool CRootHolder::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    PtrHashEntry<CScriptObject>* entries = m_roots.Entries();
    for (int32_t i = 0; entries && i < m_roots.Capacity(); ++i) {
        if (entries[i].hash > 0) GC_AddToGrayList(entries[i].value, false);
    }
    return true;
}

void CRootHolder::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    // A root holder is never recycled; it deletes itself, as ScriptObject_EmptyForReuse expects of
    // derived objects.
    delete this;
}

void CRootHolder::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

// --- Native properties -------------------------------------------------------------

CScriptObject* Property_Create(CScriptObject* self, NativeHandler getter, NativeHandler setter)
{
    CScriptObject* property = CScriptObject::Allocate(3, RV_UNSET, OBJECT_KIND_PROPERTY);
    property->m_prototype = nullptr;
    property->m_flags |= OBJ_EXTENSIBLE;
    property->m_className = "Property";
    property->SetDefaultHooks();
    // Variables 0, 1 and 2 hold self, getter and setter, the order NativeProperty_Read depends on.
    // They are raw pointers, which ObjectOf ignores, so the property does not keep a bound self
    // alive.
    SetPointer(property->FindOrAddVariable(0), self);
    SetPointer(property->FindOrAddVariable(1), reinterpret_cast<void*>(getter));
    SetPointer(property->FindOrAddVariable(2), reinterpret_cast<void*>(setter));
    return property;
}

bool RValue_IsNativeProperty(const RValue* value)
{
    return value->kind == RV_OBJECT && value->obj && value->obj->m_objectKind == OBJECT_KIND_PROPERTY;
}

// Runs the property's getter on its bound self, or on the reader when it has none. On the early
// returns out is left untouched, so the caller must have given it a valid value, as NextTempCell
// does.
void NativeProperty_Read(RValue* out, CScriptObject* property, CScriptObject* reader, int32_t index)
{
    auto* bound = static_cast<CScriptObject*>(PointerVariable(property, 0));
    CScriptObject* self = bound ? bound : reader;
    auto getter = reinterpret_cast<NativeHandler>(PointerVariable(property, 1));
    if (!getter) {
        Error_Raise("Unable to get property");
        return;
    }
    if (!self) {
        Error_Raise("Dynamically bound property called with NULL self");
        return;
    }
    // Prototypes hold the properties for their instances; they have no values.
    if (self->m_objectKind == OBJECT_KIND_PROTOTYPE) return;
    // The getter always gets one argument, the index as an int64; GetVariable passes kNoIndex.
    RValue indexCell;
    indexCell.i64 = index;
    indexCell.flags = 0;
    indexCell.kind = RV_INT64;
    RValue* args[1] = {&indexCell};
    getter(ObjectAsInstance(self), ObjectAsInstance(self), out, 1, args);
    // The getter may have put an object in out that the current owner now refers to without a
    // barrier having been raised.
    if (CScriptObject* child = ObjectOf(out)) GC_WriteBarrier(GC_OwnerTop(), child);
}
