// One input step with everything attached: IO_Update with 4 virtual game
// controllers, 8 plain virtual joysticks, 10 touches held and 128 virtual
// keys in use; and one gesture step with 10 touches held still (their
// recognizers settled into drags). Times are per step; the allocations made
// inside the timed loops are counted through the linker's wrapping of the
// allocation functions (see CMakeLists.txt) and reported per step.
#include "input/Gamepad.h"
#include "input/GamepadDevices.h"
#include "input/Gestures.h"
#include "input/IOState.h"
#include "input/VirtualKeys.h"
#include "startup/CodeTable.h"
#include "world/EventLists.h"
#include "world/Events.h"

#include "WorldBench.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "CountAllocations.h"

namespace {

constexpr int32_t kTouches = 10;

struct Rig {
    CObjectType listener;
    int64_t madeBySetUp = 0;  // shows the counting works: the set-up allocates
    Rig()
    {
        const int64_t start = g_allocations.load();
        VMHarness* vm = WorldBench_Start();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_Init(SDL_INIT_VIDEO);
        for (int i = 0; i < 4; ++i) SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        for (int i = 0; i < 8; ++i) SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 12, 1);
        g_BuiltinUsage |= BUILTIN_USAGE_GAMEPAD;
        GamePad_Init();
        IO_Reset();
        IO_Init();
        VirtualKeyTable& keys = VirtualKeys_Table();
        for (int32_t i = 0; i < kVirtualKeyCapacity; ++i) {
            VirtualKey& k = keys.keys[i];
            k.flags = VIRTUAL_KEY_IN_USE;
            k.left = (i % 16) * 40, k.top = (i / 16) * 40, k.right = k.left + 40, k.bottom = k.top + 40;
            k.key = 65 + i % 26;
        }
        for (int32_t t = 0; t < kTouches; ++t) IO_TouchDown(100 + t, 20 + 60 * t, 30);
        // The gesture step runs only when an object has a gesture event.
        CCodeObject* code = vm->Compile("note", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {self}\n");
        listener.m_index = 0;
        Object_Add(&listener);
        listener.AddEvent(EVENT_GESTURE, GESTURE_TAP, code);
        Event_BuildObjectLists();
        SettleGestures();
        madeBySetUp = g_allocations.load() - start;
    }
    // The touches held past the drag time: every recognizer is a drag.
    static void SettleGestures()
    {
        for (int32_t d = 0; d < kTouches; ++d) {
            g_IOState.mouseDown[d * kIOButtonCount] = 1;
            g_IOState.deviceX[d] = 20 + 60 * d;
            g_IOState.deviceY[d] = 30;
        }
        Gesture_Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < 4; ++i) Gesture_Process();
    }
};

Rig& TheRig()
{
    static Rig* rig = new Rig();
    return *rig;
}

void Report(benchmark::State& state, int64_t before)
{
    state.counters["allocs_per_step"] = static_cast<double>(g_allocations.load() - before) /
                                        static_cast<double>(state.iterations());
}

void BM_IOUpdate(benchmark::State& state)
{
    TheRig();
    IO_Update();  // the first step sizes the joysticks' values
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        IO_SnapshotTouches();
        IO_Update();
    }
    Report(state, before);
    state.counters["pads"] = GamePad_Count();
    state.counters["setup_allocs"] = static_cast<double>(TheRig().madeBySetUp);
}

void BM_GestureStep(benchmark::State& state)
{
    TheRig();
    Rig::SettleGestures();
    const int64_t before = g_allocations.load();
    for (auto _ : state) Gesture_Process();
    Report(state, before);
    state.counters["histories"] = Gesture_HistoryCount();
    state.counters["recognizers"] = Gesture_RecognizerCount();
}

}  // namespace

BENCHMARK(BM_IOUpdate);
BENCHMARK(BM_GestureStep);
BENCHMARK_MAIN();
