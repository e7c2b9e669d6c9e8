// The vertex batch against raw GL: 10,000 textured quads a frame through
// AllocVerts and Flush, and the same 60,000 vertices from one orphaned
// buffer with the same program, both presented; plus the draw calls a frame
// takes when the texture changes every 100 quads. Run under the offscreen
// driver (SDL_VIDEODRIVER=offscreen).
#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLShaders.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "world/FrameLoop.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kQuads = 10000;
constexpr int32_t kSide = 256;

struct Device {
    Device()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const char* why = "";
        os::Video_Init(true, &why);
        WindowState* s = Window_State();
        s->clientWidth = s->clientHeight = kSide;
        g_GameHeader.windowWidth = g_GameHeader.windowHeight = kSide;
        g_MainWindow.handle = os::Window_Create("bench", 0, 0, kSide, kSide, 0, &why);
        GR_D3D_Init(g_MainWindow.handle, 0);  // no vsync
        g_FrameTiming.timingMethod = 2;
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
    const float x = static_cast<float>(i % 100) * 2.5f, y = static_cast<float>(i / 100) * 2.5f;
    const float corners[6][4] = {{x, y, 0, 0},         {x + 4, y, 1, 0}, {x, y + 4, 0, 1},
                                 {x + 4, y, 1, 0},     {x + 4, y + 4, 1, 1}, {x, y + 4, 0, 1}};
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
            NativeTexture* texture = d.textures[every ? (i / every) % 2 : 0];
            FillQuad(static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6)), i);
        }
        Graphics::Flush();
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
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, nullptr);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex24));
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        for (int32_t i = 0; i < kQuads; ++i) FillQuad(&vertices[static_cast<size_t>(i) * 6], i);
        Graphics::SetTexture(0, d.textures[0], false);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
        glUseProgram(GL_BuiltinProgram(PIPELINE_24));
        StateManager_ApplyState(true);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        glBindVertexArray(0);
        ++frames;
        End_Frame(true);
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawGLQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
