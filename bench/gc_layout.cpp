// Marking cost per object: how much a full collection spends on each live
// struct and array, and how many cache misses each one costs, for structs of
// 1 to 8 members with and without a small array.
//
// The nodes are linked in a shuffled order, so that marking walks memory as
// it would in a heap that has seen churn, not in allocation order. The miss
// counter is the hardware's (user space only); where the machine refuses it
// the figure reads -1.
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "os/Clock.h"

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int32_t kFirstVar = 100000;  // members use kFirstVar.. kFirstVar + 7
constexpr int32_t kLinkVar = 100010;
constexpr int32_t kArrayVar = 100011;

void SetUpWorld()
{
    static bool once = false;
    if (once) return;
    Thread_MarkMainThread();
    VARI_InitTables(0, 0);
    MemoryManager::SetPoolsEnabled(true);
    GC_CreateRootHolder();
    once = true;
}

// Counts the cache misses (last level the hardware reports as "cache
// misses") of this thread between Start and Stop.
class MissCounter {
public:
    MissCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_CACHE_MISSES;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~MissCounter()
    {
        if (m_fd >= 0) close(m_fd);
    }
    MissCounter(const MissCounter&) = delete;
    MissCounter& operator=(const MissCounter&) = delete;

    void Start()
    {
        if (m_fd < 0) return;
        ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
        ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    // Misses since Start, or -1 without a counter.
    int64_t Stop()
    {
        if (m_fd < 0) return -1;
        ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
        int64_t count = 0;
        return read(m_fd, &count, sizeof count) == sizeof count ? count : -1;
    }

private:
    int m_fd = -1;
};

struct Shape {
    int members;     // number members besides the link
    int arrayItems;  // 0: no array
};

// A rooted array of nodes, each linked to another at random; the root lists
// them in a shuffled order. Members are added one round at a time over all
// nodes, as a game's objects gain theirs over many frames, so that the parts
// of a node do not sit side by side merely because they were made together.
class Graph {
public:
    Graph(int nodes, const Shape& shape)
    {
        std::vector<CScriptObject*> made(static_cast<size_t>(nodes));
        for (auto& node : made) {
            node = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
            Struct_Init(node);
        }
        for (int m = 0; m < shape.members; ++m) {
            for (int i = 0; i < nodes; ++i) made[static_cast<size_t>(i)]->AddRealAt(kFirstVar + m, i + m);
        }
        std::vector<ScriptArray*> arrays;
        for (int i = 0; shape.arrayItems > 0 && i < nodes; ++i) {
            RValue data{};
            Array_CreateReals(&data, 0);
            made[static_cast<size_t>(i)]->AddRValueAt(kArrayVar, &data);
            arrays.push_back(data.arr);
        }
        for (int k = 0; k < shape.arrayItems; ++k) {
            const RValue item = {{.real = static_cast<double>(k)}, 0, RV_NUMBER};
            for (ScriptArray* a : arrays) a->Push(&item);
        }
        std::mt19937 random(11);
        std::shuffle(made.begin(), made.end(), random);
        for (int i = 0; i < nodes; ++i) {
            const RValue next = {{.obj = made[static_cast<size_t>((i + 1) % nodes)]}, 0, RV_OBJECT};
            made[static_cast<size_t>(i)]->AddRValueAt(kLinkVar, &next);
        }
        m_root = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(m_root);
        GC_AddRoot(m_root);
        RValue list{};
        Array_CreateReals(&list, 0);
        for (CScriptObject* node : made) {
            const RValue v = {{.obj = node}, 0, RV_OBJECT};
            list.arr->Push(&v);
        }
        m_root->AddRValueAt(kArrayVar, &list);
    }
    ~Graph() { GC_RemoveRoot(m_root); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

private:
    CScriptObject* m_root;
};

// Args: nodes, members, items of each node's array (0: none).
void BM_MarkLiveGraph(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const Shape shape{static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
    SetUpWorld();
    GC_CollectAll();
    MissCounter misses;
    std::vector<int64_t> nanos;
    std::vector<int64_t> missCounts;
    {
        Graph graph(nodes, shape);
        GC_CollectAll();  // the graph settles in its generation
        for (auto _ : state) {
            misses.Start();
            const int64_t start = os::Clock_Nanos();
            GC_CollectAll();
            nanos.push_back(os::Clock_Nanos() - start);
            missCounts.push_back(misses.Stop());
        }
    }
    GC_CollectAll();
    std::sort(nanos.begin(), nanos.end());
    std::sort(missCounts.begin(), missCounts.end());
    const double objects = nodes * (shape.arrayItems > 0 ? 2.0 : 1.0);
    const double perObject = static_cast<double>(nanos[nanos.size() / 2]) / objects;
    const int64_t medianMisses = missCounts[missCounts.size() / 2];
    const double missesPerObject = medianMisses < 0 ? -1.0 : static_cast<double>(medianMisses) / objects;
    state.counters["ns_per_object"] = perObject;
    state.counters["misses_per_object"] = missesPerObject;
    printf("layout: %6d structs of %d members%s: full collection median %7.0f us, %6.1f ns and %5.2f cache misses "
           "per live object\n",
           nodes, shape.members + 1, shape.arrayItems > 0 ? " + an array" : "          ",
           static_cast<double>(nanos[nanos.size() / 2]) / 1000.0, perObject, missesPerObject);
}
BENCHMARK(BM_MarkLiveGraph)
    ->ArgsProduct({{50000}, {0, 1, 3, 7}, {0}})
    ->ArgsProduct({{50000}, {0, 1, 3, 7}, {3}})
    ->Args({5000, 3, 3})
    ->Args({200000, 3, 3})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
