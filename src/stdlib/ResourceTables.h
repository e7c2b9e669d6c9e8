// What the script library reads of the run-time tables of other subsystems
// (data structures, buffers, vertex buffers, surfaces, particles, time
// sources, assets): whether an index names a live entry, and the table's
// counts. Each owner fills its record when it starts; an unfilled record
// has no live index and counts 0 live, highest index -1, size 0.
// Main thread.
#pragma once

#include <cstdint>

enum ResourceTableId : int32_t {
    RESOURCE_DS_LIST,
    RESOURCE_DS_MAP,
    RESOURCE_DS_QUEUE,
    RESOURCE_DS_GRID,
    RESOURCE_DS_PRIORITY,
    RESOURCE_DS_STACK,
    RESOURCE_MP_GRID,
    RESOURCE_BUFFER,
    RESOURCE_VERTEX_BUFFER,
    RESOURCE_VERTEX_FORMAT,
    RESOURCE_SURFACE,
    RESOURCE_AUDIO_EMITTER,
    RESOURCE_PARTICLE_SYSTEM,
    RESOURCE_PARTICLE_EMITTER,
    RESOURCE_PARTICLE_TYPE,
    RESOURCE_TIME_SOURCE,
    RESOURCE_DEBUG_REF,
    // Assets, one per asset kind (the low 24 bits of an asset reference).
    RESOURCE_ASSET_FIRST,
    RESOURCE_ASSET_LAST = RESOURCE_ASSET_FIRST + 0x0D,
    RESOURCE_TABLE_COUNT
};

struct ResourceCounts {
    int32_t live = 0;
    int32_t maxIndex = -1;   // the highest index holding a live entry
    int32_t allocated = 0;   // the table's size, or its next id
};

struct ResourceLookup {
    // Whether the index names a live entry (an asset: one with a name).
    bool (*exists)(int32_t index) = nullptr;
    void (*counts)(ResourceCounts* out) = nullptr;
};

ResourceLookup& Resource_Lookup(ResourceTableId table);
// The record of an asset kind, or null past the known kinds.
ResourceLookup* Resource_AssetLookup(int32_t assetKind);
// Empties every record (tests, shutdown).
void Resource_ResetLookups();

bool Resource_Exists(ResourceTableId table, int32_t index);
ResourceCounts Resource_Counts(ResourceTableId table);

// The last instance id given out, read by the instance reference test.
// Filled by the world; unfilled, the game header's last instance id.
struct InstanceIdLookup {
    int32_t (*lastInstanceId)() = nullptr;
};
InstanceIdLookup& Resource_InstanceIds();

// Whether a typed reference (kind code, index) names something live.
bool Reference_IsValid(int32_t kindCode, int32_t index);
