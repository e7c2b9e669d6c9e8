// Object life cycle and member access: what every struct literal, method
// call and engine-made struct pays.
#include "core/ObjectOps.h"
#include "core/ScriptObject.h"

#include <benchmark/benchmark.h>

namespace {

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
        benchmark::DoNotOptimize(o->GetVariable(100000 + (id++ & 15)));
    }
}
BENCHMARK(BM_GetVariableThroughPrototype);

}  // namespace

BENCHMARK_MAIN();
