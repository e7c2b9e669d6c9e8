// Runs a Lua 5.4 program as the peer of a benchmark: the program writes the
// seconds of one pass of its own work, which become the iteration's time
// (register the benchmark with UseManualTime).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

inline void RunLuaPeer(benchmark::State& state, const std::string& script, const std::string& path)
{
    if (FILE* f = fopen(path.c_str(), "w")) {
        fputs(script.c_str(), f);
        fclose(f);
    }
    for (auto _ : state) {
        FILE* p = popen(("lua5.4 " + path + " 2>&1").c_str(), "r");
        char out[128] = {};
        const size_t got = p ? fread(out, 1, sizeof out - 1, p) : 0;
        double seconds = 0;
        if (!p || pclose(p) != 0 || got == 0 || sscanf(out, "%lf", &seconds) != 1) {
            state.SkipWithError("lua5.4 failed (is the lua5.4 package installed?)");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
