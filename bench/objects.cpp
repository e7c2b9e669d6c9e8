// Object life cycle and member access: what every struct literal, method
// call and engine-made struct pays.
#include "core/ObjectOps.h"
#include "core/ScriptObject.h"

#include <benchmark/benchmark.h>

namespace {

// Each round builds and frees its own struct, so no object outlives the iteration and memory stays
// level however long the benchmark runs.
void BM_AllocateFillFree(benchmark::State& state)
{
    Thread_MarkMainThread();
    for (auto _ : state) {
        CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(o);
        for (int32_t id = 0; id < 4; ++id) o->AddRealAt(100000 + id, id);
        benchmark::DoNotOptimize(o);
        CScriptObject::Free(o, true);
    }
}
BENCHMARK(BM_AllocateFillFree);

// The object's only member has id 200000, while the loop asks for 100000 to 100015, which only the
// prototype holds. Each lookup therefore misses on the object before it succeeds one level up.
void BM_GetVariableThroughPrototype(benchmark::State& state)
{
    Thread_MarkMainThread();
    CScriptObject* proto = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    for (int32_t id = 0; id < 16; ++id) proto->AddRealAt(100000 + id, id);
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    o->m_prototype = proto;
    o->AddRealAt(200000, 1);
    int32_t id = 0;
    for (auto _ : state) {
        // The mask cycles through the sixteen ids; it must stay one less than the count added to
        // the prototype, or lookups would start to miss there as well.
        benchmark::DoNotOptimize(o->GetVariable(100000 + (id++ & 15)));
    }
}
BENCHMARK(BM_GetVariableThroughPrototype);

void NoGetter(CInstance*, CInstance*, RValue*, int32_t, RValue**) {}

// Listing the members of an engine-made struct: arg(0) native properties on
// each of four prototype levels, each level overriding half of the next.
void BM_ListedMemberIds(benchmark::State& state)
{
    Thread_MarkMainThread();
    const auto perLevel = static_cast<int32_t>(state.range(0));
    CScriptObject* below = nullptr;
    for (int32_t level = 0; level < 4; ++level) {
        CScriptObject* p = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        p->m_prototype = below;
        for (int32_t i = 0; i < perLevel; ++i) {
            RValue property = {{0.0}, 0, RV_OBJECT};
            property.obj = Property_Create(nullptr, NoGetter, nullptr);
            // Each level starts half a level's width above the one before. With 64 properties,
            // level 0 takes ids 100000 to 100063 and level 1 takes 100032 to 100095, so 32 ids are
            // on both. Level 3, linked last, is the one nearest the object.
            p->AddRValueAt(100000 + level * perLevel / 2 + i, &property);
        }
        below = p;
    }
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    o->m_prototype = below;
    for (int32_t id = 0; id < 4; ++id) o->AddRealAt(200000 + id, id);
    for (auto _ : state) benchmark::DoNotOptimize(Struct_ListedMemberIds(o));
    // Overridden properties are counted too: 64 a level gives 256 items a round, though only 160
    // of the ids differ. The object's own four members are left out.
    state.SetItemsProcessed(state.iterations() * perLevel * 4);
}
BENCHMARK(BM_ListedMemberIds)->Arg(4)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
