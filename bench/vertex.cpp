// Script vertex buffers against raw GL on the offscreen device: a frozen
// 1,000,000-vertex triangle list submitted 100 times a frame beside
// glDrawArrays from a static buffer with the same program; 200 submits of
// 3,000 unfrozen vertices a frame beside 200 uploads into an orphaned
// buffer; and 1,000,000 vertices written by the checked and by the
// release-mode writers. Run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "ds/BufferTable.h"
#include "gfx/VertexBuffer.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Measures script vertex buffers beside equivalent raw GL work. The script side goes through Call
// and the function table, the raw side through RawArrays, and both draw bytes made by Vertices.
// TheDevice opens the GL device, registers the script functions and builds the shared format and
// buffers once, so every benchmark calls it before anything else. The drawing benchmarks pass
// their frame body to RunFrames, which starts, flushes and ends each frame.
constexpr int32_t kSide = 256;
constexpr int32_t kBigList = 999999;  // whole triangles
constexpr int32_t kSmallList = 3000;
// The byte layout is written out again in Vertices, in the script format and in the RawArrays
// attributes; all must agree, with the colour at offset 8.
constexpr int32_t kStride = 12;  // position (2 floats) and colour

RValue Number(double v) { return RValue{{v}, 0, RV_NUMBER}; }
RValue Ref(int32_t kind, int32_t index)
{
    RValue v{};
    v.i64 = RefKind_MakeHandle(kind, index);
    v.kind = RV_REF;
    return v;
}

// Looks the name up on every call, so the submit benchmarks include that cost; BM_Writers avoids
// it by finding its ids beforehand.
RValue Call(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    Function_Find(name, &id);
    RValue result{};
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

// Tiny triangles spread over the window: the vertex work dominates, not the fill.
std::vector<uint8_t> Vertices(int32_t n)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * kStride);
    for (int32_t i = 0; i < n; ++i) {
        // i / 3 is the triangle's number, which picks a whole-pixel cell, and the remainders
        // spread its corners by less than a pixel. Vertex 769 belongs to triangle 256, so it lands
        // at column 0, row 1, plus (0.3, 0.2): (0.3, 1.2).
        const float xy[2] = {static_cast<float>(i / 3 % kSide) + 0.3f * static_cast<float>(i % 3),
                             static_cast<float>(i / 3 / kSide % kSide) + 0.2f * static_cast<float>(i % 2)};
        const uint32_t colour = 0xFF00FF00u | static_cast<uint32_t>(i & 0xFF);
        memcpy(&bytes[static_cast<size_t>(i) * kStride], xy, 8);
        memcpy(&bytes[static_cast<size_t>(i) * kStride + 8], &colour, 4);
    }
    return bytes;
}

struct Device {
    Device()
    {
        GLBench_OpenDevice(kSide);
        Function_Shutdown();
        VertexFormat_RegisterFunctions();
        VertexBuffer_RegisterFunctions();
        // The order of the add calls sets the order of the fields in a vertex: position, then
        // colour, as Vertices writes them.
        Call("vertex_format_begin", {});
        Call("vertex_format_add_position", {});
        Call("vertex_format_add_colour", {});
        format = Call("vertex_format_end", {});
        // FromBytes reads the format member, so the format has to be finished first.
        big = FromBytes(Vertices(kBigList));
        small = FromBytes(Vertices(kSmallList));
        // Only the big list is frozen; the small one stays unfrozen for BM_UnfrozenSubmits.
        Call("vertex_freeze", {big});
    }
    // Turns raw bytes into a script vertex buffer by way of a temporary data buffer, whose slot is
    // freed before returning.
    RValue FromBytes(const std::vector<uint8_t>& bytes)
    {
        const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
        IBuffer* b = Buffer_Get(id);
        memcpy(b->m_data, bytes.data(), bytes.size());
        // The memcpy goes straight to the storage, so the used size has to be set by hand.
        b->m_usedSize = static_cast<int32_t>(bytes.size());
        RValue vb = Call("vertex_create_buffer_from_buffer", {Ref(REFKIND_BUFFER, id), format});
        Buffer_FreeSlot(id);
        return vb;
    }
    RValue format{}, big{}, small{};
};

Device& TheDevice()
{
    static Device device;
    return device;
}

// The position-and-colour program's arrays over one buffer.
class RawArrays {
public:
    RawArrays(const std::vector<uint8_t>& bytes, GLenum usage)
    {
        glGenVertexArrays(1, &m_vao);
        glGenBuffers(1, &m_vbo);
        glBindVertexArray(m_vao);
        // glVertexAttribPointer records the buffer bound at the time of the call, so this binding
        // must come before the attribute set-up.
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), usage);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
        glEnableVertexAttribArray(1);
        // The four colour bytes are normalised, so 255 reaches the shader as 1.0; the last
        // argument is a byte offset into the vertex, not an address.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, reinterpret_cast<void*>(8));
        glBindVertexArray(0);
    }
    ~RawArrays()
    {
        glDeleteBuffers(1, &m_vbo);
        glDeleteVertexArrays(1, &m_vao);
    }
    // A copy would delete the same GL names a second time.
    RawArrays(const RawArrays&) = delete;
    RawArrays& operator=(const RawArrays&) = delete;

    void Bind()
    {
        // Draws the engine has batched must go out before the program and arrays are changed under
        // them.
        Graphics::Flush();
        glBindVertexArray(m_vao);
        // The vertex array does not carry the GL_ARRAY_BUFFER binding, and Upload writes to
        // whatever is bound there, so Bind has to run before Upload.
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glUseProgram(GL_BuiltinProgram(PIPELINE_16));
        StateManager_ApplyState(true);
    }
    // Orphans the buffer and uploads the bytes (the streaming peer).
    void Upload(const std::vector<uint8_t>& bytes)
    {
        const auto size = static_cast<GLsizeiptr>(bytes.size());
        // Null data asks for new storage, so the driver need not wait for earlier draws that still
        // read the old bytes.
        glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
    }

private:
    GLuint m_vao = 0, m_vbo = 0;
};

template <class Frame>
void RunFrames(benchmark::State& state, Frame frame)
{
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        frame();
        Graphics::Flush();
        End_Frame(true);
        ++frames;
    }
    // kIsRate divides the count by the elapsed time, which is wall-clock time here because the
    // benchmarks register with UseRealTime.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_FrozenSubmits(benchmark::State& state)
{
    Device& d = TheDevice();
    RunFrames(state, [&] {
        for (int32_t i = 0; i < 100; ++i) Call("vertex_submit", {d.big, Number(PRIM_TRIANGLELIST), Number(-1)});
    });
}
BENCHMARK(BM_FrozenSubmits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RawStaticDraws(benchmark::State& state)
{
    // Called for its effect alone: RawArrays needs a current GL context.
    TheDevice();
    RawArrays raw(Vertices(kBigList), GL_STATIC_DRAW);
    RunFrames(state, [&] {
        raw.Bind();
        for (int32_t i = 0; i < 100; ++i) glDrawArrays(GL_TRIANGLES, 0, kBigList);
        // Unbound before RunFrames flushes and ends the frame, so that engine code cannot alter
        // these arrays.
        glBindVertexArray(0);
    });
}
BENCHMARK(BM_RawStaticDraws)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_UnfrozenSubmits(benchmark::State& state)
{
    Device& d = TheDevice();
    RunFrames(state, [&] {
        for (int32_t i = 0; i < 200; ++i) Call("vertex_submit", {d.small, Number(PRIM_TRIANGLELIST), Number(-1)});
    });
}
BENCHMARK(BM_UnfrozenSubmits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawOrphanedUploads(benchmark::State& state)
{
    TheDevice();
    const std::vector<uint8_t> bytes = Vertices(kSmallList);
    RawArrays raw(bytes, GL_STREAM_DRAW);
    RunFrames(state, [&] {
        raw.Bind();
        for (int32_t i = 0; i < 200; ++i) {
            // Uploading before each draw matches the script side, which submits its unfrozen
            // buffer 200 times a frame.
            raw.Upload(bytes);
            glDrawArrays(GL_TRIANGLES, 0, kSmallList);
        }
        glBindVertexArray(0);
    });
}
BENCHMARK(BM_RawOrphanedUploads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: the checked writers; 1: the release-mode ones.
void BM_Writers(benchmark::State& state)
{
    Device& d = TheDevice();
    // The mode belongs to the function table rather than to this benchmark, so it is put back to 0
    // at the end.
    Function_SetReleaseMode(static_cast<double>(state.range(0)));
    int32_t position = -1, colour = -1;
    Function_Find("vertex_position", &position);
    Function_Find("vertex_colour", &colour);
    RValue vb = Call("vertex_create_buffer", {});
    for (auto _ : state) {
        Call("vertex_begin", {vb, d.format});
        for (int32_t i = 0; i < 1000000; ++i) {
            RValue result{};
            // x is the low byte of i and y the next one: i = 70000 gives (112, 17).
            RValue xy[3] = {vb, Number(i & 255), Number(i >> 8 & 255)};
            Function_Call(position, result, nullptr, nullptr, 3, xy);
            RValue c[3] = {vb, Number(0xFF00FF), Number(1)};
            Function_Call(colour, result, nullptr, nullptr, 3, c);
        }
        Call("vertex_end", {vb});
    }
    Call("vertex_delete_buffer", {vb});
    Function_SetReleaseMode(0);
    // The 1e6 repeats the inner loop's count and must change with it.
    state.counters["vertices/s"] =
        benchmark::Counter(1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Writers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
