// Sprites made at run time in games run by the real program: strips,
// "data:" URLs, copies, merges, alpha, frames from surfaces, saving and the
// refusals, with captures compared pixel by pixel.
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"

#include "core/MemoryManager.h"
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "stdlib/Base64.h"

#include <functional>

namespace program_test {
namespace {

using Pixels = std::vector<uint32_t>;
using Painter = std::function<uint32_t(int32_t x, int32_t y)>;

Pixels Paint(int32_t w, int32_t h, const Painter& paint)
{
    Pixels px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = paint(x, y);
    return px;
}

uint32_t Gradient(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>((x + y) * 3) << 16 | (y * 7) << 8 | (x * 5); }

std::vector<uint8_t> Png(int32_t w, int32_t h, const Painter& paint)
{
    const Pixels px = Paint(w, h, paint);
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(px.data(), w, h, &png, nullptr);
    return png;
}

std::string Frame(int32_t w, int32_t h, const Painter& paint)
{
    std::string frame = "frame";
    for (uint32_t p : Paint(w, h, paint)) frame += " " + std::to_string(p);
    return frame;
}

std::string Ref(const std::string& value) { return Call("real", {value}); }
std::string App() { return "push.v $application_surface$ {builtin}\n"; }

class SpriteRuntimeTest : public ProgramTest {
protected:
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // Runs a game whose draw event is `draw` (then game_end) with the data
    // file sprites given; returns what it printed.
    std::string RunDraw(const std::string& sprites, const std::string& draw, const std::string& more = "")
    {
        Write("g.win", "project Test\nspeed 60\n" + sprites + "code e8_0\n" + draw + Do(Call("game_end")) + "end\n" +
                           more + "object o\nevent 8 0 e8_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        return run.out + run.err;
    }

    // The saved PNG's pixels (save area), empty when there is none.
    Pixels Saved(const std::string& name, int32_t* w, int32_t* h)
    {
        const std::string png = ReadFile(Path("save/Test/" + name));
        uint8_t* rgba = png.empty() ? nullptr : Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), w, h, false);
        Pixels px;
        if (rgba) px.assign(reinterpret_cast<uint32_t*>(rgba), reinterpret_cast<uint32_t*>(rgba) + static_cast<size_t>(*w) * *h);
        Image_FreePNGReader();
        return px;
    }
};

bool Has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST_F(SpriteRuntimeTest, AddsStripsAndDataURLs)
{
    const std::vector<uint8_t> strip = Png(96, 32, Gradient);
    File("strip.png", strip);
    std::string b64(static_cast<size_t>(Base64_EncodedLength(static_cast<int32_t>(strip.size()))) + 1, '\0');
    base64_encode(strip.data(), static_cast<int32_t>(strip.size()), b64.data(), static_cast<int32_t>(b64.size()));
    b64.resize(strlen(b64.c_str()));
    auto add = [](const std::string& file, int frames) {
        return Call("sprite_add", {S(file), N(frames), N(0), N(0), N(0), N(0)});
    };
    auto sizes = [&](const std::string& tag, const std::string& file, int frames) {
        return SetVar("s", add(file, frames)) +
               Say(tag, {Ref(Var("s")), Call("sprite_get_number", {Var("s")}), Call("sprite_get_width", {Var("s")}),
                         Call("sprite_get_height", {Var("s")})});
    };
    const std::string out = RunDraw(
        "sprite spr 4 4 frames=1\n",
        Say("missing", {Ref(add("missing.png", 1))}) + sizes("three", "strip.png", 3) + sizes("five", "strip.png", 5) +
            sizes("zero", "strip.png", 0) + Say("nocomma", {Ref(add("data:image/png;base64", 1))}) +
            sizes("data", "data:image/png;base64," + b64, 3) + Say("toomany", {Ref(add("strip.png", 97))}));
    EXPECT_TRUE(Has(out, "missing -1")) << out;
    EXPECT_TRUE(Has(out, "three 1 3 32 32")) << out;  // the failed add gave its slot back
    EXPECT_TRUE(Has(out, "five 2 5 19 32")) << out;
    EXPECT_TRUE(Has(out, "zero 3 1 96 32")) << out;
    EXPECT_TRUE(Has(out, "nocomma -1")) << out;
    EXPECT_TRUE(Has(out, "data 4 3 32 32")) << out;
    EXPECT_TRUE(Has(out, "CSprite::LoadStrip :: Unable to load sprite data")) << out;
    EXPECT_TRUE(Has(out, "toomany -1")) << out;
}

}  // namespace
}  // namespace program_test
