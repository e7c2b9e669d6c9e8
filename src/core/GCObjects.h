// What the object model needs of the collector, and what the collector needs
// of objects: slots, the state objects read while they are made, marked and
// freed, the deferred-release record, and the end of an object's life.
//
// For the object model in core (script objects, methods, arrays, weak
// references); other parts use core/GarbageCollector.h.
#pragma once

#include "core/GarbageCollector.h"
#include "core/GCOwnerStack.h"
#include "core/ScriptObject.h"

#include <cstdint>

struct RValue;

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

inline bool MarkedThisCycle(const CScriptObject* object) { return object->m_lastMarkedCycle == g_GCObjects.cycle; }

// Made since the pass under way began: it lies outside the pass's slots, so
// the sweep cannot take it, and the barrier shades what is stored into it
// as it does for a marked holder. Marking need not enter it.
inline bool MadeThisCycle(const CScriptObject* object) { return object->m_creationCycle == g_GCObjects.cycle; }

// --- Slots ----------------------------------------------------------------
//
// Every collected object has an entry in the collector's slot table; its
// index is the object's bit in the mark bitmap.

// Gives the object a slot and returns its index (-1 when memory ran out).
int32_t GC_AllocObjectSlot(CScriptObject* object);
// Takes an object's entry out of the table so the slot can be reused.
void GC_ReleaseObjectSlot(int32_t slot);
// Widens a generation's slot range to include the slot.
void GC_NoteSlotInGeneration(int32_t generation, int32_t slot);

// --- Marking and the remembered sets -----------------------------------------

// Queues an object for marking: nothing when it is queued already or marked
// in this cycle or, without force, when its generation is above what
// marking may enter or it was made since the pass began.
void GC_AddToGrayList(CScriptObject* object, bool force);
// Removes an object from every remembered set (it is being freed).
void GC_ForgetRemembered(CScriptObject* object);
// Lists an object that a weak reference now points at, and forgets it
// again (its references were detached, or it is being freed).
void GC_NoteWeakTarget(CScriptObject* object);
void GC_ForgetWeakTarget(CScriptObject* object);

// --- Deferred release -----------------------------------------------------
//
// What a pass that is not forced hands to the collector's worker: value
// cells whose strings and arrays the main thread releases once the worker is
// done, array holders to destroy, and the spare cells that objects emptied on
// the way. The worker fills it, so nothing here raises: what finds no room in
// a list waits on a chain through the cell or object itself.

struct GCDeferredList {
    RValue* spareHead = nullptr;  // chained through the cells' first 8 bytes
    RValue* spareTail = nullptr;
    int32_t spareCount = 0;
    RValue** cells = nullptr;
    uint8_t* cellIsPooled = nullptr;  // 1: the cell belongs to the value cell pool
    int32_t cellCount = 0;
    int32_t cellCapacity = 0;
    // Cells that found no room in cells: chained through their flags and
    // kind words (the payload stays put), the link's low bits keeping the
    // kind and whether the cell is pooled.
    RValue* waitingCells = nullptr;
    CScriptObject** arrays = nullptr;  // array holders to destroy
    int32_t arrayCount = 0;
    int32_t arrayCapacity = 0;
    // Holders that found no room in arrays, chained through m_next.
    CScriptObject* waitingArrays = nullptr;

    // For a cell holding a string or an array.
    void AddCell(RValue* cell, bool pooled);
    void AddSpareCell(RValue* cell);
    void AddArray(CScriptObject* holder);
    // The next waiting cell, its kind restored, or null when none waits.
    RValue* TakeWaitingCell(bool* pooled);
    // Frees the record's own arrays (not the cells or objects in them).
    void Free();

private:
    bool GrowCells();
};

// --- The end of an object ---------------------------------------------------

// Empties a dead object (into the deferred list when one is given). Returns
// the object when it waits for reuse on a free list: plain objects of the
// recycled kinds only. A plain object of another kind is deleted here;
// objects of derived classes end their own lives as they empty themselves.
CScriptObject* ScriptObject_EmptyForReuse(CScriptObject* object, bool keepSmallMap, GCDeferredList* list);
// Frees the objects waiting on a kind's free list beyond `keep`, from its
// head, at most `budget` of them (the list's length is counted, so nothing
// is walked). Returns how many went. Main thread.
int32_t ScriptObject_TrimFreeList(int32_t kind, int32_t keep, int32_t budget);
