// The layer built-ins through their registered handlers: layer_get_id by
// name among 64 layers, layer_get_depth by layer id, tilemap_get and
// tilemap_set over a 256 x 256 map, layer_sprite_x by element id; beside
// them the floor, a direct std::unordered_map lookup by name and by id.
#include "WorldBench.h"

#include "layers/Layer.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Room.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Compares layer and tilemap built-ins, called by function id with RValue arguments, with bare
// hash map lookups over the same keys. All benchmarks share one Scene, built on first use, which
// holds the layers, a tilemap and a sprite element along with the lookup tables for the floor.
// Each benchmark finds its function id before the loop, so the timed part is the argument set-up,
// where there is any, and the call.
constexpr int32_t kLayers = 64;
constexpr int32_t kSide = 256;

struct Scene {
    Scene()
    {
        WorldBench_Start();
        InitLayerFunctions();
        CRoom* room = Room_Running();
        for (int32_t i = 0; i < kLayers; ++i) {
            const std::string name = "layer_" + std::to_string(i);
            CLayer* l = Layer_Create(room, i, name.c_str(), LAYER_KIND_ROOM);
            names.push_back(name);
            ids.push_back(l->id);
            byName[name] = l->id;
            byId[l->id] = l;
        }
        CLayerTilemapElement* map = LayerPool_AllocTilemapElement();
        map->width = map->height = kSide;
        // Zeroed cells, 256 * 256 = 65,536 of them, so tilemap_get has a full map to read before
        // any set has run.
        map->cells = static_cast<uint32_t*>(std::calloc(kSide * kSide, sizeof(uint32_t)));
        tilemap = Layer_AddElementNewId(room, byId[ids[0]], map, true);
        sprite = Layer_AddElementNewId(room, byId[ids[1]], LayerPool_AllocSpriteElement(), true);
    }
    // Built by the first caller, ahead of its timed loop, and then kept for the whole process, so
    // cells written by BM_TilemapSet stay written.
    static Scene& Get()
    {
        static Scene scene;
        return scene;
    }
    std::vector<std::string> names;
    std::vector<int32_t> ids;
    std::unordered_map<std::string, int32_t> byName;
    std::unordered_map<int32_t, CLayer*> byId;
    int32_t tilemap = -1, sprite = -1;
};

int32_t Id(const char* name)
{
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

RValue Number(double d) { return RValue{{d}, 0, RV_NUMBER}; }
RValue Handle(int32_t kind, int32_t index)
{
    // Packs kind and index into the integer payload and marks the value as a reference, the form
    // the layer and tilemap calls here receive.
    RValue v{};
    v.i64 = RefKind_MakeHandle(kind, index);
    v.kind = RV_REF;
    return v;
}

void Call(int32_t id, RValue* args, int32_t argc)
{
    RValue result{};
    Function_Call(id, result, nullptr, nullptr, argc, args);
    // Keeps the compiler from dropping the result; the free that follows is part of the measured
    // cost.
    benchmark::DoNotOptimize(result);
    RValue_Free(&result);
}

void BM_LayerGetIdByName(benchmark::State& state)
{
    Scene& s = Scene::Get();
    const int32_t f = Id("layer_get_id");
    std::vector<RValue> names(kLayers);
    // The strings are made before timing and freed after it, so the loop measures lookup and not
    // string creation.
    for (int32_t i = 0; i < kLayers; ++i) RValue_InitString(&names[i], s.names[i].c_str());
    int32_t i = 0;
    // The mask steps round the layers and works only while kLayers is a power of two: 64 & 63 is
    // 0, so call 65 is back at the first name.
    for (auto _ : state) Call(f, &names[i++ & (kLayers - 1)], 1);
    for (RValue& v : names) RValue_Free(&v);
}

void BM_LayerGetDepthById(benchmark::State& state)
{
    Scene& s = Scene::Get();
    const int32_t f = Id("layer_get_depth");
    int32_t i = 0;
    for (auto _ : state) {
        RValue arg = Handle(REFKIND_LAYER, s.ids[i++ & (kLayers - 1)]);
        Call(f, &arg, 1);
    }
}

void BM_FloorByName(benchmark::State& state)
{
    Scene& s = Scene::Get();
    int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.byName.find(s.names[i++ & (kLayers - 1)]));
}

void BM_FloorById(benchmark::State& state)
{
    Scene& s = Scene::Get();
    int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.byId.find(s.ids[i++ & (kLayers - 1)]));
}

void BM_TilemapGet(benchmark::State& state)
{
    Scene& s = Scene::Get();
    const int32_t f = Id("tilemap_get");
    uint32_t k = 0;
    for (auto _ : state) {
        // k is split into column and row: 291 gives column 35, row 1. The step of 97 is odd, so
        // all 65,536 cells are visited before one repeats.
        RValue args[3] = {Handle(REFKIND_TILEMAP, s.tilemap), Number(k % kSide), Number(k / kSide % kSide)};
        Call(f, args, 3);
        k += 97;
    }
}

void BM_TilemapSet(benchmark::State& state)
{
    Scene& s = Scene::Get();
    const int32_t f = Id("tilemap_set");
    uint32_t k = 0;
    for (auto _ : state) {
        // The tile value runs 0 to 7 in turn, since 97 leaves 1 when divided by 8.
        RValue args[4] = {Handle(REFKIND_TILEMAP, s.tilemap), Number(k & 7), Number(k % kSide),
                          Number(k / kSide % kSide)};
        Call(f, args, 4);
        k += 97;
    }
}

void BM_LayerSpriteX(benchmark::State& state)
{
    Scene& s = Scene::Get();
    const int32_t f = Id("layer_sprite_x");
    double x = 0;
    for (auto _ : state) {
        // x grows by one each time, so every call passes a new position.
        RValue args[2] = {Number(s.sprite), Number(x)};
        Call(f, args, 2);
        x += 1;
    }
}

}  // namespace

BENCHMARK(BM_LayerGetIdByName);
BENCHMARK(BM_FloorByName);
BENCHMARK(BM_LayerGetDepthById);
BENCHMARK(BM_FloorById);
BENCHMARK(BM_TilemapGet);
BENCHMARK(BM_TilemapSet);
BENCHMARK(BM_LayerSpriteX);
BENCHMARK_MAIN();
