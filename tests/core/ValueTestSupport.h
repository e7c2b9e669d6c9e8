// Helpers of the value tests: real plain objects with a chosen collector
// generation, and the collector's way of destroying arrays. Barrier effects
// are observed in the collector's remembered sets.
#pragma once

#include "core/GCInternal.h"
#include "core/ScriptObject.h"

// A real plain object with a chosen collector generation, freed with it.
struct FakeObject {
    explicit FakeObject(int32_t generation = 0);
    ~FakeObject();
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;

    CScriptObject* object;
};

inline CScriptObject* AsObject(FakeObject* f) { return f->object; }

// What the write barrier recorded for holder -> child, when the holder is
// at least two generations older: the child in its own generation's set,
// the holder in the one above it.
bool BarrierRecorded(CScriptObject* holder, CScriptObject* child);
// Number of objects in all remembered sets.
int32_t RememberedCount();

// Destroys an array as the collector would, through its holder, once.
void DestroyArray(ScriptArray* array);
// Destroys every array still alive, as a collector would at shutdown.
void DestroyAllArrays();
