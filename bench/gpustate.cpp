// 10,000 quads a frame with the blend mode changed before each: every quad
// becomes its own draw, and the counter shows how many blend calls GL is
// given per draw (a part of the state that repeats issues none). Run under
// the offscreen driver (SDL_VIDEODRIVER=offscreen).
#include "GLBench.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kQuads = 10000;
constexpr int32_t kSide = 256;

void Quad(int32_t i)
{
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
    const float x = static_cast<float>(i % 100) * 2.5f, y = static_cast<float>(i / 100) * 2.5f;
    const float corners[6][2] = {{x, y}, {x + 4, y}, {x, y + 4}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}};
    for (int k = 0; k < 6; ++k) v[k] = {corners[k][0], corners[k][1], 0, 0x80FFFFFFu};
}

// Alternates normal and additive blending: only the destination factor changes.
void BM_BlendChangeEveryQuad(benchmark::State& state)
{
    GLBench_OpenDevice(kSide);
    int64_t draws = 0, calls = 0, frames = 0;
    for (auto _ : state) {
        Start_Frame();
        const int64_t drawsBefore = g_BatchStats.drawCalls, callsBefore = g_GLStateStats.blendCalls;
        for (int32_t i = 0; i < kQuads; ++i) {
            const uint32_t dest = i % 2 ? 2 : 6;
            g_RenderStateManager.SetRenderState(RS_DESTBLEND, dest);
            g_RenderStateManager.SetRenderState(RS_DESTBLENDALPHA, dest);
            Quad(i);
        }
        Graphics::Flush();
        draws += g_BatchStats.drawCalls - drawsBefore;
        calls += g_GLStateStats.blendCalls - callsBefore;
        ++frames;
        End_Frame(true);
    }
    state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(frames);
    state.counters["blendGL/draw"] = static_cast<double>(calls) / static_cast<double>(draws);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlendChangeEveryQuad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
