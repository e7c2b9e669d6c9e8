// A room-sized tilemap against raw GL: a 256 x 256 map of 16 x 16 tiles in
// a 1920 x 1080 window, the view moving across it each frame, drawn by the
// tilemap drawer with culling on (the view's cells) and off (all of them),
// beside the view's quads computed and drawn from one orphaned buffer with
// raw GL. The "vertices" counter is what one frame sent. Run under
// SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "builder/GameBuilder.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "layers/Layer.h"
#include "layers/TilemapDraw.h"
#include "layers/ViewFrame.h"
#include "startup/ChunkLoop.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Draws a moving view over a large tilemap with the engine and with raw GL, and reports frames per
// second and vertices sent. One Scene, built on first use, holds the loaded tileset, the texture
// page and the cells that both sides read. View turns a frame number into the same rectangle for
// both, so equal frame numbers show equal parts of the map. The raw side computes its quads inside
// the timed loop, as the drawer must do with its own.
constexpr int32_t kWidth = 1920, kHeight = 1080, kCells = 256, kTile = 16;

// Builds a small game in memory, loads it as a game file would be, then points its tileset at a
// texture made here. The device must be open before the texture is created, and the game loaded
// before its tileset can be fetched.
struct Scene {
    Scene()
    {
        GLBench_OpenDevice(kWidth, kHeight);
        GameDescription game;
        GameSpriteDesc s;
        s.name = "spr_tiles";
        s.width = 4 * kTile, s.height = 4 * kTile;
        s.bboxRight = s.width - 1, s.bboxBottom = s.height - 1;
        s.frames.assign(1, std::vector<uint32_t>(static_cast<size_t>(s.width * s.height), 0xFF80C040u));
        game.sprites = {s};
        GameBackgroundDesc b;
        b.name = "ts";
        b.tileWidth = b.tileHeight = kTile;
        b.columns = 4, b.frameCount = 1, b.tileCount = 16;
        b.spriteImage = true;
        for (uint32_t t = 0; t < 16; ++t) b.frames.push_back(t);
        game.backgrounds = {b};
        std::string error;
        Game_Build(game, &built, &error);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        // The game data is loaded only if Code_Load succeeds.
        Code_Load() && LoadGameData();
        std::vector<uint32_t> pixels(64 * 64, 0xFF80C040u);
        page = GR_Texture_CreateFromMemory(64, 64, pixels.data(), 64 * 64 * 4, TEXFORMAT_RGBA8, 0);
        const auto id = static_cast<int16_t>(page);
        // Writes the new page's number into the tileset's page entry. It is copied as two bytes,
        // which needs no alignment at that offset.
        std::memcpy(const_cast<uint8_t*>(Background_Get(0)->pageEntry) + 20, &id, 2);
        cells.resize(kCells * kCells);
        // Tiles run from 1 to 15 and repeat, never 0; every seventh cell also has a high bit set.
        // Cell 7 is tile 8 with the bit, cell 15 is tile 1 without it.
        for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint32_t>(1 + i % 15) | (i % 7 == 0 ? 0x10000000u : 0);
        map.tileSet = 0;
        map.width = map.height = kCells;
        map.cells = cells.data();
    }
    // The map only borrows the vector's memory. This body runs before the members are destroyed,
    // so the map's destructor finds no pointer to it.
    ~Scene() { map.cells = nullptr; }
    // A copy's map would still point into the first scene's cells.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // WadFile_SetImage was given a pointer into these bytes, so they live as long as the scene.
    BuiltGame built;
    int32_t page = -1;
    std::vector<uint32_t> cells;
    CLayerTilemapElement map;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// The view in frame n: moving right and down across the map.
DrawBounds View(int64_t n)
{
    // The remainder keeps the view inside the 4096-pixel map: x stays below 2176 and y below 3016.
    // Frame 100 is at (700, 300); frame 311 wraps x to 1.
    const auto x = static_cast<float>(n * 7 % (kCells * kTile - kWidth));
    const auto y = static_cast<float>(n * 3 % (kCells * kTile - kHeight));
    return {x, y, x + kWidth, y + kHeight};
}

void BM_Tilemap(benchmark::State& state)
{
    Scene& s = TheScene();
    g_Surfaces.spriteCull = state.range(0) != 0;
    int64_t frames = 0, vertices = 0;
    for (auto _ : state) {
        Start_Frame();
        const int64_t before = g_BatchStats.frameVertices;
        Tilemap_Draw(View(frames), nullptr, &s.map, 0, 0, 0);
        // Sends what is still batched before the counter is read, so the difference covers this
        // tilemap's whole draw.
        Graphics::Flush();
        vertices = g_BatchStats.frameVertices - before;
        ++frames;
        End_Frame(true);
    }
    // The flag is global, so culling is switched back on for whatever runs next.
    g_Surfaces.spriteCull = true;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_Tilemap)->Arg(1)->Arg(0)->ArgName("cull")->Unit(benchmark::kMillisecond)->UseRealTime();

// The view's quads as the drawer culls them, computed here.
void ViewQuads(const Scene& s, const DrawBounds& v, std::vector<Vertex24>* out)
{
    out->clear();
    // The end column is exclusive and takes in a partly visible tile. For a view from 700 to 2620,
    // c0 is 43 and c1 is 164, giving 121 columns; rows work the same way.
    const int32_t c0 = static_cast<int32_t>(v.left) / kTile, c1 = std::min(kCells, static_cast<int32_t>(v.right + kTile) / kTile);
    const int32_t r0 = static_cast<int32_t>(v.top) / kTile, r1 = std::min(kCells, static_cast<int32_t>(v.bottom + kTile) / kTile);
    const float tu = 0.25f;
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c) {
            // Only the low four bits choose the tile, so the high bit set on some cells is ignored
            // here.
            const uint32_t t = s.cells[static_cast<size_t>(r * kCells + c)] & 0xF;
            // The sheet is 4 x 4 tiles, each a quarter of the texture: tile 6 starts at u 0.5, v
            // 0.25.
            const float u0 = static_cast<float>(t % 4) * tu, v0 = static_cast<float>(t / 4) * tu;
            const float x0 = static_cast<float>(c * kTile), y0 = static_cast<float>(r * kTile);
            const Vertex24 tl{u0, v0, ~0u, x0, y0, 0}, tr{u0 + tu, v0, ~0u, x0 + kTile, y0, 0};
            const Vertex24 bl{u0, v0 + tu, ~0u, x0, y0 + kTile, 0}, br{u0 + tu, v0 + tu, ~0u, x0 + kTile, y0 + kTile, 0};
            // Two triangles sharing the edge from top right to bottom left, six vertices per tile.
            out->insert(out->end(), {tl, tr, bl, bl, tr, br});
        }
    }
}

void BM_RawGLTiles(benchmark::State& state)
{
    Scene& s = TheScene();
    NativeTexture* texture = GR_Texture_GetNative(s.page);
    std::vector<Vertex24> vertices;
    // Room for all 65,536 cells, so the vector does not reallocate during the timed frames.
    vertices.reserve(static_cast<size_t>(kCells * kCells) * 6);
    RawGLQuads raw;
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        ViewQuads(s, View(frames), &vertices);
        raw.Draw(texture, vertices);
        ++frames;
        End_Frame(true);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["vertices"] = static_cast<double>(vertices.size());
}
BENCHMARK(BM_RawGLTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
