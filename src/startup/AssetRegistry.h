// The asset registry: one vocabulary for every kind of asset (kind codes
// and their names, asset references, lookup by name and name by index)
// over tables that their owners keep. Each owner fills its kind's lookup
// record when it starts; a kind whose record is unfilled holds no assets.
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <vector>

enum AssetKind : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMCURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILEMAP = 12,
    ASSET_TILESET = 13,
    ASSET_KIND_COUNT = 14,
};

constexpr int32_t kAssetRefBase = 0x01000000;

// How the registry reaches one kind's table. Every entry may stay null.
struct AssetTable {
    // Slots in the table. Null: no slots.
    int32_t (*count)() = nullptr;
    // The name of a slot, null when it is empty or has no name (the index
    // may be any value). Null: no slot has a name.
    const char* (*name)(int32_t index) = nullptr;
    // Whether a slot holds an asset (named or not). Null: it has a name.
    bool (*exists)(int32_t index) = nullptr;
    // The index of the first asset with exactly this name, or -1. Null:
    // the registry keeps a name index over the table (see `visit`), which
    // the owner keeps right through the Asset_Name* calls below.
    int32_t (*find)(const char* name) = nullptr;
    // Calls each(name, index) for every named asset in search order, the
    // first of a name winning; a negative index stops the search of the
    // kind at that name. Null: slots 0..count-1 through `name`.
    void (*visit)(void (*each)(const char* name, int32_t index, void* data), void* data) = nullptr;
    // Every asset's index in the table's own order. Null: the existing
    // slots from 0 upwards.
    void (*list)(std::vector<int32_t>* out) = nullptr;
    // Whether the table may be searched now; `caller` names the operation
    // for the owner's warning. Null: always.
    bool (*available)(const char* caller) = nullptr;
};

// The record of a kind, null outside 0..13; the owner fills it at start-up
// (the kind's name index is rebuilt afterwards).
AssetTable* Asset_Table(int32_t kind);
// Empties every record (tests).
void Asset_ResetTables();

// What owners of tables without their own `find` report so lookups by name
// stay right. A slot has got its name (added, duplicated, filled):
void Asset_NameAdded(int32_t kind, int32_t index);
// A slot is about to lose its name (deleted, renamed; call before the change):
void Asset_NameRemoved(int32_t kind, int32_t index);
// Anything else (loaded, freed, slots moved): the index is rebuilt when next used.
void Asset_NamesChanged(int32_t kind);

// The index of the first asset with the name across the kinds in the fixed
// search order, or -1; *kind is written only on success.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// Every asset of the kind (0..13 but 12), in the table's own order.
void Asset_ListIndices(int32_t kind, std::vector<int32_t>* out);
// The asset's name, or null when the index names none of that kind.
const char* Asset_GetName(int32_t index, int32_t kind);
// The asset reference of the named asset and true, or the real -1 and false.
bool Asset_GetIndexRef(const char* name, RValue* out);
// The payload of an asset reference of a known kind (writing *kind), else -1.
int64_t Asset_FromRef(const RValue* value, int32_t* kind);
// "object", "sprite", ...; "unknown" for 12 and any code outside 0..13.
const char* AssetKind_GetName(int32_t kind);

// Makes a cell (holding nothing to release) an asset reference.
void Asset_SetRef(RValue* out, int32_t kind, int32_t index);

// The registry's built-ins and those of the tables kept by the loader
// (paths, timelines, tags, tile sets, scripts); run by the master registrar,
// which also gives the value printer its asset names from here.
void Assets_RegisterFunctions();
