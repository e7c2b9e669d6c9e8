// Test double of the collector and object-model functions that values call
// (core/GCHooks.h). It records write barriers and hands out fake objects
// whose only state is a generation.
//
// It stands in for code that does not exist yet: when the collector or the
// object model defines one of these functions, delete that function here and
// check the same behaviour through the real one.
#pragma once

#include "core/GCHooks.h"

#include <deque>
#include <vector>

struct FakeObject {
    int32_t generation = 0;
    ScriptArray* array = nullptr;  // for holders: the record, as a real holder keeps it
};

inline CScriptObject* AsObject(FakeObject* f) { return reinterpret_cast<CScriptObject*>(f); }
inline FakeObject* AsFake(CScriptObject* o) { return reinterpret_cast<FakeObject*>(o); }

struct BarrierCall {
    CScriptObject* holder;
    CScriptObject* child;
    bool operator==(const BarrierCall&) const = default;
};

struct HookLog {
    std::vector<BarrierCall> barriers;
    std::deque<FakeObject> holders;  // made by ArrayHolder_Create
    int32_t holderGeneration = 0;    // given to the next holder
};

extern HookLog g_hooks;

// Destroys an array as its holder's destructor would, once.
void DestroyArray(ScriptArray* array);
// Destroys every array still alive, as a collector would at shutdown.
void DestroyAllArrays();
