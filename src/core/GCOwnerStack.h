// What script values need from the collector and the object model.
//
// The owner stack, the write barrier (core/WriteBarrier.cpp) and the
// released-generation mark belong to the collector; an object's generation
// and the creation of an array's holder belong to the object model.
#pragma once

#include <cstdint>

class CScriptObject;
struct ScriptArray;

// --- Collector -------------------------------------------------------------

// Records that holder now references child. Either may be null.
void GC_WriteBarrier(CScriptObject* holder, CScriptObject* child);

// The highest generation of a collected object that lost a reference because
// undefined was stored over it since the collector last reset it (-1: none).
extern int32_t GC_ReleasedGeneration;

// The owner stack: its top is the object that value copies report to the
// write barrier as the new holder. Whoever stores values into an object
// pushes it first and pops it afterwards. Main thread only.
struct GCOwnerStack {
    CScriptObject** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern GCOwnerStack g_GCOwnerStack;

// Doubles the stack (from 1). False when memory ran out.
bool GCOwnerStack_Grow();

inline void GC_PushOwner(CScriptObject* object)
{
    GCOwnerStack& s = g_GCOwnerStack;
    if (s.count == s.capacity && !GCOwnerStack_Grow()) return;
    s.items[s.count++] = object;
}

// Never pops below empty.
inline void GC_PopOwner()
{
    if (g_GCOwnerStack.count > 0) --g_GCOwnerStack.count;
}

// Keeps an object on the owner stack for the life of the scope, so that it
// is popped again when a store raises a script error.
class GCOwnerScope {
public:
    explicit GCOwnerScope(CScriptObject* owner) { GC_PushOwner(owner); }
    ~GCOwnerScope() { GC_PopOwner(); }
    GCOwnerScope(const GCOwnerScope&) = delete;
    GCOwnerScope& operator=(const GCOwnerScope&) = delete;
};

// The current owner, or null when the stack is empty.
inline CScriptObject* GC_OwnerTop()
{
    const GCOwnerStack& s = g_GCOwnerStack;
    return s.count > 0 ? s.items[s.count - 1] : nullptr;
}

// --- Object model ----------------------------------------------------------

// The collector generation (0 youngest .. 4) of an object.
int32_t ScriptObject_GetGeneration(const CScriptObject* object);

