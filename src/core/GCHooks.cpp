/*
 * Defines the global owner stack and doubles its array on request, from 0 to 1, 2, 4 entries.
 */
#include "core/GCHooks.h"

#include "core/MemoryManager.h"

#include <cstring>

constinit GCOwnerStack g_GCOwnerStack;

bool GCOwnerStack_Grow()
{
    GCOwnerStack& s = g_GCOwnerStack;
    const int32_t capacity = s.capacity ? s.capacity * 2 : 1;
    auto* items = static_cast<CScriptObject**>(
        MemoryManager::ReAlloc(s.items, static_cast<size_t>(capacity) * sizeof(CScriptObject*)));
    // Returns before items or capacity change.
    if (!items) return false;
    s.items = items;
    s.capacity = capacity;
    return true;
}

