// The surface built-ins on a live device: creation rules, texture ids,
// pixels read back in several formats, copies that leave the caller's state
// alone, saves compared with a reference image, and the stack's messages.
#include "GfxFixture.h"
#include "RaisedMessage.h"
#include "draw/DrawFixture.h"
#include "support/CaptureCompare.h"
#include "support/CaptureFd.h"
#include "support/PixelCount.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "draw/PNGWriter.h"
#include "ds/BufferTable.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "layers/SurfaceBuiltins.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace surface_builtins_test {

namespace {

// Runs the surface built-ins by name against a real device and checks their results, their
// messages and the pixels they leave. Built-ins hand back an RValue whose i64 packs a kind and an
// index; tests unpack the index with RefKind_IndexOf to use the GR_Surface functions on the same
// surface. The target stack, the surface ids, the render states and the function table are global,
// so SetUp registers the functions afresh and TearDown unwinds the stack before it frees the
// surfaces, then shuts the device fixture down last.
class SurfaceBuiltinsTest : public GfxTest, protected DrawCalls {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Function_Shutdown();
        SurfaceBuiltins_Register();
        InitBufferFunctions();
        SurfaceBuffers_Install();
    }
    void TearDown() override
    {
        while (g_Surfaces.count > 0) GR_Surface_ResetTarget();
        // The loop above has emptied the target stack, so no surface is still a target when all
        // are freed.
        GR_Surface_FreeAll();
        // Ids start over, so a test's surface numbers do not depend on which tests ran before it.
        g_Surfaces.nextId = 0;
        g_RenderStateManager.Reset();
        Function_Shutdown();
        GfxTest::TearDown();
    }
    static std::string Message(const char* name, std::vector<RValue> args = {})
    {
        return RaisedMessage(name, std::move(args));
    }
    // A built-in that answers a boolean, as 0 or 1.
    static double Answer(const char* name, std::vector<RValue> args)
    {
        // The kind is checked first because a boolean keeps its value in real, as a number does,
        // and reading real alone would not tell them apart.
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RV_BOOL, RValue_GetKind(&r)) << name;
        return r.real;
    }
    // A new surface filled with one colour; its id.
    static int32_t Filled(int32_t w, int32_t h, uint32_t rgba, int32_t format = 6)
    {
        RValue r = Call("surface_create", {Real(w), Real(h), Real(format)});
        const int32_t id = RefKind_IndexOf(r.i64);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. The set and reset are paired, so the target stack is as deep afterwards as
        // before.
        EXPECT_TRUE(GR_Surface_SetTarget(0, id, -1));
        Graphics::Clear(rgba, 1.0f, 0, CLEAR_COLOUR);
        EXPECT_TRUE(GR_Surface_ResetTarget());
        return id;
    }
};

TEST_F(SurfaceBuiltinsTest, CreationRefusesBadSizesAndFormatsAndFailsCleanlyWhenTooLarge)
{
    EXPECT_EQ("Can't create a surface with either a width or height with a value less than or equal to zero",
              Message("surface_create", {Real(0), Real(8)}));
    EXPECT_EQ("Surface can't be created with format 7", Message("surface_create", {Real(8), Real(8), Real(7)}));
    // Unlike a bad size or format, a size that is too large raises nothing here: the script still
    // gets a reference, but with index -1. The count of 0 below also shows that none of the three
    // attempts left a surface behind.
    RValue huge = Call("surface_create", {Real(100000), Real(100000)});
    EXPECT_EQ(RV_REF, RValue_GetKind(&huge));
    EXPECT_EQ(-1, RefKind_IndexOf(huge.i64));
    EXPECT_EQ(0, GR_Surface_Count());

    RValue made = Call("surface_create", {Real(4), Real(3)});
    EXPECT_EQ(REFKIND_SURFACE, RefKind_CodeOf(made.i64));
    EXPECT_EQ(1, Number("surface_exists", {made}));
    // The kind counts as well as the index: the same index under a sprite reference is no surface,
    // while a plain number is accepted and undefined answers 0 without raising.
    EXPECT_EQ(0, Number("surface_exists", {Ref(REFKIND_SPRITE, RefKind_IndexOf(made.i64))}));
    EXPECT_EQ(1, Number("surface_exists", {Real(RefKind_IndexOf(made.i64))}));
    EXPECT_EQ(0, Number("surface_exists", {Undefined()}));
    EXPECT_EQ(6, Number("surface_get_format", {made}));

    // The texture id names a live table entry holding the surface's texture.
    RValue texture = Call("surface_get_texture", {made});
    ASSERT_EQ(RV_INT64, RValue_GetKind(&texture));
    EXPECT_EQ(GR_Surface_GetNative(RefKind_IndexOf(made.i64)), GR_Texture_GetNative(static_cast<int32_t>(texture.i64)));
    Call("surface_free", {made});
    // Freeing the surface also drops its table entry, so a texture id kept by a script finds null
    // and not a stale texture.
    EXPECT_EQ(nullptr, GR_Texture_GetNative(static_cast<int32_t>(texture.i64)));
}

TEST_F(SurfaceBuiltinsTest, PixelsReadBackInTheirFormats)
{
    // Red sits in the lowest byte: 10 + 20 * 256 + 30 * 65536 = 1971210. The plain read leaves out
    // the alpha of 40, which the ext read adds in the top byte.
    const int32_t rgba = Filled(4, 4, Rgba(10, 20, 30, 40));
    EXPECT_EQ(10 + 20 * 256 + 30 * 65536, Number("surface_getpixel", {Real(rgba), Real(1), Real(2)}));
    EXPECT_EQ(10 + 20 * 256 + 30 * 65536 + 40.0 * 16777216,
              Number("surface_getpixel_ext", {Real(rgba), Real(1), Real(2)}));

    // Runs where the device supports format 10. A pixel then comes back as an array of three
    // numbers and not as one packed number, so a red of 64 reads as 64 / 255, about 0.251.
    if (Number("surface_format_is_supported", {Real(10)}) == 1) {
        RValue r = Call("surface_create", {Real(2), Real(2), Real(10)});
        const int32_t id = RefKind_IndexOf(r.i64);
        ASSERT_TRUE(GR_Surface_SetTarget(0, id, -1));
        Graphics::Clear(Rgba(64, 0, 0, 255), 1.0f, 0, CLEAR_COLOUR);
        ASSERT_TRUE(GR_Surface_ResetTarget());
        RValue pixel = Call("surface_getpixel", {Real(id), Real(0), Real(0)});
        ASSERT_EQ(RV_ARRAY, RValue_GetKind(&pixel));
        ASSERT_EQ(3, pixel.arr->length);
        EXPECT_NEAR(64.0 / 255.0, pixel.arr->items[0].real, 1e-6);
        EXPECT_EQ(0, pixel.arr->items[1].real);
    }

    struct Case {
        int32_t format;
        std::vector<uint8_t> bytes;
        double number;
    };
    // Raw bytes go straight to the decoder, so these formats need no surface on the device. For
    // format 11 the nibbles from lowest to highest are blue, green, red and alpha, each widened by
    // 17: 5 gives 85, 10 gives 170 and 15 gives 255. Format 13 reads its low byte first: 1 + 2 *
    // 256 = 513. The alpha term is a double because 255 * 16777216 overflows an int.
    const Case cases[] = {
        {11, {0xA5, 0xF0}, 0 + 170 * 256 + 85 * 65536 + 255.0 * 16777216},  // nibbles 5, 10, 0, 15
        {12, {200}, 200},
        {13, {1, 2}, 513},
    };
    for (const Case& c : cases) {
        RValue v;
        EXPECT_EQ(1, Surface_PixelToValue(v, c.bytes.data(), c.format)) << c.format;
        EXPECT_EQ(c.number, v.real) << c.format;
    }
    RValue v;
    // Format 8, which the depth texture below reports, has no pixel value, and the decoder says so
    // with -1.
    EXPECT_EQ(-1, Surface_PixelToValue(v, cases[0].bytes.data(), 8));
}

TEST_F(SurfaceBuiltinsTest, ScreenshotHalfOutsideIsZeroPadded)
{
    const int32_t id = Filled(4, 4, Rgba(255, 128, 0, 255));
    CaptureFd out;
    // The part spans x 2 to 5 and y -2 to 1 of a 4 by 4 surface, so just its lower left quarter
    // has pixels. The result keeps the requested size, and the caller must release it with
    // MemoryManager::Free.
    uint8_t* pixels = GR_Surface_Screenshot_Part(id, 2, -2, 4, 4);
    EXPECT_NE(std::string::npos, out.Finish().find("Trying to grab data from outside surface bounds: x = 2, y = -2"));
    ASSERT_NE(nullptr, pixels);
    auto at = [&](int x, int y) {
        uint32_t w;
        std::memcpy(&w, pixels + (y * 4 + x) * 4, 4);
        return w;
    };
    // Picture pixel (0, 2) is surface pixel (2, 0), the first one inside; (3, 3) would be (5, 1)
    // and (0, 0) would be (2, -2).
    EXPECT_EQ(Rgba(255, 128, 0, 255), at(0, 2));
    EXPECT_EQ(0u, at(3, 3));  // right of the surface
    EXPECT_EQ(0u, at(0, 0));  // above it
    MemoryManager::Free(pixels);
}

TEST_F(SurfaceBuiltinsTest, CopyKeepsTheCallersBlendAndDepthAndCopiesPixels)
{
    const int32_t source = Filled(4, 4, Rgba(0, 255, 0, 128));
    const int32_t dest = Filled(8, 8, Rgba(0, 0, 255, 255));
    // Both states are switched on so that a copy which turned them off and forgot to restore them
    // would be noticed.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 1);
    Call("surface_copy", {Real(dest), Real(2), Real(2), Real(source)});
    EXPECT_EQ(1u, g_RenderStateManager.GetRenderState(RS_ALPHABLENDENABLE));
    EXPECT_EQ(1u, g_RenderStateManager.GetRenderState(RS_ZTESTENABLE));
    EXPECT_EQ(0, g_Surfaces.count);
    // Copied as it is, alpha included, not blended over the blue.
    EXPECT_EQ(0 + 255 * 256 + 128.0 * 16777216, Number("surface_getpixel_ext", {Real(dest), Real(3), Real(3)}));
    // The copy covers x and y from 2 to 5, so (0, 0) must still be the blue of the fill.
    EXPECT_EQ(255 * 65536 + 255.0 * 16777216, Number("surface_getpixel_ext", {Real(dest), Real(0), Real(0)}));
}

TEST_F(SurfaceBuiltinsTest, SaveEqualsTheReferenceImage)
{
    const int32_t id = Filled(6, 4, Rgba(200, 100, 50, 255));
    const std::string dir = testing::TempDir();
    const std::string saved = dir + "/surface_saved.png", reference = dir + "/surface_reference.png";
    RValue name = Undefined();
    RValue_InitString(&name, saved.c_str());
    Call("surface_save", {Real(id), name});
    // The test owns the string made by RValue_InitString and releases it once the call is done.
    RValue_Free(&name);
    // The reference comes from the ImageMagick convert command, which must be installed for this
    // test to pass. PNG32 forces an alpha channel even though the picture is opaque.
    ASSERT_EQ(0, std::system(("convert -size 6x4 xc:'rgba(200,100,50,1)' PNG32:" + reference).c_str()));
    EXPECT_EQ("0", DifferingPixels(saved, reference));
    std::remove(saved.c_str());
    std::remove(reference.c_str());
}

// A part reaching past the surface saves only what lies on it, however
// large the request; a part wholly outside saves nothing.
TEST_F(SurfaceBuiltinsTest, SavePartKeepsToTheSurface)
{
    const int32_t id = Filled(8, 8, Rgba(200, 100, 50, 255));
    struct Part {
        double x, y, w, h;
        int32_t width, height;  // of the saved picture; 0: nothing saved
    };
    // Each expected size is the overlap with the 8 by 8 surface. From (4, 2) there remain 8 - 4 =
    // 4 columns and 8 - 2 = 6 rows; from (-3, -1) a 5 by 4 part ends at x 2 and y 3, leaving 2 by
    // 3. The 2e9 case has an area far beyond 32 bits yet still saves 8 by 8. A part starting at x
    // 8 or with a negative width has no overlap.
    const Part parts[] = {{4, 2, 100000, 100000, 4, 6}, {-3, -1, 5, 4, 2, 3}, {-100000, -100000, 2e9, 2e9, 8, 8},
                          {8, 0, 4, 4, 0, 0}, {2, 2, -5, 4, 0, 0}};
    for (const Part& p : parts) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y) + " size " + std::to_string(p.w));
        const std::string saved = testing::TempDir() + "/surface_part.png";
        // The cases share one file name, so without this a case that saves nothing would load the
        // picture of the case before.
        std::remove(saved.c_str());
        RValue name = Undefined();
        RValue_InitString(&name, saved.c_str());
        Call("surface_save_part", {Real(id), name, Real(p.x), Real(p.y), Real(p.w), Real(p.h)});
        RValue_Free(&name);
        const RgbaPicture picture = LoadPngPicture(saved);
        EXPECT_EQ(p.width, picture.width);
        EXPECT_EQ(p.height, picture.height);
        for (size_t i = 0; i < picture.rgba.size(); i += 4) ASSERT_EQ(200, picture.rgba[i]);
    }
}

TEST_F(SurfaceBuiltinsTest, StackMessages)
{
    const int32_t a = Filled(4, 4, 0);
    EXPECT_TRUE(GR_Surface_SetTarget(0, a, -1));
    EXPECT_EQ("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
              "surface stack.",
              Message("surface_free", {Real(a)}));
    EXPECT_EQ("Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
              "surface stack.",
              Message("surface_resize", {Real(a), Real(8), Real(8)}));
    // The surface is still a target here, so this message shows that the size is checked before
    // the use on the stack.
    EXPECT_EQ("Invalid surface dimensions", Message("surface_resize", {Real(a), Real(9000), Real(100)}));
    // Sixteen more entries join the one set above, which makes 17; the next is refused. Repeating
    // the same surface fills this stack without using up render-target levels, whose own limit is
    // tested below.
    for (int i = 1; i < 17; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, a, -1));
    EXPECT_EQ("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
              Message("surface_set_target", {Real(a)}));
    while (g_Surfaces.count > 0) GR_Surface_ResetTarget();

    // Each changing target takes a render-target level; eight fit.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, Filled(2, 2, 0), -1)) << i;
    // This message begins with a small "s", which tells the render-target limit from the stack
    // limit above.
    EXPECT_EQ("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
              Message("surface_set_target", {Real(a)}));
    // The eight fills took the ids a + 1 to a + 8, so the refused call has left the last of them
    // as the target.
    EXPECT_EQ(8, Number("surface_get_target") - a);
    EXPECT_EQ("Trying to use non-existing surface.", Message("draw_surface", {Real(999), Real(0), Real(0)}));
}

// Bytes moved from a surface into a buffer and back.
TEST_F(SurfaceBuiltinsTest, BufferTransferRoundTripsAndStopsAtAFullBuffer)
{
    struct Case {
        int32_t format;
        int32_t bytesPerPixel;
    };
    for (const Case c : {Case{6, 4}, Case{10, 4}}) {
        SCOPED_TRACE(c.format);
        if (Number("surface_format_is_supported", {Real(c.format)}) != 1) continue;
        const int32_t from = RefKind_IndexOf(Call("surface_create", {Real(3), Real(2), Real(c.format)}).i64);
        const int32_t to = RefKind_IndexOf(Call("surface_create", {Real(3), Real(2), Real(c.format)}).i64);
        const RValue buffer = Call("buffer_create", {Real(24), Real(0), Real(1)});
        IBuffer* b = Buffer_Get(RefKind_IndexOf(buffer.i64));
        ASSERT_NE(nullptr, b);
        // The bytes run from 7 to 23 * 9 + 7 = 214, so none repeats or is zero, and a swapped or
        // skipped byte cannot go unnoticed.
        for (int32_t i = 0; i < 24; ++i) b->m_data[i] = static_cast<uint8_t>(i * 9 + 7);
        if (c.format == 10)  // keep the floats ordinary numbers
            for (int32_t i = 3; i < 24; i += 4) b->m_data[i] = 0x3F;
        // A copy is kept because the buffer is zeroed before each read back; otherwise a transfer
        // that did nothing would still compare equal.
        std::vector<uint8_t> sent(b->m_data, b->m_data + 24);
        Call("buffer_set_surface", {buffer, Real(from), Real(0)});
        std::memset(b->m_data, 0, 24);
        Call("buffer_get_surface", {buffer, Real(from), Real(0)});
        EXPECT_EQ(sent, std::vector<uint8_t>(b->m_data, b->m_data + 24));
        // The read leaves the buffer's position just after the bytes it wrote: 3 * 2 pixels of 4
        // bytes.
        EXPECT_EQ(24, b->m_position);

        // The uploaded pixels survive the first use as a target.
        Call("buffer_set_surface", {buffer, Real(to), Real(0)});
        // This surface has not been a target before, so a clear held back until its first use
        // would wipe the upload here.
        ASSERT_TRUE(GR_Surface_SetTarget(0, to, -1));
        ASSERT_TRUE(GR_Surface_ResetTarget());
        std::memset(b->m_data, 0, 24);
        Call("buffer_get_surface", {buffer, Real(to), Real(0)});
        EXPECT_EQ(sent, std::vector<uint8_t>(b->m_data, b->m_data + 24));

        // Only the first row fits at offset 8 of 24 bytes.
        std::memset(b->m_data, 0, 24);
        // A row takes 3 * 4 = 12 bytes, so the first fills bytes 8 to 19. The second would need 20
        // to 31 and is left out whole, which is why byte 20 stays 0 although four bytes were still
        // free.
        Call("buffer_get_surface", {buffer, Real(from), Real(8)});
        EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 12),
                  std::vector<uint8_t>(b->m_data + 8, b->m_data + 20));
        EXPECT_EQ(0, b->m_data[20]);
    }
    EXPECT_EQ("surface does not exist 77",
              Message("buffer_get_surface", {Call("buffer_create", {Real(4), Real(0), Real(1)}), Real(77), Real(0)}));
}

// A surface's depth texture: drawn into by depth-tested quads, read and
// written through a buffer as one float per pixel, and named in the table.
TEST_F(SurfaceBuiltinsTest, DepthTextureIsDrawnReadAndWrittenThroughBuffers)
{
    const RValue made = Call("surface_create", {Real(4), Real(2)});
    const int32_t id = RefKind_IndexOf(made.i64);
    const RValue texture = Call("surface_get_texture_depth", {made});
    ASSERT_EQ(RV_INT64, RValue_GetKind(&texture));
    ASSERT_NE(nullptr, GR_Texture_GetNative(static_cast<int32_t>(texture.i64)));
    EXPECT_EQ(8, GR_Texture_GetNative(static_cast<int32_t>(texture.i64))->format);
    EXPECT_EQ(1, Answer("surface_has_depth", {made}));

    // The far quad is drawn last over the whole surface and loses on the left.
    ASSERT_TRUE(GR_Surface_SetTarget(0, id, -1));
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 1);
    // Smaller z is nearer: the green quad covers the left two columns at -8000 and has to hold
    // them against the red one at 8000.
    Quad(0, 0, 2, 2, Rgba(0, 255, 0), -8000);
    Quad(0, 0, 4, 2, Rgba(255, 0, 0), 8000);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // The orthographic view looks from z = -16000 with near 1 and far 32000.
    const auto depthAt = [](float z) { return (z + 16000 - 1) / 31999; };
    // Eight floats need 32 bytes; the four spare ones leave room for the transfer at offset 1.
    const RValue buffer = Call("buffer_create", {Real(36), Real(0), Real(1)});
    IBuffer* b = Buffer_Get(RefKind_IndexOf(buffer.i64));
    ASSERT_NE(nullptr, b);
    const auto depths = [&](int32_t offset) {
        std::vector<float> out(8);
        // Copied bytewise, so the offset need not be a multiple of four.
        std::memcpy(out.data(), b->m_data + offset, 32);
        return out;
    };
    EXPECT_EQ(1, Answer("buffer_get_surface_depth", {buffer, made, Real(0)}));
    for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(depthAt(i % 4 < 2 ? -8000 : 8000), depths(0)[i], 1e-3) << i;

    // Written at an unaligned offset, read back as written.
    const std::vector<float> sent = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 1.0f};
    std::memcpy(b->m_data + 1, sent.data(), 32);
    // Sent from offset 1 but read back to offset 0 of a cleared buffer, so the values compared
    // must have passed through the surface.
    EXPECT_EQ(1, Answer("buffer_set_surface_depth", {buffer, made, Real(1)}));
    std::memset(b->m_data, 0, 36);
    EXPECT_EQ(1, Answer("buffer_get_surface_depth", {buffer, made, Real(0)}));
    for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(sent[i], depths(0)[i], 1e-3) << i;

    // Without depth buffers a surface has no depth texture to name or move.
    Call("surface_depth_disable", {Real(1)});
    const RValue flat = Call("surface_create", {Real(4), Real(2)});
    Call("surface_depth_disable", {Real(0)});
    // A missing depth texture is an ordinary answer, -1 here and false from the transfers below,
    // and not a raised error.
    EXPECT_EQ(-1, Call("surface_get_texture_depth", {flat}).i64);
    EXPECT_EQ(0, Answer("surface_has_depth", {flat}));
    EXPECT_EQ(0, Answer("buffer_get_surface_depth", {buffer, flat, Real(0)}));
    EXPECT_EQ(0, Answer("buffer_set_surface_depth", {buffer, flat, Real(0)}));

    Call("surface_free", {made});
    // The depth texture's id ends with its surface, just as the colour texture's does.
    EXPECT_EQ(nullptr, GR_Texture_GetNative(static_cast<int32_t>(texture.i64)));
}

}  // namespace

}  // namespace surface_builtins_test
