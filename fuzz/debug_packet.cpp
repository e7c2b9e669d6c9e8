// Arbitrary debugger requests through the command decoder against a small
// fixture (a list, a map, a grid, a stack, a queue, a priority queue and a
// buffer, two flex nodes): no count, index, handle or address in a request may make it read
// or write outside what the request and the fixture hold. The first input
// byte picks the command (watches answer "Unable to evaluate": no game runs).
#include "core/GarbageCollector.h"
#include "debug/DebugCommands.h"
#include "ds/Buffer.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSGrid.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "ds/DSPriority.h"
#include "ds/DSSequence.h"
#include "flex/FlexPanelNodes.h"
#include "flex/engine/FlexNode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

FlexNode* g_flexRoot = nullptr;  // held for the whole run

void MakeFixture()
{
    RValue v = {{1.5}, 0, RV_NUMBER};
    auto* list = new CDSList();
    for (int i = 0; i < 60; ++i) list->Add(&v);
    g_DSLists.Add(list);
    auto* map = new CDSMap();
    for (int i = 0; i < 5; ++i) {
        RValue key = {{double(i)}, 0, RV_NUMBER};
        map->Add(&key, &v);
    }
    g_DSMaps.Add(map);
    auto* grid = new CDSGrid();
    grid->Resize(21, 20);
    g_DSGrids.Add(grid);
    auto* stack = new CDSStack();
    stack->Push(&v);
    g_DSStacks.Add(stack);
    auto* queue = new CDSQueue();
    queue->Enqueue(&v);
    g_DSQueues.Add(queue);
    auto* priority = new CDSPriority();
    priority->Add(&v, &v);
    g_DSPriorities.Add(priority);
    Buffer_Create(3000, 0, 1);
    // Two flex nodes, the second a child of the first: command 22 dumps them.
    FlexNode* root = g_flexRoot = FlexPanel_CreateNode(nullptr);
    FlexPanel_Record(root)->SetName("root");
    root->InsertChild(FlexPanel_CreateNode(nullptr), 0);
}

}  // namespace

// The fixture lives for the whole run: made before the first input, it is
// not taken for that input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As loading a game does: the struct prototype the answers' structs
    // share is rooted and survives the collections below.
    GC_CreateRootHolder();
    MakeFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint32_t command = data[0] % 24;
    std::vector<uint8_t> request(16 + size - 1);
    const uint32_t header[4] = {0xBE11C0DEu, 44u, uint32_t(request.size()), command};
    std::memcpy(request.data(), header, 16);
    std::memcpy(request.data() + 16, data + 1, size - 1);
    DebugReply reply;
    Debug_HandleRequest(request.data(), request.size(), reply);
    // The structs command 22 makes are garbage once answered; no frame collects them here.
    static uint32_t runs = 0;
    if (++runs % 4096 == 0) GC_CollectAll();
    return 0;
}
