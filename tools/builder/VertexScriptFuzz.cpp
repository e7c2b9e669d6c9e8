/*
 * Plays a byte string as a sequence of vertex buffer script calls and checks the buffers'
 * bookkeeping after each step. A step takes one op byte, then the argument bytes that op asks for,
 * and calls the function by name through the function table. Formats made by one step are kept in
 * slots for later steps to use, while buffers are named by index. The run works on global tables,
 * so it registers the functions and makes its binary buffers first and frees everything after the
 * loop, also when a check has failed.
 */
#include "builder/VertexScriptFuzz.h"

#include "core/Error.h"
#include "ds/BufferTable.h"
#include "gfx/VertexBuffer.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <cmath>
#include <string>

namespace {

constexpr int32_t kSlots = 6;

// Reading past the end gives 0, so a step cut short still completes, with zero bytes for its
// remaining arguments, and the same input always gives the same calls.
struct Reader {
    const uint8_t* p;
    size_t left;
    int32_t Byte()
    {
        if (!left) return 0;
        --left;
        return *p++;
    }
    bool More() const { return left > 0; }
};

struct Script {
    Reader in;
    // A slot holds -1 until a format is stored in it, so early steps also pass a format reference
    // that names nothing.
    int32_t formats[kSlots] = {-1, -1, -1, -1, -1, -1};

    RValue Number(double v) { return RValue{{v}, 0, RV_NUMBER}; }
    static RValue Ref(int32_t kind, int32_t index)
    {
        RValue v{};
        v.i64 = RefKind_MakeHandle(kind, index);
        v.kind = RV_REF;
        return v;
    }
    // Handles near the tables' ends: -1 and a few past them are hit often.
    RValue Buffer() { return Ref(REFKIND_VERTEX_BUFFER, in.Byte() % (kSlots + 2) - 1); }
    // Gives -1 to 2, so byte 0 is an invalid index and byte 1 names index 0.
    RValue Binary() { return Ref(REFKIND_BUFFER, in.Byte() % 4 - 1); }
    RValue Format() { return Ref(REFKIND_VERTEX_FORMAT, formats[in.Byte() % kSlots]); }
    // Gives -4 to 35, so negative offsets and counts turn up too. Byte 8 stands for 4.
    RValue Small() { return Number(in.Byte() % 40 - 4); }
    RValue Float()
    {
        const int32_t b = in.Byte();
        // Bytes 0 to 253 give -75 to 114.75 in steps of 0.75, so byte 110 is 7.5. The top two
        // values bring in infinity and NaN.
        return Number(b == 255 ? NAN : b == 254 ? INFINITY : (b - 100) * 0.75);
    }
    RValue Texture()
    {
        const int32_t b = in.Byte();
        // The lower half gives -1 to 2. The upper half gives 1.28e11 and more, beyond the range of
        // a 32-bit integer.
        return Number(b < 128 ? b % 4 - 1 : static_cast<double>(b) * 1e9);
    }

    RValue Call(const char* name, std::vector<RValue> args)
    {
        RValue result{};
        result.kind = RV_UNDEFINED;
        int32_t id = -1;
        // A name that is not registered gives undefined and is not an error, so a misspelt name
        // would go unnoticed here.
        if (!Function_Find(name, &id)) return result;
        ErrorQuietScope quiet;
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    void Do(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        RValue_Free(&r);
    }

    void Writer()
    {
        static const char* const kNames[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_argb",
                                             "vertex_texcoord", "vertex_normal",      "vertex_float1", "vertex_float2",
                                             "vertex_float3",   "vertex_float4",      "vertex_ubyte4"};
        const int32_t k = in.Byte() % 11;
        std::vector<RValue> args = {Buffer()};
        // The number of values, 0 to 5, does not depend on the writer chosen, so calls with too
        // few or too many arguments are part of the run.
        for (int32_t n = in.Byte() % 6; n > 0; --n) args.push_back(Float());
        Do(kNames[k], std::move(args));
    }

    void FormatStep(int32_t op)
    {
        static const char* const kAdders[] = {"vertex_format_add_position", "vertex_format_add_position_3d",
                                              "vertex_format_add_colour", "vertex_format_add_normal",
                                              "vertex_format_add_texcoord"};
        switch (op) {
        case 0: return Do("vertex_format_begin", {});
        case 1: return Do(kAdders[in.Byte() % 5], {});
        case 2: return Do("vertex_format_add_custom", {Small(), Small()});
        case 3: {
            RValue r = Call("vertex_format_end", {});
            // The slot byte is read only when a format came back. A failed end takes no byte,
            // which shifts the meaning of all that follows.
            if (RValue_GetKind(&r) == RV_REF) formats[in.Byte() % kSlots] = static_cast<int32_t>(r.i64);
            return;
        }
        default: return Do("vertex_format_delete", {Format()});
        }
    }

    void Step()
    {
        // Ops 0 to 4 work on formats. The writer has two numbers, 9 and 10, so random bytes pick
        // it twice as often as other ops. The braced argument lists below matter: their elements
        // are evaluated left to right, so the bytes are read in argument order, which plain
        // function arguments would not guarantee.
        const int32_t op = in.Byte() % 20;
        if (op < 5) return FormatStep(op);
        switch (op) {
        case 5:
            if (in.Byte() & 1) return Do("vertex_create_buffer", {});
            return Do("vertex_create_buffer_ext", {Number(in.Byte() * 3)});
        case 6: return Do("vertex_delete_buffer", {Buffer()});
        case 7: return Do("vertex_begin", {Buffer(), Format()});
        case 8: return Do("vertex_end", {Buffer()});
        case 9:
        case 10: return Writer();
        case 11: return Do("vertex_submit", {Buffer(), Small(), Texture()});
        case 12: return Do("vertex_submit_ext", {Buffer(), Small(), Texture(), Small(), Small()});
        case 13: return Do("vertex_freeze", {Buffer()});
        case 14: return Function_SetReleaseMode(in.Byte() & 1);
        case 15: return Do("vertex_create_buffer_from_buffer_ext", {Binary(), Format(), Small(), Small()});
        case 16: return Do("vertex_update_buffer_from_buffer", {Buffer(), Small(), Binary(), Small(), Small()});
        case 17: return Do("vertex_update_buffer_from_vertex", {Buffer(), Small(), Buffer(), Small(), Small()});
        case 18:
            return Do("buffer_create_from_vertex_buffer_ext",
                      {Buffer(), Number(in.Byte() % 3), Number(4), Small(), Small()});
        default: return Do("buffer_copy_from_vertex_buffer", {Buffer(), Small(), Small(), Binary(), Small()});
        }
    }
};

bool VertexBuffersSound()
{
    for (const VertexBuffer* vb : g_VertexBuffers) {
        if (!vb) continue;
        // A frozen buffer must have given up its data. Otherwise the write position may reach the
        // capacity but not pass it, and a capacity above zero needs a block behind it.
        if (vb->frozen ? vb->data != nullptr : vb->writePos > vb->capacity || (!vb->data && vb->capacity)) return false;
        if (vb->vertexCount < 0) return false;
    }
    return true;
}

void Register()
{
    Function_Shutdown();
    VertexFormat_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
    VertexCopy_RegisterBufferFunctions();
}

}  // namespace

bool VertexScriptFuzz_Run(const uint8_t* data, size_t size)
{
    Register();
    for (int32_t i = 0; i < 3; ++i) {
        // Asks for 48, 64 and 80 bytes, with a different second argument for each.
        const int32_t id = Buffer_Create(48 + 16 * i, i, 1);
        IBuffer* b = Buffer_Get(id);
        for (int32_t at = 0; b && at < b->m_size; ++at) b->m_data[at] = static_cast<uint8_t>(at * 7);
        // Leaves 0, 4 and 8 bytes at the end unused, so that used size and block size differ in
        // the later two.
        if (b) b->m_usedSize = b->m_size - 4 * i;
    }
    Script script{{data, size}};
    bool sound = true;
    // The step limit bounds the time a long input can take, and the loop ends at the first failed
    // check.
    for (int32_t steps = 0; script.in.More() && steps < 512 && sound; ++steps) {
        script.Step();
        sound = VertexBuffersSound();
    }
    // Op 14 may have left release mode on. It outlasts the script, so it is reset before the next
    // run.
    Function_SetReleaseMode(0);
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    Buffer_FreeAll();
    Function_Shutdown();
    return sound;
}

std::vector<std::vector<uint8_t>> VertexScriptFuzz_Seeds()
{
    // Op bytes as Step reads them, each followed by its arguments.
    const std::vector<uint8_t> format = {0, 1, 0, 1, 2, 1, 4, 3, 0};  // position, colour, texcoord into slot 0
    std::vector<uint8_t> fill = format;
    // Op 5 with an odd byte creates a buffer. Op 7 then begins it, where byte 1 means buffer index
    // 0 and the last 0 is the format slot.
    fill.insert(fill.end(), {5, 1, 7, 1, 0});  // buffer 0 begun in it
    // Each vertex is three writer steps of op, writer, buffer, count and values. The first, 9 0 1
    // 2 110 120, is vertex_position on buffer 0 with two values, 7.5 and 15. Writers 2 and 4 add
    // the colour and the texture coordinates in the order of the format.
    for (int32_t v = 0; v < 4; ++v)
        fill.insert(fill.end(), {9, 0, 1, 2, 110, 120, 9, 2, 1, 2, 10, 200, 9, 4, 1, 2, 101, 102});
    // The submit bytes decode to buffer 0, primitive argument 4 (8 less 4) and texture -1.
    const std::vector<uint8_t> end = {8, 1}, submit = {11, 1, 8, 0};
    auto join = [](std::vector<uint8_t> a, std::initializer_list<std::vector<uint8_t>> rest) {
        for (const std::vector<uint8_t>& r : rest) a.insert(a.end(), r.begin(), r.end());
        return a;
    };
    // Ended, drawn whole and in part, copied out, updated, frozen and drawn again.
    const std::vector<uint8_t> drawn = join(fill, {end,
                                                   submit,
                                                   {12, 1, 8, 0, 14, 8},
                                                   {18, 1, 1, 4, 9},
                                                   {16, 1, 4, 1, 4, 28},
                                                   {13, 1},
                                                   submit,
                                                   {17, 2, 4, 1, 4, 10}});
    // Release mode, the format deleted while the buffer is filled, wide writes.
    const std::vector<uint8_t> release = join({14, 1}, {fill, {4, 0, 10, 9, 1, 5, 1, 2, 3, 4, 5}, end, submit});
    // Copies in from a binary buffer and between buffers, and out again.
    const std::vector<uint8_t> copies =
        join(fill, {end, {15, 2, 0, 4, 6}, {17, 2, 4, 1, 4, 10}, {19, 1, 4, 5, 2, 4}, {12, 2, 8, 0, 4, 44}});
    return {format, fill, drawn, release, copies};
}
