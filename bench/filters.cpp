// Three 1080p layers each with the invert filter (not single-layer: each
// runs the whole target so far through its shader and copies it back),
// beside a raw GL loop drawing the same passes between two framebuffers
// with a program of its own (the floor). Counts the temporary surfaces made
// after the first frame (0 expected). Run under the offscreen driver
// (SDL_VIDEODRIVER=offscreen).
#include "GLBench.h"

#include "builder/GameBuilder.h"
#include "core/EngineThread.h"
#include "effects/EffectInfo.h"
#include "effects/FilterHost.h"
#include "effects/FilterPass.h"
#include "effects/TempSurfaces.h"
#include "gfx/Shader.h"
#include "gfx/Surface.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "world/Events.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace {

// Both benchmarks draw on one Scene, built on first use, which opens the device, builds a small
// game in memory, loads its invert shader and puts a counting function in place of the temporary
// surface creator. The filtered run sends one surface through the hosts in turn, then sweeps the
// surface pool and advances the effects frame. The raw run needs the scene just for its GL context
// and bounces between two textures of its own. Both wait for the GPU inside the timed loop, so
// their times compare finished frames.
constexpr int32_t kWidth = 1920, kHeight = 1080, kLayers = 3;

// Reads a whole fixture into a string; a file that can't be opened gives an empty one.
std::string Fixture(const char* name)
{
    std::ifstream in(std::string(RAVLIN_SOURCE_DIR) + "/tests/fixtures/effects/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A running total that is never reset; callers compare its value before and after a frame.
int32_t g_created = 0;
int32_t (*g_create)(int32_t, int32_t) = nullptr;

int32_t CountedCreate(int32_t width, int32_t height)
{
    ++g_created;
    return g_create(width, height);
}

struct Scene {
    Scene()
    {
        Thread_MarkMainThread();
        GLBench_OpenDevice(kWidth, kHeight);
        GameDescription game;
        GameShaderDesc shader;
        shader.name = "_filter_invert_shader";
        shader.vertex = Fixture("filter.vert");
        shader.pixel = Fixture("invert.frag");
        game.shaders = {shader};
        std::string error;
        Game_Build(game, &built, &error);
        // The loader is registered before the load below, so that the shader chunk has its owner
        // when the data is read.
        Load_SetChunkOwner(Wad_Tag("SHDR"), SHDR_Load);
        // The image is passed as a pointer and a size; built is a member, so the bytes live as
        // long as the scene.
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        Code_Load() && LoadGameData();
        // The lookups by name need the loaded game, so they come after the load. All hosts share
        // this info and the same shader.
        info = EffectInfo_Get("_filter_invert");
        for (CFilterHost*& h : hosts) h = new CFilterHost(Shader_FindByName("_filter_invert_shader"), info);
        target = GR_Surface_Create(kWidth, kHeight, -1, 6);
        // The real creator is saved before the hook is replaced; the other way round,
        // CountedCreate would call itself without end. The target above is made earlier and so is
        // not counted.
        g_create = TempSurface_Backend().create;
        TempSurface_Backend().create = CountedCreate;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    BuiltGame built;
    EffectInfo* info = nullptr;
    CFilterHost* hosts[kLayers] = {};
    int32_t target = -1;
};

// A function-local static, so the set-up runs once although the library may call a benchmark
// several times while it settles the iteration count.
Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_FilterLayers(benchmark::State& state)
{
    Scene& s = TheScene();
    g_EventState.kind = EVENT_DRAW, g_EventState.number = 0;
    int64_t frames = 0, createdAfterFirst = 0;
    for (auto _ : state) {
        Start_Frame();
        // Taken after Start_Frame, so the difference covers just the layers, the sweep and the end
        // of the frame.
        const int32_t before = g_created;
        GR_Surface_SetTarget(0, s.target, -1);
        for (CFilterHost* host : s.hosts) FilterPass_LayerEnd(host);
        GR_Surface_ResetTarget();
        // The pool is swept with the number of the frame just drawn; the number moves on only
        // afterwards.
        TempSurface_Pool().Sweep(Effects_Frame());
        ++Effects_Frame();
        glFinish();
        End_Frame(true);
        // The first frame of each call may fill the pool and is left out: if frame 1 makes two
        // surfaces and later ones none, the sum stays 0. It is a total, not a figure per frame.
        if (frames++ > 0) createdAfterFirst += g_created - before;
    }
    state.counters["surfaces after frame 1"] = static_cast<double>(createdAfterFirst);
}
BENCHMARK(BM_FilterLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The floor -----------------------------------------------------------------------------

constexpr const char* kRawVertex = "#version 330 core\nin vec2 pos;\nout vec2 uv;\n"
                                   "void main() { uv = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }\n";
// The sampler is never set and so reads texture unit 0, the one DrawInto binds. Colour is inverted
// and alpha kept: 0.25 becomes 0.75.
constexpr const char* kRawInvert = "#version 330 core\nin vec2 uv;\nuniform sampler2D t;\nout vec4 c;\n"
                                   "void main() { vec4 s = texture(t, uv); c = vec4(1.0 - s.rgb, s.a); }\n";
constexpr const char* kRawCopy = "#version 330 core\nin vec2 uv;\nuniform sampler2D t;\nout vec4 c;\n"
                                 "void main() { c = texture(t, uv); }\n";

GLuint Compile(GLenum kind, const char* text)
{
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

GLuint Program(const char* pixel)
{
    const GLuint p = glCreateProgram();
    glAttachShader(p, Compile(GL_VERTEX_SHADER, kRawVertex));
    glAttachShader(p, Compile(GL_FRAGMENT_SHADER, pixel));
    // A bound location takes effect at the next link, so this must come before glLinkProgram.
    // Location 0 matches the vertex attribute set up in BM_RawGLFilterPasses.
    glBindAttribLocation(p, 0, "pos");
    glLinkProgram(p);
    return p;
}

struct RawTarget {
    GLuint texture = 0, framebuffer = 0;
    RawTarget()
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps; with the single level made here the
        // texture would be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
};

// The two targets must differ, since sampling the texture being drawn into is undefined in GL. The
// caller has the quad's vertex array bound.
void DrawInto(const RawTarget& into, const RawTarget& from, GLuint program)
{
    glBindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, from.texture);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void BM_RawGLFilterPasses(benchmark::State& state)
{
    TheScene();
    const RawTarget target, scratch;
    const GLuint invert = Program(kRawInvert), copy = Program(kRawCopy);
    // Two triangles covering clip space; the vertex shader maps -1 to 0 and 1 to 1 for the texture
    // coordinates.
    const float quad[12] = {-1, -1, 1, -1, -1, 1, 1, -1, 1, 1, -1, 1};
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // Blending, depth or scissor state left by earlier drawing would change what the passes write
    // or cost.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    for (auto _ : state) {
        Start_Frame();
        glBindVertexArray(vao);
        // Two draws a layer, six a frame; the copy puts the result back in target, where the next
        // layer reads it.
        for (int32_t layer = 0; layer < kLayers; ++layer) {
            DrawInto(scratch, target, invert);
            DrawInto(target, scratch, copy);
        }
        glFinish();
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        End_Frame(true);
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}
BENCHMARK(BM_RawGLFilterPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
