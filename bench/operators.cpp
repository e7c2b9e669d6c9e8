// The operator handlers on the operand pairs scripts meet most: typed
// numbers, variables holding numbers, mixed int32 and variable, and the
// slow paths for comparison (a string concatenation, an element write).
#include "core/ScriptObject.h"
#include "vm/ArrayElements.h"
#include "vm/Interpreter.h"

#include <benchmark/benchmark.h>

namespace {

RValue Number(double d)
{
    RValue v{};
    v.real = d;
    v.kind = RV_NUMBER;
    return v;
}

// Runs the handler on two items pushed afresh each time.
template <class A, class B>
void RunPair(benchmark::State& state, VMHandler handler, uint32_t word, const A& a, const B& b)
{
    // The stack grows downwards, so the first push starts from the end of the block. Both operands
    // have to fit in its 64 bytes.
    alignas(16) uint8_t block[64];
    for (auto _ : state) {
        uint8_t* sp = vm::StackPush(block + sizeof block, a);
        sp = vm::StackPush(sp, b);
        // The result is left in the block and overwritten in the next round, which is fine for
        // numbers only. Operands or results that hold references need a loop of their own, as the
        // string benchmark has.
        benchmark::DoNotOptimize(sp = handler(word, sp, nullptr, nullptr));
        benchmark::ClobberMemory();
    }
}

void BM_AddRealReal(benchmark::State& state)
{
    RunPair(state, DoAdd, vm::Instr_Make(vm::kOpAdd, vm::kTypeReal, vm::kTypeReal), 1.5, 2.25);
}
BENCHMARK(BM_AddRealReal);

void BM_AddVarVar(benchmark::State& state)
{
    RunPair(state, DoAdd, vm::Instr_Make(vm::kOpAdd, vm::kTypeVariable, vm::kTypeVariable), Number(1.5), Number(2));
}
BENCHMARK(BM_AddVarVar);

void BM_MulVarInt(benchmark::State& state)
{
    // The first type in the word describes the operand on top of the stack, b, and the second the
    // one below it, a. They must match what is pushed: here an int32 3 over a variable holding
    // 1.5, giving 4.5.
    RunPair(state, DoMul, vm::Instr_Make(vm::kOpMul, vm::kTypeInt32, vm::kTypeVariable), Number(1.5), int32_t{3});
}
BENCHMARK(BM_MulVarInt);

void BM_SetLessVarInt(benchmark::State& state)
{
    // The comparison to make travels in the word itself, from bit 8 upwards; this one asks whether
    // 1.5 < 3.
    const uint32_t word = vm::Instr_Make(vm::kOpSet, vm::kTypeInt32, vm::kTypeVariable, vm::kCmpLess << 8);
    RunPair(state, DoSet, word, Number(1.5), int32_t{3});
}
BENCHMARK(BM_SetLessVarInt);

void BM_AddInt32VarInt32(benchmark::State& state)
{
    // The variable holds an integer rather than a real, so its payload goes in through i64 and its
    // kind says int32; the sum is 7 + 3.
    RValue a{};
    a.i64 = 7;
    a.kind = RV_INT32;
    RunPair(state, DoAdd, vm::Instr_Make(vm::kOpAdd, vm::kTypeInt32, vm::kTypeVariable), a, int32_t{3});
}
BENCHMARK(BM_AddInt32VarInt32);

void BM_ConcatStrings(benchmark::State& state)
{
    ScriptString* a = ScriptString_Create("hello ");
    ScriptString* b = ScriptString_Create("world");
    alignas(16) uint8_t block[64];
    const uint32_t word = vm::Instr_Make(vm::kOpAdd, vm::kTypeString, vm::kTypeString);
    for (auto _ : state) {
        // The pushed operands get a reference each for the handler to use up, so that the two from
        // creation last until the releases after the loop.
        ScriptString_AddRef(a);
        ScriptString_AddRef(b);
        uint8_t* sp = vm::StackPush(block + sizeof block, a);
        sp = vm::StackPush(sp, b);
        sp = DoAdd(word, sp, nullptr, nullptr);
        // The joined string is left on top of the stack and belongs to this loop; without the
        // release every round would leak one.
        ScriptString_Release(vm::StackGet<ScriptString*>(sp));
    }
    ScriptString_Release(a);
    ScriptString_Release(b);
}
BENCHMARK(BM_ConcatStrings);

void BM_ArrayElementWrite(benchmark::State& state)
{
    Thread_MarkMainThread();
    RValue array{};
    array.kind = RV_UNDEFINED;
    RValue value = Number(4);
    int32_t i = 0;
    for (auto _ : state) {
        // The first write meets an undefined variable instead of an array. The index wraps from
        // 1023 to 0, so after 1,024 writes the rest overwrite existing elements and growth no
        // longer counts.
        RValue_AssignIndexed(&array, &value, nullptr, i);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_ArrayElementWrite);

}  // namespace

BENCHMARK_MAIN();
