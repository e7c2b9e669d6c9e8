/*
 * Keeps script values in growable arrays and exposes them to scripts as the ds_list functions. A
 * built-in resolves its first argument to a list through the g_DSLists table, then works on that
 * list's m_entries, m_count and m_capacity, mostly through a CDSList method. Single values are
 * written through Store, which settles proxy and ownership before copying. Entries can carry mark
 * bits naming a nested map or list, and Clear destroys those structures along with the values. The
 * extension callbacks at the end reach the same lists by plain index.
 */
#include "ds/DSList.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "ds/DSMap.h"
#include "ds/DSValue.h"
#include "ds/MemoryStream.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "world/CollisionBuiltins.h"

#include <cstring>

namespace {

// The n > 0 test also covers a list without a block, where cells is null and the capacity is 0.
void ZeroCells(RValue* cells, int64_t n)
{
    if (n > 0) std::memset(static_cast<void*>(cells), 0, static_cast<size_t>(n) * sizeof(RValue));
}

}  // namespace

// Clear needs m_entries, so it runs before the block is freed. It returns early while m_busy is
// set, so DetachProxy is called here as well.
CDSList::~CDSList()
{
    Clear();
    MemoryManager::Free(m_entries);
    m_entries = nullptr;
    DetachProxy();
}

void CDSList::VisitValues(void (*visit)(const RValue*)) const
{
    for (int32_t i = 0; i < m_count; ++i) visit(&m_entries[i]);
}

// Sets the capacity to exactly the size given, so Assign and ReadFromString can also shrink with
// it. New cells are not cleared here. On failure the old block and capacity stay, which is why
// Add, Insert and Set test m_capacity again afterwards.
void CDSList::GrowTo(int32_t capacity)
{
    auto* grown = static_cast<RValue*>(MemoryManager::ReAlloc(m_entries, sizeof(RValue) * static_cast<size_t>(capacity)));
    if (!grown && capacity > 0) {
        MemoryManager::RaiseAllocFailure(sizeof(RValue) * static_cast<size_t>(capacity));
        return;
    }
    m_entries = grown;
    m_capacity = capacity;
}

// NeedProxyFor sees the value first, so that any proxy it calls for is in place when the owner
// scope opens. The slot must hold a valid or zeroed value, because RValue_Copy overwrites it as a
// live one.
void CDSList::Store(RValue* slot, const RValue* value)
{
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    RValue_Copy(slot, value);
}

void CDSList::Add(const RValue* value)
{
    // Grows by 16 cells below a capacity of 128 and by an eighth from there on: 112, 128, 144,
    // 162.
    if (m_count >= m_capacity) GrowTo(m_capacity < 128 ? m_capacity + 16 : m_capacity + m_capacity / 8);
    if (m_count >= m_capacity) return;
    // Leftover bits in a fresh cell would be taken for a live value by the copy in Store.
    ZeroCells(&m_entries[m_count], 1);
    Store(&m_entries[m_count], value);
    ++m_count;
}

// Position m_count is allowed and appends. Positions outside 0 to m_count are ignored without an
// error.
void CDSList::Insert(int32_t position, const RValue* value)
{
    if (position < 0 || position > m_count) return;
    if (m_count >= m_capacity) GrowTo(m_count + 16);
    if (m_count >= m_capacity) return;
    std::memmove(static_cast<void*>(&m_entries[position + 1]), &m_entries[position],
                 sizeof(RValue) * static_cast<size_t>(m_count - position));
    // The cell still has the bits of the entry that moved up; zeroing it keeps Store from
    // releasing a value that entry now owns.
    ZeroCells(&m_entries[position], 1);
    Store(&m_entries[position], value);
    ++m_count;
}

// Writing past the end extends the list: with count 3 and capacity 16, position 20 raises the
// capacity to 36 and the count to 21. Returns false for a negative position and when growth fails.
bool CDSList::Set(int32_t position, const RValue* value, RValue* old)
{
    if (position < 0) {
        Error_Raise("DS_LIST index is negative (%d)\n", position);
        return false;
    }
    if (position >= m_count) {
        if (position >= m_capacity) GrowTo(position + 16);
        if (position >= m_capacity) return false;
        m_count = position + 1;
    }
    // A full list is widened even if the write replaces an existing entry: position 35 at capacity
    // 36 makes the count 36, and the capacity becomes 52.
    if (m_count >= m_capacity) GrowTo(m_count + 16);
    // Has to precede Store, which overwrites the value asked for.
    if (old) RValue_Copy(old, &m_entries[position]);
    Store(&m_entries[position], value);
    return true;
}

// Unlike Set, this does not extend the list: a position equal to m_count is already an error.
void CDSList::Replace(int32_t position, const RValue* value)
{
    if (position < 0 || position >= m_count) {
        Error_Raise("ds_list_replace :: Trying to access an out-of-bounds index [| %d]", position);
        return;
    }
    Store(&m_entries[position], value);
}

// Out-of-range positions are ignored. Later entries move down by one: deleting position 1 of 5
// moves 3. Unlike Clear, this does not call DS_DestroyMarked.
void CDSList::Delete(int32_t position)
{
    if (position < 0 || position >= m_count) return;
    RValue_Free(&m_entries[position]);
    std::memmove(static_cast<void*>(&m_entries[position]), &m_entries[position + 1],
                 sizeof(RValue) * static_cast<size_t>(m_count - position - 1));
    --m_count;
    // The last cell still has a bitwise copy of the entry that moved down; left there, one value
    // would have two owners.
    ZeroCells(&m_entries[m_count], 1);
}

// Keeps the block and its capacity for refilling. Destroying a marked entry can lead back to this
// list when structures refer to each other, and m_busy turns that inner call into a no-op.
void CDSList::Clear()
{
    DSLockGuard lock;
    if (m_busy) return;
    m_busy = true;
    for (int32_t i = 0; i < m_count; ++i) {
        RValue* e = &m_entries[i];
        DS_DestroyMarked(e);
        // DS_DestroyMarked needs the mark bits, so they are stripped only after it has run.
        e->kind &= 0xFFFFu;
        RValue_Free(e);
        RValue_SetUndefined(e);
    }
    m_busy = false;
    ZeroCells(m_entries, m_capacity);
    m_count = 0;
    DetachProxy();
}

void CDSList::Assign(const CDSList* source)
{
    // Onto itself: nothing to do, and releasing first would lose the values.
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    // Surplus entries are released before GrowTo can cut their cells off: going from 10 entries to
    // 4 releases positions 4 to 9.
    for (int32_t i = source->m_count; i < m_count; ++i) {
        RValue_Free(&m_entries[i]);
        ZeroCells(&m_entries[i], 1);
    }
    if (m_capacity > source->m_capacity) {
        for (int32_t i = source->m_capacity; i < m_capacity; ++i) RValue_Free(&m_entries[i]);
    }
    GrowTo(source->m_capacity);
    for (int32_t i = m_count; i < source->m_count && i < m_capacity; ++i) ZeroCells(&m_entries[i], 1);
    // The copies below bypass Store, so the proxy is settled once here, before the owner scope
    // opens.
    if (source->m_proxy && !m_proxy) MakeProxy();
    DSOwnerScope owner(this);
    for (int32_t i = 0; i < source->m_count; ++i) RValue_Copy(&m_entries[i], &source->m_entries[i]);
    m_count = source->m_count;
}

// Makes eight random swaps per entry, 24 for a list of three. Cells are swapped as raw bits, so
// ownership moves with them and nothing is copied or released. The early return also avoids a
// modulo by zero.
void CDSList::Shuffle()
{
    if (m_count <= 0) return;
    for (int64_t n = int64_t{m_count} * 8; n > 0; --n) {
        const uint32_t a = Random_Next32() % static_cast<uint32_t>(m_count);
        const uint32_t b = Random_Next32() % static_cast<uint32_t>(m_count);
        const RValue t = m_entries[a];
        m_entries[a] = m_entries[b];
        m_entries[b] = t;
    }
}

namespace {

// Multiplying by 1 or -1 turns the order around. The pointer refers to a local in Sort, which
// lives until the sort returns.
int32_t CompareAscending(const RValue* a, const RValue* b, void* direction)
{
    return RValue_Compare(a, b, DS_Precision) * *static_cast<int32_t*>(direction);
}

}  // namespace

void CDSList::Sort(bool ascending)
{
    int32_t direction = ascending ? 1 : -1;
    DS_SortCells(m_entries, m_count, CompareAscending, &direction);
}

// ReadFromString expects this same order: header, count, then the entries.
void CDSList::WriteTo(RValue& out) const
{
    CMemoryStream s;
    s.WriteInt32(303);
    s.WriteInt32(static_cast<uint32_t>(m_count));
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_entries[i]);
    DS_SetHexResult(out, &s);
}

// Header and count are checked before Clear, so text refused by those checks leaves the list as it
// was.
bool CDSList::ReadFromString(const char* text, bool legacy)
{
    CMemoryStream s;
    uint32_t header = 0;
    if (!DS_OpenText(&s, text, 3, &header)) return false;
    const int32_t version = DS_ReadVersion(header, legacy);
    const int64_t count = s.ReadInt32();
    if (!DS_CountFits(&s, count)) return false;
    Clear();
    for (int32_t i = 0; i < m_capacity; ++i) RValue_Free(&m_entries[i]);
    GrowTo(static_cast<int32_t>(count));
    // Store needs zeroed cells. m_count stays 0 until the loop has filled them.
    ZeroCells(m_entries, m_capacity);
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    for (int64_t i = 0; i < count; ++i) {
        ReadValue(&value, &s, version);
        Store(&m_entries[i], &value);
    }
    m_count = static_cast<int32_t>(count);
    RValue_Free(&value);
    return true;
}

// --- Table -----------------------------------------------------------------------------

int32_t DS_AllocListSlot() { return g_DSLists.Alloc(); }

// The hooks look the index up on each call, so appending to a list that has since been destroyed
// does nothing.
void DSList_InstallWorldHooks()
{
    Collision_ListHooks() = {
        [](int32_t index) { return g_DSLists.At(index) != nullptr; },
        [](int32_t index, const RValue* value) {
            if (CDSList* list = g_DSLists.At(index)) list->Add(value);
        },
    };
}

// The slot is emptied before the delete, so a nested mark that leads back to this index finds no
// list. The lock is taken again inside Clear, so it has to nest.
void DSList_Destroy(int32_t index)
{
    DSLockGuard lock;
    CDSList* list = g_DSLists.At(index);
    if (!list) return;
    g_DSLists.Free(index);
    delete list;
}

// --- Built-ins ---------------------------------------------------------------------------

namespace {

CDSList* ListArg(const RValue* args, int32_t i) { return DS_Arg(args, i, g_DSLists, REFKIND_DS_LIST); }

#define DS_LIST_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

DS_LIST_BUILTIN(F_DsListCreate)
{
    (void)argc, (void)args;
    DSLockGuard lock;
    const int32_t index = DS_AllocListSlot();
    g_DSLists.slots[index] = new CDSList();
    DS_SetRef(result, REFKIND_DS_LIST, index);
}

// An index out of range goes to the checked getter, whose return value is ignored; the call is
// made for how it handles the bad argument.
DS_LIST_BUILTIN(F_DsListDestroy)
{
    (void)result, (void)argc;
    const int32_t index = QZGRef(args, 0, REFKIND_DS_LIST, false);
    if (index < 0 || index >= g_DSLists.count) {
        QZGRefChecked(args, 0, REFKIND_DS_LIST, g_DSLists.count, nullptr, false, false);
        return;
    }
    DSList_Destroy(index);
}

DS_LIST_BUILTIN(F_DsListClear)
{
    (void)result, (void)argc;
    DSLockGuard lock;
    if (CDSList* l = ListArg(args, 0)) l->Clear();
}

DS_LIST_BUILTIN(F_DsListCopy)
{
    (void)result, (void)argc;
    CDSList* dst = ListArg(args, 0);
    CDSList* src = dst ? ListArg(args, 1) : nullptr;
    if (src) dst->Assign(src);
}

DS_LIST_BUILTIN(F_DsListSize)
{
    (void)argc;
    if (CDSList* l = ListArg(args, 0)) DS_SetReal(result, l->m_count);
}

DS_LIST_BUILTIN(F_DsListEmpty)
{
    (void)argc;
    if (CDSList* l = ListArg(args, 0)) DS_SetReal(result, l->m_count == 0 ? 1.0 : 0.0);
}

// Takes any number of values: with argc 4, arguments 1 to 3 are appended in order.
DS_LIST_BUILTIN(F_DsListAdd)
{
    (void)result;
    CDSList* l = ListArg(args, 0);
    if (!l) return;
    for (int32_t i = 1; i < argc; ++i) l->Add(&args[i]);
}

DS_LIST_BUILTIN(F_DsListInsert)
{
    (void)result, (void)argc;
    if (CDSList* l = ListArg(args, 0)) l->Insert(QZGI32(args, 1), &args[2]);
}

// A negative position is caught here and only written to the debug console, where Set would raise
// an error.
DS_LIST_BUILTIN(F_DsListSet)
{
    (void)result, (void)argc;
    CDSList* l = ListArg(args, 0);
    if (!l) return;
    const int32_t position = QZGI32(args, 1);
    if (position < 0) {
        g_DebugConsole.Output("LIST %d index is negative (%d)\n", QZGI32(args, 0), position);
        return;
    }
    l->Set(position, &args[2], nullptr);
}

DS_LIST_BUILTIN(F_DsListSetPre)
{
    (void)argc;
    CDSList* l = ListArg(args, 0);
    if (l && l->Set(QZGI32(args, 1), &args[2], nullptr)) DS_CopyOut(result, &args[2]);
}

// Returns the value that was there before the write, with its mark bits removed; F_DsListSetPre
// returns the new one.
DS_LIST_BUILTIN(F_DsListSetPost)
{
    (void)argc;
    CDSList* l = ListArg(args, 0);
    if (!l) return;
    l->Set(QZGI32(args, 1), &args[2], &result);
    result.kind &= RV_KIND_MASK;
}

DS_LIST_BUILTIN(F_DsListReplace)
{
    (void)result, (void)argc;
    if (CDSList* l = ListArg(args, 0)) l->Replace(QZGI32(args, 1), &args[2]);
}

DS_LIST_BUILTIN(F_DsListDelete)
{
    (void)result, (void)argc;
    if (CDSList* l = ListArg(args, 0)) l->Delete(QZGI32(args, 1));
}

// Linear search for the first match within DS_Precision; -1 if there is none.
DS_LIST_BUILTIN(F_DsListFindIndex)
{
    (void)argc;
    CDSList* l = ListArg(args, 0);
    if (!l) return;
    int32_t found = -1;
    for (int32_t i = 0; i < l->m_count && found < 0; ++i) {
        if (RValue_Compare(&l->m_entries[i], &args[1], DS_Precision) == 0) found = i;
    }
    DS_SetReal(result, found);
}

// The pointer goes into m_entries, so it is good only until the list grows or changes.
RValue* EntryAt(CDSList* l, const RValue* args)
{
    const int32_t position = QZGI32(args, 1);
    return (position >= 0 && position < l->m_count) ? &l->m_entries[position] : nullptr;
}

DS_LIST_BUILTIN(F_DsListFindValue)
{
    (void)argc;
    CDSList* l = ListArg(args, 0);
    if (RValue* e = l ? EntryAt(l, args) : nullptr) DS_CopyOut(result, e);
}

void IsMarked(RValue& result, RValue* args, uint32_t mark)
{
    CDSList* l = ListArg(args, 0);
    if (RValue* e = l ? EntryAt(l, args) : nullptr) DS_SetBool(result, (e->kind & mark) != 0);
}

// The result is -1 unless the position exists, in which case it is the entry. A mark makes Clear
// pass the entry's structure to DS_DestroyMarked.
void MarkAs(RValue& result, RValue* args, uint32_t mark)
{
    CDSList* l = ListArg(args, 0);
    if (!l) return;
    DS_SetReal(result, -1.0);
    if (RValue* e = EntryAt(l, args)) {
        e->kind |= mark;
        DS_CopyOut(result, e);
    }
}

DS_LIST_BUILTIN(F_DsListIsMap) { (void)argc, IsMarked(result, args, DS_MARK_MAP); }
DS_LIST_BUILTIN(F_DsListIsList) { (void)argc, IsMarked(result, args, DS_MARK_LIST); }
DS_LIST_BUILTIN(F_DsListMarkAsList) { (void)argc, MarkAs(result, args, DS_MARK_LIST); }
DS_LIST_BUILTIN(F_DsListMarkAsMap) { (void)argc, MarkAs(result, args, DS_MARK_MAP); }

DS_LIST_BUILTIN(F_DsListSort)
{
    (void)result, (void)argc;
    if (CDSList* l = ListArg(args, 0)) l->Sort(QZGB(args, 1));
}

DS_LIST_BUILTIN(F_DsListShuffle)
{
    (void)result, (void)argc;
    if (CDSList* l = ListArg(args, 0)) l->Shuffle();
}

DS_LIST_BUILTIN(F_DsListWrite)
{
    (void)argc;
    if (CDSList* l = ListArg(args, 0)) l->WriteTo(result);
}

DS_LIST_BUILTIN(F_DsListRead)
{
    (void)result;
    CDSList* l = ListArg(args, 0);
    if (!l) return;
    const char* text = QZGS(args, 1);
    // The third argument is optional, so argc is tested before it is read.
    l->ReadFromString(text, argc > 2 && QZGI32(args, 2) > 0);
}

#undef DS_LIST_BUILTIN

}  // namespace

// --- Extension callbacks ----------------------------------------------------------------

namespace {

RValue IndexValue(int32_t index) { return RValue{{static_cast<double>(index)}, 0, RV_NUMBER}; }

}  // namespace

int32_t DSExt_ListCreate()
{
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    F_DsListCreate(result, nullptr, nullptr, 0, nullptr);
    return RefKind_IndexOf(result.i64);
}

// The map built-in is private to its own source file, so it is reached by its registered name; if
// that is not found, nothing is added. Only the key string and the result need releasing, as the
// indices are plain numbers.
void DSExt_MapAddList(int32_t map, const char* key, int32_t list)
{
    RValue args[3] = {IndexValue(map), {{0.0}, 0, RV_UNDEFINED}, IndexValue(list)};
    RValue_InitString(&args[1], key);
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    int32_t id = -1;
    if (Function_Find("ds_map_add_list", &id)) Function_Call(id, result, nullptr, nullptr, 3, args);
    RValue_Free(&args[1]);
    RValue_Free(&result);
}

// Add stores a plain number and the mark is set afterwards on the last entry. The lock covers both
// steps.
void DSExt_ListAddMap(int32_t list, int32_t map)
{
    DSLockGuard lock;
    CDSList* l = g_DSLists.At(list);
    if (!l) return;
    const RValue v = IndexValue(map);
    l->Add(&v);
    l->m_entries[l->m_count - 1].kind |= DS_MARK_MAP;
}

void DSExt_MapClear(int32_t map)
{
    RValue arg = IndexValue(map);
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    int32_t id = -1;
    if (Function_Find("ds_map_clear", &id)) Function_Call(id, result, nullptr, nullptr, 1, &arg);
}

void DSExt_ListClear(int32_t list)
{
    RValue arg = IndexValue(list);
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    F_DsListClear(result, nullptr, nullptr, 1, &arg);
}

// Stored as RV_INT64 because a double is exact only up to 2^53.
void DSExt_ListAddInt64(int32_t list, int64_t value)
{
    CDSList* l = g_DSLists.At(list);
    if (!l) return;
    RValue v = {{0.0}, 0, RV_INT64};
    v.i64 = value;
    l->Add(&v);
}

// DSExt_MapAddList and DSExt_MapClear look up names from the same function table, so the map
// functions must be registered too.
void DSList_Register()
{
    Function_Add("ds_list_create", F_DsListCreate, 0);
    Function_Add("ds_list_destroy", F_DsListDestroy, 1);
    Function_Add("ds_list_clear", F_DsListClear, 1);
    Function_Add("ds_list_copy", F_DsListCopy, 2);
    Function_Add("ds_list_size", F_DsListSize, 1);
    Function_Add("ds_list_empty", F_DsListEmpty, 1);
    Function_Add("ds_list_add", F_DsListAdd, -1);
    Function_Add("ds_list_insert", F_DsListInsert, 3);
    Function_Add("ds_list_replace", F_DsListReplace, 3);
    Function_Add("ds_list_delete", F_DsListDelete, 2);
    Function_Add("ds_list_find_index", F_DsListFindIndex, 2);
    Function_Add("ds_list_find_value", F_DsListFindValue, 2);
    Function_Add("ds_list_is_map", F_DsListIsMap, 2);
    Function_Add("ds_list_is_list", F_DsListIsList, 2);
    Function_Add("ds_list_mark_as_list", F_DsListMarkAsList, 2);
    Function_Add("ds_list_mark_as_map", F_DsListMarkAsMap, 2);
    Function_Add("ds_list_sort", F_DsListSort, 2);
    Function_Add("ds_list_shuffle", F_DsListShuffle, 1);
    Function_Add("ds_list_write", F_DsListWrite, 1);
    Function_Add("ds_list_read", F_DsListRead, 2);
    Function_Add("ds_list_set", F_DsListSet, 3);
    Function_Add("ds_list_set_post", F_DsListSetPost, 3);
    Function_Add("ds_list_set_pre", F_DsListSetPre, 3);
}
