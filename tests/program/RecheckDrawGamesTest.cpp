// What a game sees of drawing, sprites, tile sets and boxes, run through the
// real program: printed rows and the pixels a game reads back.
#include "program/PrintedRows.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_draw_games_test {
namespace {

using Row = PrintedRow;

// The window sizes drawing is checked at: what is drawn into a surface must
// not depend on the window.
const char* const kWindows[] = {"320 240", "160 120"};

class RecheckDrawGames : public ProgramTest {
protected:
    // Plays a game whose controller prints the rows in its Create event;
    // `assets` declares what the rows use, `placed` the room's instances
    // before the controller.
    ProgramRun Play(const std::vector<Row>& rows, const std::string& assets, const std::string& placed = "",
                    const std::vector<std::string>& arguments = {}, const std::string& window = kWindows[0])
    {
        Write("t.win", "project Test\nwindow " + window + " 0\nspeed 60\n" + assets + "code ctl_create\n" +
                           PrintRows(rows) + Do(Call("game_end")) + "end\nobject o_ctl\nevent 0 0 ctl_create\n"
                           "room r0 width=320 height=240\n" + placed + "instance o_ctl 100100\nroom-order 0\n");
        std::vector<std::string> all = {"-game", "t.win"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Run(all);
    }
    void Check(const std::vector<Row>& rows, const std::string& assets, const std::string& placed = "",
               const std::vector<std::string>& lines = {})
    {
        const ProgramRun run = Play(rows, assets, placed);
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        ExpectPrinted(run, rows, lines);
    }
    // The same rows at each window size.
    void CheckAtWindowSizes(const std::vector<Row>& rows, const std::vector<std::string>& lines = {})
    {
        for (const char* window : kWindows) {
            SCOPED_TRACE(window);
            const ProgramRun run = Play(rows, "", "", {}, window);
            EXPECT_EQ(0, run.exitCode) << run.out << run.err;
            ExpectPrinted(run, rows, lines);
        }
    }
};

std::string Of(const std::string& instance, const std::string& name)
{
    return "push.i " + instance + "\nconv.i.v\npush.v $" + name + "$ {stacktop}\n";
}
std::string Pair(const std::string& a, const std::string& b) { return Add(Add(Str(a), S(",")), Str(b)); }
std::string Hit(double x, double y)
{
    return Call("collision_point", {N(x), N(y), N(-3), N(0), N(0)}) + "push.d -4\nconv.d.v\nset.v.v {ne}\nconv.b.v\n";
}

// A 32 x 32 sprite with 8-pixel nine-slice borders, its box (4, 4)-(27, 27),
// drawn three times as wide and twice as tall: the box's far edges lie in the
// borders, which keep their size while the centre stretches.
TEST_F(RecheckDrawGames, ANineSliceInstanceBoxFollowsTheStretch)
{
    const std::string box = "100001";
    Check(
        {
            Step(Do(Call("sprite_set_bbox_mode", {N(0), N(2)})) +
                 Do(Call("sprite_set_bbox", {N(0), N(4), N(4), N(27), N(27)}))),
            {"x", Pair(Of(box, "bbox_left"), Of(box, "bbox_right")), "104,192"},
            {"y", Pair(Of(box, "bbox_top"), Of(box, "bbox_bottom")), "104,160"},
            {"stretched-part", Hit(189, 157), "1"},
            {"past-it", Hit(193, 130), "0"},
            {"border-left", Hit(104.5, 130), "1"},
        },
        "sprite s_box 32 32 frames=1\nnineslice 8 8 8 8 1 0 0 0 0 0\nobject o_box sprite=s_box\n",
        "instance o_box 100001 x=100 y=100 xscale=3 yscale=2\n");
}

std::string Eq(const std::string& a, const std::string& b) { return a + b + "set.v.v {eq}\nconv.b.v\n"; }
std::string Member(const std::string& object, const std::string& key)
{
    return Call("variable_struct_get", {object, S(key)});
}

// A tile set of 8 x 8 tiles cut from a 35 x 26 image, three frames a tile of
// a tenth of a second: the information built-in reports it key by key, and
// lists the animated tiles by the frames before each row's first 0. A tile
// set without an image on a page has no size and no texture.
TEST_F(RecheckDrawGames, TileSetInformationKeyByKey)
{
    const std::string info = Var("info");
    std::vector<Row> rows = {Step(SetVar("info", Call("tileset_get_info", {N(0)})))};
    const std::pair<const char*, const char*> keys[] = {
        {"width", "35"}, {"height", "26"}, {"tile_width", "8"}, {"tile_height", "8"},
        {"tile_horizontal_separator", "1"}, {"tile_vertical_separator", "2"}, {"tile_columns", "4"},
        {"tile_count", "6"}, {"frame_count", "3"}, {"frame_length_ms", "100"},
    };
    for (const auto& [key, value] : keys) rows.push_back({key, Member(info, key), value});
    const std::string frames = Member(info, "frames");
    const std::string firstFrame = Call("array_get", {Member(Call("sprite_get_info", {N(0)}), "frames"), N(0)});
    const std::string page = Member(firstFrame, "texture");
    rows.insert(rows.end(), {
        {"texture-is-the-pages", Eq(Member(info, "texture"), page), "1"},
        {"animated", Call("variable_struct_names_count", {frames}), "3"},
        {"tile-1", Member(frames, "1"), "[ 7,8,9 ]"},
        {"tile-2-to-its-0", Member(frames, "2"), "[ 3 ]"},
        {"tile-3-other", Member(frames, "3"), "[ 2,2,2 ]"},
        {"tile-4-starts-0", Call("variable_struct_exists", {frames, S("4")}), "0"},
        {"tile-5-itself", Call("variable_struct_exists", {frames, S("5")}), "0"},
        {"name", Call("tileset_get_name", {N(0)}), "ts"},
        Step(SetVar("bare", Call("tileset_get_info", {N(1)}))),
        {"bare-size", Pair(Member(Var("bare"), "width"), Member(Var("bare"), "height")), "0,0"},
        {"bare-texture", Member(Var("bare"), "texture"), "-1"},
        {"bare-unanimated", Call("variable_struct_names_count", {Member(Var("bare"), "frames")}), "0"},
        {"name-past-end", Call("tileset_get_name", {N(2)}), "<undefined>"},
        {"info-past-end", Call("typeof", {Call("tileset_get_info", {N(2)})}), "undefined"},
    });
    Check(rows, "sprite s_tiles 35 26 frames=1\n"
                "tileset ts s_tiles 8 8 columns=4 frames=3 length=100000 sepx=1 sepy=2 image=1\n"
                "tile-frames 0 0 0 7 8 9 3 0 5 2 2 2 0 1 1 5 5 0\ntileset ts_bare s_tiles 8 8 tiles=4 columns=2\n");
}

// Drawing into the surface `s` of cells 8 pixels wide, one a cell, and
// reading a cell's middle back as 0xBBGGRR.
std::string Colour(double rgb) { return Do(Call("draw_set_colour", {N(rgb)})); }
std::string Cell(int cell, double rgb)
{
    return Colour(rgb) + Do(Call("draw_rectangle", {N(cell * 8), N(0), N(cell * 8 + 7), N(7), N(0)}));
}
std::string PixelOf(const std::string& surface, int x, int y)
{
    return Call("surface_getpixel", {Var(surface), N(x), N(y)});
}
std::string CellPixel(int cell) { return Call("surface_getpixel", {Var("s"), N(cell * 8 + 4), N(4)}); }
std::string Gpu(const std::string& name, const std::vector<double>& values)
{
    std::vector<std::string> args;
    for (double v : values) args.push_back(N(v));
    return Do(Call(name, args));
}
std::string OnSurface(int width, int height, const std::string& drawing)
{
    return SetVar("s", Call("surface_create", {N(width), N(height)})) + Do(Call("surface_set_target", {Var("s")})) +
           drawing + Do(Call("surface_reset_target"));
}
constexpr double kRed = 0x0000FF, kLime = 0x00FF00, kBackground = 100 + 150 * 256 + 200 * 65536;

// Blend equations (subtract takes the source from the destination), the
// alpha test, fog, depth compare functions, the stencil, colour writes and
// culling, each in a cell of a surface cleared to (100, 150, 200).
TEST_F(RecheckDrawGames, RenderStatesShowInThePixels)
{
    const std::string clockwise = Do(Call("draw_triangle", {N(64), N(0), N(72), N(0), N(64), N(8), N(0)}));
    const std::string anticlockwise = Do(Call("draw_triangle", {N(72), N(0), N(72), N(8), N(80), N(0), N(0)}));
    const std::string drawing =
        Do(Call("draw_clear_alpha", {N(kBackground), N(1)})) +
        // dest - src, max and src - dest, with both factors one.
        Gpu("gpu_set_blendmode_ext", {2, 2}) + Gpu("gpu_set_blendequation", {3}) + Cell(0, 50 + 50 * 256 + 50 * 65536) +
        Gpu("gpu_set_blendequation", {2}) + Cell(1, 150 + 50 * 256 + 250 * 65536) + Gpu("gpu_set_blendequation", {5}) +
        Cell(2, 150 + 200 * 256 + 250 * 65536) + Gpu("gpu_set_blendequation", {1}) + Gpu("gpu_set_blendmode", {0}) +
        // An alpha of 102 is not above the reference 128; 255 is.
        Gpu("gpu_set_alphatestenable", {1}) + Gpu("gpu_set_alphatestref", {128}) +
        Do(Call("draw_set_alpha", {N(0.4)})) + Cell(3, kRed) + Do(Call("draw_set_alpha", {N(1)})) + Cell(4, kRed) +
        Gpu("gpu_set_alphatestenable", {0}) +
        // Fog from 0 to 1 covers everything 16000 from the eye.
        Gpu("gpu_set_fog", {1, kLime, 0, 1}) + Cell(5, kRed) +
        // Fog starting and ending 15999.5 from the eye: a range of 1, half way.
        Gpu("gpu_set_fog", {1, kLime, 15999.5, 15999.5}) + Cell(10, kRed) + Gpu("gpu_set_fog", {0, 0, 0, 1}) +
        // Red at depth 10, lime at 50 over it: less-equal keeps red, greater takes lime.
        Gpu("gpu_set_ztestenable", {1}) + Gpu("gpu_set_zwriteenable", {1}) + Gpu("gpu_set_depth", {10}) +
        Cell(6, kRed) + Cell(7, kRed) + Gpu("gpu_set_depth", {50}) + Cell(6, kLime) + Gpu("gpu_set_zfunc", {5}) +
        Cell(7, kLime) + Gpu("gpu_set_zfunc", {4}) + Gpu("gpu_set_ztestenable", {0}) + Gpu("gpu_set_depth", {0}) +
        // The left half of cell 11 marked in the stencil with colour writes
        // off; then red where the stencil equals 1.
        Gpu("gpu_set_stencil_enable", {1}) + Gpu("gpu_set_stencil_func", {8}) + Gpu("gpu_set_stencil_ref", {1}) +
        Gpu("gpu_set_stencil_pass", {3}) + Gpu("gpu_set_colourwriteenable", {0, 0, 0, 0}) +
        Do(Call("draw_rectangle", {N(88), N(0), N(91), N(7), N(0)})) + Gpu("gpu_set_colourwriteenable", {1, 1, 1, 1}) +
        Gpu("gpu_set_stencil_func", {3}) + Gpu("gpu_set_stencil_pass", {1}) + Cell(11, kRed) +
        Gpu("gpu_set_stencil_enable", {0}) +
        // Only red (and alpha) written in cell 12.
        Gpu("gpu_set_colourwriteenable", {1, 0, 0, 1}) + Cell(12, 0xFFFFFF) +
        Gpu("gpu_set_colourwriteenable", {1, 1, 1, 1}) +
        // cull_clockwise: the triangle turning clockwise on the screen goes.
        Gpu("gpu_set_cullmode", {1}) + Colour(kRed) + clockwise + anticlockwise + Gpu("gpu_set_cullmode", {0});
    CheckAtWindowSizes({
        Step(OnSurface(104, 8, drawing)),
        {"dest-minus-src", CellPixel(0), std::to_string(50 + 100 * 256 + 150 * 65536)},
        {"max", CellPixel(1), std::to_string(150 + 150 * 256 + 250 * 65536)},
        {"src-minus-dest", CellPixel(2), std::to_string(50 + 50 * 256 + 50 * 65536)},
        {"alpha-tested-out", CellPixel(3), std::to_string(static_cast<int>(kBackground))},
        {"alpha-tested-in", CellPixel(4), "255"},
        {"fogged", CellPixel(5), "65280"},
        {"depth-less-equal", CellPixel(6), "255"},
        {"depth-greater", CellPixel(7), "65280"},
        {"culled", Call("surface_getpixel", {Var("s"), N(65), N(1)}), std::to_string(static_cast<int>(kBackground))},
        {"kept", Call("surface_getpixel", {Var("s"), N(73), N(1)}), "255"},
        {"half-fogged-in-32nds",
         Pair(Call("round", {Call("colour_get_red", {CellPixel(10)}) + N(32) + "div.v.v\n"}),
              Call("round", {Call("colour_get_green", {CellPixel(10)}) + N(32) + "div.v.v\n"})),
         "4,4"},
        {"stencil-marked", PixelOf("s", 89, 4), "255"},
        {"stencil-unmarked", PixelOf("s", 93, 4), std::to_string(static_cast<int>(kBackground))},
        {"red-written-only", CellPixel(12), std::to_string(255 + 150 * 256 + 200 * 65536)},
    });
}

std::string Clear(const std::string& surface, double rgb)
{
    return Do(Call("surface_set_target", {Var(surface)})) + Do(Call("draw_clear_alpha", {N(rgb), N(1)})) +
           Do(Call("surface_reset_target"));
}
std::string Peek(const std::string& buffer, int offset, int type)
{
    return Call("buffer_peek", {Var(buffer), N(offset), N(type)});
}

// Pixels between surfaces, sprites and buffers: a 5 x 5 surface of one colour
// with one pixel set through a buffer, read into a larger sprite from
// outside its corner (what lies outside stays clear), copied into other
// surfaces whole and in part; depths through a buffer of floats.
TEST_F(RecheckDrawGames, PixelsMoveBetweenSurfacesSpritesAndBuffers)
{
    const double colour = 10 + 20 * 256 + 30 * 65536, blue = 0xFF0000;
    const std::string made =
        SetVar("src", Call("surface_create", {N(5), N(5)})) + Clear("src", colour) +
        SetVar("buf", Call("buffer_create", {N(100), N(0), N(1)})) +
        Do(Call("buffer_get_surface", {Var("buf"), Var("src"), N(0)})) +
        SetVar("first", Pair(Peek("buf", 0, 1), Peek("buf", 3, 1))) +
        // Pixel (1, 2): lime, bytes 00 FF 00 FF.
        Do(Call("buffer_poke", {Var("buf"), N((2 * 5 + 1) * 4), N(5), N(0xFF00FF00u)})) +
        Do(Call("buffer_set_surface", {Var("buf"), Var("src"), N(0)})) +
        SetVar("spr",
               Call("sprite_create_from_surface", {Var("src"), N(-2), N(-3), N(10), N(10), N(0), N(0), N(0), N(0)})) +
        SetVar("shown", Call("surface_create", {N(10), N(10)})) + Clear("shown", blue) +
        Do(Call("surface_set_target", {Var("shown")})) + Do(Call("draw_sprite", {Var("spr"), N(0), N(0), N(0)})) +
        Do(Call("surface_reset_target")) +
        SetVar("whole", Call("surface_create", {N(10), N(10)})) + Clear("whole", blue) +
        Do(Call("surface_copy", {Var("whole"), N(3), N(3), Var("src")})) +
        SetVar("part", Call("surface_create", {N(4), N(4)})) + Clear("part", blue) +
        Do(Call("surface_copy_part", {Var("part"), N(1), N(1), Var("src"), N(1), N(2), N(2), N(2)}));
    // Depths written as floats come back at 24 bits, limited to 0..1.
    const std::string depths =
        SetVar("d", Call("buffer_create", {N(4 * 4 * 4), N(0), N(1)})) +
        Do(Call("buffer_poke", {Var("d"), N(0), N(8), N(0.5)})) +
        Do(Call("buffer_poke", {Var("d"), N(4), N(8), N(1.5)})) +
        Do(Call("buffer_poke", {Var("d"), N(8), N(8), N(-1)})) +
        SetVar("z", Call("surface_create", {N(4), N(4)})) + Clear("z", 0) +
        SetVar("zset", Call("buffer_set_surface_depth", {Var("d"), Var("z"), N(0)})) +
        Do(Call("buffer_fill", {Var("d"), N(0), N(8), N(0.25), N(64)})) +
        SetVar("zget", Call("buffer_get_surface_depth", {Var("d"), Var("z"), N(0)}));
    const auto depth = [&](int offset) { return Call("round", {Peek("d", offset, 8) + N(16777215) + "mul.v.v\n"}); };
    const std::string c = std::to_string(static_cast<int>(colour)), b = std::to_string(static_cast<int>(blue));
    CheckAtWindowSizes({
        Step(made),
        {"buffer-first-pixel", Var("first"), "10,255"},
        {"buffer-set", PixelOf("src", 1, 2), "65280"},
        {"buffer-set-others", PixelOf("src", 0, 0), c},
        {"sprite-size", Call("sprite_get_width", {Var("spr")}), "10"},
        {"sprite-corner", PixelOf("shown", 2, 3), c},
        {"sprite-lime", PixelOf("shown", 3, 5), "65280"},
        {"sprite-far-corner", PixelOf("shown", 6, 7), c},
        {"sprite-left-clear", PixelOf("shown", 1, 3), b},
        {"sprite-right-clear", PixelOf("shown", 7, 7), b},
        {"sprite-below-clear", PixelOf("shown", 6, 8), b},
        {"copy-corner", PixelOf("whole", 3, 3), c},
        {"copy-lime", PixelOf("whole", 4, 5), "65280"},
        {"copy-far-corner", PixelOf("whole", 7, 7), c},
        {"copy-outside", Add(Str(PixelOf("whole", 2, 2)), Str(PixelOf("whole", 8, 8))), b + b},
        {"part-lime", PixelOf("part", 1, 1), "65280"},
        {"part-next", PixelOf("part", 2, 2), c},
        {"part-outside", PixelOf("part", 3, 3), b},
        Step(depths),
        {"depth-calls", Add(Str(Var("zset")), Str(Var("zget"))), "11"},
        {"depths", Add(Add(Pair(depth(0), depth(4)), S(",")), Str(depth(8))), "8388607,16777215,0"},
    });
}

// The frame wait's sleep margin as the game reads it: 10 ms, lowered to the
// 1 ms timer period the program sets at its start; then the options file's
// or the data file's, -sleepmargin's over both; the game's own setting
// stands over all.
TEST_F(RecheckDrawGames, TheSleepMarginFromTheCommandLineAndTheFiles)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* ini;
        const char* constant;
        const char* margin;
    };
    const Case cases[] = {
        {{}, "", "", "1"},
        {{"-sleepmargin", "0"}, "", "", "0"},
        {{}, "[Windows]\nSleepMargin=-3\n", "", "0"},
        {{}, "[Windows]\nSleepMargin=6\n", "", "6"},
        {{}, "", "constant @@SleepMargin 4\n", "4"},
        {{"-sleepmargin", "4"}, "[Windows]\nSleepMargin=0\n", "constant @@SleepMargin 0\n", "1"},
    };
    const std::vector<Row> rows = {
        {"margin", Call("display_get_sleep_margin"), ""},
        Step(Do(Call("display_set_sleep_margin", {N(7)}))),
        {"set", Call("display_get_sleep_margin"), "7"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(Path("options.ini"));
        if (*c.ini) std::ofstream(Path("options.ini")) << c.ini;
        const ProgramRun run = Play(rows, c.constant, "", c.arguments);
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("margin " + std::string(c.margin) + "\nset 7\n"))
            << c.ini << c.constant << "\n" << run.out;
    }
}

// A shader with an array of four vec3 (one register each) and a float.
const char* const kArrayShader =
    "shader arrays\nvertex\n#version 330 core\nin vec3 in_Position;\nuniform mat4 vx_Matrices[5];\n"
    "void main()\n{\n    gl_Position = vec4(in_Position, 1.0) * vx_Matrices[4];\n}\n"
    "pixel\n#version 330 core\nuniform vec3 u_arr[4];\nuniform float u_one;\nout vec4 o_colour;\n"
    "void main()\n{\n    o_colour = vec4(u_arr[3], u_one);\n}\nend\n";

std::string Floats(int count)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i ? ",0." : "0.") + std::to_string(i + 1);
    return Call("json_parse", {S(list + "]")});
}

// What a game is told when the data it gives a uniform does not fit: less
// than one element, more values than the declaration holds.
TEST_F(RecheckDrawGames, UniformDataThatDoesNotFitIsNamed)
{
    const std::string arr = Call("shader_get_uniform", {N(0), S("u_arr")});
    const std::string one = Call("shader_get_uniform", {N(0), S("u_one")});
    Check(
        {
            {"found",
             Pair(Pair(Call("shader_is_compiled", {N(0)}), "push.d -1\nconv.d.v\n" + arr + "set.v.v {ne}\nconv.b.v\n"),
                  Call("shader_get_uniform", {N(0), S("u_none")})),
             "1,1,-1"},
            Step(Do(Call("shader_set", {N(0)})) + Do(Call("shader_set_uniform_f_array", {arr, Floats(2)})) +
                 Do(Call("shader_set_uniform_f_array", {arr, Floats(12)})) +
                 Try(Do(Call("shader_set_uniform_f_array", {arr, Floats(13)})), "thirteen") +
                 Try(Do(Call("shader_set_uniform_i_array", {one, Call("json_parse", {S("[1,2]")})})), "two-ints") +
                 Do(Call("shader_reset"))),
        },
        kArrayShader, "",
        {"Trying to set too little data for shader uniform u_arr...\n",
         "thirteen { message : shader_set_uniform_f_array: Array too large for shader,",
         "two-ints { message : shader_set_uniform_i_array: Array too large for shader,"});
}

std::string Element(const std::string& array, int index) { return Call("array_get", {array, N(index)}); }
std::string Elements(const std::string& array, const std::vector<int>& indices)
{
    std::string text = Str(Element(array, indices[0]));
    for (size_t k = 1; k < indices.size(); ++k) text = Add(Add(text, S(",")), Str(Element(array, indices[k])));
    return text;
}

// A surface target's view and projection (an orthographic view of the
// target from 16000 before it), the world matrix moving what is drawn, and
// the nine levels of targets: the window's and eight surfaces.
TEST_F(RecheckDrawGames, TargetsMatricesAndTheTargetStack)
{
    std::string stack, reset;
    for (int k = 0; k < 9; ++k) stack += SetVar("t" + std::to_string(k), Call("surface_create", {N(4), N(4)}));
    for (int k = 0; k < 8; ++k) {
        stack += SetVar("pushed", Add(Var("pushed"), Call("surface_set_target", {Var("t" + std::to_string(k))})));
        reset += Do(Call("surface_reset_target"));
    }
    const std::string moved = Call("matrix_build", {N(5), N(3), N(0), N(0), N(0), N(0), N(1), N(1), N(1)});
    CheckAtWindowSizes({
        Step(SetVar("s", Call("surface_create", {N(16), N(8)})) + Do(Call("surface_set_target", {Var("s")})) +
             Do(Call("draw_clear_alpha", {N(0), N(1)})) + SetVar("view", Call("matrix_get", {N(0)})) +
             SetVar("projection", Call("matrix_get", {N(1)})) + Do(Call("matrix_set", {N(2), moved})) +
             Colour(kRed) + Do(Call("draw_rectangle", {N(0), N(0), N(1), N(1), N(0)})) +
             Do(Call("matrix_set", {N(2), Call("matrix_build_identity")})) + Do(Call("surface_reset_target"))),
        {"view-translation", Elements(Var("view"), {12, 13, 14, 15}), "-8,-4,16000,1"},
        {"view-axes", Elements(Var("view"), {0, 5, 10}), "1,1,1"},
        {"projection-scale", Elements(Var("projection"), {0, 5}), "0.12,-0.25"},  // 2 / 16 to two places
        {"world-moved", Add(Str(PixelOf("s", 5, 3)), Str(PixelOf("s", 6, 4))), "255255"},
        {"world-origin-empty", Str(PixelOf("s", 1, 1)), "0"},
        Step(SetVar("pushed", N(0)) + stack + Try(Do(Call("surface_set_target", {Var("t8")})), "ninth") + reset),
        {"eight-pushed", Var("pushed"), "8"},
    }, {"ninth { line : 0, stacktrace : [ \"ctl_create (line 0)\" ], message : surface stack is full - ensure "
        "surface_reset_target() is called for each surface_set_target().,"});
}

// A clear in the Draw of a view whose port is part of the application
// surface covers the port alone; the surface is the window's size, the
// ports scaled with it.
TEST_F(RecheckDrawGames, AClearInASmallerViewportClearsOnlyThePort)
{
    const std::string app = "push.v $application_surface$ {builtin}\n";
    const std::string draw = If("push.v $view_current$ {builtin}\n", N(1), Do(Call("draw_clear", {N(kRed)})));
    for (const int scale : {1, 2}) {
        // The port is (16, 16) to (31, 31) in the room's 64 x 48.
        const auto pixel = [&](int x, int y) { return Call("surface_getpixel", {app, N(x * scale), N(y * scale)}); };
        const std::string step = SetVar("t", Add(Var("t"), N(1))) +
                                 When("t", 3, Say("port", {pixel(16, 16), pixel(31, 31)}) +
                                                  Say("outside", {pixel(15, 15), pixel(32, 32), pixel(20, 40)}) +
                                                  Do(Call("game_end")));
        Write("t.win", "project Test\nwindow " + std::to_string(64 * scale) + " " + std::to_string(48 * scale) +
                           " 0\nspeed 60\ncode c\n" + SetVar("t", N(0)) + "end\ncode d\n" + draw + "end\ncode st\n" +
                           step +
                           "end\nobject o\nevent 0 0 c\nevent 8 0 d\nevent 3 0 st\nroom r0 width=64 height=48\n"
                           "view x=0 y=0 w=64 h=48 px=0 py=0 pw=64 ph=48\n"
                           "view x=0 y=0 w=16 h=16 px=16 py=16 pw=16 ph=16\n"
                           "instance o 100001\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("port 255 255\noutside 0 0 0\n")) << scale << "\n" << run.out;
    }
}

// Elements of a GUI layer of boxes stacked from the top left: sprite
// elements at anchors, stretched with and without their aspect, an
// instance stretched into a wider box, a box sized by a turned sprite and
// a scaled text stretched to its box's width.
TEST_F(RecheckDrawGames, UILayerElementsArePlacedInTheirBoxes)
{
    const std::string ui = Call("layer_get_id", {S("UI")});
    const auto sprite = [&](const char* name, const char* getter) {
        return Call(getter, {Call("layer_sprite_get_id", {ui, S(name)})});
    };
    const auto at = [&](const char* name) {
        return Pair(sprite(name, "layer_sprite_get_x"), sprite(name, "layer_sprite_get_y"));
    };
    const auto scales = [&](const char* name) {
        return Pair(sprite(name, "layer_sprite_get_xscale"), sprite(name, "layer_sprite_get_yscale"));
    };
    const std::string thing = "push.i 100500\nconv.i.v\n";
    const auto of = [&](const char* variable) { return thing + "push.v $" + std::string(variable) + "$ {stacktop}\n"; };
    const std::string turned = Call("flexpanel_node_get_child", {Call("layer_get_flexpanel_node", {S("UI")}), N(7)});
    const std::string turnedBox = Call("flexpanel_node_layout_get_position", {turned});
    const std::vector<Row> rows = {
        {"middle-centre", at("mid"), "50,25"},
        {"bottom-right", at("corner"), "99,99"},
        {"custom", at("custom"), "7,9"},
        {"stretched-keeping-aspect", scales("aspect"), "2,2"},
        {"stretched-width-only", scales("wide"), "2,1"},
        {"stretched-unturned", sprite("turned", "layer_sprite_get_angle"), "0"},
        {"instance-centred", Pair(of("x"), of("y")), "10,342"},
        {"instance-scales", Pair(of("image_xscale"), of("image_yscale")), "2.50,2.50"},
        {"turned-measure", Pair(Member(turnedBox, "width"), Member(turnedBox, "height")), "17,33"},
        // "AAA" twice as wide, stretched: as wide as its box when drawn.
        Step(Do(Call("draw_set_font", {N(0)}))),
        {"text-drawn-width",
         Call("round", {Call("layer_text_get_xscale", {Call("layer_text_get_id", {ui, S("label")})}) +
                        Call("string_width", {S("AAA")}) + "mul.v.v\n"}),
         "200"},
    };
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + When("f", 3, PrintRows(rows) + Do(Call("game_end")));
    Write("t.win",
          "project Test\nwindow 640 480 0\nspeed 60\nsprite s_wide 32 16 frames=1\n"
          "font f_block line=10 image=32x8\nglyph 65 1 1 4 6 6\ncode c\n" + SetVar("f", N(0)) +
              "end\ncode st\n" + step +
              "end\nobject o_run\nevent 0 0 c\nevent 3 0 st\nobject o_thing sprite=s_wide\n"
              "room r0 width=640 height=480\ninstance o_run 100001\nroom-order 0\n"
              "ui-layer UI mode=1 flex-direction=0 align-items=1\n"
              "ui-container width=100 height=50\nui-sprite s_wide depth=1 anchor=4 name=mid\n"
              "ui-container width=100 height=50\nui-sprite s_wide depth=1 anchor=8 name=corner\n"
              "ui-container width=100 height=50\nui-sprite s_wide depth=1 anchor=9 x=7 y=9 name=custom\n"
              "ui-container width=64 height=64\nui-sprite s_wide depth=1 stretch-w=1 keep-aspect=1 name=aspect\n"
              "ui-container width=64 height=64\nui-sprite s_wide depth=1 stretch-w=1 name=wide\n"
              "ui-container width=64 height=64\nui-sprite s_wide depth=1 stretch-h=1 angle=30 name=turned\n"
              "ui-container width=100 height=40\n"
              "ui-instance o_thing depth=1 stretch-w=1 stretch-h=1 keep-aspect=1 id=100500\n"
              "ui-container\nui-sprite s_wide depth=1 angle=90\n"
              "ui-container width=200 height=20\nui-text f_block depth=1 xscale=2 stretch-w=1 name=label text AAA\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows, {});
}

// A lit square (two triangles facing the viewer, white, untextured) in cell
// `cell` of the surface s, drawn from the vertex buffer vb of the format fmt
// (position, normal, colour and texture coordinates: the format lighting
// applies to).
std::string LitCell(int cell)
{
    std::string vertices;
    const int x0 = cell * 8, x1 = x0 + 8;
    for (const auto& [x, y] : {std::pair{x0, 0}, {x1, 0}, {x0, 8}, {x1, 0}, {x1, 8}, {x0, 8}})
        vertices += Do(Call("vertex_position_3d", {Var("vb"), N(x), N(y), N(0)})) +
                    Do(Call("vertex_normal", {Var("vb"), N(0), N(0), N(-1)})) +
                    Do(Call("vertex_colour", {Var("vb"), N(0xFFFFFF), N(1)})) +
                    Do(Call("vertex_texcoord", {Var("vb"), N(0), N(0)}));
    return Do(Call("vertex_begin", {Var("vb"), Var("fmt")})) + vertices + Do(Call("vertex_end", {Var("vb")})) +
           Do(Call("vertex_submit", {Var("vb"), N(4), N(-1)}));
}

// Lights as the lit drawing sees them and as a game reads them back: a red
// light from behind the viewer on a blue ambient, a green point light in
// front of the second cell (each corner 10 away in depth and 4 + 4 across:
// 10 / sqrt(132) of its colour), and lighting off.
TEST_F(RecheckDrawGames, LitDrawingAndTheLightTable)
{
    const std::string format = Do(Call("vertex_format_begin")) + Do(Call("vertex_format_add_position_3d")) +
                               Do(Call("vertex_format_add_normal")) + Do(Call("vertex_format_add_colour")) +
                               Do(Call("vertex_format_add_texcoord")) + SetVar("fmt", Call("vertex_format_end")) + SetVar("vb", Call("vertex_create_buffer"));
    const std::string drawing =
        Do(Call("draw_clear_alpha", {N(0), N(1)})) + Do(Call("draw_set_lighting", {N(1)})) +
        Do(Call("draw_light_define_ambient", {N(0x400000)})) +
        Do(Call("draw_light_define_direction", {N(0), N(0), N(0), N(1), N(0x0000FF)})) +
        Do(Call("draw_light_enable", {N(0), N(1)})) + LitCell(0) + Do(Call("draw_light_enable", {N(0), N(0)})) +
        Do(Call("draw_light_define_point", {N(1), N(12), N(4), N(-10), N(100), N(0x00FF00)})) +
        Do(Call("draw_light_enable", {N(1), N(1)})) + LitCell(1) + Do(Call("draw_set_lighting", {N(0)})) + LitCell(2);
    CheckAtWindowSizes(
        {
            Step(format + OnSurface(24, 8, drawing)),
            {"lit-direction", CellPixel(0), std::to_string(255 + 64 * 65536)},
            {"lit-point", CellPixel(1), std::to_string(222 * 256 + 64 * 65536)},
            {"unlit", CellPixel(2), std::to_string(0xFFFFFF)},
            {"lighting-flag", Call("draw_get_lighting"), "0"},
            {"ambient", Call("draw_light_get_ambient"), std::to_string(0x400000)},
            Step(Do(Call("draw_light_define_direction", {N(3), N(0), N(0), N(-2), N(0x7F0000FF)}))),
            {"directional", Call("draw_light_get", {N(3)}), "[ 0,0,0,0,-1,1,4278190335 ]"},
            Step(Do(Call("draw_light_define_point", {N(3), N(5), N(6), N(7), N(50), N(0x00FF00)}))),
            {"point", Call("draw_light_get", {N(3)}), "[ 0,1,5,6,7,50,4278255360 ]"},
            {"enabled", Call("draw_light_get", {N(1)}), "[ 1,1,12,4,-10,100,4278255360 ]"},
            Step(Try(Do(Call("draw_light_enable", {N(8), N(1)})), "enable-8") +
                 Try(Do(Call("draw_light_get", {N(-1)})), "get-minus-1")),
        },
        {"enable-8 ", "Light index out of range - must be between 0 and 7 (inclusive)", "get-minus-1 ",
         "draw_light_get() - light index out of range"});
}

}  // namespace
}  // namespace recheck_draw_games_test
}  // namespace program_test
