// Test double of the collector function that values call (core/GCHooks.h):
// it records write barriers. Objects and array holders are the real ones of
// the object model.
//
// It stands in for code that does not exist yet: when the collector defines
// GC_WriteBarrier, delete it here and check the same behaviour through the
// real one.
#pragma once

#include "core/GCHooks.h"
#include "core/ScriptObject.h"

#include <vector>

// A real plain object with a chosen collector generation, freed with it.
struct FakeObject {
    explicit FakeObject(int32_t generation = 0);
    ~FakeObject();
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;

    CScriptObject* object;
};

inline CScriptObject* AsObject(FakeObject* f) { return f->object; }

struct BarrierCall {
    CScriptObject* holder;
    CScriptObject* child;
    bool operator==(const BarrierCall&) const = default;
};

struct HookLog {
    std::vector<BarrierCall> barriers;
};

extern HookLog g_hooks;

// Destroys an array as the collector would, through its holder, once.
void DestroyArray(ScriptArray* array);
// Destroys every array still alive, as a collector would at shutdown.
void DestroyAllArrays();
