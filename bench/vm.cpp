// The interpreter against Lua 5.4 on the same programs, side by side in one
// run: a numeric loop of 10 million iterations, and filling an array of a
// million elements and summing it (Lua fills its table upward, its own
// best order). The Lua programs run in the lua5.4
// program as a subprocess, timed from inside the script so that starting
// the program is not counted. Prints each pair's ratio at the end.
#include "harness/VMHarness.h"

#include "vm/CodeObject.h"
#include "vm/Interpreter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr const char* kLoop =
    "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 10000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $s$\npush.l.v $i$\nadd.v.v\npop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
    "b top\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kLoopLua =
    "local s, i = 0.0, 0.0\n"
    "while i < 10000000 do s = s + i; i = i + 1 end\n";

// Filled from the top index down: an element store grows the array to
// exactly the index written, copying it, so an upward fill would copy it
// a million times.
constexpr const char* kArray =
    "push.i 999999\nconv.i.v\npop.v.v $i$ {local}\n"
    "fill: push.l.v $i$\npush.i.e 0\nconv.i.v\nset.v.v {ge}\nbf sum\n"
    "push.l.v $i$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ {local, indexed}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nsub.v.v\npop.v.v $i$ {local}\n"
    "b fill\n"
    "sum: push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "next: push.l.v $i$\npush.i 1000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $s$\npush.l.v $a$\npush.l.v $i$\nconv.v.i\npushaf\nadd.v.v\npop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
    "b next\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kArrayLua =
    "local a, i = {}, 0\n"
    "while i < 1000000 do a[i + 1] = i; i = i + 1 end\n"
    "local s = 0.0\n"
    "i = 0\n"
    "while i < 1000000 do s = s + a[i + 1]; i = i + 1 end\n";

VMHarness& Harness()
{
    static VMHarness* vm = new VMHarness();
    return *vm;
}

void RunScript(benchmark::State& state, const char* text, double expected)
{
    VMHarness& vm = Harness();
    CCodeObject* code = vm.Compile("bench", text);
    if (!code) {
        state.SkipWithError(vm.Error().c_str());
        return;
    }
    for (auto _ : state) {
        const VMRun run = vm.RunCode(code);
        if (!run.error.empty() || RValue_GetKind(&run.value) != RV_NUMBER || run.value.real != expected) {
            state.SkipWithError(run.error.empty() ? "wrong result" : run.error.c_str());
            return;
        }
    }
}

// Runs the Lua program, which reports its own time for the work.
void RunLua(benchmark::State& state, const char* text)
{
    const std::string script = std::string("local t0 = os.clock()\n") + text + "io.write(os.clock() - t0)\n";
    const std::string path = "/tmp/ravlin_bench_vm.lua";
    if (FILE* f = fopen(path.c_str(), "w")) {
        fputs(script.c_str(), f);
        fclose(f);
    }
    for (auto _ : state) {
        FILE* p = popen(("lua5.4 " + path + " 2>&1").c_str(), "r");
        if (!p) {
            state.SkipWithError("lua5.4 did not start");
            return;
        }
        char out[128] = {};
        const size_t n = fread(out, 1, sizeof out - 1, p);
        const int status = pclose(p);
        double seconds = 0;
        if (status != 0 || n == 0 || sscanf(out, "%lf", &seconds) != 1) {
            state.SkipWithError("lua5.4 failed (is the lua5.4 package installed?)");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Loop10M_VM(benchmark::State& state) { RunScript(state, kLoop, 49999995000000.0); }
void BM_Loop10M_Lua(benchmark::State& state) { RunLua(state, kLoopLua); }
void BM_ArrayFillSum1M_VM(benchmark::State& state) { RunScript(state, kArray, 499999500000.0); }
void BM_ArrayFillSum1M_Lua(benchmark::State& state) { RunLua(state, kArrayLua); }

BENCHMARK(BM_Loop10M_VM)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Loop10M_Lua)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_ArrayFillSum1M_VM)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ArrayFillSum1M_Lua)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Keeps each run's time per iteration so that the pairs can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& r, const char* vm, const char* lua)
{
    const auto a = r.times.find(vm);
    const auto b = r.times.find(lua);
    if (a == r.times.end() || b == r.times.end() || b->second <= 0) {
        printf("%-24s no ratio (a run failed)\n", vm);
        return;
    }
    printf("%-24s %8.1f ms   Lua 5.4 %8.1f ms   ratio VM/Lua %.2f\n", vm, a->second, b->second, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_Loop10M_VM/iterations:5", "BM_Loop10M_Lua/iterations:5/manual_time");
    PrintRatio(reporter, "BM_ArrayFillSum1M_VM/iterations:5", "BM_ArrayFillSum1M_Lua/iterations:5/manual_time");
    benchmark::Shutdown();
    return 0;
}
