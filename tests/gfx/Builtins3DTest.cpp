// The 3D built-ins as scripts call them on a live device: matrix builders
// against GLM, the matrix stack's limits, the gpu_* state and its ds_map
// form, and the light table.
#include "GfxFixture.h"
#include "RaisedMessage.h"
#include "draw/DrawFixture.h"
#include "support/CaptureFd.h"

#include "core/ScriptArray.h"
#include "ds/DSMap.h"
#include "gfx/Builtins3D.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "vm/Conversions.h"

#define GLM_FORCE_DEPTH_ZERO_TO_ONE
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>

namespace builtins_3d_test {

namespace {

// Widening float to double is exact, so comparisons with a tolerance of 0 are possible after a
// round trip through script values.
RValue Matrix16(const float* m)
{
    RValue v;
    double d[16];
    for (int i = 0; i < 16; ++i) d[i] = m[i];
    Result_Reals(v, d, 16);
    return v;
}

// GLM keeps columns; scripts keep rows with points on the left, so GLM's
// column-major storage is already the script's row-major order.
RValue FromGlm(const glm::mat4& m) { return Matrix16(&m[0][0]); }

// Anything but an array gives an empty list, so a wrong result fails the size check instead of
// being read as an array. The elements are read as reals without a check of their kind.
std::vector<double> Elements(const RValue& v)
{
    std::vector<double> out;
    if (RValue_GetKind(&v) != RV_ARRAY) return out;
    for (int32_t i = 0; i < v.arr->length; ++i) out.push_back(v.arr->items[i].real);
    return out;
}

// The size assertion leaves only this helper, before the loop can index past the shorter list; the
// calling test goes on. A tolerance of 0 asks for exact equality.
void ExpectNear(const std::vector<double>& expected, const RValue& actual, double tolerance)
{
    const std::vector<double> got = Elements(actual);
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(expected[i], got[i], tolerance) << "element " << i;
}

std::vector<double> Of(const glm::mat4& m)
{
    const float* p = &m[0][0];
    return {p, p + 16};
}

// Gives each test a function table holding just the 3D built-ins, and puts back the globals that
// the tests change through them.
class Builtins3DTest : public GfxTest, protected DrawCalls {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // Empties the table first, because the registration test expects the first 3D name at
        // index 0 and an exact count.
        Function_Shutdown();
        Init3DFunctions();
    }
    void TearDown() override
    {
        // These globals outlive a test: gpu_set_depth, gpu_set_sprite_cull and matrix_set change
        // them. They are put back before the base class takes down its own part.
        Function_Shutdown();
        g_DrawDepth = 0;
        g_Surfaces.spriteCull = true;
        Graphics::SetMatrix(MATRIX_WORLD, Matrix_Identity());
        GfxTest::TearDown();
    }
    static std::string Message(const char* name, std::vector<RValue> args = {})
    {
        return RaisedMessage(name, std::move(args));
    }
    // Calls with raises made quiet, so that the state afterwards can be read.
    static void Quietly(const char* name, std::vector<RValue> args = {})
    {
        // The scope lasts until the function returns, so it covers the whole call.
        ErrorQuietScope quiet;
        RValue r = Call(name, std::move(args));
        RValue_Free(&r);
    }
    std::vector<double> Array(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        // The elements are copied out before the result is freed, since Elements reads them from
        // the array itself.
        std::vector<double> out = Elements(r);
        RValue_Free(&r);
        return out;
    }
};

TEST_F(Builtins3DTest, RegistrationDeclaresEveryNameAndResetsColourAndStack)
{
    // Indices 0 and 126 are the two ends of the 127 entries, so a name added, dropped or moved to
    // either end shows here.
    EXPECT_EQ(127, Function_Count());
    EXPECT_STREQ("matrix_get", Function_GetEntry(0)->name);
    EXPECT_STREQ("draw_get_lighting", Function_GetEntry(126)->name);
    for (int32_t i = 0; i < Function_Count(); ++i) EXPECT_NE(nullptr, Function_GetEntry(i)->handler) << i;
    EXPECT_EQ(0xFFFFFFFFu, g_DrawColour.drawColour);
    EXPECT_EQ(0, Matrix_StackCount());
}

TEST_F(Builtins3DTest, BuildersEqualTheLeftHandedReferences)
{
    const glm::vec3 eye(1, 2, -5), target(0.5f, -1, 3), up(0, 1, 0);
    ExpectNear(Of(glm::lookAtLH(eye, target, up)),
               Call("matrix_build_lookat",
                    {Real(1), Real(2), Real(-5), Real(0.5), Real(-1), Real(3), Real(0), Real(1), Real(0)}),
               1e-6);
    // The script gives a width and height, which the builder centres on the origin: 320 x 240
    // becomes -160 to 160 and -120 to 120.
    ExpectNear(Of(glm::orthoLH_ZO(-160.0f, 160.0f, -120.0f, 120.0f, 1.0f, 100.0f)),
               Call("matrix_build_projection_ortho", {Real(320), Real(240), Real(1), Real(100)}), 1e-6);
    // The width and height are measured at the near plane. Half the height, 120, at distance 1
    // gives a vertical angle of 2 * atan(120). The tolerance is wider because a tangent so close
    // to a right angle magnifies rounding.
    ExpectNear(Of(glm::perspectiveLH_ZO(2 * std::atan(120.0f), 320.0f / 240.0f, 1.0f, 100.0f)),
               Call("matrix_build_projection_perspective", {Real(320), Real(240), Real(1), Real(100)}), 1e-5);
    ExpectNear(Of(glm::perspectiveFovLH_ZO(glm::radians(60.0f), 320.0f, 240.0f, 1.0f, 100.0f)),
               Call("matrix_build_projection_perspective_fov", {Real(60), Real(320.0 / 240.0), Real(1), Real(100)}),
               1e-6);
    const std::vector<double> identity = Of(glm::mat4(1.0f));
    // Equal near and far planes would divide by zero in the depth terms; the builder answers with
    // the identity instead.
    ExpectNear(identity, Call("matrix_build_projection_ortho", {Real(320), Real(240), Real(5), Real(5)}), 0);
    EXPECT_EQ("matrix_build_projection_perspective() - can't have width or height of zero",
              Message("matrix_build_projection_perspective", {Real(0), Real(240), Real(1), Real(100)}));
}

TEST_F(Builtins3DTest, BuildRotatesClockwiseAndTransformsRowVectors)
{
    // The arguments are three for position, three for rotation in degrees and three for scale. A
    // quarter turn about z takes (1, 0, 0) to (0, -1, 0).
    RValue m = Call("matrix_build", {Real(0), Real(0), Real(0), Real(0), Real(0), Real(90), Real(1), Real(1), Real(1)});
    ExpectNear({0, -1, 0}, Call("matrix_transform_vertex", {m, Real(1), Real(0), Real(0)}), 1e-6);
    // With a fifth argument the vertex has its own w, and the result grows from three elements to
    // four. Here w = 2 comes back unchanged, and the zero position adds nothing to x, y or z.
    ExpectNear({0, -1, 0, 2}, Call("matrix_transform_vertex", {m, Real(1), Real(0), Real(0), Real(2)}), 1e-6);
    // Six elements are too few for a matrix, so the array is refused although its type is right.
    const double six[6] = {1, 2, 3, 4, 5, 6};
    RValue shortArray;
    Result_Reals(shortArray, six, 6);
    EXPECT_EQ("Illegal argument type", Message("matrix_transform_vertex", {shortArray, Real(1), Real(0), Real(0)}));
    EXPECT_EQ("Illegal argument type", Message("matrix_transform_vertex", {m, Real(1), Real(0)}));
}

TEST_F(Builtins3DTest, MultiplyAndInverseMatchReferences)
{
    glm::mat4 a(1.0f), b(1.0f);
    // Uneven values make a swapped or transposed product differ from the reference. The first
    // elements of a are -3, 4, 0 and 7. Its determinant must stay nonzero, as its inverse is
    // compared below.
    for (int i = 0; i < 16; ++i) {
        (&a[0][0])[i] = static_cast<float>((i * 7) % 11) - 3.0f;
        (&b[0][0])[i] = static_cast<float>((i * 5) % 13) * 0.5f;
    }
    // Row-major script product a x b is GLM's b * a on the same storage.
    ExpectNear(Of(b * a), Call("matrix_multiply", {FromGlm(a), FromGlm(b)}), 1e-4);
    // With a third argument the product is written into that array and the call returns undefined.
    // The array is shared with the caller, so the result is read through out.
    RValue out = FromGlm(glm::mat4(0.0f));
    RValue none = Call("matrix_multiply", {FromGlm(a), FromGlm(b), out});
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&none));
    ExpectNear(Of(b * a), out, 1e-4);
    ExpectNear(Of(glm::inverse(a)), Call("matrix_inverse", {FromGlm(a)}), 1e-4);
    glm::mat4 zeroRow = a;
    // A row of zeros makes the determinant 0. There is no inverse, and the built-in returns
    // undefined rather than an array.
    for (int c = 0; c < 4; ++c) zeroRow[c][1] = 0;
    RValue r = Call("matrix_inverse", {FromGlm(zeroRow)});
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&r));
}

TEST_F(Builtins3DTest, StackComposesAndStopsAtFiftyLevels)
{
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(3, 4, 5));
    const glm::mat4 r = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 0, 1));
    // The later push is applied to a point first: the point is rotated, then moved by (3, 4, 5).
    Call("matrix_stack_push", {FromGlm(t)});
    Call("matrix_stack_push", {FromGlm(r)});
    ExpectNear(Of(t * r), Call("matrix_stack_top"), 1e-6);  // R x T in row form
    // The counts below start from an empty stack.
    Call("matrix_stack_clear");

    // A rejected argument takes no level.
    Quietly("matrix_stack_push", {Real(1)});
    Quietly("matrix_stack_push", {FromGlm(t), FromGlm(t)});
    EXPECT_EQ(0, Matrix_StackCount());
    EXPECT_EQ("matrix_stack_push() - argument must be matrix", Message("matrix_stack_push", {Real(1)}));
    EXPECT_EQ("matrix_stack_push() - argument must be matrix",
              Message("matrix_stack_push", {FromGlm(t), FromGlm(t)}));
    const double two[2] = {1, 2};
    RValue shortArray;
    Result_Reals(shortArray, two, 2);
    // An array of the wrong length has its own message, unlike an argument that is no array.
    EXPECT_EQ("matrix_stack_push() - matrix not valid", Message("matrix_stack_push", {shortArray}));

    // A push without an argument also takes a level. Fifty fit, and the next one raises and leaves
    // the count at 50.
    for (int i = 0; i < 50; ++i) Call("matrix_stack_push");
    EXPECT_EQ("matrix_stack_push() - stack is full", Message("matrix_stack_push"));
    Quietly("matrix_stack_push");
    EXPECT_EQ(50, Matrix_StackCount());
    // Two pops more than there are levels: the extra ones leave the stack empty, and the top of an
    // empty stack reads as the identity.
    for (int i = 0; i < 52; ++i) Call("matrix_stack_pop");
    EXPECT_EQ(1, Number("matrix_stack_is_empty"));
    ExpectNear(Of(glm::mat4(1.0f)), Call("matrix_stack_top"), 0);
}

TEST_F(Builtins3DTest, SetThenGetRoundTripsTheTransforms)
{
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(7, -2, 1));
    Call("matrix_set", {Real(2), FromGlm(world)});
    // Tolerance 0 works because the floats pass through doubles and back without rounding.
    ExpectNear(Of(world), Call("matrix_get", {Real(2)}), 0);
    EXPECT_EQ("Illegal matrix type", Message("matrix_get", {Real(3)}));
    EXPECT_EQ("Illegal argument type, expecting matrix", Message("matrix_set", {Real(0), Real(1)}));
}

// One setter call with numeric arguments and the getter call that reads its effect back.
struct GpuCase {
    const char* what;
    const char* setter;
    std::vector<double> args;
    const char* getter;
    std::vector<double> expected;  // one element: a number; more: an array
};

TEST_F(Builtins3DTest, GpuSettersReadBackAsStored)
{
    // The order matters: "fog off keeps the rest" expects the colour and range stored by the case
    // before it. Fog colour 255 gains full alpha and reads as 0xFF000000 + 255 = 4278190335.
    // Separate alpha factors match no single mode and read as -1, and a stage of 9 leaves the
    // anisotropy at 16.
    const GpuCase cases[] = {
        {"mode 5 reads by its factors", "gpu_set_blendmode", {5}, "gpu_get_blendmode", {1}},
        {"mode 3", "gpu_set_blendmode", {3}, "gpu_get_blendmode", {3}},
        {"separate alpha", "gpu_set_blendmode_ext_sepalpha", {5, 6, 2, 2}, "gpu_get_blendmode", {-1}},
        {"unknown equation is add", "gpu_set_blendequation", {7}, "gpu_get_blendequation", {1}},
        {"maximum", "gpu_set_blendequation_sepalpha", {2, 3}, "gpu_get_blendequation_sepalpha", {2, 3}},
        {"fog colour gets alpha", "gpu_set_fog", {1, 255, 10, 20}, "gpu_get_fog", {1, 4278190335.0, 10, 20}},
        {"fog off keeps the rest", "gpu_set_fog", {0, 65280, 1, 2}, "gpu_get_fog", {0, 4278190335.0, 10, 20}},
        {"colour writes", "gpu_set_colourwriteenable", {1, 0, 1, 0}, "gpu_get_colorwriteenable", {1, 0, 1, 0}},
        {"stencil pass", "gpu_set_stencil_pass", {3}, "gpu_get_stencil_pass", {3}},
        {"repeat", "gpu_set_tex_repeat", {1}, "gpu_get_texrepeat", {1}},
        {"min mip float", "gpu_set_tex_min_mip_ext", {3, 2.5}, "gpu_get_tex_min_mip_ext", {2.5}},
        {"aniso stage out of range", "gpu_set_tex_max_aniso_ext", {9, 4}, "gpu_get_tex_max_aniso", {16}},
        {"depth", "gpu_set_depth", {-40}, "gpu_get_depth", {-40}},
        {"sprite cull", "gpu_set_sprite_cull", {0}, "gpu_get_sprite_cull", {0}},
    };
    // The mask has all 32 bits set and must come back as an unsigned number, not as -1.
    EXPECT_EQ(4294967295.0, Number("gpu_get_stencil_read_mask"));
    for (const GpuCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        RValue set = Call(c.setter, args);
        EXPECT_EQ(-1, set.real);
        std::vector<RValue> getArgs;
        // A getter with _ext in its name needs the stage, which is the setter's first argument.
        // The others are called without arguments.
        if (std::string(c.getter).find("_ext") != std::string::npos) getArgs.push_back(Real(c.args[0]));
        RValue r = Call(c.getter, getArgs);
        if (c.expected.size() == 1) {
            EXPECT_EQ(c.expected[0], r.real);
        } else {
            EXPECT_EQ(c.expected, Elements(r));
        }
        RValue_Free(&r);
    }
}

TEST_F(Builtins3DTest, GpuArgumentErrorsChangeNothing)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // Some messages spell the function differently from the name called, for example
    // gpu_get_texmaxmip_ext for gpu_get_tex_max_mip_ext. The texts are compared exactly, so they
    // must not be made to match the names.
    const Case cases[] = {
        {"gpu_set_stencil_func", {Real(9)}, "Invalid argument cmp_func - should be one of the cmpfunc_* constants"},
        {"gpu_set_fog", {Real(1), Real(2)},
         "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_set_fog", {Real(1)}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_get_tex_max_mip_ext", {}, "gpu_get_texmaxmip_ext() - should take stage index"},
        {"gpu_get_tex_min_mip", {Real(1)}, "gpu_get_texminmip() - shouldn't take any parameters"},
        {"gpu_set_texfilter_ext", {Real(1)},
         "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
        {"gpu_get_colourwriteenable", {Real(1)}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
    };
    const uint32_t func = g_RenderStateManager.GetRenderState(RS_STENCILFUNC);
    for (const Case& c : cases) {
        // Two calls per case: the first catches the message, the second runs with raises quiet so
        // that the state can be checked after the loop.
        EXPECT_EQ(c.message, Message(c.name, c.args)) << c.name;
        Quietly(c.name, c.args);
    }
    EXPECT_EQ(func, g_RenderStateManager.GetRenderState(RS_STENCILFUNC));

    CaptureFd out;
    // A bad anisotropy value prints a line instead of raising, while a bad stage prints nothing,
    // so exactly one line is expected from the two calls.
    Call("gpu_set_tex_max_aniso", {Real(0)});
    Call("gpu_set_tex_max_aniso_ext", {Real(9), Real(4)});
    EXPECT_EQ("gpu_set_tex_max_aniso() - value must be between 1 and 16\n", out.Finish());
}

TEST_F(Builtins3DTest, StateMapHoldsEveryKeyAndRoundTrips)
{
    // Taken before any change, this map is the state that gpu_set_state must bring back further
    // down.
    const int32_t map = static_cast<int32_t>(Number("gpu_get_state"));
    CDSMap* m = DSMap_Get(map);
    ASSERT_NE(nullptr, m);
    int32_t keys = 0;
    m->ForEach([&](const DSMapEntry*) { ++keys; });
    EXPECT_EQ(106, keys);

    Call("gpu_set_blendmode", {Real(1)});
    Call("gpu_set_fog", {Real(1), Real(255), Real(3), Real(9)});
    Call("gpu_set_tex_max_mip_ext", {Real(7), Real(4.5)});
    Call("gpu_set_tex_repeat", {Real(1)});
    Call("gpu_set_blendequation", {Real(3)});
    // Read after the equation was changed. The restore must leave this value alone, whereas the
    // blend mode and repeat go back to 0.
    const uint32_t equation = g_RenderStateManager.GetRenderState(RS_BLENDOP);
    Call("gpu_set_state", {Real(map)});
    const int32_t again = static_cast<int32_t>(Number("gpu_get_state"));
    EXPECT_EQ(0, Number("gpu_get_blendmode"));
    EXPECT_EQ(0, Number("gpu_get_texrepeat"));
    EXPECT_EQ(equation, g_RenderStateManager.GetRenderState(RS_BLENDOP));  // equations are not in the map
    CDSMap* second = DSMap_Get(again);
    // Looks up each saved entry in a second map taken after the restore and compares the values as
    // reals. The assertion inside leaves only the lambda for that entry, so the walk goes on.
    m->ForEach([&](const DSMapEntry* e) {
        const DSMapEntry* f = second->Find(&e->key);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(e->value.real, f->value.real) ;
    });

    // A map may hold just a few keys. The first one must not disturb the minimum mip of stage 4,
    // and the second sets the maximum mip of stage 2 to 6.
    DSMapPair odd[] = {{"mipmip12", 3, nullptr}, {"maxmip2", 6, nullptr}};
    const int32_t keyed = DSMap_CreateFromPairs(2, odd);
    // Sampler states are stored as 32-bit words, so a float setting has to be turned back from its
    // bits.
    const float before = BitsFloat(g_RenderStateManager.GetSamplerState(4, SS_MINMIP));
    Call("gpu_set_state", {Real(keyed)});
    EXPECT_EQ(6.0f, BitsFloat(g_RenderStateManager.GetSamplerState(2, SS_MAXMIP)));
    EXPECT_EQ(before, BitsFloat(g_RenderStateManager.GetSamplerState(4, SS_MINMIP)));
    EXPECT_EQ("gpu_set_state() - ds_map index is invalid", Message("gpu_set_state", {Real(9999)}));
}

TEST_F(Builtins3DTest, LightsReadBackNormalisedWithOpaqueColour)
{
    // The elements read back are the enabled flag, the kind (0 direction, 1 point), x, y, z, the
    // range and the colour. Direction (0, 0, -2) is stored with length 1 as (0, 0, -1), and the
    // colour 0x00332211 gains an alpha of 255.
    Call("draw_light_define_direction", {Real(3), Real(0), Real(0), Real(-2), Real(0x00332211)});
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, -1, 1, 0x11 + 0x22 * 256.0 + 0x33 * 65536.0 + 255 * 16777216.0}),
              Array("draw_light_get", {Real(3)}));
    // Redefines the same light as a point. Its position is kept as given, not normalised, and
    // colour 0 reads back as 0xFF000000 = 4278190080.
    Call("draw_light_define_point", {Real(3), Real(5), Real(6), Real(7), Real(50), Real(0)});
    Call("draw_light_enable", {Real(3), Real(1)});
    EXPECT_EQ((std::vector<double>{1, 1, 5, 6, 7, 50, 4278190080.0}), Array("draw_light_get", {Real(3)}));
    EXPECT_EQ(0.0f, g_Lights.lights[3].colour[0]);
    EXPECT_TRUE(g_Lights.lights[3].enabled);
    Call("draw_light_define_ambient", {Real(0x12345678)});
    // Unlike the light colours, the ambient colour keeps the alpha byte it was given.
    EXPECT_EQ(0x12345678, Number("draw_light_get_ambient"));
    EXPECT_EQ("Light index out of range - must be between 0 and 7 (inclusive)",
              Message("draw_light_enable", {Real(8), Real(1)}));
    EXPECT_EQ("draw_light_get() - light index out of range", Message("draw_light_get", {Real(-1)}));
    Call("draw_set_lighting", {Real(1)});
    EXPECT_EQ(1u, g_RenderStateManager.GetRenderState(RS_LIGHTING));
    // Lighting is a global render state that this class's TearDown does not reset, so it is turned
    // off here.
    Call("draw_set_lighting", {Real(0)});
}

TEST_F(Builtins3DTest, TexturesDrawTheSameAfterTheTextureFlush)
{
    std::vector<uint8_t> pixels(16 * 16 * 4);
    // Gives neighbouring pixels different colours: the second pixel's bytes are 4 * 37 = 148, 185
    // and 222. The next loop makes the alpha opaque.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 % 251);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    NativeTexture* native = Graphics::CreateTexture(16, 16, 0, 0, TEXFORMAT_RGBA8);
    Graphics::CopySurface(native, 16, 16, pixels.data(), static_cast<int32_t>(pixels.size()), TEXFORMAT_RGBA8);
    const int32_t id = GR_Texture_Adopt(native, 16, 16);
    ASSERT_TRUE(GR_Texture_Draw(id, 4, 4));
    const PixelImage before = Frame();
    // Drawing has given the texture its device resources. The flush drops them but keeps the
    // texture and its id, so the second draw has to build them again.
    ASSERT_NE(nullptr, native->resources);
    Call("draw_texture_flush");
    EXPECT_EQ(nullptr, native->resources);
    // Without this clear, the first picture would still be in the frame and the comparison would
    // pass even if nothing were drawn.
    Graphics::Clear(Rgba(0, 0, 0), 1.0f, 0, CLEAR_COLOUR);
    ASSERT_TRUE(GR_Texture_Draw(id, 4, 4));
    const PixelImage after = Frame();
    // The texture is drawn at (4, 4), so frame pixel (5, 4) shows its second pixel, bytes 4 to 6.
    EXPECT_TRUE(before.Near(5, 4, pixels[4], pixels[5], pixels[6]));
    EXPECT_TRUE(before.bytes == after.bytes);
    GR_Texture_Free(id);
}

TEST_F(Builtins3DTest, ScissorGoesToTheDeviceAndReadsBackAsAStruct)
{
    // The arguments are x, y, width and height; the struct form names the width "w".
    Call("gpu_set_scissor", {Real(3), Real(4), Real(20), Real(10)});
    EXPECT_EQ(3, g_Scissor.x);
    EXPECT_EQ(10, g_Scissor.height);
    RValue r = Call("gpu_get_scissor");
    ASSERT_EQ(RV_OBJECT, RValue_GetKind(&r));
    const RValue* w = r.obj->FindVariableByName("w");
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(20, RValue_ToReal(w));
    Call("gpu_set_scissor", {r});  // the struct form sets the same rectangle
    EXPECT_EQ(20, g_Scissor.width);
    // Opens the scissor to the whole target again, since the small rectangle would otherwise clip
    // later drawing.
    GR_D3D_SetScissor(0, 0, kSide, kSide);
}

}  // namespace

}  // namespace builtins_3d_test
