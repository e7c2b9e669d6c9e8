/*
 * Answers whether an index or typed reference is valid, and how full a table is, by calling
 * function pointers that other subsystems put into g_lookups. Reference_IsValid splits a kind code
 * by family: assets and data structures ask the owner's exists callback, while several run-time
 * kinds are judged by table size. Callbacks are tested for null before use, so queries may come
 * before an owner has filled its record.
 */
#include "stdlib/ResourceTables.h"

#include "startup/GameHeader.h"
#include "vm/RefKind.h"

namespace {

ResourceLookup g_lookups[RESOURCE_TABLE_COUNT];
InstanceIdLookup g_instanceIds;

constexpr int32_t kNoInstance = -4;
constexpr int32_t kFirstInstanceId = 100000;

// The callback, once set, takes precedence over the fixed value in the game header.
int32_t LastInstanceId()
{
    if (g_instanceIds.lastInstanceId) return g_instanceIds.lastInstanceId();
    return static_cast<int32_t>(g_GameHeader.lastInstanceId);
}

// Kinds whose references are valid when the index lies inside the table.
bool InsideTable(ResourceTableId table, int32_t index)
{
    // A negative index never names an entry, though a bare "below the
    // table's size" test would let it through.
    return index >= 0 && index < Resource_Counts(table).allocated;
}

ResourceTableId DsTableOf(int32_t code)
{
    switch (code) {
    case REFKIND_DS_LIST: return RESOURCE_DS_LIST;
    case REFKIND_DS_MAP: return RESOURCE_DS_MAP;
    case REFKIND_DS_GRID: return RESOURCE_DS_GRID;
    case REFKIND_DS_QUEUE: return RESOURCE_DS_QUEUE;
    case REFKIND_DS_STACK: return RESOURCE_DS_STACK;
    case REFKIND_DS_PRIORITY: return RESOURCE_DS_PRIORITY;
    // The count doubles as "no such table". It is one past the end of g_lookups, so a caller must
    // test for it before indexing.
    default: return RESOURCE_TABLE_COUNT;
    }
}

bool RuntimeReferenceIsValid(int32_t code, int32_t index)
{
    switch (code) {
    case REFKIND_INSTANCE:
        // A range test only, which does not ask whether the instance still exists: with a last id
        // of 100005, 100003 passes and 100006 fails. The value -4 passes too.
        return index == kNoInstance || (index >= kFirstInstanceId && index <= LastInstanceId());
    case REFKIND_DBGREF: return InsideTable(RESOURCE_DEBUG_REF, index);
    case REFKIND_PARTICLE_SYSTEM_INSTANCE: return InsideTable(RESOURCE_PARTICLE_SYSTEM, index);
    case REFKIND_PARTICLE_TYPE: return InsideTable(RESOURCE_PARTICLE_TYPE, index);
    case REFKIND_BUFFER: return InsideTable(RESOURCE_BUFFER, index);
    case REFKIND_VERTEX_BUFFER: return InsideTable(RESOURCE_VERTEX_BUFFER, index);
    case REFKIND_VERTEX_FORMAT: return InsideTable(RESOURCE_VERTEX_FORMAT, index);
    case REFKIND_SURFACE: return InsideTable(RESOURCE_SURFACE, index);
    // Time sources go by the owner's callback, not by the table's size.
    case REFKIND_TIME_SOURCE: return Resource_Exists(RESOURCE_TIME_SOURCE, index);
    // Kinds without a rule of their own pass as valid.
    default: return true;
    }
}

}  // namespace

ResourceLookup& Resource_Lookup(ResourceTableId table) { return g_lookups[table]; }

ResourceLookup* Resource_AssetLookup(int32_t assetKind)
{
    // Kinds run from 0 to 0x0D: 13 gives the last asset record, 14 gives null.
    if (assetKind < 0 || assetKind > RESOURCE_ASSET_LAST - RESOURCE_ASSET_FIRST) return nullptr;
    return &g_lookups[RESOURCE_ASSET_FIRST + assetKind];
}

// Records are cleared in place, so references and pointers handed out earlier still point at them.
void Resource_ResetLookups()
{
    for (ResourceLookup& lookup : g_lookups) lookup = {};
    g_instanceIds = {};
}

bool Resource_Exists(ResourceTableId table, int32_t index)
{
    const ResourceLookup& lookup = g_lookups[table];
    return lookup.exists && lookup.exists(index);
}

ResourceCounts Resource_Counts(ResourceTableId table)
{
    ResourceCounts counts;
    if (g_lookups[table].counts) g_lookups[table].counts(&counts);
    return counts;
}

InstanceIdLookup& Resource_InstanceIds() { return g_instanceIds; }

bool Reference_IsValid(int32_t kindCode, int32_t index)
{
    switch (RefKind_Family(kindCode)) {
    case REFFAMILY_ASSET: {
        const ResourceLookup* lookup = Resource_AssetLookup(RefKind_AssetKind(kindCode));
        return lookup && lookup->exists && lookup->exists(index);
    }
    case REFFAMILY_DS: {
        const ResourceTableId table = DsTableOf(kindCode);
        return table != RESOURCE_TABLE_COUNT && Resource_Exists(table, index);
    }
    case REFFAMILY_RUNTIME:
    case REFFAMILY_SYSTEM:
        return RuntimeReferenceIsValid(kindCode, index);
    default:
        return true;
    }
}
