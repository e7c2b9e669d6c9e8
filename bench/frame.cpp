// The frame loop: (1) pacing of 600 frames at speed 60 on the real clock
// (mean period, p50/p99 frame-start jitter, drift, CPU time) beside a plain
// clock_nanosleep(TIMER_ABSTIME) loop (the floor); (2) one update phase over
// 10k and 100k instances with a one-line Step and a running alarm, beside a
// plain C++ loop over the same records (the floor) and Lua 5.4 calling a
// method on as many tables (the peer). Update times are per instance.
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/FrameLoop.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/Instance.h"

#include "LuaPeer.h"
#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr double kSlotNanos = 1e9 / 60;

// --- Pacing ---------------------------------------------------------------------------------

int64_t Nanos(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::vector<int64_t> g_starts;  // monotonic nanoseconds at each frame's start
void NoteFrameStart() { g_starts.push_back(Nanos(CLOCK_MONOTONIC)); }

// Frame-start jitter is how far each period between two starts lies from
// the slot; drift is where the last start lands against first + n slots.
void ReportPacing(benchmark::State& state, int64_t cpuNanos)
{
    const size_t n = g_starts.size();
    std::vector<double> jitter;
    for (size_t i = 1; i < n; ++i)
        jitter.push_back(std::fabs(static_cast<double>(g_starts[i] - g_starts[i - 1]) - kSlotNanos) / 1000);
    std::sort(jitter.begin(), jitter.end());
    const double span = static_cast<double>(g_starts[n - 1] - g_starts[0]);
    state.counters["period_us"] = span / static_cast<double>(n - 1) / 1000;
    state.counters["p50_jitter_us"] = jitter[jitter.size() / 2];
    state.counters["p99_jitter_us"] = jitter[jitter.size() * 99 / 100];
    state.counters["drift_us"] = (span - kSlotNanos * static_cast<double>(n - 1)) / 1000;
    state.counters["cpu_ms"] = static_cast<double>(cpuNanos) / 1e6;
}

void BM_Pacing_MainLoopIterate(benchmark::State& state)
{
    Timing_Start();
    GameSpeed_Set(60);
    Program_Steps().audioStep = NoteFrameStart;  // runs first inside each frame
    for (auto _ : state) {
        g_starts.clear();
        g_Program.running = true;
        const int64_t cpu = Nanos(CLOCK_PROCESS_CPUTIME_ID);
        for (int i = 0; i < kFrames; ++i) MainLoop_Iterate();
        ReportPacing(state, Nanos(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    }
    Program_Steps().audioStep = nullptr;
    g_Program.running = false;
    GameSpeed_Reset();
}

void BM_Floor_AbsoluteSleepLoop(benchmark::State& state)
{
    for (auto _ : state) {
        g_starts.clear();
        const int64_t cpu = Nanos(CLOCK_PROCESS_CPUTIME_ID);
        const int64_t origin = Nanos(CLOCK_MONOTONIC);
        for (int i = 0; i < kFrames; ++i) {
            const int64_t deadline = origin + static_cast<int64_t>(kSlotNanos * i);
            const timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
            }
            NoteFrameStart();
        }
        ReportPacing(state, Nanos(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    }
}

// --- One update phase -----------------------------------------------------------------------

// One object type with a one-line Step and an Alarm 0 event that never comes
// due: the alarm phase counts every instance down.
struct World {
    VMHarness* vm;
    CObjectType type;
    World()
    {
        vm = WorldBench_Start();
        type.m_index = 0;
        type.m_parentIndex = -1;
        Object_Add(&type);
        CCodeObject* step = vm->Compile("step", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {self}\n");
        type.AddEvent(EVENT_STEP, 0, step);
        type.AddEvent(EVENT_ALARM, 0, vm->Compile("alarm", "push.i.e 2\nconv.i.v\npop.v.v $hp$ {self}\n"));
        Event_BuildObjectLists();
        Room_Running();
        g_NewRoom = ROOM_CHANGE_NONE;
    }
};

void MakeInstances(int64_t n)
{
    static World* world = new World();
    (void)world;
    Instance_DeleteAll();
    Room_Running();
    for (int64_t i = 0; i < n; ++i) {
        CInstance* instance = Instance_Create(0, 0, 100001 + static_cast<int32_t>(i), 0);
        instance->m_alarms[0] = INT_MAX;
    }
}

void BM_UpdatePhase(benchmark::State& state)
{
    MakeInstances(state.range(0));
    MainLoop_Update();  // gives every instance its variable: not part of the phase
    for (auto _ : state) MainLoop_Update();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same work on plain records: previous position, alarm countdown, the
// step through a function pointer, motion.
struct Record {
    double x = 0, y = 0, xPrevious = 0, yPrevious = 0, hspeed = 0, vspeed = 0, hp = 0;
    int32_t alarm = INT_MAX;
    void (*step)(Record*);
    void (*alarmEvent)(Record*);
};
void StepRecord(Record* r) { r->hp = 1; }
void AlarmRecord(Record* r) { r->hp = 2; }

void BM_Floor_PlainRecordLoop(benchmark::State& state)
{
    std::vector<Record> records(static_cast<size_t>(state.range(0)));
    for (Record& r : records) r.step = StepRecord, r.alarmEvent = AlarmRecord;
    for (auto _ : state) {
        for (Record& r : records) r.xPrevious = r.x, r.yPrevious = r.y;
        for (Record& r : records)
            if (r.alarm >= 0 && --r.alarm == 0) r.alarmEvent(&r);
        for (Record& r : records) r.step(&r);
        for (Record& r : records) r.x += r.hspeed, r.y += r.vspeed;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Lua reports its own time for one pass over the tables.
void BM_Peer_LuaMethodPerTable(benchmark::State& state)
{
    const std::string script =
        "local n = " + std::to_string(state.range(0)) +
        "\nlocal C = {}\nC.__index = C\nfunction C:step() self.hp = 1 end\nfunction C:alarm() self.hp = 2 end\n"
        "local t = {}\nfor i = 1, n do t[i] = setmetatable({hp = 0, alarm = math.maxinteger}, C) end\n"
        "local t0 = os.clock()\nfor r = 1, 20 do\n"
        "  for i = 1, n do local o = t[i]; local a = o.alarm - 1; o.alarm = a; if a == 0 then o:alarm() end end\n"
        "  for i = 1, n do t[i]:step() end\nend\n"
        "io.write((os.clock() - t0) / 20)\n";
    RunLuaPeer(state, script, "/tmp/ravlin_bench_frame.lua");
}

}  // namespace

BENCHMARK(BM_Pacing_MainLoopIterate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_AbsoluteSleepLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatePhase)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Floor_PlainRecordLoop)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Peer_LuaMethodPerTable)->Arg(10000)->Arg(100000)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
