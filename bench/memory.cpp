// Small allocate/free pairs through the engine allocator (pools on) and
// through the runtime's malloc in the same run, on 1 and 8 threads. The
// closing table gives our time per pair over malloc's.
#include "core/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

struct Engine {
    static void* Get(size_t n) { return MemoryManager::Alloc(n, __FILE__, __LINE__, false); }
    static void Put(void* p) { MemoryManager::Free(p); }
};

struct Runtime {
    static void* Get(size_t n) { return malloc(n); }
    static void Put(void* p) { free(p); }
};

template <class A>
void Pairs(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = A::Get(size);
        benchmark::DoNotOptimize(p);
        A::Put(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// A batch of live blocks of mixed sizes, freed in allocation order, so that
// neither allocator can hand the same block straight back.
template <class A>
void MixedBatch(benchmark::State& state)
{
    static constexpr size_t kSizes[] = {8, 24, 40, 64, 100, 200, 256, 512};
    constexpr int kBatch = 64;
    void* held[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) held[i] = A::Get(kSizes[i % 8]);
        benchmark::DoNotOptimize(held);
        for (int i = 0; i < kBatch; ++i) A::Put(held[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <class A>
void Register(const char* who)
{
    std::string prefix = std::string("pairs/") + who;
    for (int size : {8, 64, 512})
        benchmark::RegisterBenchmark(prefix.c_str(), Pairs<A>)->Arg(size)->Threads(1)->Threads(8)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("mixed8-512/") + who).c_str(), MixedBatch<A>)
        ->Threads(1)
        ->Threads(8)
        ->UseRealTime();
}

// Prints as usual and keeps the throughput of each run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) m_rates[run.benchmark_name()] = it->second.value;
        }
    }

    void PrintRatios() const
    {
        printf("\nengine allocator time per pair / malloc time per pair (above 1: slower)\n");
        for (const auto& [name, rate] : m_rates) {
            size_t at = name.find("/engine");
            if (at == std::string::npos) continue;
            std::string peer = name;
            peer.replace(at, 7, "/malloc");
            auto other = m_rates.find(peer);
            if (other == m_rates.end() || rate == 0) continue;
            printf("  %-36s %6.2f\n", name.c_str(), other->second / rate);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

}  // namespace

int main(int argc, char** argv)
{
    MemoryManager::SetPoolsEnabled(true);
    Register<Engine>("engine");
    Register<Runtime>("malloc");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
