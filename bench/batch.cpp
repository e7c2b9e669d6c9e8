// The vertex batch against raw GL: 10,000 textured quads a frame through
// AllocVerts and Flush, and the same 60,000 vertices from one orphaned
// buffer with the same program, both presented; plus the draw calls a frame
// takes when the texture changes every 100 quads. Run under the offscreen
// driver (SDL_VIDEODRIVER=offscreen).
#include "GLBench.h"

#include <benchmark/benchmark.h>

namespace {

// Both benchmarks draw the same grid, built by FillQuad, on the one device that TheDevice opens at
// first use. One hands each quad to the batch as it is made; the other fills a whole vector and
// uploads it in a single call. Start_Frame and End_Frame enclose the work in both, so presenting
// is part of each time.
constexpr int32_t kQuads = 10000;
constexpr int32_t kSide = 256;

struct Device {
    Device()
    {
        // The device has to be open before the textures below can be created.
        GLBench_OpenDevice(kSide);
        std::vector<uint8_t> pixels(64 * 64 * 4, 0xC0);
        for (NativeTexture*& t : textures) {
            t = Graphics::CreateTexture(64, 64, 0, 0, TEXFORMAT_RGBA8);
            Graphics::CopySurface(t, 64, 64, pixels.data(), static_cast<int32_t>(pixels.size()), TEXFORMAT_RGBA8);
        }
    }
    NativeTexture* textures[2] = {};
};

Device& TheDevice()
{
    static Device device;
    return device;
}

void FillQuad(Vertex24* v, int32_t i)
{
    // A grid of 100 by 100 quads, 2.5 apart and 4 wide, so neighbours overlap. Quad 250 starts at
    // (125, 5), and the last ends at 251.5, inside the 256 target.
    const float x = static_cast<float>(i % 100) * 2.5f, y = static_cast<float>(i / 100) * 2.5f;
    const float corners[6][4] = {{x, y, 0, 0},         {x + 4, y, 1, 0}, {x, y + 4, 0, 1},
                                 {x + 4, y, 1, 0},     {x + 4, y + 4, 1, 1}, {x, y + 4, 0, 1}};
    // The corners are listed as position then texture coordinates; the vertex stores texture
    // coordinates, colour, then position, the offsets RawGLQuads declares.
    for (int k = 0; k < 6; ++k) v[k] = {corners[k][2], corners[k][3], 0xFFFFFFFFu, corners[k][0], corners[k][1], 0};
}

void BM_BatchQuads(benchmark::State& state)
{
    Device& d = TheDevice();
    const int32_t every = static_cast<int32_t>(state.range(0));
    int64_t draws = 0, frames = 0;
    for (auto _ : state) {
        Start_Frame();
        const int64_t before = g_BatchStats.drawCalls;
        for (int32_t i = 0; i < kQuads; ++i) {
            // With 100, quads 0 to 99 use texture 0, 100 to 199 texture 1, and so on; 0 keeps one
            // texture throughout.
            NativeTexture* texture = d.textures[every ? (i / every) % 2 : 0];
            FillQuad(static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6)), i);
        }
        Graphics::Flush();
        // Read after Flush, so the last pending quads count, and before End_Frame, so its own
        // draws do not.
        draws += g_BatchStats.drawCalls - before;
        ++frames;
        End_Frame(true);
    }
    state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(frames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchQuads)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawGLQuads(benchmark::State& state)
{
    Device& d = TheDevice();
    std::vector<Vertex24> vertices(static_cast<size_t>(kQuads) * 6);
    // Its constructor makes GL calls, so it must come after TheDevice.
    RawGLQuads raw;
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        for (int32_t i = 0; i < kQuads; ++i) FillQuad(&vertices[static_cast<size_t>(i) * 6], i);
        raw.Draw(d.textures[0], vertices);
        ++frames;
        End_Frame(true);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawGLQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
