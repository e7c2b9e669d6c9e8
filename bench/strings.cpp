// The string built-ins against Lua 5.4 on one 10 MB text, side by side in
// one run: replacing every occurrence, splitting, counting and a plain
// search, then building text from 100,000 pieces by joining and by a
// script's += loop. Lua runs as the lua5.4 program and times its own work.
#include "LuaPeer.h"

#include "harness/VMHarness.h"

#include "core/EngineThread.h"
#include "stdlib/Stdlib.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times string built-ins called by name through the engine's function table, and pairs each case
// with a Lua script doing the same work on the same input. The engine cases make their arguments
// first, then Through looks up the built-in and calls it in the timed loop. The Lua cases glue a
// shared prologue to a short piece of work and hand the script to RunLuaPeer. The word string is
// 28 bytes long, a length both BigText and the Lua prologue repeat as a literal, so a change to
// the words must be made in three places.
constexpr const char* kWords = "lorem ipsum dolor sit amet, ";
constexpr size_t kTextBytes = 10 * 1024 * 1024;
constexpr int kPieces = 100000;

int32_t Builtin(const char* name)
{
    // The static initializer runs the engine setup once per process, however many benchmarks look
    // up a name. Tables must be filled before Function_Find can see the built-ins.
    static bool registered = [] {
        Thread_MarkMainThread();
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        InitMathFunctions();
        return true;
    }();
    (void)registered;
    // Stays -1 unless Function_Find writes an id; callers pass it on unchecked.
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

RValue Text(const std::string& s)
{
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    // The text goes through c_str(), so it would end at the first zero byte.
    RValue_InitString(&v, s.c_str());
    return v;
}

// The 10 MB text: the words repeated, ending in a marker found once.
const RValue& BigText()
{
    static const RValue text = [] {
        // Stops while another copy would still reach the limit: 374,491 copies make 10,485,748
        // bytes, and the marker brings the text to 10,485,751, just under kTextBytes.
        std::string s;
        while (s.size() + 28 < kTextBytes) s += kWords;
        return Text(s + "zzz");
    }();
    return text;
}

// The arguments are built by the caller before this body runs, so making them is not timed, but it
// also happens before Builtin has done its setup.
void Through(benchmark::State& state, const char* name, std::vector<RValue> args)
{
    const int32_t id = Builtin(name);
    for (auto _ : state) {
        // A fresh result for each call, freed inside the loop, so the time includes releasing what
        // the built-in returned, such as the array of a split.
        RValue result = {{0.0}, 0, RV_UNDEFINED};
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        benchmark::DoNotOptimize(result.i64);
        RValue_Free(&result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_ReplaceAll(benchmark::State& state) { Through(state, "string_replace_all", {BigText(), Text("ipsum"), Text("IPSUM")}); }
// Five spaces per copy of the words give 1,872,455 separators in the text.
void BM_Split(benchmark::State& state) { Through(state, "string_split", {BigText(), Text(" ")}); }
void BM_Count(benchmark::State& state) { Through(state, "string_count", {Text("dolor"), BigText()}); }
// The marker sits at the very end, so a search from the front has to pass over the whole text.
void BM_Pos(benchmark::State& state) { Through(state, "string_pos", {Text("zzz"), BigText()}); }

void BM_Join(benchmark::State& state)
{
    // The separator goes first and the pieces follow, so the call receives 100,001 arguments.
    std::vector<RValue> args = {Text(",")};
    for (int i = 0; i < kPieces; ++i) args.push_back(Text("piece" + std::to_string(i)));
    Through(state, "string_join", args);
}

// A script's loop of 100,000 `s += "ab"`.
void BM_AppendLoop(benchmark::State& state)
{
    // Called only for its setup; the id is dropped.
    Builtin("string");
    // Kept across calls because the benchmark library may enter this function several times while
    // choosing an iteration count.
    static VMHarness* vm = new VMHarness();
    // Counts i from 0 to 99,999, appending two characters each turn, and returns s with 200,000
    // characters.
    CCodeObject* code = vm->Compile("append",
                                    "push.s \"\"\nconv.s.v\npop.v.v $s$ {local}\n"
                                    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
                                    "top: push.l.v $i$\npush.i 100000\nconv.i.v\nset.v.v {lt}\nbf done\n"
                                    "push.l.v $s$\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v $s$ {local}\n"
                                    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
                                    "b top\n"
                                    "done: push.l.v $s$\nret.v\n");
    if (!code) {
        state.SkipWithError(vm->Error().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(vm->RunCode(code).value.i64);
}

// Builds the same text as BigText with the same stopping rule, and reads the clock last so that
// the building is left out of the measured time.
constexpr const char* kLuaText =
    "local parts = {}\nlocal n = 0\nwhile n + 28 < 10 * 1024 * 1024 do parts[#parts + 1] = 'lorem ipsum dolor sit amet, '; n = n + 28 end\n"
    "local s = table.concat(parts) .. 'zzz'\nlocal t0 = os.clock()\n";

void Lua(benchmark::State& state, const char* work, const char* file)
{
    RunLuaPeer(state, std::string(kLuaText) + work + "io.write(os.clock() - t0)\n", std::string("/tmp/ravlin_bench_strings_") + file);
}

void BM_LuaGsub(benchmark::State& state) { Lua(state, "local r = s:gsub('ipsum', 'IPSUM')\n", "gsub.lua"); }
void BM_LuaGmatch(benchmark::State& state)
{
    // The pattern takes runs of non-spaces: five per copy plus the marker, 1,872,456 in all.
    Lua(state, "local t = {}\nfor w in s:gmatch('[^ ]+') do t[#t + 1] = w end\n", "gmatch.lua");
}
void BM_LuaCount(benchmark::State& state)
{
    // Each search resumes one character after the last match began. The word cannot overlap
    // itself, so this still counts every occurrence once.
    Lua(state, "local c, p = 0, 1\nwhile true do local i = s:find('dolor', p, true); if not i then break end c = c + 1; p = i + 1 end\n",
        "count.lua");
}
void BM_LuaFind(benchmark::State& state) { Lua(state, "local i = s:find('zzz', 1, true)\n", "find.lua"); }
void BM_LuaConcat(benchmark::State& state)
{
    RunLuaPeer(state,
               "local t = {}\nfor i = 0, 99999 do t[#t + 1] = 'piece' .. i end\nlocal t0 = os.clock()\n"
               "local r = table.concat(t, ',')\nio.write(os.clock() - t0)\n",
               "/tmp/ravlin_bench_strings_concat.lua");
}
void BM_LuaAppendLoop(benchmark::State& state)
{
    // Lua strings are immutable, so every turn builds a new string; the lengths add up to about 10
    // GB over the loop.
    RunLuaPeer(state, "local t0 = os.clock()\nlocal s = ''\nfor i = 1, 100000 do s = s .. 'ab' end\nio.write(os.clock() - t0)\n",
               "/tmp/ravlin_bench_strings_append.lua");
}

}  // namespace

BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);
// Manual time makes the library report the time handed to it instead of its own clock, so starting
// the Lua program does not count.
BENCHMARK(BM_LuaGsub)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaGmatch)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaCount)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFind)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Join)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaConcat)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaAppendLoop)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
