// The write barrier and the remembered sets it fills.
//
// Two duties. While a pass marks, a child stored into an object that marking
// has already passed (or that lies outside the pass's slots) is shaded, so
// the sweep cannot take it. And whenever an older object gets a reference to
// a younger one, the child is remembered in its own generation's set and the
// holder in the sets of the generations in between, so that a pass over any
// of those generations starts marking from them. While a compaction ages
// objects over several steps, the generations it will give them count.
#include "core/GCInternal.h"
#include "core/ScriptObject.h"

namespace {

bool InPassRange(const CScriptObject* o)
{
    return o->m_gcSlot >= g_GCSlotTable.excludedLow && o->m_gcSlot < g_GCSlotTable.excludedHigh;
}

// A child the running pass could still sweep.
bool Sweepable(const CScriptObject* child)
{
    return InPassRange(child) && !MarkedThisCycle(child) && child->m_generation <= g_GC.passGeneration;
}

void Remember(CScriptObject* object, int32_t generation)
{
    object->m_flags |= OBJ_REMEMBERED;
    g_GC.generations[generation].remembered.Insert(object, object);
}

}  // namespace

void GC_WriteBarrier(CScriptObject* holder, CScriptObject* child)
{
    if (!Thread_IsMainThread()) {
        Thread_CheckMainThread(
            "You are copying a struct/array to another struct/array or a data structure on a thread");
    }
    if (!holder || !child) return;
    const bool marking = g_GC.state == GC_STATE_MARKING && g_GC.phase <= GC_PHASE_FINALISE;
    bool shaded = false;
    if (marking && Sweepable(child) && (MarkedThisCycle(holder) || !InPassRange(holder))) {
        GC_AddToGrayList(child, false);
        shaded = true;
    }
    const int32_t childGeneration = GC_EffectiveGeneration(child);
    const int32_t holderGeneration = GC_EffectiveGeneration(holder);
    if (holderGeneration <= childGeneration) return;
    if (childGeneration < 0 || holderGeneration >= kGCGenerationCount) return;
    Remember(child, childGeneration);
    // An old holder that marking will not enter cannot lead marking to the
    // child: shade it whatever the holder's state.
    if (marking && !shaded && Sweepable(child)) GC_AddToGrayList(child, false);
    for (int32_t g = childGeneration + 1; g < holderGeneration; ++g) Remember(holder, g);
}

namespace {

// Removes the object from the sets of generations 0..highest and from the
// ageing set.
void ForgetRememberedUpTo(CScriptObject* object, int32_t highest)
{
    if (!(object->m_flags & OBJ_REMEMBERED)) return;
    GC_ForgetRememberedByAddress(object, highest);
    object->m_flags &= ~OBJ_REMEMBERED;
}

}  // namespace

void GC_ForgetRememberedByAddress(CScriptObject* object, int32_t highest)
{
    for (int32_t g = 0; g <= highest; ++g) {
        GCObjectSet& set = g_GC.generations[g].remembered;
        if (set.Count() > 0) set.Remove(object);
    }
    // The removal may have shifted an entry behind the ageing cursor.
    if (g_GC.ageing.Count() > 0 && g_GC.ageing.Remove(object)) g_GC.ageingCursor = 0;
}

void GC_ForgetRemembered(CScriptObject* object)
{
    // Every set: tests and tools may have changed the generation since.
    ForgetRememberedUpTo(object, kGCGenerationCount - 1);
}

void GC_ForgetRememberedSwept(CScriptObject* object)
{
    ForgetRememberedUpTo(object, GC_HighestRememberingSet(object));
}

bool GC_IsRemembered(int32_t generation, const CScriptObject* object)
{
    if (generation < 0 || generation >= kGCGenerationCount) return false;
    if (generation == g_GC.ageingInto && g_GC.ageing.FindIndex(object) >= 0) return true;
    return g_GC.generations[generation].remembered.FindIndex(object) >= 0;
}
