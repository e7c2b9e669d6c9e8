// Layer effects through the real program (offscreen): how often a script
// effect's methods run, filters drawn through their shaders compared with
// the same frame drawn without them, and the fx_* and layer_*fx built-ins.
#include "EffectGame.h"

#include "draw/PNGReader.h"

#include <cstdio>

namespace program_test {
namespace layer_effect_program_test {
namespace {

using namespace effect_game;

std::string Header(const std::vector<std::string>& globals)
{
    std::string text = "project Test\nspeed 60\nglobal frame\n", zero = Num(0) + Store("frame");
    for (const std::string& g : globals) {
        text += "global " + g + "\n";
        zero += Num(0) + Store(g);
    }
    return text + "code zero\n" + zero + "end\nglobal-script zero\n";
}

std::string PrintAll(const std::vector<std::string>& globals)
{
    std::string code;
    for (const std::string& g : globals) code += Print(Str(g + "=") + Global(g) + "call.i string {argc=1}\nadd.v.v\n");
    return code;
}

// The output of a command line (standard error joined).
std::string Shell(const std::string& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char line[256];
    while (pipe && fgets(line, sizeof line, pipe)) out += line;
    if (pipe) pclose(pipe);
    return out;
}

struct Shot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Shot ReadShot(const std::string& path)
{
    const std::string png = ReadFile(path);
    Shot shot;
    const uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &shot.width, &shot.height, false);
    if (rgba) shot.rgba.assign(rgba, rgba + static_cast<size_t>(shot.width) * shot.height * 4);
    Image_FreePNGReader();  // the pixels belong to the shared reader
    return shot;
}

// Pixels that differ between two images, as ImageMagick counts them.
std::string Differing(const std::string& a, const std::string& b, const std::string& fuzz = "0")
{
    return Shell("compare -fuzz " + fuzz + "% -metric AE " + a + " " + b + " null:");
}

// A frame of a room the window's size: a colour background, a layer with a sprite of
// four colours over (8, 8) .. (40, 40), and the layers given.
std::string FilterGame(const std::string& shot, const std::string& layers, const std::string& views = "")
{
    std::string frame = "frame";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) frame += y < 4 ? (x < 4 ? " 0xFF2040E0" : " 0xFF30C040") : (x < 4 ? " 0xFFE0A010" : " 0xFFFFFFFF");
    return "project Test\nspeed 60\nglobal frame\ncode zero\n" + Num(0) + Store("frame") + "end\nglobal-script zero\n" +
           "sprite spr_art 8 8\n" + frame + "\nsprite spr_red 16 16 frames=1 colour=0xFF0000FF\n" +
           Shader("_filter_invert_shader", "invert.frag") + Shader("_filter_tint_shader", "tint.frag") +
           Shader("_filter_pattern_shader", "sampler.frag") + "code ctl\n" + AtFrame(3, SaveAndEnd(shot)) + "end\n" +
           "object o_ctl\nevent 3 0 ctl\nroom r0 width=640 height=480\n" + views +
           "layer bg 1 type=1 depth=300\nlayer-background -1 colour=0xFF804020\n" + layers +
           "instance 0 100001\nroom-order 0\n";
}

const char* const kArt = "layer art 2 type=3 depth=200\nlayer-sprite a spr_art 8 8 xscale=4 yscale=4\n";

}  // namespace

TEST_F(ProgramTest, EffectMethodsRunOncePerFrameAndADisabledEffectOnlyHearsRoomChanges)
{
    std::vector<std::string> globals;
    std::string effects = CountingEffect("effect_on", 0, &globals);
    effects += CountingEffect("effect_off", 6, &globals);
    const std::string description =
        Header(globals) + effects + "code ctl\n" + AtFrame(5, CallWith("room_goto_next", {})) + "end\n" +
        "code report\n" + PrintAll(globals) + CallWith("game_end", {}) + "end\n" +
        "object o_ctl\nevent 3 0 ctl\nobject o_report\nevent 3 0 report\n"
        "room r0 width=64 height=64\nlayer effect_on 1 type=2 depth=100\n"
        "layer quiet 2 type=2 depth=50 effect=_effect_off effect-enabled=0\ninstance 0 100001\n"
        "room r1 width=64 height=64\ninstance 1 100002\nroom-order 0 1\n";
    WriteGame(Path("g.win"), description);
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Five update phases and four drawn frames in the first room.
    for (const char* line : {"effect_on_step=5", "effect_on_room_start=1", "effect_on_room_end=1",
                             "effect_on_layer_begin=4", "effect_on_layer_end=4", "effect_off_step=0",
                             "effect_off_room_start=1", "effect_off_room_end=1", "effect_off_layer_begin=0",
                             "effect_off_layer_end=0"})
        EXPECT_NE(run.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << run.out;
}

TEST_F(ProgramTest, OneFxObjectOnTwoLayersDrawsOnBothAndStepsOnce)
{
    std::vector<std::string> globals;
    const std::string effect = CountingEffect("effect_shared", 0, &globals);
    globals.push_back("enabled");
    globals.push_back("missing");
    const std::string create = CallWith("fx_create", {Str("_effect_shared")}, true) + "pop.v.v $fx$ {self}\n" +
                               CallWith("layer_set_fx", {Str("a"), "push.v $fx$ {self}\n"}) +
                               CallWith("layer_set_fx", {Str("B"), "push.v $fx$ {self}\n"});
    // Disabled at frame 5: the flag reads 0 at once.
    const std::string disable = CallWith("layer_enable_fx", {Str("a"), Num(0)}) +
                                CallWith("layer_fx_is_enabled", {Str("a")}, true) + Store("enabled") +
                                CallWith("layer_fx_is_enabled", {Str("nowhere")}, true) + Store("missing") +
                                PrintAll(globals) + CallWith("game_end", {});
    WriteGame(Path("g.win"), Header(globals) + effect + "code create\n" + create + "end\ncode ctl\n" + AtFrame(5, disable) +
                                 "end\nobject o_ctl\nevent 0 0 create\nevent 3 0 ctl\nroom r0 width=64 height=64\n"
                                 "layer a 1 type=2 depth=100\nlayer b 2 type=2 depth=50\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    for (const char* line : {"effect_shared_step=5", "effect_shared_layer_begin=8", "effect_shared_layer_end=8",
                             "enabled=0", "missing=1"})
        EXPECT_NE(run.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << run.out;
}

TEST_F(ProgramTest, FiltersRunTheTargetOrTheirLayerThroughTheirShaders)
{
    const std::vector<std::pair<std::string, std::string>> descriptions = {
        {"_filter_tint", Fixture("tint_strength.json")}, {"_filter_pattern", Fixture("sampler.json")}};
    auto shoot = [&](const std::string& name, const std::string& layers, const std::string& views = "") {
        WriteGame(Path(name + ".win"), FilterGame(name + ".png", layers, views), descriptions);
        const ProgramRun run = Run({"-game", name + ".win"});
        EXPECT_EQ(0, run.exitCode) << name << "\n" << run.out << run.err;
        return InSaveArea(name + ".png");
    };
    const std::string plain = shoot("plain", kArt);
    const std::string negated = Path("negated.png"), inside = Path("inside.png"), half = Path("half.png");
    Shell("convert " + plain + " -channel RGB -negate " + negated);
    Shell("convert " + plain + " -region 32x32+8+8 -channel RGB -negate " + inside);
    Shell("convert " + plain + " -channel RGB -evaluate multiply 0.5 " + half);
    const struct {
        const char* name;
        std::string layers, expected, fuzz;
    } cases[] = {
        // A layer named for a filter takes everything drawn below it.
        {"named", std::string(kArt) + "layer filter_invert 3 type=2 depth=100\n", negated, "0"},
        // Two in a row: the second inverts the first's output.
        {"chained", std::string(kArt) + "layer filter_invert 3 type=2 depth=100\nlayer filter_invert 4 type=2 depth=90\n",
         plain, "0"},
        // A layer's own filter in single-layer mode: only its pixels change.
        {"single", "layer art 2 type=3 depth=200 effect=_filter_invert\nlayer-sprite a spr_art 8 8 xscale=4 yscale=4\n",
         inside, "0"},
        // A disabled filter draws nothing.
        {"disabled", std::string(kArt) + "layer fx 3 type=6 depth=100 effect=_filter_invert effect-enabled=0\n", plain, "0"},
        // An effect layer's float parameter from the room.
        {"tint", std::string(kArt) + "layer fx 3 type=6 depth=100 effect=_filter_tint\nlayer-property 0 g_TintStrength 0.5\n",
         half, "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Differing(shoot(c.name, c.layers), c.expected, c.fuzz), "0") << c.name;
    // Two views side by side: each view's pass covers its own port only
    // (else the second would invert the first's half back).
    const std::string halves = "view x=0 y=0 w=320 h=480 px=0 py=0 pw=320 ph=480 visible=1\n"
                               "view x=320 y=0 w=320 h=480 px=320 py=0 pw=320 ph=480 visible=1\n";
    const std::string viewed = shoot("viewed", kArt, halves), viewedNegated = Path("viewed_negated.png");
    Shell("convert " + viewed + " -channel RGB -negate " + viewedNegated);
    EXPECT_EQ(Differing(shoot("viewed_filter", std::string(kArt) + "layer filter_invert 3 type=2 depth=100\n", halves),
                        viewedNegated),
              "0");
    // A sampler parameter naming a sprite: its page on the sampler's stage
    // (red somewhere) and its size (16 x 16) everywhere.
    const Shot pattern = ReadShot(shoot("pattern", std::string(kArt) + "layer fx 3 type=6 depth=100 effect=_filter_pattern\n"
                                                   "layer-property 2 g_Pattern spr_red\n"));
    ASSERT_FALSE(pattern.rgba.empty());
    int32_t red = 0, sized = 0;
    for (size_t i = 0; i < pattern.rgba.size(); i += 4) {
        red += pattern.rgba[i] == 255;
        sized += pattern.rgba[i + 1] == 16 && pattern.rgba[i + 2] == 16;
    }
    EXPECT_GT(red, 0);
    EXPECT_EQ(sized * 4, static_cast<int32_t>(pattern.rgba.size()));
}

}  // namespace layer_effect_program_test
}  // namespace program_test
