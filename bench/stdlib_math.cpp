// The vector and variadic maths built-ins through the function table, next
// to the same computations written directly in C++ (the floor a handler
// can approach).
#include "core/RValue.h"
#include "stdlib/Stdlib.h"
#include "vm/FunctionTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Sets every field the handlers are given here, as a plain declaration would not promise their
// values.
RValue Real(double d)
{
    RValue v;
    v.real = d;
    v.flags = 0;
    v.kind = RV_NUMBER;
    return v;
}

// The built-ins must be registered before a name can be found. The static flag does that on the
// first lookup and keeps later ones from repeating it.
int32_t Id(const char* name)
{
    static bool registered = false;
    if (!registered) {
        InitMathFunctions();
        registered = true;
    }
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

void Through(benchmark::State& state, const char* name, RValue* args, int32_t argc)
{
    // The lookup by name stays outside the loop, so only the call through the table is timed.
    const int32_t id = Id(name);
    RValue result = Real(0);
    for (auto _ : state) {
        // The same argument array goes into every call, so the work repeats exactly only while the
        // handler leaves it unchanged.
        Function_Call(id, result, nullptr, nullptr, argc, args);
        benchmark::DoNotOptimize(result.real);
    }
}

void BM_PointDirection(benchmark::State& state)
{
    RValue args[] = {Real(1), Real(2), Real(30), Real(-40)};
    Through(state, "point_direction", args, 4);
}

void BM_LengthdirX(benchmark::State& state)
{
    RValue args[] = {Real(10), Real(33)};
    Through(state, "lengthdir_x", args, 2);
}

void BM_MinOfFour(benchmark::State& state)
{
    RValue args[] = {Real(4), Real(2), Real(8), Real(1)};
    Through(state, "min", args, 4);
}

void BM_MedianOfNine(benchmark::State& state)
{
    RValue args[] = {Real(9), Real(1), Real(8), Real(2), Real(7), Real(3), Real(6), Real(4), Real(5)};
    Through(state, "median", args, 9);
}

// The floors: the same arithmetic with the values in hand.
void BM_PointDirection_Cpp(benchmark::State& state)
{
    float x1 = 1, y1 = 2, x2 = 30, y2 = -40;
    for (auto _ : state) {
        // Makes the compiler treat x1 as possibly changed, so it cannot work out the angle once
        // and reuse it.
        benchmark::DoNotOptimize(x1);
        // Maps atan2's range to 0 up to 360 with y pointing down. Here the differences are 29 and
        // -42, so d is about -55.4 and the result 55.4; a d of 90 would give 270.
        const float d = std::atan2(y2 - y1, x2 - x1) * 180.0f / std::numbers::pi_v<float>;
        benchmark::DoNotOptimize(d <= 0 ? -d : 360 - d);
    }
}

void BM_LengthdirX_Cpp(benchmark::State& state)
{
    float len = 10, dir = 33;
    for (auto _ : state) {
        // As with x1 above, an unknown `dir` forces the cosine to be computed on each pass.
        benchmark::DoNotOptimize(dir);
        benchmark::DoNotOptimize(len * std::cos(dir * std::numbers::pi_v<float> / 180.0f));
    }
}

void BM_MinOfFour_Cpp(benchmark::State& state)
{
    double v[] = {4, 2, 8, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(std::min({v[0], v[1], v[2], v[3]}));
    }
}

void BM_MedianOfNine_Cpp(benchmark::State& state)
{
    const double source[] = {9, 1, 8, 2, 7, 3, 6, 4, 5};
    for (auto _ : state) {
        double v[9];
        // nth_element reorders its input, so each pass starts from a fresh copy; otherwise later
        // passes would get partly sorted values. The copy is part of the time measured.
        std::copy(std::begin(source), std::end(source), v);
        benchmark::DoNotOptimize(v);
        // Puts the fifth smallest of nine at v[4], with no full sort: four values lie on either
        // side, and the median here is 5.
        std::nth_element(v, v + 4, v + 9);
        benchmark::DoNotOptimize(v[4]);
    }
}

}  // namespace

// Each built-in is registered next to its floor, so the two appear together in the output.
BENCHMARK(BM_PointDirection);
BENCHMARK(BM_PointDirection_Cpp);
BENCHMARK(BM_LengthdirX);
BENCHMARK(BM_LengthdirX_Cpp);
BENCHMARK(BM_MinOfFour);
BENCHMARK(BM_MinOfFour_Cpp);
BENCHMARK(BM_MedianOfNine);
BENCHMARK(BM_MedianOfNine_Cpp);
BENCHMARK_MAIN();
