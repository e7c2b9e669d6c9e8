// Vertex formats, script vertex buffers and their copies as scripts call
// them on a live device: layouts, the writers of both modes byte for byte,
// the refusals, the submit ranges and chunks, frozen buffers drawn and
// rebuilt after a device reset, and the binary-buffer copies.
#include "GfxFixture.h"
#include "RaisedMessage.h"
#include "draw/DrawFixture.h"
#include "support/CaptureFd.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "ds/BufferTable.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBuffer.h"
#include "vm/RefKind.h"

#include <array>
#include <cstring>

namespace vertex_buffer_test {

namespace {

// Fixture that drives vertex formats and buffers through the functions scripts call, by name and
// with script values. The small helpers below turn the returned references back into the C++
// objects, so that a test can look at bytes, counts and positions directly.
class VertexTest : public GfxTest, protected DrawCalls {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // The function table is global. It is emptied first, so the names found are those
        // registered on the next three lines.
        Function_Shutdown();
        VertexFormat_RegisterFunctions();
        VertexBuffer_RegisterFunctions();
        VertexCopy_RegisterBufferFunctions();
    }
    // Release mode is global and goes back to 0 first. The buffers are freed before the base class
    // is torn down, because a frozen one holds a buffer on the device.
    void TearDown() override
    {
        Function_SetReleaseMode(0);
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Buffer_FreeAll();
        Function_Shutdown();
        GfxTest::TearDown();
    }

    static std::string Message(const char* name, std::vector<RValue> args = {})
    {
        return RaisedMessage(name, std::move(args));
    }
    // For a call that is expected to be refused when the test cares about what is left afterwards
    // and not about the message.
    static void Quietly(const char* name, std::vector<RValue> args = {})
    {
        ErrorQuietScope quiet;
        RValue r = Call(name, std::move(args));
        RValue_Free(&r);
    }
    // Calls for the side effect and frees the result. Calls whose result matters use Call
    // directly.
    static void Do(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        RValue_Free(&r);
    }
    // Ends a format of the adders named (the "vertex_format_add_" part left out).
    static RValue Format(std::initializer_list<const char*> adders)
    {
        // Just one format can be under construction at a time, so a begin must always be matched
        // by an end before the next format is started.
        Do("vertex_format_begin");
        for (const char* a : adders) Do((std::string("vertex_format_add_") + a).c_str());
        return Call("vertex_format_end");
    }
    static RValue Custom(int32_t type, int32_t usage)
    {
        Do("vertex_format_begin");
        Do("vertex_format_add_custom", {Real(type), Real(usage)});
        return Call("vertex_format_end");
    }
    // Keeps the lower 32 bits of the reference, which hold the index.
    static int32_t Low(const RValue& ref) { return static_cast<int32_t>(ref.i64); }
    // Dereferences the lookup unchecked, so the format must still exist. Tests of deleted formats
    // call VertexFormat_Find themselves and compare with null.
    static VertexFormat& F(const RValue& ref) { return *VertexFormat_Find(Low(ref)); }
    static VertexBuffer& B(const RValue& ref) { return *VertexBuffer_Get(Low(ref)); }
    // Leaves the buffer open for writing. The caller has to call vertex_end before it can be
    // submitted or frozen.
    static RValue Begun(const RValue& format)
    {
        RValue vb = Call("vertex_create_buffer");
        Do("vertex_begin", {vb, format});
        return vb;
    }
    // A colour triangle list of `n` vertices at (x, y) steps, ended.
    static RValue Triangles(const RValue& format, const std::vector<std::array<float, 2>>& points, uint32_t colour)
    {
        // The format must consist of position and colour, in that order. With no points it can be
        // of another kind, and the result is an ended buffer without vertices.
        RValue vb = Begun(format);
        for (const auto& p : points) {
            Do("vertex_position", {vb, Real(p[0]), Real(p[1])});
            Do("vertex_colour", {vb, Real(colour), Real(1)});
        }
        Do("vertex_end", {vb});
        return vb;
    }
    static RValue BinaryBuffer(int32_t size, int32_t used, int32_t type = BUFFER_FIXED)
    {
        const int32_t id = Buffer_Create(size, type, 1);
        IBuffer* b = Buffer_Get(id);
        // Byte i holds i modulo 256, so a copied byte tells where it came from. The data is
        // written past the buffer functions, which is why the used size has to be set by hand; it
        // may be smaller than the size.
        for (int32_t i = 0; i < size; ++i) b->m_data[i] = static_cast<uint8_t>(i);
        b->m_usedSize = used;
        return Ref(REFKIND_BUFFER, id);
    }
    // Pending vertices are flushed so that they are counted. The number runs on through the frame,
    // so callers compare two readings.
    static int64_t FrameVertices()
    {
        Graphics::Flush();
        return g_BatchStats.frameVertices;
    }
};

std::vector<std::array<float, 2>> Rectangle(float x, float y, float w, float h)
{
    // Two triangles that share the diagonal from top right to bottom left, six points in all.
    return {{x, y}, {x + w, y}, {x, y + h}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// --- Formats ---------------------------------------------------------------------------------

TEST_F(VertexTest, FormatsPackTheirElementsAndNumberEachUsage)
{
    // Position takes 8 bytes, colour 4 and texcoord 8, giving the offsets 0, 8 and 12 and the
    // stride 20. The element mask has one bit per element, 1 + 2 + 4 = 7. The usage mask has one
    // bit per usage: 22 is 2 + 4 + 16, and colour, usage 2, is the 4.
    const RValue pct = Format({"position", "colour", "texcoord"});
    const VertexFormat& f = F(pct);
    ASSERT_EQ(3, f.ElementCount());
    EXPECT_EQ(0, f.elements[0].offset);
    EXPECT_EQ(8, f.elements[1].offset);
    EXPECT_EQ(12, f.elements[2].offset);
    EXPECT_EQ(4u, f.elements[2].bit);
    EXPECT_EQ(20, f.stride);
    EXPECT_EQ(7u, f.elementMask);
    EXPECT_EQ(22u, f.usageMask);

    // The same layout as a script sees it, as an object with an array of element objects. The
    // kinds are asserted before the members are read, since a wrong kind would make those reads
    // invalid.
    RValue info = Call("vertex_format_get_info", {pct});
    ASSERT_EQ(RV_OBJECT, RValue_GetKind(&info));
    EXPECT_EQ(20, info.obj->FindVariableByName("stride")->real);
    EXPECT_EQ(3, info.obj->FindVariableByName("num_elements")->real);
    const RValue* elements = info.obj->FindVariableByName("elements");
    ASSERT_EQ(RV_ARRAY, RValue_GetKind(elements));
    CScriptObject* colour = elements->arr->items[1].obj;
    EXPECT_EQ(2, colour->FindVariableByName("usage")->real);
    EXPECT_EQ(5, colour->FindVariableByName("type")->real);
    EXPECT_EQ(4, colour->FindVariableByName("size")->real);
    EXPECT_EQ(8, colour->FindVariableByName("offset")->real);
    RValue_Free(&info);

    // A custom blend weight is stored as a texture coordinate and numbered with them.
    Do("vertex_format_begin");
    Do("vertex_format_add_texcoord");
    // Both spellings, texcoord and textcoord, must add the same kind of element.
    Do("vertex_format_add_textcoord");
    Do("vertex_format_add_custom", {Real(VET_FLOAT4), Real(USAGE_BLENDWEIGHT)});
    const RValue three = Call("vertex_format_end");
    const VertexFormat& t = F(three);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(USAGE_TEXCOORD, t.elements[i].usage);
        EXPECT_EQ(i, t.elements[i].semanticIndex);
    }

    // Ids grow by one and are not given again after a delete; a deleted
    // format is not found even when it was found last.
    EXPECT_EQ(Low(pct) + 1, Low(three));
    Do("vertex_format_delete", {three});
    EXPECT_EQ(nullptr, VertexFormat_Find(Low(three)));
    const RValue empty = Format({});
    // The deleted format's number stays unused: the next one is two above the first, not one.
    EXPECT_EQ(Low(pct) + 2, Low(empty));
    EXPECT_EQ(0, F(empty).stride);
    // The result is preset to 7 and Function_Call is used directly, to show that asking about a
    // deleted format leaves the result slot untouched.
    RValue untouched = Real(7);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("vertex_format_get_info", &id));
    RValue arg = three;
    Function_Call(id, untouched, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(7, untouched.real);
}

TEST_F(VertexTest, TheFormatBuilderRefusesCallsOutOfTurn)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // Called with no format begun. The color and texcoord names report themselves as colour and
    // textcoord, as alternative spellings share one message.
    const Case idle[] = {
        {"vertex_format_add_position", {}, "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_position_3d", {}, "vertex_format_add_position_3d(): haven't started a new format."},
        {"vertex_format_add_color", {}, "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_normal", {}, "vertex_format_add_normal(): haven't started a new format."},
        {"vertex_format_add_texcoord", {}, "vertex_format_add_textcoord(): haven't started a new format."},
        {"vertex_format_add_custom", {Real(1), Real(1)}, "vertex_format_add_custom(): haven't started a new format."},
        {"vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"vertex_format_begin", {Real(1)}, "vertex_format_begin(): Illegal argument count"},
    };
    for (const Case& c : idle) EXPECT_EQ(c.message, Message(c.name, c.args)) << c.name;

    Do("vertex_format_begin");
    // Refusals while a format is open. None of them may add an element or close the format, which
    // the count of 32 further down would reveal.
    const Case building[] = {
        {"vertex_format_begin", {}, "vertex_format_begin(): Can't start a new format, still creating another one."},
        {"vertex_format_add_custom", {Real(7), Real(1)}, "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom", {Real(1), Real(15)}, "vertex_format_add_custom(): illegal usage"},
    };
    for (const Case& c : building) EXPECT_EQ(c.message, Message(c.name, c.args)) << c.name;
    Quietly("vertex_format_begin");  // refused: the format being built stays
    // 32 elements are the limit, one for each bit of the 32-bit element mask, so the full format
    // has every bit set. At 12 bytes per normal its stride is 384.
    for (int32_t i = 0; i < 32; ++i) Do("vertex_format_add_normal");
    EXPECT_EQ("vertex_format_add_normal(): Too many elements", Message("vertex_format_add_normal"));
    const RValue full = Call("vertex_format_end");
    EXPECT_EQ(32, F(full).ElementCount());
    EXPECT_EQ(0xFFFFFFFFu, F(full).elementMask);
    EXPECT_EQ(32 * 12, F(full).stride);
}

// --- Checked writers ---------------------------------------------------------------------------

TEST_F(VertexTest, CheckedWritersPutElementsAtTheirOffsets)
{
    const RValue pct = Format({"position", "colour", "texcoord"});
    const RValue vb = Begun(pct);
    Do("vertex_position", {vb, Real(1), Real(2)});
    // Red sits in the lowest byte of a script colour, so 0x332211 is stored as 0x11, 0x22, 0x33,
    // followed by alpha 1 as 0xFF.
    Do("vertex_colour", {vb, Real(0x332211), Real(1)});
    // The write position moves when a vertex is complete and not with each element: it stays 0
    // after two of the three and then jumps by the stride to 20.
    EXPECT_EQ(0u, B(vb).writePos);
    Do("vertex_texcoord", {vb, Real(0.5), Real(0.25)});
    EXPECT_EQ(20u, B(vb).writePos);
    EXPECT_EQ(1, B(vb).vertexCount);
    const float xy[] = {1, 2}, st[] = {0.5f, 0.25f};
    const uint8_t rgba[] = {0x11, 0x22, 0x33, 0xFF};
    EXPECT_EQ(0, memcmp(xy, B(vb).data, 8));
    EXPECT_EQ(0, memcmp(rgba, B(vb).data + 8, 4));
    EXPECT_EQ(0, memcmp(st, B(vb).data + 12, 8));

    // Colour first: one warning, both at their own offsets.
    CaptureFd out;
    Do("vertex_colour", {vb, Real(0x0000FF), Real(1)});
    // This second vertex starts at byte 20. Its position belongs at 20 and its colour at 20 + 8 =
    // 28, although the colour was written first.
    Do("vertex_position", {vb, Real(5), Real(6)});
    const std::string text = out.Finish();
    EXPECT_EQ("warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order "
              "as format declaration\n",
              text);
    float x = 0;
    memcpy(&x, B(vb).data + 20, 4);
    EXPECT_EQ(5, x);
    EXPECT_EQ(0xFF, B(vb).data[28]);
    // The second vertex still lacks its texcoord, so another position is refused rather than
    // starting a third vertex, and the buffer cannot be ended either.
    EXPECT_EQ("VERTEX BUILDER: element already written, must write the whole vertex first",
              Message("vertex_position", {vb, Real(0), Real(0)}));
    EXPECT_EQ("Must finish writing vertex before end.", Message("vertex_end", {vb}));

    // vertex_float2 takes the first unwritten element of its type; two
    // texture coordinates take two vertex_texcoord calls.
    const RValue two = Format({"texcoord", "texcoord"});
    // If vertex_float2 had missed, or had written to the same element as the call after it, the
    // vertex would not be complete and the count would stay 0.
    const RValue uv = Begun(two);
    Do("vertex_float2", {uv, Real(1), Real(1)});
    Do("vertex_texcoord", {uv, Real(2), Real(2)});
    EXPECT_EQ(1, B(uv).vertexCount);
}

TEST_F(VertexTest, ColourAlphaIsTruncatedAndClamped)
{
    const RValue c = Format({"colour"});
    const RValue vb = Begun(c);
    // Alpha is scaled by 255 and cut, not rounded: 0.999 * 255 = 254.7 gives 254. The values 2.0
    // and -0.5 are held to 255 and 0.
    const double alphas[] = {1.0, 2.0, -0.5, 0.999};
    const uint8_t bytes[] = {255, 255, 0, 254};
    for (double a : alphas) Do("vertex_colour", {vb, Real(0x010203), Real(a)});
    // A vertex is one 4-byte colour, so vertex i has its red at 4 * i and its alpha at 4 * i + 3.
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes[i], B(vb).data[4 * i + 3]) << alphas[i];
        EXPECT_EQ(0x03, B(vb).data[4 * i]) << "red first";
    }
}

TEST_F(VertexTest, CheckedWritersRefuseMisuse)
{
    const RValue pc = Format({"position", "colour"});
    const RValue vb = Begun(pc);
    // Created but never begun, which is a different mistake from a buffer that does not exist; 40
    // stands for the latter below.
    const RValue idle = Call("vertex_create_buffer");
    EXPECT_EQ("VERTEX BUILDER: Illegal argument count", Message("vertex_position", {vb, Real(1)}));
    EXPECT_EQ("VERTEX BUILDER: Illegal vertex buffer specified.",
              Message("vertex_position", {Real(40), Real(1), Real(1)}));
    EXPECT_EQ("VERTEX BUILDER: Must use vertex_begin() before writing to buffer",
              Message("vertex_position", {idle, Real(1), Real(1)}));
    EXPECT_EQ("VERTEX BUILDER: Vertex format does not contain selected type.",
              Message("vertex_normal", {vb, Real(1), Real(1), Real(1)}));
    EXPECT_EQ("vertex_submit: Must finish with vertex_end() before submitting.",
              Message("vertex_submit", {idle, Real(PRIM_TRIANGLELIST), Real(-1)}));
    // Deleting the format comes last because it spoils vb for further writing. The checked writers
    // look the format up and refuse, while the release writers in a later test carry on.
    Do("vertex_format_delete", {pc});
    EXPECT_EQ("VERTEX BUILDER: vertex format invalid", Message("vertex_position", {vb, Real(1), Real(1)}));
}

// --- Release mode ----------------------------------------------------------------------------

TEST_F(VertexTest, ReleaseWritersWriteTheBytesOfTheCheckedOnes)
{
    Do("vertex_format_begin");
    Do("vertex_format_add_position_3d");
    Do("vertex_format_add_colour");
    Do("vertex_format_add_colour");
    Do("vertex_format_add_texcoord");
    Do("vertex_format_add_normal");
    // Adds one element for each remaining type. Colour is left out because the two colour elements
    // above already cover it.
    for (int32_t type = VET_FLOAT1; type <= VET_UBYTE4; ++type)
        if (type != VET_COLOUR) Do("vertex_format_add_custom", {Real(type), Real(USAGE_TEXCOORD)});
    const RValue f = Call("vertex_format_end");
    // Writes the elements strictly in the order of the format. Both modes run through this same
    // code, so a difference in the bytes must come from the writers.
    auto fill = [&](const RValue& vb) {
        Do("vertex_begin", {vb, f});
        // A vertex here is 84 bytes, so 300 of them make 25,200 bytes in a buffer created for 16.
        // The test therefore also covers growing in the middle of writing.
        for (int32_t i = 0; i < 300; ++i) {
            const double v = i * 0.5;
            Do("vertex_position_3d", {vb, Real(v), Real(v + 1), Real(v + 2)});
            Do("vertex_colour", {vb, Real(0xABCDEF + i), Real(0.5)});
            Do("vertex_argb", {vb, Real(0x80112233u + i)});
            Do("vertex_texcoord", {vb, Real(v), Real(-v)});
            Do("vertex_normal", {vb, Real(1), Real(0), Real(v)});
            Do("vertex_float1", {vb, Real(v)});
            Do("vertex_float2", {vb, Real(v), Real(2)});
            Do("vertex_float3", {vb, Real(v), Real(3), Real(4)});
            Do("vertex_float4", {vb, Real(v), Real(5), Real(6), Real(7)});
            // 258 does not fit a byte on purpose, and so does i from 256 on: both modes must
            // reduce it in the same way.
            Do("vertex_ubyte4", {vb, Real(i), Real(258), Real(3), Real(4)});
        }
        Do("vertex_end", {vb});
    };
    const RValue checked = Call("vertex_create_buffer_ext", {Real(16)});
    fill(checked);
    // Switched between the two fills, so the first goes through the checked writers and the
    // second, from creation on, through the release ones.
    Function_SetReleaseMode(1);
    const RValue release = Call("vertex_create_buffer_ext", {Real(16)});
    fill(release);
    // The count and write position are compared before the bytes, so that memcmp reads no further
    // than both buffers were written.
    ASSERT_EQ(300, B(checked).vertexCount);
    EXPECT_EQ(B(checked).vertexCount, B(release).vertexCount);
    ASSERT_EQ(B(checked).writePos, B(release).writePos);
    EXPECT_EQ(0, memcmp(B(checked).data, B(release).data, B(checked).writePos));
}

TEST_F(VertexTest, ReleaseWritersRefuseBuffersNotBeingFilled)
{
    const RValue pc = Format({"position", "colour"});
    const RValue idle = Call("vertex_create_buffer");
    // Filled and frozen before release mode is switched on, so a frozen buffer is ready when the
    // release writers are tried.
    const RValue frozen = Triangles(pc, Rectangle(0, 0, 1, 1), 0);
    Do("vertex_freeze", {frozen});
    Function_SetReleaseMode(1);
    EXPECT_EQ("VERTEX BUILDER: Illegal vertex buffer specified.",
              Message("vertex_position", {Real(77), Real(1), Real(1)}));
    EXPECT_EQ("VERTEX BUILDER: Illegal vertex buffer specified.",
              Message("vertex_float4", {frozen, Real(1), Real(1), Real(1), Real(1)}));
    EXPECT_EQ("VERTEX BUILDER: Must use vertex_begin() before writing to buffer",
              Message("vertex_argb", {idle, Real(1)}));
    EXPECT_EQ("Vertex Submit being passed an invalid buffer index",
              Message("vertex_submit", {Real(77), Real(4), Real(-1)}));
    EXPECT_EQ("vertex_freeze: Illegal vertex buffer specified.", Message("vertex_freeze", {frozen}));
    EXPECT_EQ("vertex_submit: Primitive type error.",
              Message("vertex_submit", {frozen, Real(PRIM_TRIANGLEFAN), Real(-1)}));

    // A format deleted while a buffer is filled with it lives on for the
    // buffer; writes wider than the format's stride stay inside the block.
    const RValue narrow = Custom(VET_FLOAT1, USAGE_TEXCOORD);
    // A requested size of 0 makes the buffer depend on growing from the start.
    const RValue vb = Call("vertex_create_buffer_ext", {Real(0)});
    Do("vertex_begin", {vb, narrow});
    Do("vertex_format_delete", {narrow});
    // Each write is 16 bytes while the format's stride is 4. The position must advance by what was
    // written, to 16,000, and the capacity must keep up with that and not with 1000 * 4.
    for (int32_t i = 0; i < 1000; ++i) Do("vertex_float4", {vb, Real(i), Real(i), Real(i), Real(i)});
    EXPECT_EQ(16000u, B(vb).writePos);
    EXPECT_LE(B(vb).writePos, B(vb).capacity);
    EXPECT_EQ(1000, B(vb).vertexCount);
    Do("vertex_end", {vb});
    // Writing went on without the format's table entry, but a submit looks the format up again and
    // refuses.
    EXPECT_EQ("vertex_submit: vertex format invalid", Message("vertex_submit", {vb, Real(4), Real(-1)}));
}

// --- Submits ---------------------------------------------------------------------------------

TEST_F(VertexTest, SubmitsDrawTheRangeAskedInBatchSizedChunks)
{
    const RValue pc = Format({"position", "colour"});
    // The points share one place because this test counts vertices and does not look at pixels.
    std::vector<std::array<float, 2>> points(50, {1, 1});
    const RValue fifty = Triangles(pc, points, 0xFFFFFF);
    struct Case {
        int32_t first, count;
        int64_t drawn;
    };
    // The range is cut to the 50 vertices present: from 10 a count of 100 leaves 40, a start at 60
    // leaves none, and a count of -1 means up to the end, so from 49 one remains.
    for (const Case& c : {Case{10, 100, 40}, Case{60, 5, 0}, Case{0, -1, 50}, Case{49, -1, 1}}) {
        const int64_t before = FrameVertices();
        Do("vertex_submit_ext", {fifty, Real(PRIM_POINTLIST), Real(-1), Real(c.first), Real(c.count)});
        EXPECT_EQ(c.drawn, FrameVertices() - before) << c.first << " " << c.count;
    }
    EXPECT_EQ("vertex_submit_ext: offset cannot be a negative number!",
              Message("vertex_submit_ext", {fifty, Real(1), Real(-1), Real(-1), Real(1)}));

    // 20,000 vertices of 36 bytes: chunks of 16,383 as a list, nothing as a strip.
    const RValue wide = Format({"position_3d", "normal", "colour", "texcoord"});
    // Three floats of position, three of normal, a colour and two floats of texcoord: 12 + 12 + 4
    // + 8 = 36.
    ASSERT_EQ(36, F(wide).stride);
    const RValue bytes = BinaryBuffer(20000 * 36, 20000 * 36);
    // Copying from a binary buffer gives 20,000 vertices at once, without 80,000 writer calls.
    const RValue big = Call("vertex_create_buffer_from_buffer", {bytes, wide});
    ASSERT_EQ(20000, B(big).vertexCount);
    // Each chunk reserves its vertices with one call, so the rise in allocCalls is the number of
    // chunks. 16,383 is 3 * 5,461, so a list is cut between two triangles.
    const int64_t calls = g_BatchStats.allocCalls, before = FrameVertices();
    Do("vertex_submit", {big, Real(PRIM_TRIANGLELIST), Real(-1)});
    EXPECT_EQ(20000, FrameVertices() - before);
    EXPECT_EQ(calls + 2, g_BatchStats.allocCalls);  // 16,383 and 3,617
    CaptureFd out;
    // Neighbouring triangles of a strip share vertices, so it cannot be cut like a list. The
    // submit prints a line and reserves nothing.
    Do("vertex_submit", {big, Real(PRIM_TRIANGLESTRIP), Real(-1)});
    EXPECT_EQ("vertex_submit()::size exceeds maximum allowable size\n", out.Finish());
    EXPECT_EQ(calls + 2, g_BatchStats.allocCalls);
}

TEST_F(VertexTest, FrozenBuffersRefuseEveryChange)
{
    const RValue pc = Format({"position", "colour"});
    const RValue vb = Triangles(pc, Rectangle(0, 0, 2, 2), 0xFF);
    const RValue other = Triangles(pc, Rectangle(0, 0, 2, 2), 0xFF);
    const RValue bytes = BinaryBuffer(64, 64);
    EXPECT_EQ(0, Number("vertex_freeze", {vb}));
    // Everything that would change the frozen buffer, plus its use as a copy source and a draw
    // with an unsupported primitive. The buffer is intact throughout, since each call is refused.
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"vertex_begin", {vb, pc}, "Illegal vertex buffer specified"},
        {"vertex_position", {vb, Real(1), Real(1)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_freeze", {vb}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_update_buffer_from_buffer",
         {vb, Real(0), bytes},
         "vertex_update_buffer_from_buffer: cannot update a frozen vertex buffer"},
        {"vertex_update_buffer_from_vertex",
         {vb, Real(0), other},
         "vertex_update_buffer_from_vertex: destination vertex buffer cannot be frozen"},
        {"vertex_update_buffer_from_vertex",
         {other, Real(0), vb},
         "vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen"},
        {"vertex_submit", {vb, Real(PRIM_TRIANGLEFAN), Real(-1)}, "vertex_submit: Primitive type error."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, Message(c.name, c.args)) << c.name;
    // The queries still answer after freezing. The size is the capacity of the buffer, 32,768, and
    // not the 6 * 12 = 72 bytes written.
    EXPECT_EQ(6, Number("vertex_get_number", {vb}));
    EXPECT_EQ(32768, Number("vertex_get_buffer_size", {vb}));
    // Freezing needs an ended buffer, even one that has no vertices yet.
    const RValue building = Begun(pc);
    EXPECT_EQ("vertex_freeze: must end the vertex builder first", Message("vertex_freeze", {building}));
}

TEST_F(VertexTest, BuffersTakeTheLowestFreeSlotAndAtLeast256Bytes)
{
    // A request for 10 bytes is raised to the minimum of 256.
    const RValue a = Call("vertex_create_buffer_ext", {Real(10)});
    const RValue b = Call("vertex_create_buffer");
    EXPECT_EQ(256, Number("vertex_get_buffer_size", {a}));
    EXPECT_EQ(-1, Number("vertex_delete_buffer", {a}));
    // The deleted reference has to be tried before the next buffer is created, because that one
    // takes over the same index.
    EXPECT_EQ("vertex_delete_buffer: Invalid vertex buffer specified", Message("vertex_delete_buffer", {a}));
    EXPECT_EQ("Vertex Buffer index is out of range", Message("vertex_get_buffer_size", {a}));
    const RValue c = Call("vertex_create_buffer");
    EXPECT_EQ(Low(a), Low(c));
    EXPECT_EQ(Low(a) + 1, Low(b));
    EXPECT_EQ("vertex_create_buffer: Illegal argument count", Message("vertex_create_buffer", {Real(1)}));
}

// --- Pixels ----------------------------------------------------------------------------------

TEST_F(VertexTest, FrozenAndUnfrozenBuffersDrawTheirColoursAndSurviveAReset)
{
    const RValue pc = Format({"position", "colour"});
    // Script colours have red in the low byte, so 0x3264C8 appears on screen as red C8, green 64,
    // blue 32.
    const RValue left = Triangles(pc, Rectangle(0, 0, 32, 64), 0x3264C8);
    const RValue right = Triangles(pc, Rectangle(32, 0, 32, 64), 0x20A040);
    Do("vertex_freeze", {right});
    // The left half comes from an unfrozen buffer and the right half from a frozen one, so a
    // single frame checks both paths.
    auto draw = [&] {
        Do("vertex_submit", {left, Real(PRIM_TRIANGLELIST), Real(-1)});
        Do("vertex_submit", {right, Real(PRIM_TRIANGLELIST), Real(-1)});
        return Frame();
    };
    const PixelImage before = draw();
    EXPECT_TRUE(before.Near(10, 10, 0xC8, 0x64, 0x32));
    EXPECT_TRUE(before.Near(50, 50, 0x40, 0xA0, 0x20));
    // The scene is ended before the device is reset. Afterwards the base SetUp is called by name:
    // the fixture's own would empty the function table as well, whereas the buffers are meant to
    // be the ones made before the reset.
    GR_D3D_EndScene();
    GR_D3D_ResetDevice();
    ASSERT_TRUE(GR_HasDevice());
    GfxTest::SetUp();
    // The same two buffers are drawn without being filled again, so the frozen one must have been
    // rebuilt on the new device from kept data.
    EXPECT_EQ(before.bytes, draw().bytes);
}

TEST_F(VertexTest, ASubmitSamplesALiveTextureAndDrawsAnyOtherHandleWithoutOne)
{
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);  // blue
    // Starting at byte 2 and stepping by 4 sets the blue and alpha bytes of each pixel, leaving
    // red and green at 0.
    for (size_t i = 2; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = 255;
    const int32_t texture = GR_Texture_CreateFromMemory(4, 4, pixels.data(), 64, TEXFORMAT_RGBA8, 0);
    const RValue pct = Format({"position", "colour", "texcoord"});
    // One buffer with two squares side by side: vertices 0 to 5 are the left one, 6 to 11 the
    // right. Texture coordinates run from 0 to 1 within each square.
    auto quads = [&](float y) {
        RValue vb = Begun(pct);
        for (float x : {0.0f, 32.0f}) {
            for (const auto& p : Rectangle(x, y, 32, 32)) {
                Do("vertex_position", {vb, Real(p[0]), Real(p[1])});
                Do("vertex_colour", {vb, Real(0xFFFFFF), Real(1)});
                Do("vertex_texcoord", {vb, Real((p[0] - x) / 32), Real((p[1] - y) / 32)});
            }
        }
        Do("vertex_end", {vb});
        return vb;
    };
    const RValue top = quads(0), bottom = quads(32);
    Do("vertex_freeze", {bottom});
    // Too large for 32 bits, so it is no table id. A double holds it exactly, so the value arrives
    // as written.
    const double bogus = 0x7FFFFFFF00;
    // The left square is drawn with the real texture and the right one with the bogus handle.
    // White shows that the earlier texture is not still in use, since it would have made that
    // square blue.
    for (const RValue& vb : {top, bottom}) {
        Do("vertex_submit_ext", {vb, Real(PRIM_TRIANGLELIST), Real(texture), Real(0), Real(6)});
        Do("vertex_submit_ext", {vb, Real(PRIM_TRIANGLELIST), Real(bogus), Real(6), Real(6)});
    }
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(10, 10, 0, 0, 255)) << "textured from memory";
    EXPECT_TRUE(image.Near(50, 10, 255, 255, 255)) << "no texture";
    EXPECT_TRUE(image.Near(10, 50, 0, 0, 255)) << "textured, frozen";
    EXPECT_TRUE(image.Near(50, 50, 255, 255, 255)) << "no texture, frozen";
    GR_Texture_Free(texture);
}

TEST_F(VertexTest, AttributesFollowTheElementTypesAndFrozenBuffersAreStatic)
{
    Do("vertex_format_begin");
    Do("vertex_format_add_position");
    Do("vertex_format_add_colour");
    Do("vertex_format_add_custom", {Real(VET_UBYTE4), Real(USAGE_TEXCOORD)});
    Do("vertex_format_add_custom", {Real(VET_FLOAT3), Real(USAGE_TEXCOORD)});
    const RValue f = Call("vertex_format_end");
    const RValue vb = Begun(f);
    // The format is 28 bytes wide: position at 0, colour at 8, the four bytes at 12 and three
    // floats at 16. These are the offsets expected from the device below.
    for (const auto& p : Rectangle(0, 0, 8, 8)) {
        Do("vertex_position", {vb, Real(p[0]), Real(p[1])});
        Do("vertex_colour", {vb, Real(0xFFFFFF), Real(1)});
        Do("vertex_ubyte4", {vb, Real(1), Real(2), Real(3), Real(4)});
        Do("vertex_float3", {vb, Real(0), Real(0), Real(0)});
    }
    Do("vertex_end", {vb});
    Do("vertex_freeze", {vb});
    Do("vertex_submit", {vb, Real(PRIM_TRIANGLELIST), Real(-1)});  // leaves its vertex array bound
    // What the device must hold for one attribute. Colour bytes are normalised to the range 0 to
    // 1, while the ubyte4 element is passed as integers, although both are four unsigned bytes.
    struct Expect {
        GLuint location;
        GLint size, type, normalised, integer, offset;
    };
    // Position 0, colour 1, the first texture coordinates 2, the second 4.
    for (const Expect& e : {Expect{0, 2, GL_FLOAT, 0, 0, 0}, Expect{1, 4, GL_UNSIGNED_BYTE, 1, 0, 8},
                            Expect{2, 4, GL_UNSIGNED_BYTE, 0, 1, 12}, Expect{4, 3, GL_FLOAT, 0, 0, 16}}) {
        // The two flags start at -1, a value no case expects, so a query that wrote nothing cannot
        // pass as 0.
        GLint size = 0, type = 0, normalised = -1, integer = -1;
        void* offset = nullptr;
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalised);
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
        glGetVertexAttribPointerv(e.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
        EXPECT_EQ(e.size, size) << e.location;
        EXPECT_EQ(e.type, type) << e.location;
        EXPECT_EQ(e.normalised, normalised) << e.location;
        EXPECT_EQ(e.integer, integer) << e.location;
        // With a buffer bound, the attribute pointer is really a byte offset into it, hence the
        // cast back to a number.
        EXPECT_EQ(e.offset, static_cast<GLint>(reinterpret_cast<uintptr_t>(offset))) << e.location;
    }
    GLint usage = 0;
    // The usage is read from the buffer bound to the target, so the frozen buffer's own device
    // object is bound first.
    glBindBuffer(GL_ARRAY_BUFFER, B(vb).device);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(GL_STATIC_DRAW, usage);
}

TEST_F(VertexTest, AFormatTheProgramCannotReadIsRefusedOnceAndItsDrawsDropped)
{
    // Position alone lacks the colour that drawing needs. Unfrozen, the submit raises an error;
    // frozen, it goes on to the device and fails there with printed lines.
    const RValue position = Format({"position"});
    const RValue vb = Call("vertex_create_buffer");
    Do("vertex_begin", {vb, position});
    for (const auto& p : Rectangle(0, 0, 64, 64)) Do("vertex_position", {vb, Real(p[0]), Real(p[1])});
    Do("vertex_end", {vb});
    EXPECT_EQ("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
              "position and colour)",
              Message("vertex_submit", {vb, Real(PRIM_TRIANGLELIST), Real(-1)}));
    Do("vertex_freeze", {vb});
    CaptureFd out;
    // Submitted twice to tell the messages apart: the layout line must appear once, the line about
    // the dropped draw for both submits.
    Do("vertex_submit", {vb, Real(PRIM_TRIANGLELIST), Real(-1)});
    Do("vertex_submit", {vb, Real(PRIM_TRIANGLELIST), Real(-1)});
    const PixelImage image = Frame();
    EXPECT_EQ("Could not generate input layout (is there a mismatch between your shader and vertex format?)\n"
              "Draw failed due to invalid input layout\nDraw failed due to invalid input layout\n",
              out.Finish());
    // The rectangle covers the centre, so black there proves that nothing was drawn.
    EXPECT_TRUE(image.Near(32, 32, 0, 0, 0));
}

// --- Copies ----------------------------------------------------------------------------------

TEST_F(VertexTest, CopiesInFromBinaryBuffers)
{
    const RValue twelve = Format({"position_3d"});
    // 100 of the 128 bytes are in use. At 12 bytes per vertex that is 8 whole vertices with 4
    // bytes over, yet all 100 are copied and the write position includes the remainder.
    const RValue bytes = BinaryBuffer(128, 100);
    const RValue vb = Call("vertex_create_buffer_from_buffer", {bytes, twelve});
    EXPECT_EQ(8, B(vb).vertexCount);
    EXPECT_EQ(100u, B(vb).capacity);
    EXPECT_EQ(100u, B(vb).writePos);
    EXPECT_EQ(99, B(vb).data[99]);
    EXPECT_EQ(Low(twelve), B(vb).finishedFormat);

    // The _ext form reads with the binary buffer's range rules (a wrap buffer wraps).
    const RValue wrap = BinaryBuffer(16, 16, BUFFER_WRAP);
    // Two vertices need 24 bytes, read from offset 8 of a 16-byte buffer. Bytes 8 to 15 come
    // first, then reading starts over at 0, so byte 8 of the copy is 0.
    const RValue ext = Call("vertex_create_buffer_from_buffer_ext", {wrap, twelve, Real(8), Real(2)});
    EXPECT_EQ(2, B(ext).vertexCount);
    EXPECT_EQ(24u, B(ext).writePos);
    EXPECT_EQ(8, B(ext).data[0]);
    EXPECT_EQ(0, B(ext).data[8]);

    // Begun and ended without vertices, so it has a format but no data. The update then has to set
    // the count itself: 24 bytes at 12 each are 2 vertices.
    const RValue empty = Begun(twelve);
    Do("vertex_end", {empty});
    Do("vertex_update_buffer_from_buffer", {empty, Real(0), bytes, Real(0), Real(24)});
    EXPECT_EQ(2, B(empty).vertexCount);
    EXPECT_EQ(24u, B(empty).writePos);
    // Neither an offset of 2 nor a size of 6 matches whole 12-byte vertices. Both are refused and
    // leave the 24 bytes written before.
    EXPECT_EQ("vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element",
              Message("vertex_update_buffer_from_buffer", {empty, Real(2), bytes}));
    EXPECT_EQ("vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element",
              Message("vertex_update_buffer_from_buffer", {empty, Real(0), bytes, Real(0), Real(6)}));
    Do("vertex_update_buffer_from_buffer", {empty, Real(0), bytes, Real(200)});  // past the used bytes: nothing
    EXPECT_EQ(24u, B(empty).writePos);

    // A format without elements holds no vertices.
    const RValue none = Format({});
    EXPECT_EQ("vertex_create_buffer_from_buffer: could not create vertex buffer",
              Message("vertex_create_buffer_from_buffer", {bytes, none}));
    EXPECT_EQ("vertex_create_buffer_from_buffer_ext: could not create vertex buffer",
              Message("vertex_create_buffer_from_buffer_ext", {bytes, none, Real(0), Real(4)}));
    // No binary buffer was created under index 9, so the reference has the right kind but no
    // buffer behind it.
    EXPECT_EQ("vertex_create_buffer_from_buffer: specified buffer doesn't exists",
              Message("vertex_create_buffer_from_buffer", {Ref(REFKIND_BUFFER, 9), twelve}));
}

TEST_F(VertexTest, VertexCopiesKeepToOneFormat)
{
    const RValue pc = Format({"position", "colour"});
    const RValue p3 = Format({"position_3d"});
    const RValue source = Triangles(pc, Rectangle(0, 0, 4, 4), 0x123456);
    // Never begun, so it has no format of its own and takes over the source's with the first copy.
    const RValue fresh = Call("vertex_create_buffer");
    // Copies three vertices, from source vertex 1 on, to vertex 2 of the destination. The count
    // becomes 2 + 3 = 5, and the bytes compared run from 24 in the copy and from 12 in the source.
    Do("vertex_update_buffer_from_vertex", {fresh, Real(2), source, Real(1), Real(3)});
    EXPECT_EQ(Low(pc), B(fresh).finishedFormat);
    EXPECT_EQ(5, B(fresh).vertexCount);
    EXPECT_EQ(0, memcmp(B(fresh).data + 2 * 12, B(source).data + 12, 3 * 12));

    // Position with colour and position_3d both take 12 bytes, so the refusal below must compare
    // the formats themselves and not their strides.
    const RValue other = Triangles(p3, {}, 0);
    const struct {
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {{other, Real(0), source},
         "vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same vertex format"},
        {{source, Real(0), source},
         "vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer"},
        {{fresh, Real(0), Real(55)}, "vertex_update_buffer_from_vertex: source vertex buffer index is out of range"},
        {{fresh, Real(0)}, "vertex_update_buffer_from_vertex: Illegal argument count"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, Message("vertex_update_buffer_from_vertex", c.args));
}

TEST_F(VertexTest, BinaryBuffersFromVertexData)
{
    const RValue pc = Format({"position", "colour"});
    const RValue vb = Triangles(pc, Rectangle(0, 0, 4, 4), 0x123456);
    // Six vertices of 12 bytes make 72. The new buffer must be marked as used up to there, with
    // its position at the start, ready for reading.
    RValue made = Call("buffer_create_from_vertex_buffer", {vb, Real(BUFFER_GROW), Real(1)});
    IBuffer* whole = Buffer_Get(Low(made));
    ASSERT_NE(nullptr, whole);
    EXPECT_EQ(72, whole->m_usedSize);
    EXPECT_EQ(0, whole->m_position);
    EXPECT_EQ(0, memcmp(whole->m_data, B(vb).data, 72));
    // Ten vertices are asked for from vertex 4 on, but two are left, so the new buffer is cut to
    // 24 bytes, taken from byte 4 * 12 = 48.
    made = Call("buffer_create_from_vertex_buffer_ext", {vb, Real(BUFFER_FIXED), Real(4), Real(4), Real(10)});
    IBuffer* part = Buffer_Get(Low(made));
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(24, part->m_size);
    EXPECT_EQ(0, memcmp(part->m_data, B(vb).data + 48, 24));
    // Overwrites the same 24 bytes with vertices 1 and 2, so the comparison cannot succeed on what
    // the previous call left there.
    Do("buffer_copy_from_vertex_buffer", {vb, Real(1), Real(2), made, Real(0)});
    EXPECT_EQ(0, memcmp(part->m_data, B(vb).data + 12, 24));

    // A buffer that was never filled and a frozen one are both refused as sources, each with its
    // own message.
    const RValue never = Call("vertex_create_buffer");
    const RValue frozen = Triangles(pc, Rectangle(0, 0, 1, 1), 0);
    Do("vertex_freeze", {frozen});
    const std::string create = "buffer_create_from_vertex_buffer";
    const std::string ext = create + "_ext";
    const std::string copy = "buffer_copy_from_vertex_buffer";
    // Each case has one thing wrong and is otherwise valid. Start vertex 6 is the first past the
    // six present, the closest value that must fail.
    const struct {
        std::string name;
        std::vector<RValue> args;
        std::string message;
    } cases[] = {
        {create, {Real(50), Real(1), Real(1)}, create + ": Specified vertex buffer doesn't exist."},
        {create, {frozen, Real(1), Real(1)}, create + ": Can't create buffer from frozen vertex buffer."},
        {create, {never, Real(1), Real(1)}, create + ": Can't create buffer from empty vertex buffer."},
        {create, {vb, Real(1), Real(2000)}, create + ": Illegal alignment size"},
        {ext, {vb, Real(1), Real(1), Real(0), Real(0)}, ext + ": Specified number of verts invalid."},
        {ext, {vb, Real(1), Real(1), Real(6), Real(1)}, ext + ": Specified start vertex out of range."},
        {copy, {Real(50), Real(0), Real(1), made, Real(0)}, copy + ": Illegal Vertex Buffer Index"},
        {copy, {frozen, Real(0), Real(1), made, Real(0)}, copy + ": Can't copy from frozen vertex buffer."},
        {copy, {never, Real(0), Real(1), made, Real(0)}, copy + ": Can't copy from empty vertex buffer."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, Message(c.name.c_str(), c.args)) << c.name;
    // Freed after the table above, whose copy cases need a valid destination so that the complaint
    // is about the vertex buffer. Now the destination is the one thing wrong.
    Buffer_FreeSlot(Low(made));
    EXPECT_EQ(copy + ": Illegal Destination Buffer Index",
              Message(copy.c_str(), {vb, Real(0), Real(1), made, Real(0)}));
}

}  // namespace

}  // namespace vertex_buffer_test
