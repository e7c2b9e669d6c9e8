/*
 * Plays the room layers' first seed image with a callback that runs while the game is up. For a
 * run the callback queues the input bytes as a save, processes the load and saves the game again;
 * for the seed it only saves. The callback is a plain function pointer without context, so input
 * and results pass through the globals here. They must be set before Play, and runs cannot
 * overlap.
 */
#include "builder/GameSaveFuzz.h"

#include "builder/RoomFuzz.h"
#include "builder/RoomLayersFuzz.h"
#include "core/EngineThread.h"
#include "ds/BufferTable.h"
#include "ds/GameSaveBuffers.h"
#include "layers/Layer.h"
#include "world/GameFrame.h"
#include "world/GameSave.h"
#include "world/LayerHooks.h"

#include <cstring>

namespace {

const uint8_t* g_data = nullptr;
size_t g_saveSize = 0;
bool g_applied = false;
std::vector<uint8_t> g_saved;

void SaveInto(std::vector<uint8_t>* out)
{
    const int32_t index = Buffer_Create(1024, BUFFER_GROW, 1);
    Game_SaveToBuffer(index);
    // m_position is the written length, which can be less than the buffer's size, so only saved
    // bytes are copied. The copy must come before the slot is freed.
    const IBuffer* b = Buffer_Get(index);
    out->assign(b->m_data, b->m_data + b->m_position);
    Buffer_FreeSlot(index);
}

void LoadThenSave()
{
    const int32_t index = Buffer_Create(static_cast<int32_t>(g_saveSize), BUFFER_GROW, 1);
    // An empty input may come with a null pointer, which memcpy must not get.
    if (g_saveSize) memcpy(Buffer_Get(index)->m_data, g_data, g_saveSize);
    Game_QueueLoadFromBuffer(index);
    g_applied = Game_ProcessPendingLoad();
    Buffer_FreeSlot(index);
    SaveInto(&g_saved);
}

void Play(void (*whileRunning)())
{
    Thread_MarkMainThread();
    // The frame count is saved: each run starts from no frames drawn, not
    // from what earlier games in this process drew.
    g_GameFrame = GameFrameState();
    Layers_Install();
    GameSaveBuffers_Install();
    const std::vector<uint8_t> image = RoomLayersFuzz_Seeds().at(0);
    RoomFuzz_PlayImage(image.data(), image.size(), whileRunning);
    Layer_Hooks() = LayerHooks();
}

}  // namespace

bool GameSaveFuzz_Run(const uint8_t* data, size_t size)
{
    g_data = data;
    g_saveSize = size;
    // Reset first, so a run whose callback is not reached returns false instead of the previous
    // run's result.
    g_applied = false;
    Play(LoadThenSave);
    return g_applied;
}

std::vector<uint8_t> GameSaveFuzz_Seed()
{
    Play([] { SaveInto(&g_saved); });
    return g_saved;
}

const std::vector<uint8_t>& GameSaveFuzz_SavedAgain() { return g_saved; }
