// Game shaders on the device: the SHDR table's entries, programs drawing
// their formula, the built-in uniforms, the register packing of uniform
// writes, and the shader built-ins' edges.
#include "GfxFixture.h"
#include "RaisedMessage.h"

#include "builder/FuzzPayload.h"
#include "builder/GameBuilder.h"
#include "builder/ShaderWriter.h"
#include "core/Error.h"
#include "ds/BufferTable.h"
#include "gfx/Builtins3D.h"
#include "gfx/Shader.h"
#include "gfx/ShaderInternal.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBuffer.h"
#include "gfx/VertexFormat.h"
#include "layers/LayerDraw.h"
#include "startup/WadFile.h"
#include "support/CaptureFd.h"
#include "support/TestShaders.h"
#include "stdlib/ArrayBuiltins.h"
#include "vm/RefKind.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace shader_test {

namespace {

// Builds SHDR chunks in memory, loads them into the global shader table and checks what reaches
// the screen, the uniform shadows or the error text. Desc describes a shader, File writes the
// chunk, LoadFile hands it to SHDR_Load, and Native and Shadow look behind the table at the
// compiled record. Slots follow the order of the descriptions. Drawing tests select a shader,
// queue quads and read the pixels from Frame, while uniform tests mostly read the shadow bytes and
// need no picture. The closing tests load damaged chunks without the fixture and tie the fuzz
// corpus to the seed built here.
constexpr const char* kVertex = kPassThroughVertexShader;

// Position and colour only, for vertex buffers of those two.
constexpr const char* kColourVertex = R"(#version 330 core
in vec3 in_Position;
in vec4 in_Colour;
uniform mat4 vx_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(in_Position, 1.0) * vx_Matrices[4];
    v_colour = in_Colour;
    v_uv = vec2(0.0);
}
)";

// (1 - r, g / 2, tint.b, 1)
constexpr const char* kFormula = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform vec4 _u_tint;
out vec4 o_colour;
void main() { o_colour = vec4(1.0 - v_colour.r, v_colour.g * 0.5, _u_tint.b, 1.0); }
)";

// sampler__other is declared but never sampled. It takes index 0 and so pushes vx_BaseTexture to
// stage 1, which the base-texture test depends on.
constexpr const char* kSampling = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D sampler__other;
uniform sampler2D vx_BaseTexture;
out vec4 o_colour;
void main() { o_colour = texture(vx_BaseTexture, v_uv); }
)";

// Every built-in uniform and the packing shapes, all kept active.
constexpr const char* kUniforms = R"(#version 330 core
in vec4 v_colour;
uniform vec4 vx_Lights_Direction[8];
uniform vec4 vx_Lights_PosRange[8];
uniform vec4 vx_Lights_Colour[8];
uniform vec4 vx_AmbientColour;
uniform int vx_LightingEnabled;
uniform int vx_PS_FogEnabled;
uniform float vx_FogStart;
uniform float vx_RcpFogRange;
uniform vec4 vx_FogColour;
uniform int vx_AlphaTestEnabled;
uniform float vx_AlphaRefValue;
uniform vec3 u_three[4];
uniform mat4 u_matrix;
uniform vec2 u_pairs[2];
out vec4 o_colour;
void main()
{
    vec4 sum = vx_AmbientColour + vx_FogColour + vec4(vx_FogStart, vx_RcpFogRange, vx_AlphaRefValue, 0.0);
    for (int i = 0; i < 8; ++i) sum += vx_Lights_Direction[i] + vx_Lights_PosRange[i] + vx_Lights_Colour[i];
    sum += vec4(u_three[0] + u_three[3], 0.0) + u_matrix[0] + vec4(u_pairs[0], u_pairs[1]);
    sum.x += float(vx_LightingEnabled + vx_PS_FogEnabled + vx_AlphaTestEnabled);
    o_colour = v_colour * 0.0 + sum * 0.0;
}
)";

// kind decides how matrices are stored: the packing test expects kind 1 to transpose them and kind
// 2 to leave them as given.
GameShaderDesc Desc(const char* name, std::string vertex, std::string pixel, uint32_t kind = 1)
{
    GameShaderDesc d;
    d.name = name;
    d.vertex = std::move(vertex);
    d.pixel = std::move(pixel);
    d.kind = kind;
    return d;
}

// Adds the shader and light built-ins to the graphics fixture, and helpers that reach the native
// record behind a table slot. The helpers are static because they work on global tables, and so a
// slot means whatever the last Load put there.
class ShaderTest : public GfxTest, protected DrawCalls {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // The function table is emptied first, so the test starts from the built-ins registered
        // below. Tests that need vertex buffers register those themselves.
        Function_Shutdown();
        Shader_RegisterFunctions();
        Lights_Register();
    }
    void TearDown() override
    {
        // The global tables are emptied before the base fixture is torn down, so shaders, buffers
        // and formats made by one test do not carry over into the next.
        Shader_FreeAll();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Function_Shutdown();
        g_RenderStateManager.Reset();
        GfxTest::TearDown();
    }

    static void Lights_Register()
    {
        for (const Builtin3D& b : Lights_Builtins()) Function_Add(b.name.c_str(), b.handler, -1);
    }

    // A file holding one SHDR chunk of these shaders.
    static std::vector<uint8_t> File(const std::vector<GameShaderDesc>& shaders, std::vector<ShaderWritten>* written)
    {
        // The container tag and four size bytes left at zero, so the chunk starts at byte 8 and
        // its data at byte 16.
        std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
        Shaders_WriteChunk(&file, shaders, written);
        return file;
    }

    // Fills in the WadChunk by hand instead of walking the container, so the container's size
    // field plays no part. The file must hold at least 16 bytes, since the data size is what
    // remains after them.
    static bool LoadFile(const std::vector<uint8_t>& file)
    {
        WadFile_SetImage(file.data(), file.size());
        // Cleared so that an error found afterwards comes from this load.
        g_WadFile.error.clear();
        WadChunk chunk;
        chunk.tag = Wad_Tag("SHDR");
        chunk.data = g_WadFile.image + 16;
        chunk.size = static_cast<uint32_t>(file.size() - 16);
        return SHDR_Load(chunk);
    }

    // Loads a SHDR chunk of these shaders into the table.
    static void Load(const std::vector<GameShaderDesc>& shaders)
    {
        std::vector<ShaderWritten> written;
        ASSERT_TRUE(LoadFile(File(shaders, &written))) << g_WadFile.error;
    }

    // The slot must hold a shader, because the result of Shader_At is used unchecked.
    static NativeShader* Native(int32_t slot) { return NativeShader_Get(Shader_At(slot)->nativeIndex); }

    // The shadow bytes of a uniform as floats.
    static std::vector<float> Shadow(int32_t slot, int32_t handle)
    {
        // The shadow is the CPU copy of a constant buffer, and a uniform occupies size bytes from
        // its offset in its block. The handle is used directly as an index, so it must be one that
        // Uniform found. Bytes are copied as they are, so an int uniform can be recovered from the
        // float.
        const NativeShader* n = Native(slot);
        const ShaderUniform& u = n->uniforms[static_cast<size_t>(handle)];
        std::vector<float> out(static_cast<size_t>(u.size) / 4);
        memcpy(out.data(), n->buffers[static_cast<size_t>(u.block)].shadow.data() + u.offset, out.size() * 4);
        return out;
    }

    static int32_t Uniform(int32_t slot, const char* name) { return Shader_GetUniform(slot, name); }

    static RValue Reals(std::vector<double> values)
    {
        // The array hangs on the returned value, so the caller releases it with RValue_Free.
        RValue r = Undefined();
        ScriptArray* a = Result_NewArray(r, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) a->items[i].real = values[i];
        return r;
    }

    // Packs a pixel into one number, for the hexadecimal text of a failed check.
    static uint32_t Pixel(const PixelImage& image, int32_t x, int32_t y)
    {
        const uint8_t* p = image.At(x, y);
        return Rgba(p[0], p[1], p[2], p[3]);
    }

    // Calls a built-in whose result is none.
    static void Do(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        RValue_Free(&r);
    }
};

// Whether the reference GLSL compiler accepts a program as the stage.
bool ValidGlsl(const std::string& text, const char* stage)
{
    // The stage doubles as the file extension, from which glslangValidator tells vertex from
    // fragment programs. The process id keeps runs side by side from sharing a file.
    const std::string path = std::string("/tmp/ravlin-shader-") + std::to_string(getpid()) + "." + stage;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // validator starts.
    std::ofstream(path) << text;
    const int status = system(("glslangValidator " + path + " >/dev/null 2>&1").c_str());
    unlink(path.c_str());
    // A validator that cannot be started also gives a nonzero status, so the tool has to be
    // installed for these checks to pass.
    return status == 0;
}

// The programs these tests and the demo draw with are checked by a second
// compiler, so a driver's leniency cannot hide a mistake in them.
TEST(ShaderSources, TheProgramsAreValidGlsl)
{
    for (const char* pixel : {kFormula, kSampling, kUniforms}) EXPECT_TRUE(ValidGlsl(pixel, "frag")) << pixel;
    EXPECT_TRUE(ValidGlsl(kVertex, "vert"));
    std::ifstream in(std::string(RAVLIN_SOURCE_DIR) + "/tools/builder/examples/demo.game");
    const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t checked = 0;
    // Each block from a shader line to its end line is parsed as a description of its own, which
    // is why its shader is number 0 below. The search resumes one character further on, or it
    // would find the same block again.
    for (size_t at = demo.find("\nshader "); at != std::string::npos; at = demo.find("\nshader ", at + 1)) {
        GameDescription game;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(demo.substr(at + 1, demo.find("\nend\n", at) + 5 - at), &game, &error)) << error;
        EXPECT_TRUE(ValidGlsl(game.shaders.at(0).vertex, "vert")) << game.shaders[0].name;
        EXPECT_TRUE(ValidGlsl(game.shaders.at(0).pixel, "frag")) << game.shaders[0].name;
        ++checked;
    }
    // Without this the test would pass on a demo in which no shader was found.
    EXPECT_GT(checked, 0u);
}

TEST_F(ShaderTest, EntriesCompileOrCarryTheirErrorText)
{
    // The order matters, since the expected texts below are matched by slot. The two refused texts
    // stand where a program would be, and the last two have one stage that does not compile.
    Load({Desc("good", kVertex, kFormula), Desc("vertexText", "vertex stage refused", ""),
          Desc("pixelText", "", "pixel stage refused"), Desc("none", "", ""),
          Desc("badPixel", kVertex, "#version 330 core\nthis is not GLSL\n"),
          Desc("badVertex", "#version 330 core\nnor is this\n", kFormula)});
    // Stage 0 is the vertex stage and 1 the pixel stage. An entry with neither text is reported as
    // invalid at stage 0.
    const struct {
        const char* text;
        uint8_t stage;
    } expected[] = {{"", 0},
                    {"vertex stage refused", 0},
                    {"pixel stage refused", 1},
                    {"Invalid shader", 0},
                    {"Pixel shader not compatible with this device", 1},
                    {"Vertex shader not compatible with this device", 0}};
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Shader* s = Shader_At(i);
        EXPECT_EQ(Number("shader_is_compiled", {Real(i)}), i == 0 ? 1 : 0);
        // Only the first line is compared. A text without a newline is taken whole, as find then
        // returns npos.
        EXPECT_EQ(expected[i].text, s->errorText.substr(0, s->errorText.find('\n')));
        EXPECT_EQ(expected[i].stage, s->errorStage);
    }
    EXPECT_EQ(0, Shader_FindByName("good"));
    // A name must match in full; a prefix is not enough.
    EXPECT_EQ(-1, Shader_FindByName("goo"));
    EXPECT_EQ("Pixel shader not compatible with this device", RaisedMessage("shader_set", {Real(4)}));
    // Six shaders were loaded, so 6 is the first number outside the table, while slot 4 exists and
    // raises its own error text.
    EXPECT_EQ("Illegal shader handle", RaisedMessage("shader_set", {Real(6)}));
}

// Offsets, counts and names that leave the file refuse the chunk when they
// are the entry's own, and make the shader invalid when they are in one of
// its program records.
TEST_F(ShaderTest, DamagedEntriesAndRecordsAreRefusedWithoutReadingOutside)
{
    // The writer reports where it put the entry and its records, so the damage below can be aimed
    // at a single field.
    std::vector<ShaderWritten> at;
    const std::vector<uint8_t> good = File({Desc("uniforms", kVertex, kUniforms)}, &at);
    // Copied with memcpy, so the offset need not be aligned.
    auto word = [&](uint32_t offset) {
        uint32_t v;
        memcpy(&v, &good[offset], 4);
        return v;
    };
    const uint32_t size = static_cast<uint32_t>(good.size());
    const uint32_t entry = at[0].entry, record = at[0].pixelRecord;
    // The offset of the variable table is counted from the start of its record and not from the
    // start of the file, hence the addition.
    const uint32_t firstVariable = record + word(record + 32);
    const struct {
        const char* what;
        uint32_t offset, value;
        // True when the whole chunk must be rejected, false when it loads but its shader ends up
        // invalid.
        bool refused;
    } cases[] = {
        {"shader count", 16, 0x10000000, true},
        {"entry past the file", 20, size - 8, true},
        {"name past the file", entry, size + 10, true},
        {"unterminated name", entry, size, true},  // points at the unterminated tail
        {"attribute count", entry + 40, 0x40000000, true},
        {"extension block past the file", entry + 4, 0x80000001, true},
        {"pixel record past the file", entry + 12, size + 100, false},
        {"variable table past the file", record + 32, 0xFFFFFF00, false},
        {"variable count", record + 8, 0x10000000, false},
        {"negative sampler count", record + 12, 0xFFFFFFFF, false},
        {"program size", record + 24, 0x7FFFFFFF, false},
        {"program offset", record + 48, size, false},
        {"variable outside its block", firstVariable + 8, 0x7FFFFFF0, false},
        {"variable name past the file", firstVariable, 0x7FFFFFF0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = good;
        memcpy(&file[c.offset], &c.value, 4);
        // Three bytes with no terminating zero become the new end of the file. A name offset of
        // size points at the 'a' and runs off the end, while size + 10 lies beyond the tail
        // altogether.
        file.insert(file.end(), {'a', 'b', 'c'});
        const bool loaded = LoadFile(file);
        EXPECT_EQ(!c.refused, loaded) << g_WadFile.error;
        if (c.refused) {
            // A refusal must name the chunk in its error, and the table is not looked at
            // afterwards.
            EXPECT_NE(std::string::npos, g_WadFile.error.find("SHDR")) << g_WadFile.error;
            continue;
        }
        // Damage inside a program record leaves the entry in the table, so scripts can still ask
        // about it and are told that it did not compile.
        EXPECT_EQ("Invalid shader", Shader_At(0)->errorText);
        EXPECT_EQ(0, Number("shader_is_compiled", {Real(0)}));
    }
}

TEST_F(ShaderTest, AProgramDrawsItsFormulaWithItsUniforms)
{
    Load({Desc("formula", kVertex, kFormula)});
    Shader_Select(0);
    const double tint[4] = {0, 0, 0.25, 0};
    EXPECT_TRUE(Shader_SetUniformF(Uniform(0, "u_tint"), 4, tint));  // declared "_u_tint"
    Quad(8, 8, 16, 16, Rgba(200, 100, 50));
    // The second quad is drawn with no game shader and must keep its vertex colour, which shows
    // that the selection does not leak.
    Shader_Select(-1);
    Quad(32, 8, 16, 16, Rgba(200, 100, 50));
    const PixelImage image = Frame();
    // The first quad spans 8 to 24 and the second 32 to 48, so both points are at the centres. The
    // tint's 0.25 gives the blue of 64.
    EXPECT_TRUE(image.Near(16, 16, 55, 50, 64)) << std::hex << Pixel(image, 16, 16);
    EXPECT_TRUE(image.Near(40, 16, 200, 100, 50)) << std::hex << Pixel(image, 40, 16);
}

// The records outlive the context: the program is built again and its
// uniforms go up again from their shadows.
TEST_F(ShaderTest, AProgramComesBackAfterTheDeviceIsReset)
{
    Load({Desc("formula", kVertex, kFormula)});
    Shader_Select(0);
    const double tint[4] = {0, 0, 0.25, 0};
    Shader_SetUniformF(Uniform(0, "u_tint"), 4, tint);
    Shader_Select(-1);
    // The reset happens between frames: the scene is ended first, and afterwards the states are
    // reset, a frame is started and the viewport is set again before drawing.
    GR_D3D_EndScene();
    GR_D3D_ResetDevice();
    ASSERT_TRUE(GR_HasDevice());
    // The program exists again before anything has selected it, so the reset itself rebuilds it.
    EXPECT_NE(0u, Native(0)->program.program);
    g_RenderStateManager.Reset();
    Start_Frame();
    Graphics::SetViewport(0, 0, kSide, kSide);
    Shader_Select(0);
    // The tint is not set again after the reset, so a blue of 64 can come only from the kept
    // shadow.
    Quad(8, 8, 16, 16, Rgba(200, 100, 50));
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(16, 16, 55, 50, 64)) << std::hex << Pixel(image, 16, 16);
}

// A submitted buffer reaches the program's inputs by their locations; a
// format without an input the program reads draws nothing.
TEST_F(ShaderTest, AVertexBufferDrawsThroughTheAppliedProgram)
{
    VertexFormat_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
    Load({Desc("formula", kColourVertex, kFormula)});
    // Builds a buffer of two triangles covering 8 to 24 on both axes. The format calls come first,
    // because vertex_begin needs the finished format, and colour must agree with the adders or the
    // vertices would not fit it.
    auto buffer = [](std::initializer_list<const char*> adders, bool colour) {
        Do("vertex_format_begin");
        for (const char* a : adders) Do((std::string("vertex_format_add_") + a).c_str());
        RValue format = Call("vertex_format_end");
        RValue vb = Call("vertex_create_buffer");
        Do("vertex_begin", {vb, format});
        const float corners[6][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 8}, {24, 24}, {8, 24}};
        for (const auto& c : corners) {
            Do("vertex_position", {vb, Real(c[0]), Real(c[1])});
            // The low byte is red: 0x3264C8 is red 200, green 100, blue 50, which the formula
            // turns into 55, 50 and the tint's blue.
            if (colour) Do("vertex_colour", {vb, Real(0x3264C8), Real(1)});
        }
        Do("vertex_end", {vb});
        return vb;
    };
    const RValue coloured = buffer({"position", "colour"}, true);
    const RValue bare = buffer({"position"}, false);
    Do("shader_set", {Real(0)});
    // Capturing starts before the good draw, so that draw has to be silent as well.
    CaptureFd console;
    Do("vertex_submit", {coloured, Real(PRIM_TRIANGLELIST), Real(-1)});
    const PixelImage image = Frame();
    Do("vertex_submit", {bare, Real(PRIM_TRIANGLELIST), Real(-1)});
    Graphics::Flush();
    // The second attempt repeats only the draw failure. The layout error is reported once, so the
    // failed layout must be remembered.
    Do("vertex_submit", {bare, Real(PRIM_TRIANGLELIST), Real(-1)});
    Graphics::Flush();
    EXPECT_EQ("Could not generate input layout (is there a mismatch between your shader and vertex format?)\n"
              "Draw failed due to invalid input layout\nDraw failed due to invalid input layout\n",
              console.Finish());
    // Blue is 0 because this test never sets the tint.
    EXPECT_TRUE(image.Near(16, 16, 55, 50, 0)) << std::hex << Pixel(image, 16, 16);
}

TEST_F(ShaderTest, ALayerDrawsThroughItsShaderUntilItsReset)
{
    Load({Desc("formula", kVertex, kFormula)});
    Layer_ApplyShader(0);
    // The layer call selects the shader at once, without waiting for a draw.
    EXPECT_EQ(0, Shader_Selected());
    Quad(8, 8, 16, 16, Rgba(200, 100, 50));
    Layer_ResetShader(0);
    EXPECT_EQ(-1, Shader_Selected());
    Quad(32, 8, 16, 16, Rgba(200, 100, 50));
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(16, 16, 55, 50, 0)) << std::hex << Pixel(image, 16, 16);
    EXPECT_TRUE(image.Near(40, 16, 200, 100, 50));
    // Only slot 0 is loaded, so slot 1 is an illegal handle and raises an error.
    EXPECT_NE(std::string::npos, RaisedBy([] { Layer_ApplyShader(1); }).find("Illegal shader handle"));
}

TEST_F(ShaderTest, TheBaseTextureStageMovesTheBatchTexture)
{
    Load({Desc("sampling", kVertex, kSampling), Desc("formula", kVertex, kFormula)});
    const std::vector<uint32_t> pixels(4, Rgba(10, 220, 30));
    // Two by two texels of four bytes make the 16 bytes passed as the size. They share one colour,
    // so the exact texture coordinates do not affect the result.
    const int32_t id = GR_Texture_CreateFromMemory(2, 2, pixels.data(), 16, TEXFORMAT_RGBA8, 0);
    NativeTexture* texture = GR_Texture_GetNative(id);
    StaticString other("other");
    EXPECT_EQ(0, Number("shader_get_sampler_index", {Real(0), other.Value()}));  // "sampler__other"
    Shader_Select(0);
    EXPECT_EQ(1, Shader_BaseTextureStage());
    // The 24 is the size of a vertex in bytes and must agree with Vertex24, as the returned memory
    // is written through that type.
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLESTRIP, texture, 24, 4));
    const float corners[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
    for (int i = 0; i < 4; ++i) v[i] = {corners[i][0] / 24, corners[i][1] / 24, Rgba(255, 255, 255), corners[i][0], corners[i][1], 0};
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(16, 16, 10, 220, 30)) << std::hex << Pixel(image, 16, 16);
    // The batch was queued with the texture but no stage. It must land on the stage of the
    // shader's vx_BaseTexture and leave stage 0 alone.
    EXPECT_EQ(texture, g_RenderStateManager.BoundTexture(1));
    EXPECT_NE(texture, g_RenderStateManager.BoundTexture(0));
    Shader_Select(1);  // no vx_BaseTexture: the batch binds nothing
    EXPECT_EQ(-1, Shader_BaseTextureStage());
    Shader_Select(-1);
    // With no game shader selected the base texture is back at stage 0.
    EXPECT_EQ(0, Shader_BaseTextureStage());
    GR_Texture_Free(id);
}

TEST_F(ShaderTest, FogAndAlphaUniformsFollowTheRenderStates)
{
    Load({Desc("uniforms", kVertex, kUniforms)});
    const struct {
        float start, end, rcp;
    } cases[] = {{100, 100, 1.0f}, {100, 300, 0.005f}, {300, 100, 1.0f}};
    for (const auto& c : cases) {
        g_RenderStateManager.SetRenderStateFloat(RS_FOGSTART, c.start);
        g_RenderStateManager.SetRenderStateFloat(RS_FOGEND, c.end);
        g_RenderStateManager.SetRenderState(RS_FOGENABLE, 1);
        // The state holds 0 to 255 and the uniform 0 to 1: 51 / 255 = 0.2.
        g_RenderStateManager.SetRenderState(RS_ALPHAREF, 51);
        Shader_Select(0);
        Shader_Apply();
        EXPECT_FLOAT_EQ(c.rcp, Shadow(0, Uniform(0, "vx_RcpFogRange"))[0]);
        EXPECT_FLOAT_EQ(c.start, Shadow(0, Uniform(0, "vx_FogStart"))[0]);
        EXPECT_FLOAT_EQ(0.2f, Shadow(0, Uniform(0, "vx_AlphaRefValue"))[0]);
        int32_t enabled;
        // This uniform is an int, so its bits are copied back out of the float instead of being
        // converted.
        memcpy(&enabled, Shadow(0, Uniform(0, "vx_PS_FogEnabled")).data(), 4);
        EXPECT_EQ(1, enabled);
    }
}

TEST_F(ShaderTest, LightsGoUpWithTheirWTimesTheirSwitch)
{
    Load({Desc("uniforms", kVertex, kUniforms)});
    // Light 0 is defined but never enabled. Its direction 0, 0, -2 goes up reversed and at unit
    // length as 0, 0, 1, with w 0 for the switch.
    Do("draw_light_define_direction", {Real(0), Real(0), Real(0), Real(-2), Real(0xFFFFFF)});
    Do("draw_light_define_direction", {Real(1), Real(1), Real(0), Real(0), Real(0xFF)});
    // A point light goes to the position array with its range 40 as w, and its place in the
    // direction array stays zero.
    Do("draw_light_define_point", {Real(2), Real(5), Real(6), Real(7), Real(40), Real(0xFF00)});
    Do("draw_light_enable", {Real(1), Real(1)});
    Do("draw_light_enable", {Real(2), Real(1)});
    Shader_Select(0);
    const std::vector<float> direction = Shadow(0, Uniform(0, "vx_Lights_Direction"));
    const std::vector<float> position = Shadow(0, Uniform(0, "vx_Lights_PosRange"));
    EXPECT_EQ(std::vector<float>({0, 0, 1, 0}), std::vector<float>(direction.begin(), direction.begin() + 4));
    EXPECT_EQ(std::vector<float>({-1, 0, 0, 1}), std::vector<float>(direction.begin() + 4, direction.begin() + 8));
    EXPECT_EQ(std::vector<float>({0, 0, 0, 0}), std::vector<float>(direction.begin() + 8, direction.begin() + 12));
    EXPECT_EQ(std::vector<float>({5, 6, 7, 40}), std::vector<float>(position.begin() + 8, position.begin() + 12));
    Do("draw_light_enable", {Real(2), Real(0)});
    // Deselecting and selecting again carries the changed switch into the shadow.
    Shader_Select(-1);
    Shader_Select(0);
    // Light 2 starts at float 8, so its w is at 11: the range 40 times a switch of 0.
    EXPECT_EQ(0, Shadow(0, Uniform(0, "vx_Lights_PosRange"))[11]);
}

TEST_F(ShaderTest, UniformWritesUseTheRegisterPacking)
{
    Load({Desc("kind1", kVertex, kUniforms, 1), Desc("kind2", kVertex, kUniforms, 2)});
    float matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i);
    for (int32_t slot : {0, 1}) {
        Shader_Select(slot);
        const int32_t three = Uniform(slot, "u_three");
        NativeShader* n = Native(slot);
        ConstantBuffer& block = n->buffers[static_cast<size_t>(n->uniforms[static_cast<size_t>(three)].block)];
        // A recognisable fill shows which bytes the write leaves alone. It covers the whole block,
        // so it must come before the values are set.
        std::fill(block.shadow.begin(), block.shadow.end(), 0xEE);
        std::vector<float> twelve(12);
        for (int i = 0; i < 12; ++i) twelve[i] = static_cast<float>(i + 1);
        EXPECT_TRUE(Shader_SetUniformFArray(three, 12, twelve.data()));
        const std::vector<float> s = Shadow(slot, three);
        // Each vec3 starts a new 16-byte register, but the last one has no padding: 3 x 16 + 12 =
        // 60 bytes, or 15 floats.
        ASSERT_EQ(15u, s.size());  // 3 registers and a float3
        // Element e begins at float e x 4 in the shadow but at e x 3 in the source, so the 4 that
        // opens the second element lands at s[4].
        for (int e = 0; e < 4; ++e)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(twelve[e * 3 + c], s[e * 4 + c]);
        uint32_t fourth;
        memcpy(&fourth, &s[3], 4);
        // The fourth float of the first register is padding and must still hold the fill.
        EXPECT_EQ(0xEEEEEEEEu, fourth);
        Shader_SetUniformMatrix(Uniform(slot, "u_matrix"), 1, matrix);
        const std::vector<float> m = Shadow(slot, Uniform(slot, "u_matrix"));
        // The source counts up from 0, so its second float is 1. Transposed, that place takes the
        // first float of the second row, which is 4.
        EXPECT_EQ(slot == 0 ? 4.0f : 1.0f, m[1]) << "transposed only for kind 1";
    }
}

// A partial element is written only as far as the uniform reaches.
TEST_F(ShaderTest, TooLittleOrTooMuchDataWritesNothingAndLeftoversStayInside)
{
    Load({Desc("uniforms", kVertex, kUniforms)});
    Shader_Select(0);
    NativeShader* n = Native(0);
    const int32_t pairs = Uniform(0, "u_pairs");  // vec2[2]: 24 bytes
    ConstantBuffer& block = n->buffers[static_cast<size_t>(n->uniforms[static_cast<size_t>(pairs)].block)];
    std::fill(block.shadow.begin(), block.shadow.end(), 0);
    const float values[7] = {1, 2, 3, 4, 5, 6, 7};
    CaptureFd console;
    // An element is 8 bytes, so 4 bytes are too few and 28 are more than the two elements can
    // hold. Both calls are dropped whole, as the zeros below show.
    NativeShader_SetUniform(n, pairs, values, 4, 1);    // less than one element
    NativeShader_SetUniform(n, pairs, values, 28, 1);   // three elements
    EXPECT_EQ("Trying to set too little data for shader uniform u_pairs...\n"
              "Trying to set too much data for shader uniform u_pairs...\n",
              console.Finish());
    EXPECT_EQ(std::vector<float>(6, 0.0f), Shadow(0, pairs));
    NativeShader_SetUniform(n, pairs, values, 20, 1);  // two elements and a float left over
    // The second element starts at the next register, so 3 and 4 follow two untouched padding
    // floats. The left-over 5 would belong to a third element and is dropped.
    EXPECT_EQ(std::vector<float>({1, 2, 0, 0, 3, 4}), Shadow(0, pairs));
    const std::vector<uint8_t> before = block.shadow;
    const ShaderUniform& u = n->uniforms[static_cast<size_t>(pairs)];
    // 23 bytes are two elements and 7 bytes over. Whatever happens to the odd bytes, nothing
    // behind the end of the uniform may change.
    NativeShader_SetUniform(n, pairs, values, 23, 1);
    for (size_t i = static_cast<size_t>(u.offset + u.size); i < block.shadow.size(); ++i) EXPECT_EQ(before[i], block.shadow[i]);
}

// A buffer without shadow bytes (a damaged description) takes no writes.
TEST_F(ShaderTest, AUniformWhoseBufferHoldsNoBytesIsRefused)
{
    Load({Desc("uniforms", kVertex, kUniforms)});
    NativeShader* n = Native(0);
    // Swapping with an empty vector gives up the storage as well. clear() would keep it, and a
    // stray write could then land there unnoticed.
    for (ConstantBuffer& block : n->buffers) std::vector<uint8_t>().swap(block.shadow);
    const float values[16] = {};
    for (int32_t h = 0; h < static_cast<int32_t>(n->uniforms.size()); ++h)
        for (int32_t kind : {0, 1}) NativeShader_SetUniform(n, h, values, sizeof values, kind);
    for (const ConstantBuffer& block : n->buffers) EXPECT_TRUE(block.shadow.empty());
}

TEST_F(ShaderTest, ScriptSettersCheckTheirArguments)
{
    Load({Desc("uniforms", kVertex, kUniforms)});
    Do("shader_set", {Real(0)});
    const double matrix = Uniform(0, "u_matrix");
    // One value short of a 4 x 4 matrix, and 17 below is one too many for the same uniform.
    RValue fifteen = Reals(std::vector<double>(15, 1.0));
    EXPECT_EQ("Illegal array count", RaisedMessage("shader_set_uniform_matrix_array", {Real(matrix), fifteen}));
    EXPECT_EQ("Illegal argument type", RaisedMessage("shader_set_uniform_f_array", {Real(matrix), Real(3)}));
    RValue many = Reals(std::vector<double>(17, 1.0));
    EXPECT_EQ("shader_set_uniform_f_array: Array too large for shader",
              RaisedMessage("shader_set_uniform_f_array", {Real(matrix), many}));
    // Twenty bytes: from offset 8 there are 12 left, room for three floats, so asking for four is
    // refused.
    const int32_t buffer = Buffer_Create(20, 0, 1);
    const RValue b = Ref(REFKIND_BUFFER, buffer);
    EXPECT_EQ("Illegal Buffer Count 4. Trying to read outside of the buffer.",
              RaisedMessage("shader_set_uniform_f_buffer", {Real(matrix), b, Real(8), Real(4)}));
    EXPECT_EQ("Illegal Buffer Offset -1", RaisedMessage("shader_set_uniform_f_buffer", {Real(matrix), b, Real(-1), Real(1)}));
    // Handle -1 stands for a uniform that was not found, and setting it is ignored without an
    // error.
    EXPECT_EQ("", RaisedMessage("shader_set_uniform_f", {Real(-1), Real(1), Real(2)}));
    Buffer_FreeSlot(buffer);
    RValue_Free(&fifteen);
    RValue_Free(&many);
}

TEST_F(ShaderTest, SelectingTheAppliedShaderDoesNotFlush)
{
    Load({Desc("formula", kVertex, kFormula)});
    Do("shader_set", {Real(0)});
    // Left waiting in the batch. The counter moves only when something flushes it, so it tells the
    // two calls apart.
    Quad(0, 0, 4, 4, Rgba(1, 2, 3));
    const int64_t batches = g_BatchStats.batches;
    Do("shader_set", {Real(0)});
    EXPECT_EQ(batches, g_BatchStats.batches);
    RValue current = Call("shader_current");
    // The selected shader comes back as a reference that carries its kind along with the slot,
    // while no shader is the plain number -1.
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_SHADER, 0), current.i64);
    Do("shader_reset", {Real(0)});
    // Changing the shader has to send the waiting quad first, or it would be drawn with the wrong
    // program.
    EXPECT_GT(g_BatchStats.batches, batches);
    EXPECT_EQ(-1, Number("shader_current"));
}

TEST_F(ShaderTest, TextureStageMinusOneUnbindsAndUnknownNumbersChangeNothing)
{
    const std::vector<uint32_t> pixels(4, Rgba(1, 2, 3));
    const int32_t id = GR_Texture_CreateFromMemory(2, 2, pixels.data(), 16, TEXFORMAT_RGBA8, 0);
    Do("texture_set_stage", {Real(2), Real(id)});
    EXPECT_EQ(GR_Texture_GetNative(id), g_RenderStateManager.BoundTexture(2));
    // Of the negative numbers tried here only -1 unbinds; -5 leaves the binding as it was.
    Do("texture_set_stage", {Real(2), Real(-5)});
    EXPECT_EQ(GR_Texture_GetNative(id), g_RenderStateManager.BoundTexture(2));
    Do("texture_set_stage", {Real(2), Real(-1)});
    EXPECT_EQ(nullptr, g_RenderStateManager.BoundTexture(2));
    // A reference is not accepted as a texture just because it holds a number; one to a shader is
    // refused.
    EXPECT_EQ("texture_set_stage argument 2 incorrect type (ref) expecting a Number or Pointer",
              RaisedMessage("texture_set_stage", {Real(0), Ref(REFKIND_SHADER, 0)}));
    GR_Texture_Free(id);
}

}  // namespace

namespace {

// The fuzz target's seed: a compiled pair and an error text, the payload of
// a container whose SHDR chunk starts at byte 8 (so offsets count from 16).
std::vector<uint8_t> ShdrSeed()
{
    GameShaderDesc good = Desc("uniforms", kVertex, kUniforms);
    good.extensionVersion = 1;
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    std::vector<ShaderWritten> written;
    Shaders_WriteChunk(&file, {good, Desc("text", "vertex stage refused", "")}, &written);
    // Drops the 8-byte container head and the chunk's own 8-byte tag and size, leaving the
    // payload. Offsets inside still count from the container's start.
    return std::vector<uint8_t>(file.begin() + 16, file.end());
}

// Without a device nothing compiles, so every damage is quick to load; the
// sanitizer build checks that none reads or writes outside.
TEST(ShaderFuzzSeeds, EveryOneWordDamageLoadsOrIsRefused)
{
    const std::vector<uint8_t> seed = ShdrSeed();
    // Damaged chunks can print many messages; capturing them keeps the test's output readable.
    CaptureFd quiet;
    FuzzPayload_EachOneWordDamage(seed, 16, [](const std::vector<uint8_t>& damaged) {
        // The payload goes back behind 16 bytes of headers, so the file offsets written in it
        // point to the right places again.
        const std::vector<uint8_t> image =
            FuzzPayload_Container({'F', 'O', 'R', 'M', 0, 0, 0, 0}, "SHDR", damaged.data(), damaged.size());
        WadFile_SetImage(image.data(), image.size());
        WadChunk chunk;
        chunk.tag = Wad_Tag("SHDR");
        chunk.data = g_WadFile.image + 16;
        chunk.size = static_cast<uint32_t>(damaged.size());
        // A chunk that loads is put to use as well: its uniforms are written with the damaged
        // bytes, so wrong offsets and sizes that got through would show as a stray write.
        if (SHDR_Load(chunk)) {
            for (int32_t slot = 0; slot < Shader_TableCount(); ++slot) {
                const Shader* s = Shader_At(slot);
                NativeShader* n = s ? NativeShader_Get(s->nativeIndex) : nullptr;
                // A slot may have no shader or no native record; the check on n in the condition
                // then skips the loop.
                for (int32_t h = 0; n && h < static_cast<int32_t>(n->uniforms.size()); ++h)
                    NativeShader_SetUniform(n, h, damaged.data(), static_cast<int32_t>(damaged.size()), 1);
            }
        }
        // The table and error text are global, so they are cleared before the next damaged copy.
        Shader_FreeAll();
        g_WadFile.error.clear();
    });
    WadFile_Free();
}

TEST(ShaderFuzzSeeds, TheCorpusHoldsTheSeed)
{
    std::ifstream in(std::string(RAVLIN_SOURCE_DIR) + "/fuzz/corpus/shdr/seed-0", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must match byte for byte. A change to the chunk writer, kVertex or kUniforms that
    // alters the bytes means that the corpus file has to be made anew.
    EXPECT_EQ(ShdrSeed(), bytes);
}

}  // namespace

}  // namespace shader_test
