// The interpreter against Lua 5.4 on the same programs, side by side in one
// run: a numeric loop of 10 million iterations, filling an array of a
// million elements and summing it (Lua fills its table upward, its own
// best order), recursive fib(27), a million method calls through a struct
// and a million reads and writes of a struct's field. The Lua programs run in the lua5.4
// program as a subprocess, timed from inside the script so that starting
// the program is not counted. Prints each pair's ratio at the end.
#include "harness/VMHarness.h"

#include "core/GCObjects.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "vm/BuiltinVariables.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/ScriptEntry.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

constexpr const char* kFib =
    "push.v $argument0$ {argument}\npop.v.v $n$ {local}\n"
    "push.l.v $n$\npush.i.e 2\nconv.i.v\nset.v.v {lt}\nbf rec\npush.l.v $n$\nret.v\n"
    "rec: push.l.v $n$\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i fib {argc=1}\n"
    "push.l.v $n$\npush.i.e 2\nconv.i.v\nsub.v.v\ncall.i fib {argc=1}\nadd.v.v\nret.v\n";

constexpr const char* kFibRun = "push.i.e 27\nconv.i.v\ncall.i fib {argc=1}\nret.v\n";

constexpr const char* kFibLua =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "local r = fib(27)\n";

// The struct is argument 0; its method f is the script inc.
constexpr const char* kInc = "push.v $argument0$ {argument}\npush.i.e 1\nconv.i.v\nadd.v.v\nret.v\n";

constexpr const char* kMethodCalls =
    "push.v $argument0$ {argument}\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $acc$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 1000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $acc$\npush.l.v $s$\npush.l.v $s$\npush.v $f$ {scope=-9}\ncall.v {argc=1}\npop.v.v $acc$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
    "done: push.l.v $acc$\nret.v\n";

constexpr const char* kMethodCallsLua =
    "local s = {}\nfunction s.f(self, a) return a + 1 end\n"
    "local acc, i = 0.0, 0.0\nwhile i < 1000000 do acc = s:f(acc); i = i + 1 end\n";

constexpr const char* kFields =
    "push.v $argument0$ {argument}\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npush.l.v $s$\npop.v.v $x$ {scope=-9}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 1000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $s$\npush.v $x$ {scope=-9}\npush.i.e 1\nconv.i.v\nadd.v.v\npush.l.v $s$\npop.v.v $x$ {scope=-9}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
    "done: push.l.v $s$\npush.v $x$ {scope=-9}\nret.v\n";

constexpr const char* kFieldsLua =
    "local s = {x = 0.0}\nlocal i = 0.0\nwhile i < 1000000 do s.x = s.x + 1; i = i + 1 end\n";

CScriptEntry* g_inc = new CScriptEntry;  // kept for the whole run, like the harness

VMHarness& Harness()
{
    static VMHarness* vm = [] {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        auto* harness = new VMHarness();
        harness->AddScript("fib", kFib, 1);
        harness->AddScript("inc", kInc, 1);
        g_inc->m_code = harness->Script(1);
        return harness;
    }();
    return *vm;
}

// A struct with x = 0 and the method f (the script inc), kept by the collector's roots.
RValue BenchStruct()
{
    Harness();
    static CScriptObject* s = [] {
        CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        GC_AddRoot(o);
        RValue f;
        RValue_NewMethod(&f);
        static_cast<CScriptMethod*>(f.obj)->m_script = g_inc;
        RValue_Copy(o->FindOrAddVariable(Variable_GetOrCreateId("f")), &f);
        *o->FindOrAddVariable(Variable_GetOrCreateId("x")) = vm::MakeReal(0);
        return o;
    }();
    RValue v;
    RValue_SetObject(&v, s);
    return v;
}

void RunScript(benchmark::State& state, const char* text, double expected, const std::vector<RValue>& args = {})
{
    VMHarness& vm = Harness();
    CCodeObject* code = vm.Compile("bench", text);
    if (!code) {
        state.SkipWithError(vm.Error().c_str());
        return;
    }
    for (auto _ : state) {
        const VMRun run = vm.RunCode(code, args);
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

void BM_Fib27_VM(benchmark::State& state) { RunScript(state, kFibRun, 196418.0); }
void BM_Fib27_Lua(benchmark::State& state) { RunLua(state, kFibLua); }
void BM_MethodCalls1M_VM(benchmark::State& state) { RunScript(state, kMethodCalls, 1000000.0, {BenchStruct()}); }
void BM_MethodCalls1M_Lua(benchmark::State& state) { RunLua(state, kMethodCallsLua); }
void BM_StructFields1M_VM(benchmark::State& state) { RunScript(state, kFields, 1000000.0, {BenchStruct()}); }
void BM_StructFields1M_Lua(benchmark::State& state) { RunLua(state, kFieldsLua); }

BENCHMARK(BM_Fib27_VM)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fib27_Lua)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_MethodCalls1M_VM)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MethodCalls1M_Lua)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_StructFields1M_VM)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StructFields1M_Lua)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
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
    PrintRatio(reporter, "BM_Fib27_VM/iterations:5", "BM_Fib27_Lua/iterations:5/manual_time");
    PrintRatio(reporter, "BM_MethodCalls1M_VM/iterations:5", "BM_MethodCalls1M_Lua/iterations:5/manual_time");
    PrintRatio(reporter, "BM_StructFields1M_VM/iterations:5", "BM_StructFields1M_Lua/iterations:5/manual_time");
    benchmark::Shutdown();
    return 0;
}
