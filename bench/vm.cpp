// The interpreter against Lua 5.4 on six programs, side by side in one
// run: recursive fib(32), a numeric loop of 100 million iterations, 50,000
// string appends, filling and summing an array of a million numbers 20
// times, 30 million updates of a struct's fields and 30 million calls of a
// bound method. Each program comes in two shapes a compiler emits: values
// made by conv.i.v and operated on as .v.v, and the typed forms (an int32,
// real or int64 constant met by a value: add.i.v, set.i.v, sub.d.v,
// sub.l.v ...; arguments read through builtin.argumentN and argument[i]).
// The Lua programs run in the lua5.4 program as a
// subprocess, timed from inside the script so that starting the program is
// not counted. Prints each pair's ratio and their geometric mean, then what
// the debugger-aware loop costs on two of the programs against the fast loop.
#include "harness/VMHarness.h"
#include "vm_forms.h"

#include "core/GCObjects.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterDebug.h"
#include "vm/ScriptEntry.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

// The loops count with the test at the head and `i += 1` as push local,
// push constant, add, pop local: the shape the compiler emits.
constexpr const char* kLoop =
    "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 100000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $s$\npush.l.v $i$\npush.i.e 2\nconv.i.v\nmul.v.v\npush.i.e 7\nconv.i.v\nmod.v.v\nadd.v.v\n"
    "pop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
    "b top\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kLoopLua =
    "local s, i = 0.0, 0.0\n"
    "while i < 100000000 do s = s + (i * 2) % 7; i = i + 1 end\n";

constexpr const char* kStrings =
    "push.s \"\"\nconv.s.v\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 50000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $s$\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
    "b top\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kStringsLua =
    "local s, i = '', 0\n"
    "while i < 50000 do s = s .. 'ab'; i = i + 1 end\n"
    "local n = #s\n";

// Filled from the top index down: an element store grows the array to
// exactly the index written, copying it, so an upward fill would copy it
// a million times. Later rounds refill the same array.
constexpr const char* kArray =
    "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $r$ {local}\n"
    "round: push.l.v $r$\npush.i.e 20\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.i 999999\nconv.i.v\npop.v.v $i$ {local}\n"
    "fill: push.l.v $i$\npush.i.e 0\nconv.i.v\nset.v.v {ge}\nbf sum\n"
    "push.l.v $i$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ {local, indexed}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nsub.v.v\npop.v.v $i$ {local}\n"
    "b fill\n"
    "sum: push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "next: push.l.v $i$\npush.i 1000000\nconv.i.v\nset.v.v {lt}\nbf endround\n"
    "push.l.v $s$\npush.l.v $a$\npush.l.v $i$\nconv.v.i\npushaf\nadd.v.v\npop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
    "b next\n"
    "endround: push.l.v $r$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $r$ {local}\n"
    "b round\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kArrayLua =
    "local a, s, r = {}, 0.0, 0\n"
    "while r < 20 do\n"
    "  local i = 0\n"
    "  while i < 1000000 do a[i + 1] = i; i = i + 1 end\n"
    "  i = 0\n"
    "  while i < 1000000 do s = s + a[i + 1]; i = i + 1 end\n"
    "  r = r + 1\n"
    "end\n";

constexpr const char* kFib =
    "push.v $argument0$ {argument}\npop.v.v $n$ {local}\n"
    "push.l.v $n$\npush.i.e 2\nconv.i.v\nset.v.v {lt}\nbf rec\npush.l.v $n$\nret.v\n"
    "rec: push.l.v $n$\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i fib {argc=1}\n"
    "push.l.v $n$\npush.i.e 2\nconv.i.v\nsub.v.v\ncall.i fib {argc=1}\nadd.v.v\nret.v\n";

constexpr const char* kFibRun = "push.i.e 32\nconv.i.v\ncall.i fib {argc=1}\nret.v\n";

constexpr const char* kFibLua =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "local r = fib(32)\n";

// The struct is argument 0: x, y, vx = 1, vy = 2.
constexpr const char* kStruct =
    "push.v $argument0$ {argument}\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npush.l.v $s$\npop.v.v $x$ {scope=-9}\n"
    "push.i.e 0\nconv.i.v\npush.l.v $s$\npop.v.v $y$ {scope=-9}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 30000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $s$\npush.v $x$ {scope=-9}\npush.l.v $s$\npush.v $vx$ {scope=-9}\nadd.v.v\n"
    "push.l.v $s$\npop.v.v $x$ {scope=-9}\n"
    "push.l.v $s$\npush.v $y$ {scope=-9}\npush.l.v $s$\npush.v $vy$ {scope=-9}\nadd.v.v\n"
    "push.l.v $s$\npop.v.v $y$ {scope=-9}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
    "done: push.l.v $s$\npush.v $x$ {scope=-9}\npush.l.v $s$\npush.v $y$ {scope=-9}\nadd.v.v\nret.v\n";

constexpr const char* kStructLua =
    "local s = {x = 0.0, y = 0.0, vx = 1.0, vy = 2.0}\nlocal i = 0\n"
    "while i < 30000000 do s.x = s.x + s.vx; s.y = s.y + s.vy; i = i + 1 end\n";

// The method f of the struct (argument 0) is bound to it and returns its k
// (3) doubled.
constexpr const char* kDouble = "push.v $k$ {scope=-1}\npush.i.e 2\nconv.i.v\nmul.v.v\nret.v\n";

constexpr const char* kCalls =
    "push.v $argument0$ {argument}\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $acc$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 30000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $acc$\npush.l.v $s$\npush.l.v $s$\npush.v $f$ {scope=-9}\ncall.v {argc=0}\nadd.v.v\n"
    "pop.v.v $acc$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
    "done: push.l.v $acc$\nret.v\n";

constexpr const char* kCallsLua =
    "local s = {k = 3.0}\nfunction s.f(self) return self.k * 2 end\n"
    "local acc, i = 0.0, 0\nwhile i < 30000000 do acc = acc + s:f(); i = i + 1 end\n";

// The typed shapes of the same programs.
constexpr const char* kLoopTyped =
    "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n"
    "push.d 0\nconv.d.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 100000000\nset.i.v {lt}\nbf done\n"
    "push.l.v $s$\npush.l.v $i$\npush.i.e 2\nmul.i.v\npush.d 7\nmod.d.v\nadd.v.v\npop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.l 1\nadd.l.v\npop.v.v $i$ {local}\n"
    "b top\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kStringsTyped =
    "push.s \"\"\nconv.s.v\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 50000\nset.i.v {lt}\nbf done\n"
    "push.l.v $s$\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\n"
    "b top\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kArrayTyped =
    "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $r$ {local}\n"
    "round: push.l.v $r$\npush.i.e 20\nset.i.v {lt}\nbf done\n"
    "push.i 999999\nconv.i.v\npop.v.v $i$ {local}\n"
    "fill: push.l.v $i$\npush.d 0\nset.d.v {ge}\nbf sum\n"
    "push.l.v $i$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ {local, indexed}\n"
    "push.l.v $i$\npush.i.e 1\nsub.i.v\npop.v.v $i$ {local}\n"
    "b fill\n"
    "sum: push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "next: push.l.v $i$\npush.i 1000000\nset.i.v {lt}\nbf endround\n"
    "push.l.v $s$\npush.l.v $a$\npush.l.v $i$\nconv.v.i\npushaf\nadd.v.v\npop.v.v $s$ {local}\n"
    "push.l.v $i$\npush.l 1\nadd.l.v\npop.v.v $i$ {local}\n"
    "b next\n"
    "endround: push.l.v $r$\npush.i.e 1\nadd.i.v\npop.v.v $r$ {local}\n"
    "b round\n"
    "done: push.l.v $s$\nret.v\n";

constexpr const char* kFibTyped =
    "push.v $argument0$ {builtin}\npop.v.v $n$ {local}\n"
    "push.l.v $n$\npush.i.e 2\nset.i.v {lt}\nbf rec\npush.l.v $n$\nret.v\n"
    "rec: push.l.v $n$\npush.i.e 1\nsub.i.v\ncall.i fib_typed {argc=1}\n"
    "push.l.v $n$\npush.l 2\nsub.l.v\ncall.i fib_typed {argc=1}\nadd.v.v\nret.v\n";

constexpr const char* kFibTypedRun = "push.d 32\nconv.d.v\ncall.i fib_typed {argc=1}\nret.v\n";

constexpr const char* kStructTyped =
    "push.v $argument0$ {builtin}\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npush.l.v $s$\npop.v.v $x$ {scope=-9}\n"
    "push.i.e 0\nconv.i.v\npush.l.v $s$\npop.v.v $y$ {scope=-9}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 30000000\nset.i.v {lt}\nbf done\n"
    "push.l.v $s$\npush.v $x$ {scope=-9}\npush.l.v $s$\npush.v $vx$ {scope=-9}\nadd.v.v\n"
    "push.l.v $s$\npop.v.v $x$ {scope=-9}\n"
    "push.l.v $s$\npush.v $y$ {scope=-9}\npush.d 2\nadd.d.v\n"
    "push.l.v $s$\npop.v.v $y$ {scope=-9}\n"
    "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\nb top\n"
    "done: push.l.v $s$\npush.v $x$ {scope=-9}\npush.l.v $s$\npush.v $y$ {scope=-9}\nadd.v.v\nret.v\n";

// The method g of the struct takes its argument through argument[0] and
// returns it added to its k (3): called with 2, it gives 5.
constexpr const char* kAddK = "push.v $k$ {self}\npush.i.e 0\npush.v $argument$ {builtin, indexed}\nadd.v.v\nret.v";

constexpr const char* kCallsTyped =
    "push.v $argument0$ {builtin}\npop.v.v $s$ {local}\n"
    "push.i.e 0\nconv.i.v\npop.v.v $acc$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 30000000\nset.i.v {lt}\nbf done\n"
    "push.l.v $acc$\npush.i.e 2\nconv.i.v\npush.l.v $s$\npush.l.v $s$\npush.v $g$ {scope=-9}\ncall.v {argc=1}\n"
    "add.v.v\npop.v.v $acc$ {local}\n"
    "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\nb top\n"
    "done: push.l.v $acc$\nret.v\n";

constexpr const char* kCallsTypedLua =
    "local s = {k = 3.0}\nfunction s.g(self, x) return self.k + x end\n"
    "local acc, i = 0.0, 0\nwhile i < 30000000 do acc = acc + s:g(2); i = i + 1 end\n";

CScriptEntry* g_double = new CScriptEntry;  // kept for the whole run, like the harness
CScriptEntry* g_addK = new CScriptEntry;

VMHarness& Harness()
{
    static VMHarness* vm = [] {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        auto* harness = new VMHarness();
        harness->AddScript("fib", kFib, 1);
        harness->AddScript("double_k", kDouble, 0);
        harness->AddScript("fib_typed", kFibTyped, 1);
        harness->AddScript("add_k", kAddK, 1);
        g_double->m_code = harness->Script(1);
        g_addK->m_code = harness->Script(3);
        return harness;
    }();
    return *vm;
}

// A struct kept by the collector's roots, with the given real fields.
CScriptObject* RootedStruct(std::initializer_list<std::pair<const char*, double>> fields)
{
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    GC_AddRoot(o);
    for (const auto& [name, value] : fields) *o->FindOrAddVariable(Variable_GetOrCreateId(name)) = vm::MakeReal(value);
    return o;
}

RValue AsValue(CScriptObject* o)
{
    RValue v;
    RValue_SetObject(&v, o);
    return v;
}

RValue MovingStruct()
{
    Harness();
    static CScriptObject* s = RootedStruct({{"x", 0}, {"y", 0}, {"vx", 1}, {"vy", 2}});
    return AsValue(s);
}

// Binds the script to the struct as its member `name`.
void BindMethod(CScriptObject* o, const char* name, CScriptEntry* script)
{
    RValue f;
    RValue_NewMethod(&f);
    auto* method = static_cast<CScriptMethod*>(f.obj);
    method->m_script = script;
    RValue_SetObject(&method->m_boundSelf, o);
    RValue_Copy(o->FindOrAddVariable(Variable_GetOrCreateId(name)), &f);
}

// k = 3, the method f (the script double_k) and g (add_k) bound to the struct.
RValue MethodStruct()
{
    Harness();
    static CScriptObject* s = [] {
        CScriptObject* o = RootedStruct({{"k", 3}});
        BindMethod(o, "f", g_double);
        BindMethod(o, "g", g_addK);
        return o;
    }();
    return AsValue(s);
}

// A number result equal to expected, or (expected negative) a string of
// that many characters.
bool Expected(const RValue& v, double expected)
{
    if (expected < 0) {
        return RValue_GetKind(&v) == RV_STRING && v.str && v.str->text &&
               static_cast<double>(strlen(v.str->text)) == -expected;
    }
    return RValue_GetKind(&v) == RV_NUMBER && v.real == expected;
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
        if (!run.error.empty() || !Expected(run.value, expected)) {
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

constexpr double kLoopSum = 299999996.0;  // 14,285,714 rounds of 0+2+4+6+1+3+5, then 0 and 2
constexpr double kArraySum = 20 * 499999500000.0;

void BM_Fib32_VM(benchmark::State& state) { RunScript(state, kFibRun, 2178309.0); }
void BM_Fib32_Lua(benchmark::State& state) { RunLua(state, kFibLua); }
void BM_Loop100M_VM(benchmark::State& state) { RunScript(state, kLoop, kLoopSum); }
void BM_Loop100M_Lua(benchmark::State& state) { RunLua(state, kLoopLua); }
void BM_Strings50K_VM(benchmark::State& state) { RunScript(state, kStrings, -100000.0); }
void BM_Strings50K_Lua(benchmark::State& state) { RunLua(state, kStringsLua); }
void BM_Array1Mx20_VM(benchmark::State& state) { RunScript(state, kArray, kArraySum); }
void BM_Array1Mx20_Lua(benchmark::State& state) { RunLua(state, kArrayLua); }
void BM_Struct30M_VM(benchmark::State& state) { RunScript(state, kStruct, 90000000.0, {MovingStruct()}); }
void BM_Struct30M_Lua(benchmark::State& state) { RunLua(state, kStructLua); }
void BM_Calls30M_VM(benchmark::State& state) { RunScript(state, kCalls, 180000000.0, {MethodStruct()}); }
void BM_Calls30M_Lua(benchmark::State& state) { RunLua(state, kCallsLua); }
void BM_Fib32Typed_VM(benchmark::State& state) { RunScript(state, kFibTypedRun, 2178309.0); }
void BM_Loop100MTyped_VM(benchmark::State& state) { RunScript(state, kLoopTyped, kLoopSum); }
void BM_Strings50KTyped_VM(benchmark::State& state) { RunScript(state, kStringsTyped, -100000.0); }
void BM_Array1Mx20Typed_VM(benchmark::State& state) { RunScript(state, kArrayTyped, kArraySum); }
void BM_Struct30MTyped_VM(benchmark::State& state) { RunScript(state, kStructTyped, 90000000.0, {MovingStruct()}); }
void BM_Calls30MTyped_VM(benchmark::State& state) { RunScript(state, kCallsTyped, 150000000.0, {MethodStruct()}); }
void BM_Calls30MTyped_Lua(benchmark::State& state) { RunLua(state, kCallsTypedLua); }

// The same programs in the loop a connected debugger runs (no breakpoints,
// polling on, the link never due): what attaching a debugger costs.
void RunInDebugLoop(benchmark::State& state, const char* text, double expected)
{
    static VMDebugLink link;
    link.present = true;
    VM_DebugHooks().link = &link;
    RunScript(state, text, expected);
    VM_ResetDebugHooks();
}
void BM_Fib32_DebugLoop(benchmark::State& state) { RunInDebugLoop(state, kFibRun, 2178309.0); }
void BM_Loop100M_DebugLoop(benchmark::State& state) { RunInDebugLoop(state, kLoop, kLoopSum); }
BENCHMARK(BM_Fib32_DebugLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Loop100M_DebugLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each program once per run: run the program three times for medians.
#define VM_PAIR(name)                                                                   \
    BENCHMARK(BM_##name##_VM)->Unit(benchmark::kMillisecond)->Iterations(1);            \
    BENCHMARK(BM_##name##_Lua)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()
VM_PAIR(Fib32);
VM_PAIR(Loop100M);
VM_PAIR(Strings50K);
VM_PAIR(Array1Mx20);
VM_PAIR(Struct30M);
VM_PAIR(Calls30M);
// The typed shapes; their Lua peers are the programs above, but for the
// method that takes an argument.
BENCHMARK(BM_Fib32Typed_VM)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Loop100MTyped_VM)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Strings50KTyped_VM)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Array1Mx20Typed_VM)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Struct30MTyped_VM)->Unit(benchmark::kMillisecond)->Iterations(1);
VM_PAIR(Calls30MTyped);

// Keeps each run's time per iteration so that the pairs can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The Lua programs time themselves with os.clock, the process's
            // processor time: the VM runs are read on the same clock, so
            // that a loaded machine stretches neither side alone.
            if (run.error_occurred) continue;
            const bool manual = run.benchmark_name().find("manual_time") != std::string::npos;
            times[run.benchmark_name()] = manual ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> times;
};

// Prints the pair's times and ratio; returns the ratio (0: a run failed).
// The VM program `name` is measured against the Lua program `peer`.
double PrintRatio(const RatioReporter& r, const std::string& name, const std::string& peer)
{
    const auto a = r.times.find("BM_" + name + "_VM/iterations:1");
    const auto b = r.times.find("BM_" + peer + "_Lua/iterations:1/manual_time");
    if (a == r.times.end() || b == r.times.end() || b->second <= 0) {
        printf("%-16s no ratio (a run failed)\n", name.c_str());
        return 0;
    }
    printf("%-16s VM %9.1f ms   Lua 5.4 %9.1f ms   ratio VM/Lua %.2f\n", name.c_str(), a->second, b->second,
           a->second / b->second);
    return a->second / b->second;
}

void PrintDebugLoopCost(const RatioReporter& r, const std::string& name)
{
    const auto fast = r.times.find("BM_" + name + "_VM/iterations:1");
    const auto debug = r.times.find("BM_" + name + "_DebugLoop/iterations:1");
    if (fast == r.times.end() || debug == r.times.end() || fast->second <= 0) return;
    printf("%-12s fast loop %9.1f ms   debug loop %9.1f ms   ratio %.2f\n", name.c_str(), fast->second,
           debug->second, debug->second / fast->second);
}

// --- The programs as games ------------------------------------------------------

// A program that needs no struct from the host, as a game for the real
// program and as a Lua file for its peer.
struct GameProgram {
    const char* name;
    const char* text;    // the program; its result is printed
    const char* lua;
    const char* fib;     // the fib script it calls, or null
};

const GameProgram kGamePrograms[] = {
    {"fib", kFibRun, kFibLua, kFib},
    {"fib_typed", kFibTypedRun, kFibLua, kFibTyped},
    {"loop", kLoop, kLoopLua, nullptr},
    {"loop_typed", kLoopTyped, kLoopLua, nullptr},
    {"strings", kStrings, kStringsLua, nullptr},
    {"strings_typed", kStringsTyped, kStringsLua, nullptr},
    {"array", kArray, kArrayLua, nullptr},
    {"array_typed", kArrayTyped, kArrayLua, nullptr},
};

// A game calls its scripts by their function names.
std::string AsGameCode(std::string text)
{
    for (const char* script : {"fib_typed ", "fib "}) {
        const std::string call = std::string("call.i ") + script;
        for (size_t at = 0; (at = text.find(call, at)) != std::string::npos; at += call.size()) {
            text.replace(at, call.size(), std::string("call.i vxl_Script_") + script);
        }
    }
    return text;
}

bool WriteText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    fputs(text.c_str(), f);
    return fclose(f) == 0;
}

// Writes NAME.txt (a game description: the program as a script, run by the
// game's start code, its result printed, then the game ends) and NAME.lua
// for each program into the folder (bench/vm_games.sh builds and times them).
int WriteGames(const std::string& dir)
{
    for (const GameProgram& p : kGamePrograms) {
        std::string game = "project Bench\nspeed 60\n";
        if (p.fib) {
            game += std::string("script ") + (strstr(p.name, "typed") ? "fib_typed" : "fib") + " 1\n" +
                    AsGameCode(p.fib) + "end\n";
        }
        game += "script program\n" + AsGameCode(p.text) + "end\n";
        game += "code init\ncall.i vxl_Script_program {argc=0}\ncall.i show_debug_message {argc=1}\npopz.v\n"
                "call.i game_end {argc=0}\npopz.v\nend\nglobal-script init\n";
        if (!WriteText(dir + "/" + p.name + ".txt", game) || !WriteText(dir + "/" + p.name + ".lua", p.lua)) {
            fprintf(stderr, "cannot write into %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}

// Writes the instruction-form variants of the six programs as games
// (ALGORITHM-NN-FORM.txt, the program run from an instance's create event
// so that self is an instance) and each algorithm's Lua peer (ALGORITHM.lua)
// for bench/vm_forms.sh, and its numeric `for` peer (for/ALGORITHM.lua) for
// bench/vm_callcost.sh; `small` makes them a few iterations long.
int WriteForms(const std::string& dir, int variants, bool small)
{
    const vmforms::Sizes sizes = small ? vmforms::SmallSizes() : vmforms::Sizes();
    std::error_code made;
    std::filesystem::create_directories(dir + "/for", made);
    for (const vmforms::Algorithm& a : vmforms::Algorithms()) {
        if (!WriteText(dir + "/" + a.name + ".lua", vmforms::LuaPeer(a.name, sizes)) ||
            !WriteText(dir + "/for/" + a.name + ".lua", vmforms::LuaForPeer(a.name, sizes))) {
            return 1;
        }
        for (int k = 0; k < variants; ++k) {
            const vmforms::Form form = vmforms::FormOf(k);
            std::string game = "project Bench\nspeed 60\n";
            for (const vmforms::Script& s : a.write(vmforms::Writer(form, "vxl_Script_"), sizes)) {
                game += "script " + s.name + " " + std::to_string(s.argc) + "\n" + s.text + "end\n";
            }
            game += "code create\ncall.i vxl_Script_program {argc=0}\ncall.i show_debug_message {argc=1}\npopz.v\n"
                    "call.i game_end {argc=0}\npopz.v\nend\nobject o_run\nevent 0 0 create\nroom r0\n"
                    "instance 0 100001\nroom-order 0\n";
            char name[32];
            snprintf(name, sizeof name, "%s-%02d-", a.name, k);
            if (!WriteText(dir + "/" + name + vmforms::FormName(form) + ".txt", game)) return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr const char* kWriteGames = "--write-games=";
    if (argc == 2 && strncmp(argv[1], kWriteGames, strlen(kWriteGames)) == 0) return WriteGames(argv[1] + strlen(kWriteGames));
    constexpr const char* kWriteForms = "--write-forms=";
    if (argc >= 2 && strncmp(argv[1], kWriteForms, strlen(kWriteForms)) == 0) {
        return WriteForms(argv[1] + strlen(kWriteForms), argc >= 3 ? atoi(argv[2]) : 24, argc == 4 && strcmp(argv[3], "small") == 0);
    }
    Program_InitProcess();  // as the program starts: the memory pools on
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double logSum = 0;
    int count = 0;
    const std::pair<const char*, const char*> pairs[] = {
        {"Fib32", "Fib32"},           {"Loop100M", "Loop100M"},           {"Strings50K", "Strings50K"},
        {"Array1Mx20", "Array1Mx20"}, {"Struct30M", "Struct30M"},         {"Calls30M", "Calls30M"},
        {"Fib32Typed", "Fib32"},      {"Loop100MTyped", "Loop100M"},      {"Strings50KTyped", "Strings50K"},
        {"Array1Mx20Typed", "Array1Mx20"}, {"Struct30MTyped", "Struct30M"}, {"Calls30MTyped", "Calls30MTyped"}};
    for (const auto& [name, peer] : pairs) {
        const double ratio = PrintRatio(reporter, name, peer);
        if (ratio > 0) {
            logSum += std::log(ratio);
            ++count;
        }
    }
    if (count > 0) printf("geometric mean of %d ratios: %.2f\n", count, std::exp(logSum / count));
    for (const char* name : {"Fib32", "Loop100M"}) PrintDebugLoopCost(reporter, name);
    benchmark::Shutdown();
    return 0;
}
