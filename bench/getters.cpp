// The argument getters on the kinds built-ins meet most, and the number
// readers on typical texts.
#include "vm/ArgGetters.h"
#include "vm/NumberParse.h"
#include "vm/RefKind.h"

#include <benchmark/benchmark.h>

namespace {

// The getter benchmarks build their argument array once, outside the timed loop, and convert it on
// every pass; the text readers take a literal and write to a local. DoNotOptimize on the array
// makes the compiler assume its contents may have changed, so the conversion cannot be folded or
// hoisted, and on the result it keeps the call from being dropped.
RValue Args()
{
    RValue v{};
    v.real = 123.75;
    v.kind = RV_NUMBER;
    return v;
}

void BM_QZGI32Number(benchmark::State& state)
{
    RValue args[1] = {Args()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(args);
        benchmark::DoNotOptimize(QZGI32(args, 0));
    }
}
BENCHMARK(BM_QZGI32Number);

void BM_QZGRNumber(benchmark::State& state)
{
    RValue args[1] = {Args()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(args);
        benchmark::DoNotOptimize(QZGR(args, 0));
    }
}
BENCHMARK(BM_QZGRNumber);

void BM_QZGRefTyped(benchmark::State& state)
{
    RValue args[1] = {};
    // The handle has the same kind the getter is asked for, so this times the matching case.
    args[0].i64 = RefKind_MakeHandle(REFKIND_SPRITE, 12);
    args[0].kind = RV_REF;
    for (auto _ : state) {
        benchmark::DoNotOptimize(args);
        benchmark::DoNotOptimize(QZGRef(args, 0, REFKIND_SPRITE, false));
    }
}
BENCHMARK(BM_QZGRefTyped);

void BM_QZGIDigitString(benchmark::State& state)
{
    // args only points at s, so s must outlive the loop. The const_cast just fits the field's
    // type: writing through it would be undefined.
    ScriptString s{const_cast<char*>("12345"), {1}, -1};
    RValue args[1] = {};
    args[0].str = &s;
    args[0].kind = RV_STRING;
    for (auto _ : state) {
        benchmark::DoNotOptimize(args);
        benchmark::DoNotOptimize(QZGI32(args, 0));
    }
}
BENCHMARK(BM_QZGIDigitString);

void BM_StringToReal(benchmark::State& state)
{
    double d;
    for (auto _ : state) {
        benchmark::DoNotOptimize(String_ToReal("3.14159", &d));
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_StringToReal);

void BM_StringToInt64Grouped(benchmark::State& state)
{
    int64_t v;
    for (auto _ : state) {
        benchmark::DoNotOptimize(String_ToInt64("1_000_000", &v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_StringToInt64Grouped);

}  // namespace

BENCHMARK_MAIN();
