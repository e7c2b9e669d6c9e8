// JSON on one 10 MB text: json_decode and json_parse against python's
// json.loads, json_stringify against json.dumps; python times itself.
#include "core/EngineThread.h"
#include "ds/DSCore.h"
#include "ds/SecureMap.h"
#include "stdlib/Json.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Measures the engine's JSON built-ins and python's json module on the same generated text, which
// Document builds once and also writes to disk for python. The engine side goes through the
// function table by name, as Call does for each benchmark. The python side runs a script in a
// child process and reports the time the script prints, so starting the interpreter and loading
// the file are not counted.
const char* const kPath = "/tmp/ravlin_bench.json";

const std::string& Document()
{
    // The size is tested before each row is added, so the text ends slightly above 10 << 20 =
    // 10,485,760 bytes.
    static const std::string text = [] {
        std::string t = "{\"rows\":[";
        for (int i = 0; t.size() < 10u << 20; ++i)
            t += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"row " + std::to_string(i) +
                 "\",\"score\":" + std::to_string(i * 0.25) + ",\"tags\":[\"a\",\"b\",true,null]}";
        t += "]}";
        std::ofstream(kPath) << t;
        return t;
    }();
    return text;
}

RValue Call(const char* name, RValue arg)
{
    // The lookup by name is inside the timed call, but its cost is tiny beside a 10 MB text.
    int32_t id = -1;
    Function_Find(name, &id);
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, 1, &arg);
    return result;
}

RValue Text(const std::string& s)
{
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&v, s.c_str());
    return v;
}

void BM_JsonDecode(benchmark::State& state)
{
    RValue text = Text(Document());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Call("json_decode", text));
        // The clock stops while the decoded structures are freed, so this case times decoding
        // alone, while BM_JsonParse includes freeing its value.
        state.PauseTiming();
        DS_FreeAll();
        state.ResumeTiming();
    }
    RValue_Free(&text);
}

void BM_JsonParse(benchmark::State& state)
{
    RValue text = Text(Document());
    for (auto _ : state) {
        RValue value = Call("json_parse", text);
        RValue_Free(&value);
    }
    RValue_Free(&text);
}

void BM_JsonStringify(benchmark::State& state)
{
    RValue text = Text(Document());
    // Parsed once before the loop, so only the stringify and the freeing of its output are timed.
    RValue value = Call("json_parse", text);
    for (auto _ : state) {
        RValue out = Call("json_stringify", value);
        RValue_Free(&out);
    }
    RValue_Free(&value);
    RValue_Free(&text);
}

void RunPython(benchmark::State& state, const char* body)
{
    // Called for its side effect: the file at kPath must exist before the script opens it.
    Document();
    const std::string script = std::string("import json, time\ntext = open('") + kPath +
                               "').read()\nvalue = json.loads(text)\nt0 = time.perf_counter()\n" + body +
                               "\nprint(time.perf_counter() - t0)\n";
    std::ofstream("/tmp/ravlin_bench_json.py") << script;
    for (auto _ : state) {
        FILE* p = popen("python3 /tmp/ravlin_bench_json.py", "r");
        double seconds = 0;
        const bool ok = p && fscanf(p, "%lf", &seconds) == 1;
        if (p) pclose(p);
        if (!ok) return state.SkipWithError("python3 failed");
        // Takes effect through UseManualTime at the registration.
        state.SetIterationTime(seconds);
    }
}
void BM_PythonLoads(benchmark::State& state) { RunPython(state, "json.loads(text)"); }
void BM_PythonDumps(benchmark::State& state) { RunPython(state, "json.dumps(value)"); }

BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PythonLoads)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_JsonStringify)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PythonDumps)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    Thread_MarkMainThread();
    InitDSFunctions();
    InitJsonFunctions();
    DS_InstallJsonHooks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
