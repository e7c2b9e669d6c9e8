/*
 * Keeps the table of built-in functions, where a function's id is its position in a growing array
 * and a string map leads from name to id. Registration appends an entry and binds its name; lookup
 * by name asks the script and extension callbacks first, then the map; a call indexes the array
 * directly. A separate list of checked and unchecked handler pairs is filled by name, and
 * switching release mode writes one side of each pair into the table. All of it is unlocked global
 * state.
 */
#include "vm/FunctionTable.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "vm/Instruction.h"
#include "core/StringMap.h"

#include <cstring>


namespace {

constexpr int32_t kGrowStep = 500;

FunctionEntry* g_entries = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
CallableNameLookup g_lookup{};
bool g_checksOn = true;

// Name -> index. The keys are the index's own copies of the names.
CStringMap& NameIndex()
{
    // Allocated once and not deleted, so no destructor runs for it at program exit.
    static CStringMap* map = new CStringMap(4096);
    return *map;
}

void FreeNameKeys()
{
    NameIndex().ForEach([](const CStringMap::Entry& e) { MemoryManager::Free(const_cast<char*>(e.key)); });
}

// Binds the name to the index; true when it was bound already.
bool Bind(const char* name, int32_t index)
{
    CStringMap& map = NameIndex();
    if (CStringMap::Entry* e = map.Find(name)) {
        e->value = index;
        return true;
    }
    map.Insert(MemoryManager::StrDup(name), index);
    return false;
}

// The built-ins that have a checked and an unchecked handler. One row may
// cover several names that share a handler.
struct CheckedPair {
    const char* names[2];
    TRoutine checked;
    TRoutine unchecked;
};

// Rows start without handlers, and a row with one name leaves the second null, which the loops
// over names test for.
CheckedPair g_pairs[] = {
    {{"ds_grid_set"}, nullptr, nullptr},
    {{"ds_grid_get"}, nullptr, nullptr},
    {{"vertex_position"}, nullptr, nullptr},
    {{"vertex_position_3d"}, nullptr, nullptr},
    {{"vertex_colour", "vertex_color"}, nullptr, nullptr},
    {{"vertex_argb"}, nullptr, nullptr},
    {{"vertex_texcoord"}, nullptr, nullptr},
    {{"vertex_normal"}, nullptr, nullptr},
    {{"vertex_float1"}, nullptr, nullptr},
    {{"vertex_float2"}, nullptr, nullptr},
    {{"vertex_float3"}, nullptr, nullptr},
    {{"vertex_float4"}, nullptr, nullptr},
    {{"vertex_ubyte4"}, nullptr, nullptr},
    {{"vertex_submit"}, nullptr, nullptr},
    {{"vertex_submit_ext"}, nullptr, nullptr},
    {{"vertex_freeze"}, nullptr, nullptr},
};

}  // namespace

// The entry keeps the caller's name pointer, so that string must outlive the table; only the map's
// key is a copy. For a name already bound, the new entry is still appended and takes over the
// name, while the older one stays reachable by its id.
void Function_Add(const char* name, TRoutine handler, int32_t argc)
{
    // Both start at 0, so the first add allocates 500 entries and the 501st grows the array to
    // 1000. Growth may move the array, which invalidates entry pointers handed out earlier.
    if (g_count == g_capacity) {
        int32_t capacity = g_capacity + kGrowStep;
        auto* grown = static_cast<FunctionEntry*>(
            MemoryManager::ReAlloc(g_entries, sizeof(FunctionEntry) * static_cast<size_t>(capacity)));
        if (!grown) return;  // the allocator has reported it
        g_entries = grown;
        g_capacity = capacity;
    }
    const int32_t index = g_count++;
    g_entries[index] = FunctionEntry{name, handler, argc};
    // Bound before the report, so the table is consistent however the raise ends.
    if (Bind(name, index)) Error_Raise("Function_Add being called twice for the same function name %s", name);
}

// Only the handler changes: ids already resolved stay valid and reach the new one. An unknown name
// is ignored.
void Function_Replace(const char* name, TRoutine handler)
{
    if (!name) return;
    if (CStringMap::Entry* e = NameIndex().Find(name)) g_entries[e->value].handler = handler;
}

// The order gives precedence: a script hides an extension function or built-in of the same name.
// Script index 3 comes back as kScriptIdBase + 3, a built-in as its plain index, and a failed
// lookup leaves -1.
bool Function_Find(const char* name, int32_t* id)
{
    *id = -1;
    if (!name || !*name) return false;
    if (g_lookup.scriptIndex) {
        int32_t script = g_lookup.scriptIndex(name);
        if (script >= 0) {
            *id = script + vm::kScriptIdBase;
            return true;
        }
    }
    if (g_lookup.extensionFunction) {
        int32_t ext = g_lookup.extensionFunction(name);
        if (ext >= 0) {
            *id = ext + vm::kExtensionIdBase;
            return true;
        }
    }
    if (const CStringMap::Entry* e = NameIndex().Find(name)) {
        *id = e->value;
        return true;
    }
    return false;
}

int32_t Function_Count() { return g_count; }

const FunctionEntry* Function_GetEntry(int32_t id)
{
    return id >= 0 && id < g_count ? &g_entries[id] : nullptr;
}

bool Function_Call(int32_t id, RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const FunctionEntry* entry = Function_GetEntry(id);
    if (!entry) return false;
    // Restored on every way out: a handler may raise the script exception.
    struct Restore {
        // Read when restore is constructed, so it must come before the assignment below; a nested
        // call thus puts its caller's entry back.
        const FunctionEntry* saved = g_CurrentBuiltIn;
        ~Restore() { g_CurrentBuiltIn = saved; }
    } restore;
    g_CurrentBuiltIn = entry;
    entry->handler(result, self, other, argc, args);
    return true;
}

void Function_Shutdown()
{
    MemoryManager::Free(g_entries);
    g_entries = nullptr;
    g_count = 0;
    g_capacity = 0;
    // The keys go first, since they are reached through the map's entries.
    FreeNameKeys();
    NameIndex().Free();
}

// Replaces both callbacks, including an extension lookup set earlier on its own.
void Function_SetCallableLookup(const CallableNameLookup& lookup) { g_lookup = lookup; }

const CallableNameLookup& Function_CallableLookup() { return g_lookup; }

void Function_SetExtensionLookup(int32_t (*extensionFunction)(const char* name))
{
    g_lookup.extensionFunction = extensionFunction;
}

// Only stores the handlers; the next Function_SetReleaseMode installs them. Either spelling in a
// shared row sets the pair for both.
bool Function_SetCheckedPair(const char* name, TRoutine checked, TRoutine unchecked)
{
    for (CheckedPair& pair : g_pairs) {
        for (const char* n : pair.names) {
            if (n && strcmp(n, name) == 0) {
                pair.checked = checked;
                pair.unchecked = unchecked;
                return true;
            }
        }
    }
    return false;
}

void Function_SetReleaseMode(double value)
{
    // 0.4 selects the checked handlers, 0.5 the unchecked; the negated test makes NaN count as
    // release.
    const bool release = !(value < 0.5);
    g_checksOn = !release;
    for (const CheckedPair& pair : g_pairs) {
        TRoutine handler = release ? pair.unchecked : pair.checked;
        if (!handler) continue;  // its subsystem never handed the pair over
        for (const char* n : pair.names)
            if (n) Function_Replace(n, handler);
    }
}

bool Function_ChecksOn() { return g_checksOn; }
