// The GIF writer: frames recorded from the application surface by a game
// run by the real program and checked with PIL and by their bytes
// (gif_check.py), the refusals, and the fixed palette and quantiser on
// their own.
#include "draw/GifQuantiser.h"
#include "draw/GifWriter.h"

#include "gfx/GfxFixture.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "program/RunProgram.h"
#include "support/CaptureFd.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "program/ScriptText.h"
#include "support/PythonCheck.h"

namespace program_test {
namespace gif_writer_test {
namespace {

// Records GIFs in three ways: through a whole game whose script draws, records and saves, through
// the palette code called directly, and through one script function called with hand-made
// arguments. The game's sprite comes from the gradient made here, and the saved file is judged by
// a Python script because the game's own output shows only return values and errors.
std::string GradientFrame()
{
    std::string frame = "frame";
    // Each of the 1024 pixels has its own colour, more than the 256 a GIF palette holds, so
    // colours have to be merged. The largest channel value is (31 + 31) * 4 = 248, which still
    // fits its byte.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            frame += " " + std::to_string(0xFF000000u | static_cast<uint32_t>((x + y) * 4) << 16 | (y * 8) << 8 | (x * 8));
    return frame;
}

TEST_F(ProgramTest, GifsRecordSurfacesWithBothPalettes)
{
    const std::string gif = Path("save/Test/out.gif");
    // The two recordings differ in their optional arguments: the first passes three more after the
    // delay, the second stops at the delay. The second save of the same handle must give -1, since
    // saving ends the GIF. The last two calls raise errors, so Try catches them to let the script
    // reach game_end.
    const std::string draw =
        Do(Call("draw_clear", {N(255)})) + SetVar("g", Call("gif_open", {N(32), N(32)})) +
        Do(Call("gif_add_surface", {Var("g"), "push.v $application_surface$ {builtin}\n", N(300), N(0), N(0), N(0)})) +
        Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)})) +
        Do(Call("gif_add_surface", {Var("g"), "push.v $application_surface$ {builtin}\n", N(7)})) +
        Say("saved", {Call("gif_save", {Var("g"), S("out.gif")})}) +
        Say("again", {Call("gif_save", {Var("g"), S("out.gif")})}) +
        SetVar("h", Call("gif_open", {N(20), N(20)})) +
        Try(Do(Call("gif_add_surface", {Var("h"), "push.v $application_surface$ {builtin}\n", N(1)})), "small") +
        Try(Do(Call("gif_open", {N(1)})), "open") + Do(Call("game_end"));
    Write("g.win", "project Test\nspeed 60\nsprite spr 32 32\n" + GradientFrame() + "\ncode e8_0\n" + draw +
                       "end\nobject o\nevent 8 0 e8_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string out = run.out + run.err;
    EXPECT_NE(std::string::npos, out.find("saved 0")) << out;
    EXPECT_NE(std::string::npos, out.find("again -1")) << out;
    EXPECT_LT(out.find("small "), out.find("Gif too small")) << out;
    EXPECT_LT(out.find("open "), out.find("gif_open: must specify dimensions for gif")) << out;
    EXPECT_TRUE(PythonCheckPasses("tests/draw/gif_check.py", gif, 3));
    // The learned palette's mean error beside PIL's quantize(256), for the record.
    FILE* figures = popen(("/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/draw/gif_check.py " + gif + " --figures").c_str(), "r");
    // Starts empty so that the printf below is valid even when the command can't be run; the
    // figure is only recorded and decides nothing.
    char line[128] = "";
    if (figures && fgets(line, sizeof line, figures)) RecordProperty("palette_error", line);
    if (figures) pclose(figures);
    printf("%s", line);
}

TEST(GifWriter, FixedPaletteIndicesAndTheQuantiserOnFewColours)
{
    // The results fit three bits of red, three of green and two of blue: full red is 7 << 5 = 224,
    // and 31, 31, 63 are the highest values still in each channel's lowest step.
    EXPECT_EQ(224, Gif_FixedIndex(255, 0, 0));
    EXPECT_EQ(255, Gif_FixedIndex(255, 255, 255));
    EXPECT_EQ(0, Gif_FixedIndex(31, 31, 63));
    // Two colours over a small frame (fewer than 3000 pixels: one sample per step).
    std::vector<uint8_t> pixels(600 * 4);
    // Even pixels are (10, 60, 240) and odd ones (200, 60, 20), so both colours are equally
    // common.
    for (size_t i = 0; i < 600; ++i) {
        const uint8_t c[4] = {static_cast<uint8_t>(i % 2 ? 200 : 10), 60, static_cast<uint8_t>(i % 2 ? 20 : 240), 255};
        memcpy(&pixels[i * 4], c, 4);
    }
    GifQuantiser q(pixels.data(), 600);
    q.Run();
    uint8_t palette[256][3];
    q.Palette(palette);
    for (const auto& c : {std::array<int, 3>{200, 60, 20}, std::array<int, 3>{10, 60, 240}}) {
        // Map gives a palette index, checked before it is used as one. Learned colours are
        // approximate, so the three channel differences may add up to 6.
        const int32_t k = q.Map(c[0], c[1], c[2]);
        ASSERT_GE(k, 0);
        EXPECT_LE(std::abs(palette[k][0] - c[0]) + std::abs(palette[k][1] - c[1]) + std::abs(palette[k][2] - c[2]), 6);
    }
}

class GifSurfaceTest : public GfxTest {};

TEST_F(GifSurfaceTest, OnlyRgba8SurfacesAreRecorded)
{
    // Starting from an emptied function table means the lookup below finds the function registered
    // here.
    Function_Shutdown();
    Gif_RegisterFunctions();
    const int32_t gif = Gif_Open(8, 8, -1);
    const int32_t surface = GR_Surface_Create(8, 8, -1, TEXFORMAT_RGBA4);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("gif_add_surface", &id));
    // All arguments start as plain numbers; the second then becomes a surface reference, whose
    // handle carries the kind besides the index.
    RValue args[3];
    for (RValue& a : args) a.kind = RV_NUMBER, a.flags = 0;
    args[0].real = gif;
    args[1].kind = RV_REF;
    args[1].i64 = RefKind_MakeHandle(REFKIND_SURFACE, surface);
    args[2].real = 10;
    RValue result{};
    // Capturing has to begin before the call, as the refusal is visible only as printed text and a
    // result of -1.
    CaptureFd out;
    Function_Call(id, result, nullptr, nullptr, 3, args);
    const std::string printed = out.Finish();
    EXPECT_EQ(-1.0, result.real);
    EXPECT_NE(std::string::npos,
              printed.find("gif_add_surface - can't add surface with format surface_rgba4unorm, must be surface_rgba8unorm\n"))
        << printed;
    GR_Surface_Destroy(surface);
    Gif_FreeAll();
    Function_Shutdown();
}

}  // namespace
}  // namespace gif_writer_test
}  // namespace program_test
