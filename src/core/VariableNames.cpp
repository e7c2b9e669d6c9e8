#include "core/VariableNames.h"

#include "core/MemoryManager.h"

#include <cstring>

namespace {

constexpr const char* kUnknownBuiltIn = "<unknown built-in variable>";
constexpr const char* kUnknownVariable = "<unknown variable>";

BuiltInVariableNames g_builtIns{};
bool g_newerFormat = true;

// All three lists own their name copies.
PtrVector g_globalNames;
PtrVector g_userNames;
PtrVector g_olderNames;
// name -> 100000 + n; its keys are copies of its own.
CStringMap* g_userMap = nullptr;

int32_t BuiltInSlot(const char* name) { return g_builtIns.findSlot ? g_builtIns.findSlot(name) : -1; }

const char* NameAt(const PtrVector& v, int32_t i) { return static_cast<const char*>(v.items[i]); }

// Frees the names and empties the vector, keeping its array.
// Set once the data file's variable names are in; script errors are thrown
// from then on instead of ending the game.
bool g_userTableExists = false;

void Empty(PtrVector& v)
{
    for (int32_t i = 0; i < v.count; ++i) MemoryManager::Free(v.items[i]);
    if (v.items) memset(v.items, 0, sizeof(void*) * static_cast<size_t>(v.capacity));
    v.count = 0;
}

int32_t Append(PtrVector& v, void* item)
{
    if (v.count == v.capacity) v.SetCapacity((3 * v.capacity + 2) / 2);
    v.items[v.count] = item;
    return v.count++;
}

int32_t FindPosition(const PtrVector& v, const char* name)
{
    for (int32_t i = 0; i < v.count; ++i)
        if (NameAt(v, i) && strcmp(NameAt(v, i), name) == 0) return i;
    return -1;
}

void FreeUserMap()
{
    if (!g_userMap) return;
    g_userMap->ForEach([](const CStringMap::Entry& e) { MemoryManager::Free(const_cast<char*>(e.key)); });
    delete g_userMap;
    g_userMap = nullptr;
}

void NewUserMap()
{
    FreeUserMap();
    g_userMap = new CStringMap(8);
}

CStringMap& UserMap()
{
    if (!g_userMap) NewUserMap();
    return *g_userMap;
}

// A new user variable: entry n of the table and id 100000 + n in the map.
int32_t AddUserVariable(const char* name)
{
    int32_t n = VariableNames_Add(MemoryManager::StrDup(name));
    int32_t id = kUserVariableBase + n;
    UserMap().Insert(MemoryManager::StrDup(name), id);
    return id;
}

int32_t UserId(const char* name)
{
    const CStringMap::Entry* e = UserVariable_FindByName(name);
    return e ? e->value : -1;
}

}  // namespace

void PtrVector::SetCapacity(int32_t n)
{
    if (n == capacity) return;
    if (n <= 0) {
        MemoryManager::Free(items);
        items = nullptr;
        count = 0;
        capacity = 0;
        return;
    }
    auto* grown = static_cast<void**>(MemoryManager::ReAlloc(items, sizeof(void*) * static_cast<size_t>(n)));
    if (!grown) return;  // the allocator has reported it
    if (n > capacity) memset(grown + capacity, 0, sizeof(void*) * static_cast<size_t>(n - capacity));
    items = grown;
    capacity = n;
    if (count > n) count = n;
}

void Variable_SetBuiltInNames(const BuiltInVariableNames& names) { g_builtIns = names; }

void Variable_SetNewerFormat(bool newer) { g_newerFormat = newer; }

void VARI_InitTables(int32_t globalCount, int32_t nameCount)
{
    Empty(g_globalNames);
    Empty(g_userNames);
    g_globalNames.SetCapacity(globalCount);
    g_userNames.SetCapacity(nameCount);
    NewUserMap();
    g_userTableExists = true;
}

void VARI_FreeTables()
{
    Empty(g_globalNames);
    Empty(g_userNames);
    // The map goes too: a name it kept would find an id that the next name
    // added is given again.
    FreeUserMap();
    g_userTableExists = false;
}

bool Variable_UserTableExists() { return g_userTableExists; }

int32_t VARI_AddGlobalName(const char* name) { return Append(g_globalNames, MemoryManager::StrDup(name)); }

const char* VARI_GetGlobalName(int32_t position)
{
    if (position < 0 || position >= g_globalNames.count) return nullptr;
    return static_cast<const char*>(g_globalNames.items[position]);
}

int32_t VARI_FindOrAddName(const char* name)
{
    int32_t id = FindPosition(g_globalNames, name);
    if (id >= 0) return id;
    if ((id = UserId(name)) >= 0) return id;
    if ((id = BuiltInSlot(name)) >= 0) return id;
    // The table was sized for every declared name; it still grows should a
    // file declare more than it said.
    return AddUserVariable(name);
}

int32_t Variable_FindOrAddInstanceName(const char* name)
{
    int32_t id = BuiltInSlot(name);
    if (id >= 0) return id;
    int32_t p = FindPosition(g_olderNames, name);
    if (p < 0) {
        // The older list grows by exactly one entry per name.
        g_olderNames.SetCapacity(g_olderNames.count + 1);
        p = Append(g_olderNames, MemoryManager::StrDup(name));
    }
    return kUserVariableBase + p;
}

int32_t Variable_GetId(const char* name)
{
    int32_t id = UserId(name);
    return id >= 0 ? id : BuiltInSlot(name);
}

int32_t Variable_GetOrCreateId(const char* name)
{
    int32_t id = Variable_GetId(name);
    return id >= 0 ? id : AddUserVariable(name);
}

int32_t VariableNames_Count() { return g_newerFormat ? g_userNames.count : g_olderNames.count; }

const char* Variable_GetName(int32_t id)
{
    if (id < kUserVariableBase) {
        const char* name = id >= 0 && g_builtIns.slotName ? g_builtIns.slotName(id) : nullptr;
        return name ? name : kUnknownBuiltIn;
    }
    const int32_t n = id - kUserVariableBase;
    if (!g_newerFormat) return n < g_olderNames.count ? NameAt(g_olderNames, n) : kUnknownVariable;
    if (n < g_userNames.count) return NameAt(g_userNames, n);
    const char* found = nullptr;
    if (g_userMap)
        g_userMap->ForEach([&](const CStringMap::Entry& e) {
            if (!found && e.value == id) found = e.key;
        });
    return found ? found : kUnknownVariable;
}

const CStringMap::Entry* UserVariable_FindByName(const char* name)
{
    return g_userMap ? g_userMap->Find(name) : nullptr;
}

int32_t Variable_GetIdForKind(const char* name, int32_t scopeKind)
{
    int32_t id = BuiltInSlot(name);
    if (id >= 0) return id;
    switch (scopeKind) {
    case 0: case 1: case 2: case 4: return UserId(name);
    default: return -1;
    }
}

int32_t VariableNames_Add(const char* name) { return Append(g_userNames, const_cast<char*>(name)); }
