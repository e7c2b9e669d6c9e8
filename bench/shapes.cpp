// Shapes against raw GL: 10,000 filled circles at precision 24 and 10,000
// lines a frame through the shape back ends (draw_circle, draw_line),
// beside the same vertices computed and drawn from one orphaned buffer
// with raw GL. Run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "draw/Shapes.h"
#include "gfx/DrawColour.h"

#include <benchmark/benchmark.h>

namespace {

// Place sets these out 100 to a row, so 10,000 shapes fill 100 rows.
constexpr int32_t kShapes = 10000;
constexpr int32_t kSide = 256;
constexpr int32_t kSegments = 24;

void OpenOnce()
{
    // The comma expression opens the device when the static is first initialised. Later calls do
    // nothing, which matters because the library may run a benchmark function several times while
    // choosing its iteration count.
    static const bool open = (GLBench_OpenDevice(kSide), true);
    (void)open;
}

// Shape 250 goes to column 50, row 2, so x = 125 and y = 5. The largest coordinate is 99 * 2.5 =
// 247.5, and neighbours overlap since circles have radius 6.
void Place(int32_t i, float* x, float* y)
{
    *x = static_cast<float>(i % 100) * 2.5f;
    *y = static_cast<float>(i / 100) * 2.5f;
}

void BM_ShapeCirclesAndLines(benchmark::State& state)
{
    OpenOnce();
    Draw_SetCirclePrecision(kSegments);
    Draw_SetColour(0xC0C0C0);
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        // Read back after Draw_SetColour, because Draw_Ellipse takes its colours as arguments
        // while Draw_Line is given none.
        const uint32_t c = g_DrawColour.drawColour;
        for (int32_t i = 0; i < kShapes; ++i) {
            float x, y;
            Place(i, &x, &y);
            Draw_Ellipse(x - 6, y - 6, x + 6, y + 6, c, c, false);
        }
        // Lines follow in a loop of their own, so the primitive kind changes once a frame and not
        // once a shape, matching the raw version's two draw calls.
        for (int32_t i = 0; i < kShapes; ++i) {
            float x, y;
            Place(i, &x, &y);
            Draw_Line(x, y, x + 10, y + 4);
        }
        Graphics::Flush();
        ++frames;
        End_Frame(true);
    }
    // A rate counter is divided by the elapsed time, which turns the frame count into frames per
    // second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeCirclesAndLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// One vertex array and buffer in the 16-byte untextured layout.
class RawGLShapes {
public:
    RawGLShapes()
    {
        glGenVertexArrays(1, &m_vao);
        glGenBuffers(1, &m_vbo);
        glBindVertexArray(m_vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glEnableVertexAttribArray(0);
        // The attribute pointer records the buffer bound at this moment, so m_vbo must be bound
        // first. Position takes bytes 0 to 11 and colour 12 to 15, scaled from 0..255 to 0..1.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
        glBindVertexArray(0);
    }
    ~RawGLShapes()
    {
        glDeleteBuffers(1, &m_vbo);
        glDeleteVertexArrays(1, &m_vao);
    }
    // The destructor deletes the GL names, so a copy would delete them twice.
    RawGLShapes(const RawGLShapes&) = delete;
    RawGLShapes& operator=(const RawGLShapes&) = delete;

    // The triangles, then the lines after them in the same buffer.
    void Draw(const std::vector<Vertex16>& vertices, size_t triangles)
    {
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex16));
        Graphics::SetTexture(0, nullptr, false);
        glBindVertexArray(m_vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        // Passing null asks for new storage of the same size, so the upload need not wait for
        // draws still reading the old contents.
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
        glUseProgram(GL_BuiltinProgram(PIPELINE_16));
        StateManager_ApplyState(true);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles));
        // Here triangles counts vertices, not triangles: it is both the end of the first draw and
        // the index of the first line vertex.
        glDrawArrays(GL_LINES, static_cast<GLint>(triangles), static_cast<GLsizei>(vertices.size() - triangles));
        glBindVertexArray(0);
    }

private:
    GLuint m_vao = 0, m_vbo = 0;
};

void BM_RawGLCirclesAndLines(benchmark::State& state)
{
    OpenOnce();
    const CircleTables t = g_CircleTables;
    const uint32_t c = 0xFFC0C0C0u;
    // 10,000 * 3 * 24 = 720,000 circle vertices, with 20,000 line vertices after them.
    const size_t triangles = static_cast<size_t>(kShapes) * 3 * kSegments;
    std::vector<Vertex16> vertices(triangles + 2 * static_cast<size_t>(kShapes));
    RawGLShapes raw;
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        Vertex16* v = vertices.data();
        for (int32_t i = 0; i < kShapes; ++i) {
            float x, y;
            Place(i, &x, &y);
            for (int32_t k = 0; k < kSegments; ++k, v += 3) {
                v[0] = {x + 1, y + 1, 0, c};
                v[1] = {6 * t.cosine[k] + x + 1, 6 * t.sine[k] + y + 1, 0, c};
                // Each wedge is the centre and two neighbouring rim points. At the last k this
                // reads entry 24, so the tables need kSegments + 1 entries, the last repeating the
                // first to close the circle.
                v[2] = {6 * t.cosine[k + 1] + x + 1, 6 * t.sine[k + 1] + y + 1, 0, c};
            }
        }
        // v carries on from the circles, so the lines begin exactly at index triangles, as Draw
        // expects.
        for (int32_t i = 0; i < kShapes; ++i, v += 2) {
            float x, y;
            Place(i, &x, &y);
            v[0] = {x + 1, y + 1, 0, c};
            v[1] = {x + 11, y + 5, 0, c};
        }
        raw.Draw(vertices, triangles);
        ++frames;
        End_Frame(true);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawGLCirclesAndLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
