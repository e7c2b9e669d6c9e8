// Rollback frames over a room of 1,000 managed instances whose Step does
// five lines of arithmetic on x, y and speed: (1) one sync-test frame (input,
// update, save, then the rollback: load, the frame again, save and
// checksum) beside a normal update of the same room; (2) what a late input
// costs: a load eight frames back and eight frames simulated again, each
// saved.
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "rollback/RollbackFrame.h"
#include "rollback/RollbackGame.h"
#include "rollback/RollbackInputs.h"
#include "rollback/SyncTestSession.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/Instance.h"
#include "world/ManagedInstances.h"

#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kInstances = 1000;
constexpr int kLateFrames = 8;

const char* kStep =
    "push.v $x$ {self}\npush.v $speed$ {self}\nadd.v.v\npop.v.v $x$ {self}\n"
    "push.v $y$ {self}\npush.d 0.5\nconv.d.v\nadd.v.v\npop.v.v $y$ {self}\n"
    "push.v $speed$ {self}\npush.d 0.999\nconv.d.v\nmul.v.v\npop.v.v $speed$ {self}\n"
    "push.v $x$ {self}\npush.d 0.25\nconv.d.v\nsub.v.v\npop.v.v $x$ {self}\n"
    "push.v $y$ {self}\npush.v $speed$ {self}\nsub.v.v\npop.v.v $y$ {self}\n";

struct Room {
    VMHarness* vm;
    CObjectType type;

    Room()
    {
        Thread_MarkMainThread();
        MemoryManager::SetPoolsEnabled(true);
        GC_CreateRootHolder();
        vm = WorldBench_Start();
        type.m_index = 0;
        type.m_parentIndex = -1;
        type.m_name = "obj_runner";
        type.m_flags |= OBJECT_MANAGED;
        Object_Add(&type);
        type.AddEvent(EVENT_STEP, 0, vm->Compile("step", kStep));
        Event_BuildObjectLists();
        Room_Running();
        g_NewRoom = ROOM_CHANGE_NONE;
        for (int n = 0; n < kInstances; ++n) {
            CInstance* i = Instance_Create(static_cast<float>(n % 320), static_cast<float>(n / 320), 100001 + n, 0);
            i->m_speed = 1.0f + static_cast<float>(n % 7);
        }
        MainLoop_Update();  // every instance gets its variables: not part of a frame
    }
};

Room& TheRoom()
{
    static Room* room = new Room();
    return *room;
}

// A game of one player: the session, its input buffers, running.
void StartGame(RollbackSession* session, RollbackSessionKind kind)
{
    RollbackGame& g = g_RollbackGame;
    g.holder = std::make_unique<RollbackSessionHolder>();
    g.holder->session.reset(session);
    g.kind = kind;
    g.numPlayers = 1;
    g.localPlayer = 0;
    Rollback_DefaultInputDefinition();
    session->AddPlayer(RollbackPlayer{}, nullptr);
    session->Poll();  // the session reports the game running
    RollbackModeFlag = true;
}

void StopGame()
{
    g_RollbackGame.holder.reset();
    g_RollbackGame.running = false;
    RollbackModeFlag = false;
}

void SubmitAndAdvance()
{
    int32_t size = 0;
    const uint8_t* block = Rollback_EncodeLocalInput(&size);
    g_RollbackGame.Session()->SubmitLocalInput(0, block, size);
    Rollback_AdvanceFrame();
}

void BM_NormalUpdate(benchmark::State& st)
{
    TheRoom();
    for (auto _ : st) MainLoop_Update();
    st.SetItemsProcessed(st.iterations() * kInstances);
}
BENCHMARK(BM_NormalUpdate)->Unit(benchmark::kMicrosecond);

void BM_SyncTestFrame(benchmark::State& st)
{
    TheRoom();
    StartGame(new SyncTestSession(Rollback_Callbacks(), 1, 2, false, false), ROLLBACK_SYNC_TEST);
    SubmitAndAdvance();  // the first frame also saves frame 0
    for (auto _ : st) SubmitAndAdvance();
    st.SetItemsProcessed(st.iterations() * kInstances);
    StopGame();
}
BENCHMARK(BM_SyncTestFrame)->Unit(benchmark::kMicrosecond);

void BM_LateInputResimulation(benchmark::State& st)
{
    TheRoom();
    StartGame(new SinglePlayerSession(Rollback_Callbacks(), false, false), ROLLBACK_SINGLE_PLAYER);
    RollbackCallbacks* callbacks = Rollback_Callbacks();
    uint8_t *state = nullptr, *aux = nullptr;
    int32_t stateSize = 0, auxSize = 0;
    callbacks->SaveState(&state, &stateSize, &aux, &auxSize);
    for (auto _ : st) {
        callbacks->LoadState(state, stateSize, aux, auxSize);
        for (int f = 0; f < kLateFrames; ++f) {
            SubmitAndAdvance();
            uint8_t *again = nullptr, *againAux = nullptr;
            int32_t againSize = 0, againAuxSize = 0;
            callbacks->SaveState(&again, &againSize, &againAux, &againAuxSize);
            callbacks->FreeBuffer(again);
            callbacks->FreeBuffer(againAux);
        }
        st.PauseTiming();
        GC_CollectAll();
        st.ResumeTiming();
    }
    st.counters["state_bytes"] = stateSize;
    callbacks->FreeBuffer(state);
    callbacks->FreeBuffer(aux);
    StopGame();
}
BENCHMARK(BM_LateInputResimulation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
