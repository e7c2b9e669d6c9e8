// Text elements of a room layer drawn by the real program with a font of
// block glyphs (solid rectangles), wrapped and justified in their frames,
// upright and turned a quarter, captured with screen_save and compared
// pixel for pixel with a numpy model (tests/layers/text_element_model.py).
#include "program/RunProgram.h"

#include <cstdio>

namespace program_test {
namespace text_element_program_test {
namespace {

const char* kFont =
    "font f_block line=10 image=32x8\n"
    "glyph 65 1 1 4 6 6\n"
    "glyph 97 15 1 3 4 4 0 2\n"
    "glyph 32 0 0 0 0 3\n";

const char* kFontJson =
    R"("font": {"line": 10, "glyphs": [
        {"code": 65, "w": 4, "h": 6, "shift": 6},
        {"code": 97, "w": 3, "h": 4, "shift": 4, "yoffset": 2},
        {"code": 32, "w": 0, "h": 0, "shift": 3}]})";

// Ends the game in its second step, keeping the first frame's picture.
std::string Controller(const std::string& shot)
{
    return "code ctl_create\npush.d 0\nconv.d.v\npop.v.v $f$ {global}\nend\n"
           "code ctl_step\npush.v $f$ {global}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {global}\n"
           "push.v $f$ {global}\npush.d 2\nconv.d.v\nset.v.v {eq}\nbf done\n"
           "push.s \"" + shot + "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n" +
           Call("game_end", {}) + "done: push.d 0\nconv.d.v\npopz.v\nend\n"
           "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n";
}

TEST_F(ProgramTest, TextElementsMatchTheModel)
{
    const char* text = "AAAA aaa AAAA   aaa AAAA a AAAAAAAAAA";
    const std::string shot = "shot.png";
    Write("g.win", std::string("project Test\nspeed 60\n") + kFont + Controller(shot) +
                       "room r0 width=640 height=480\ninstance 0 100001\n"
                       "layer Ctl 1 depth=0 instances=100001\n"
                       "layer Texts 2 type=3 depth=-10\n"
                       "layer-text upright 0 10 20 framew=100 frameh=50 wrap=1 align=3 text " + text + "\n" +
                       "layer-text turned 0 200 150 framew=100 frameh=50 wrap=1 align=259 angle=90 text " + text +
                       "\nlayer Back 3 type=1 depth=100\nlayer-background -1 colour=0xFF000000\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string json = std::string("{") + kFontJson + R"(, "elements": [
        {"x": 10, "y": 20, "framew": 100, "frameh": 50, "halign": 3, "text": ")" + text + R"("},
        {"x": 200, "y": 150, "framew": 100, "frameh": 50, "halign": 3, "valign": 1, "angle": 90, "text": ")" +
                             text + R"("}]})";
    FILE* f = fopen(Path("elements.json").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(json.c_str(), f);
    fclose(f);
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/layers/text_element_model.py " + InSaveArea(shot) +
                                " " + Path("elements.json") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[512] = {};
    const std::string verdict = fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    EXPECT_EQ("ok\n", verdict);
}

}  // namespace
}  // namespace text_element_program_test
}  // namespace program_test
