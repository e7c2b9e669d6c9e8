// Sprites against raw GL: 10,000 scaled and rotated draws of one frame a
// frame (the back end of draw_sprite_ext: culling, frame choice, the page
// entry quad through the batch), beside the same quads computed and drawn
// from one buffer with raw GL. Run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "draw/Sprite.h"
#include "gfx/TextureTable.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Place lays these out as 100 rows of 100.
constexpr int32_t kDraws = 10000;
constexpr int32_t kSide = 256;

// The sprite points at `entry` inside the same object, so a Scene must stay where it was built;
// TheScene keeps it in a static.
struct Scene {
    Scene()
    {
        GLBench_OpenDevice(kSide);
        std::vector<uint32_t> pixels(32 * 32, 0xFFC0C0C0u);
        page = GR_Texture_CreateFromMemory(32, 32, pixels.data(), 32 * 32 * 4, TEXFORMAT_RGBA8, 0);
        // The entry covers 16 x 16 of the 32 x 32 page, so its texture coordinates end at 0.5, the
        // `u` of RotatedQuad.
        entry = TPE{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<int16_t>(page)};
        TPE_Register(&entry);
        sprite.width = sprite.height = 16;
        // The origin is the middle of the sprite, so at scale 1.5 the corners lie 8 * 1.5 = 12
        // away on each axis, as in RotatedQuad.
        sprite.originX = sprite.originY = 8;
        sprite.frameCount = 1;
        sprite.tpes = {&entry};
        sprite.cullRadius = Sprite_CullRadius(16, 16, 8, 8);
    }
    int32_t page = -1;
    TPE entry;
    CSprite sprite;
};

Scene& TheScene()
{
    // Built on the first call, so the device is opened once and both benchmarks share it. They
    // call this before their loops, which keeps the setup out of the timing.
    static Scene scene;
    return scene;
}

// For i = 250 this gives x = 125, y = 5 and angle 250. The furthest position is 247.5, inside the
// 256 of kSide.
void Place(int32_t i, float* x, float* y, float* angle)
{
    *x = static_cast<float>(i % 100) * 2.5f;
    *y = static_cast<float>(i / 100) * 2.5f;
    *angle = static_cast<float>(i % 360);
}

void BM_DrawSpriteExt(benchmark::State& state)
{
    Scene& s = TheScene();
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        for (int32_t i = 0; i < kDraws; ++i) {
            float x, y, angle;
            Place(i, &x, &y, &angle);
            s.sprite.Draw(0, x, y, 1.5f, 1.5f, angle, 0xFFFFFF, 1.0f);
        }
        // Comes before the frame ends, so the batched quads belong to the frame being timed.
        Graphics::Flush();
        ++frames;
        End_Frame(true);
    }
    // kIsRate divides the frames by the elapsed time, which UseRealTime makes wall-clock time.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawSpriteExt)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quad the sprite draw makes, computed here.
void RotatedQuad(Vertex24* v, float x, float y, float degrees)
{
    const float a = degrees * 3.1415927f / 180.0f, c = std::cos(a), s = std::sin(a);
    const float l = -12, t = -12, r = 12, b = 12, u = 0.5f;
    const float corners[4][4] = {{l, t, 0, 0}, {r, t, u, 0}, {r, b, u, u}, {l, b, 0, u}};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int k = 0; k < 6; ++k) {
        const float* p = corners[order[k]];
        // With y pointing down, a positive angle turns counter-clockwise on screen: at 90 degrees
        // the top right corner (12, -12) moves to (-12, -12).
        v[k] = {p[2], p[3], 0xFFFFFFFFu, x + c * p[0] + s * p[1], y - s * p[0] + c * p[1], 0};
    }
}

void BM_RawGLSprites(benchmark::State& state)
{
    Scene& s = TheScene();
    NativeTexture* texture = GR_Texture_GetNative(s.page);
    std::vector<Vertex24> vertices(static_cast<size_t>(kDraws) * 6);
    RawGLQuads raw;
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        for (int32_t i = 0; i < kDraws; ++i) {
            float x, y, angle;
            Place(i, &x, &y, &angle);
            // Computed inside the timed loop, since the sprite draw also works out its quads each
            // frame.
            RotatedQuad(&vertices[static_cast<size_t>(i) * 6], x, y, angle);
        }
        raw.Draw(texture, vertices);
        ++frames;
        End_Frame(true);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawGLSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
