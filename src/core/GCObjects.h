// The collector's side of the object model: the object slot table, the
// collector state that objects read while they are allocated, marked and
// freed, the deferred-release record, and the root set.
//
// The collector proper (core/GarbageCollector.h) builds on these.
#pragma once

#include "core/GCHooks.h"

#include <cstdint>

struct RValue;

constexpr int32_t kGCGenerationCount = 5;
// Objects created while the data file loads live here; only full collections
// look at them.
constexpr int32_t kGCLoadGeneration = 4;

// --- Object slot table ---------------------------------------------------
//
// Every collected object has an entry; its index is the object's bit in the
// mark bitmap. Slots are reused through a stack of free ranges and a
// lowest-free hint so that the bitmap stays dense. While a pass works on
// [excludedLow, excludedHigh) no slot there is handed out.

struct GCSlotRange {
    int32_t first;
    int32_t last;
};

struct GCObjectSlotTable {
    CScriptObject** entries = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t hint = 0;
    GCSlotRange* freeRanges = nullptr;
    int32_t freeRangeCount = 0;
    int32_t freeRangeCapacity = 0;
    int32_t excludedLow = 0;  // empty when excludedHigh <= excludedLow
    int32_t excludedHigh = 0;
};

extern GCObjectSlotTable g_GCSlotTable;

// Gives the object a slot and returns its index.
int32_t GC_AllocObjectSlot(CScriptObject* object);
// Takes an object's entry out of the table so the slot can be reused.
void GC_ReleaseObjectSlot(int32_t slot);
// Pushes a free range on the table's stack (the compaction resets the stack).
void GC_PushFreeSlotRange(int32_t first, int32_t last);
// Empties the table (tests and in-process restart).
void GC_ResetSlotTable();

// --- Collector state that objects read ------------------------------------

struct GCObjectState {
    // Generation given to new objects: kGCLoadGeneration while the data file
    // loads, 0 otherwise.
    int32_t allocationGeneration = 0;
    int32_t cycle = 1;
    // Set for a forced gray entry; read and cleared by CScriptObject::Mark.
    bool force = false;
    // Highest generation marking may enter (5: unrestricted).
    int32_t maxMarkGeneration = 5;
    // Objects marked in the current cycle.
    int32_t markedCount = 0;
    // Variable id of "@@Dispose@@"; -1 until the collector resolves it.
    int32_t disposeVarId = -1;
    // Lowest and highest slot index of each generation's objects.
    int32_t lowestSlot[kGCGenerationCount] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t highestSlot[kGCGenerationCount] = {-1, -1, -1, -1, -1};
};

extern GCObjectState g_GCObjects;

// Widens a generation's slot range to include the slot.
void GC_NoteSlotInGeneration(int32_t generation, int32_t slot);

// Queues an object for marking: nothing when it is queued already or marked
// in this cycle or, without force, when its generation is above what
// marking may enter. Defined by the collector.
void GC_AddToGrayList(CScriptObject* object, bool force);

// --- Deferred release -----------------------------------------------------
//
// What a non-forced pass hands to the collector's worker: value cells whose
// strings and arrays the worker releases, array holders it destroys, and the
// spare cells that objects emptied on the way.

struct GCDeferredList {
    RValue* spareHead = nullptr;  // chained through the cells' first 8 bytes
    RValue* spareTail = nullptr;
    RValue** cells = nullptr;
    uint8_t* cellIsPooled = nullptr;  // 1: the cell belongs to the value cell pool
    int32_t cellCount = 0;
    int32_t cellCapacity = 0;
    CScriptObject** arrays = nullptr;  // array holders to destroy
    int32_t arrayCount = 0;
    int32_t arrayCapacity = 0;

    void AddCell(RValue* cell, bool pooled);
    void AddSpareCell(RValue* cell);
    void AddArray(CScriptObject* holder);
    // Frees the record's own arrays (not the cells or objects in them).
    void Free();
};

// --- Root set ---------------------------------------------------------------

// The root holder, made by the data-file loader; null before that.
extern CScriptObject* g_GCRootHolder;

// Creates the root holder (once) and returns it.
CScriptObject* GC_CreateRootHolder();
// Root set membership; nothing without a root holder.
void GC_AddRoot(CScriptObject* object);
void GC_RemoveRoot(CScriptObject* object);
bool GC_IsRoot(const CScriptObject* object);
