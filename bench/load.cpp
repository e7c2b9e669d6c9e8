// Loading a generated data file of about 51 MB (many strings, code entries
// and reference chains) against reading the same file with one read call,
// side by side in one run. The load is the read of the file, the pre-pass
// and the chunk loop (every string and code entry checked, every chain
// linked). Prints the ratio at the end; the goal is at most 1.5.
#include "builder/GameBuilder.h"

#include "core/EngineThread.h"
#include "core/RValue.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kScripts = 60000;
constexpr int kStrings = 450000;
constexpr int kVariables = 10000;
const char* const kPath = "/tmp/ravlin-bench-load.win";

void Add(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result.kind = RV_UNDEFINED; }

// Each script: eight blocks of two reads, a call and a store, then a call
// of the next script.
std::string ScriptText(int i)
{
    std::string text;
    char line[160];
    for (int k = 0; k < 8; ++k) {
        snprintf(line, sizeof line, "push.l.v $v%d$\npush.l.v $v%d$\ncall.i t_add {argc=2}\npop.v.v $v%d$ {local}\n",
                 (i * 7 + k) % kVariables, (i * 13 + k) % kVariables, (i * 17 + k) % kVariables);
        text += line;
    }
    snprintf(line, sizeof line, "call.i vxl_Script_s%d {argc=0}\nret.v\n", (i + 1) % kScripts);
    text += line;
    return text;
}

bool WriteGame()
{
    GameDescription game;
    for (int i = 0; i < kScripts; ++i) game.AddScript("s" + std::to_string(i), ScriptText(i));
    char text[96];
    for (int i = 0; i < kStrings; ++i) {
        snprintf(text, sizeof text, "generated string %d padded out to a typical length of text", i);
        game.strings.emplace_back(text);
    }
    BuiltGame built;
    std::string error;
    if (!Game_Build(game, &built, &error)) {
        fprintf(stderr, "bench_load: %s\n", error.c_str());
        return false;
    }
    std::ofstream out(kPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    printf("generated %s: %.1f MB\n", kPath, static_cast<double>(built.bytes.size()) / (1024.0 * 1024.0));
    return static_cast<bool>(out);
}

double g_rawMs = 0, g_loadMs = 0;

void BM_RawRead(benchmark::State& state)
{
    // A fresh buffer each time, as the loader's image is.
    for (auto _ : state) {
        const int fd = open(kPath, O_RDONLY);
        const off_t size = lseek(fd, 0, SEEK_END);
        lseek(fd, 0, SEEK_SET);
        void* buffer = malloc(static_cast<size_t>(size));
        if (read(fd, buffer, static_cast<size_t>(size)) != size) state.SkipWithError("short read");
        close(fd);
        benchmark::DoNotOptimize(buffer);
        free(buffer);
    }
}

void BM_Load(benchmark::State& state)
{
    for (auto _ : state) {
        if (!WadFile_Read(kPath) || !Code_Load() || !LoadGameData()) state.SkipWithError(g_WadFile.error.c_str());
        state.PauseTiming();
        Load_Reset();
        WadFile_Free();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);

class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            (name.rfind("BM_Load", 0) == 0 ? g_loadMs : g_rawMs) = run.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Thread_MarkMainThread();
    Program_InitProcess();  // as the program starts: the memory pools on
    Function_Add("t_add", Add, -1);
    if (!WriteGame()) return 1;
    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_rawMs > 0 && g_loadMs > 0)
        printf("load %.1f ms   one read %.1f ms   ratio load/read %.2f\n", g_loadMs, g_rawMs, g_loadMs / g_rawMs);
    benchmark::Shutdown();
    if (!getenv("KEEP")) unlink(kPath);
    return 0;
}
