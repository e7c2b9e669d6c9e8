// Element lookups of a room: ids resolved through the room's element map
// beside the same lookups in std::unordered_map, for rooms of 1,000 and
// 5,000 elements. And the draw phase of a room of 5,000 instances on 10
// layers seen through 2 views (frame time and the device's draw calls),
// run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "core/EngineThread.h"

#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "gfx/TextureTable.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "layers/Layer.h"
#include "layers/LayerDraw.h"
#include "layers/ViewFrame.h"
#include "world/Instance.h"
#include "world/ObjectType.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Gives ids with gaps of three, so 1,000 of them run from 1000 to 3997, in shuffled order. The
// fixed seed gives both map benchmarks the same ids in the same order.
std::vector<int32_t> Ids(int32_t count)
{
    std::vector<int32_t> ids(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = 1000 + 3 * i;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    return ids;
}

void BM_ElementMapFind(benchmark::State& state)
{
    const std::vector<int32_t> ids = Ids(static_cast<int32_t>(state.range(0)));
    // The vector gets its full size before addresses are taken: the map holds pointers into it,
    // and growing it later would leave them dangling.
    std::vector<CLayerElement> elements(ids.size());
    IntHashMap<CLayerElement> map;
    map.Init();
    for (size_t i = 0; i < ids.size(); ++i) map.Insert(ids[i], &elements[i]);
    // One iteration looks up all the ids, and each is present, so this times hits and no misses.
    // Items processed therefore counts single lookups.
    for (auto _ : state)
        for (int32_t id : ids) benchmark::DoNotOptimize(map.Find(id));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_UnorderedMapFind(benchmark::State& state)
{
    const std::vector<int32_t> ids = Ids(static_cast<int32_t>(state.range(0)));
    std::vector<CLayerElement> elements(ids.size());
    std::unordered_map<int32_t, CLayerElement*> map;
    for (size_t i = 0; i < ids.size(); ++i) map[ids[i]] = &elements[i];
    // The iterator is dereferenced without a test against end(), which holds because each id was
    // inserted above.
    for (auto _ : state)
        for (int32_t id : ids) benchmark::DoNotOptimize(map.find(id)->second);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

BENCHMARK(BM_ElementMapFind)->Arg(1000)->Arg(5000);
BENCHMARK(BM_UnorderedMapFind)->Arg(1000)->Arg(5000);

constexpr int32_t kInstances = 5000, kLayers = 10;

// One 16 x 16 sprite on one page; an object type drawn by it; the running
// room with two views side by side and its instances spread over the layers.
struct RoomScene {
    // The order matters: the device is open before the texture is made, and the sprite and object
    // type are in their tables before the instances that name index 0 are created.
    RoomScene()
    {
        Thread_MarkMainThread();
        GLBench_OpenDevice(640);
        std::vector<uint32_t> pixels(32 * 32, 0xFFC0C0C0u);
        const int32_t page = GR_Texture_CreateFromMemory(32, 32, pixels.data(), 32 * 32 * 4, TEXFORMAT_RGBA8, 0);
        // The sprite keeps a pointer to this entry, so it is a member and lives as long as the
        // scene.
        entry = TPE{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<int16_t>(page)};
        TPE_Register(&entry);
        auto* sprite = new CSprite();
        sprite->width = sprite->height = 16;
        sprite->frameCount = 1;
        sprite->tpes = {&entry};
        sprite->cullRadius = Sprite_CullRadius(16, 16, 0, 0);
        SpriteTable_Resize(1);
        SpriteTable_Store(0, sprite, "spr");
        auto* type = new CObjectType(0);
        type->m_spriteIndex = 0;
        Object_Add(type);
        LayerDraw_Install();
        g_DefaultCameraId = CameraManager::CreateCamera()->m_id;
        CRoom* room = Room_Running();
        room->width = 640, room->height = 640, room->viewsEnabled = true;
        // View 0 shows x from 0 to 320 and view 1 from 160 to 480, side by side in the window. The
        // strip from 160 to 320 is seen by both, so its instances are drawn twice, while those
        // from 480 on lie outside both.
        for (int32_t v = 0; v < 2; ++v) {
            CView& view = room->views[v];
            view.visible = true;
            view.x = 160.0f * static_cast<float>(v), view.y = 0, view.width = 320, view.height = 640;
            view.portX = 320 * v, view.portY = 0, view.portWidth = 320, view.portHeight = 640;
        }
        Camera_MakeTemplateCameras(room);
        CLayer* layers[kLayers];
        for (int32_t l = 0; l < kLayers; ++l) layers[l] = Layer_Create(room, 100 * l, nullptr, LAYER_KIND_ROOM);
        // A grid of 80 columns, 8 apart in x and 10 in y: instance 165 stands at 40, 20.
        // Neighbours go to different layers, 500 instances to a layer.
        for (int32_t i = 0; i < kInstances; ++i) {
            const float x = static_cast<float>(i % 80) * 8, y = static_cast<float>(i / 80) * 10;
            CInstance* instance = Instance_Create(x, y, Instance_NextId(), 0);
            Layer_AddInstance(room, layers[i % kLayers], instance, 0);
        }
    }
    TPE entry;
};

void BM_RoomFrame(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; a
    // static scene keeps the device, the tables and the room from being set up again.
    static RoomScene scene;
    int64_t frames = 0, calls = 0;
    std::chrono::duration<double, std::milli> drawing{};
    for (auto _ : state) {
        Start_Frame();
        // The draw call count runs on, so a frame's share is the difference around the drawing.
        const int64_t before = g_BatchStats.drawCalls;
        const auto start = std::chrono::steady_clock::now();
        Room_DrawFrame();
        // The flush stays inside the timed part, so that batches still pending count towards both
        // the time and the draw calls.
        Graphics::Flush();
        drawing += std::chrono::steady_clock::now() - start;
        calls += g_BatchStats.drawCalls - before;
        ++frames;
        End_Frame(true);
    }
    const double n = static_cast<double>(std::max<int64_t>(frames, 1));
    // A rate counter is divided by the elapsed time, which UseRealTime below makes wall time; fps
    // thus includes the present, unlike draw_ms.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["draw_ms"] = drawing.count() / n;  // the draw phase without the present
    state.counters["draw_calls"] = static_cast<double>(calls) / n;
}
BENCHMARK(BM_RoomFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
