// Text drawn by the real program with a data-file font of block glyphs
// (solid rectangles), captured with screen_save and compared pixel for
// pixel with a numpy model of the layout (tests/draw/text_model.py).
#include "program/RunProgram.h"

#include <cstdio>

namespace program_test {
namespace text_program_test {
namespace {

// A font of block glyphs: A, B (kerned after A), a, b, a space and the
// stand-in U+25AF; lines 10 high.
const char* kFont =
    "font f_block line=10 image=32x8\n"
    "glyph 65 1 1 4 6 6\n"
    "glyph 66 8 1 5 6 7 1 1 k=65:-2\n"
    "glyph 97 15 1 3 4 4 0 2\n"
    "glyph 98 20 1 3 6 5 1\n"
    "glyph 32 0 0 0 0 3\n"
    "glyph 9647 25 1 2 6 4 1\n";

// The same font as kFont in the form the model reads, so a change to one must be made to the
// other. Where a glyph lies in the image is left out. The text is a bare member without outer
// braces, which the test adds around it.
const char* kFontJson =
    R"("font": {"line": 10, "glyphs": [
        {"code": 65, "w": 4, "h": 6, "shift": 6},
        {"code": 66, "w": 5, "h": 6, "shift": 7, "offset": 1, "yoffset": 1, "kerning": [[65, -2]]},
        {"code": 97, "w": 3, "h": 4, "shift": 4, "yoffset": 2},
        {"code": 98, "w": 3, "h": 6, "shift": 5, "offset": 1},
        {"code": 32, "w": 0, "h": 0, "shift": 3},
        {"code": 9647, "w": 2, "h": 6, "shift": 4, "offset": 1}]})";

// One draw call: the built-in, its number arguments around the text ('|'
// stands for a line feed, '~' for a carriage return), the alignment set first.
struct TextCall {
    const char* name;
    std::vector<double> before;  // x, y
    std::string text;
    // Separation and width for draw_text_ext, four corner colours and an alpha for
    // draw_text_colour, empty for draw_text.
    std::vector<double> after;
    int halign = 0, valign = 0;
    // Holds real \n and \r escapes where `text` has the marks, so the two must be kept in step by
    // hand.
    const char* json;  // the model's view of the call
};

// std::to_string writes six decimals, so 1.5 becomes 1.500000; a finer fraction would be lost.
std::string PushNumber(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }

// The text with '|' and '~' replaced by line feed and carriage return.
std::string PushText(const std::string& text)
{
    // The text goes between the quotes as it is, so it must not contain a double quote.
    std::string code = "push.s \"" + text + "\"\nconv.s.v\n";
    // Each round wraps the code built so far in one more string_replace_all: the new character is
    // pushed first, then the mark, then the subject, because arguments go on the stack last to
    // first. The result is one value on the stack, ready to be an argument itself.
    for (const auto& [mark, c] : {std::pair{"|", 10}, std::pair{"~", 13}}) {
        code = PushNumber(c) + "call.i chr {argc=1}\npush.s \"" + mark + "\"\nconv.s.v\n" + code +
               "call.i string_replace_all {argc=3}\n";
    }
    return code;
}

std::string Assembly(const TextCall& c)
{
    // Both alignments are set before each call, so that none carries over from the call before.
    std::string code = Call("draw_set_halign", {static_cast<double>(c.halign)}) +
                       Call("draw_set_valign", {static_cast<double>(c.valign)});
    // Pushed from last to first: draw_text_ext(300, 100, text, 15, -1) pushes -1, 15, the text,
    // 100, 300, and its argc is 2 + 1 + 2 = 5.
    for (auto it = c.after.rbegin(); it != c.after.rend(); ++it) code += PushNumber(*it);
    code += PushText(c.text);
    for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) code += PushNumber(*it);
    const size_t argc = c.before.size() + 1 + c.after.size();
    return code + "call.i " + c.name + " {argc=" + std::to_string(argc) + "}\npopz.v\n";
}

TEST_F(ProgramTest, BlockGlyphTextMatchesTheModel)
{
    const std::vector<double> white4 = {16777215, 16777215, 16777215, 16777215, 1};
    const TextCall calls[] = {
        {"draw_text", {10, 10}, "AB", {}, 0, 0, R"({"x": 10, "y": 10, "text": "AB"})"},
        {"draw_text", {10, 30}, "BA", {}, 0, 0, R"({"x": 10, "y": 30, "text": "BA"})"},
        {"draw_text", {10, 50}, "a?b", {}, 0, 0, R"({"x": 10, "y": 50, "text": "a?b"})"},
        {"draw_text", {100, 10}, "AB|a", {}, 1, 0, R"({"x": 100, "y": 10, "text": "AB\na", "halign": 1})"},
        {"draw_text", {200, 10}, "ab", {}, 2, 0, R"({"x": 200, "y": 10, "text": "ab", "halign": 2})"},
        {"draw_text_ext", {300, 100}, "A|B|a", {15, -1}, 0, 1,
         R"({"x": 300, "y": 100, "text": "A\nB\na", "sep": 15, "valign": 1})"},
        {"draw_text_ext", {400, 100}, "A|B|a", {15, -1}, 0, 2,
         R"({"x": 400, "y": 100, "text": "A\nB\na", "sep": 15, "valign": 2})"},
        {"draw_text_colour", {100, 200}, "A|B|a", white4, 0, 1,
         R"({"x": 100, "y": 200, "text": "A\nB\na", "valign": 1, "colour": true})"},
        {"draw_text_ext", {10, 150}, "aa bb", {-1, 18}, 0, 0,
         R"({"x": 10, "y": 150, "text": "aa bb", "width": 18})"},
        {"draw_text_ext", {200, 150}, "AAAA B", {-1, 10}, 0, 0,
         R"({"x": 200, "y": 150, "text": "AAAA B", "width": 10})"},
        {"draw_text", {10, 250}, "a~|b", {}, 0, 0, R"({"x": 10, "y": 250, "text": "a\r\nb"})"},
        {"draw_text", {50, 250}, "a|~b", {}, 0, 0, R"({"x": 50, "y": 250, "text": "a\n\rb"})"},
        {"draw_text", {90, 250}, "a||b", {}, 0, 0, R"({"x": 90, "y": 250, "text": "a\n\nb"})"},
        {"draw_text_colour", {300, 200}, "AB", {16777215, 16777215, 16777215, 16777215, 1.5}, 0, 0,
         R"({"x": 300, "y": 200, "text": "AB", "colour": true})"},
        {"draw_text_colour", {350, 200}, "AB", {16777215, 16777215, 16777215, 16777215, -0.2}, 0, 0,
         R"({"x": 350, "y": 200, "text": "AB", "colour": true, "alpha": 0})"},
    };
    const std::string shot = InSaveArea("shot.png");
    std::string step = Call("draw_clear", {0}) + Call("draw_set_colour", {16777215}) + Call("draw_set_font", {0});
    std::string json = std::string("{") + kFontJson + ", \"calls\": [";
    for (const TextCall& c : calls) {
        step += Assembly(c);
        // The address test finds the first element, which gets no comma. It works because c is a
        // reference into the array; a copy would have another address.
        json += std::string(&c == calls ? "" : ",") + c.json;
    }
    json += "]}";
    // The capture has to follow the draws in the same event, and game_end then stops the run.
    step += "push.s \"shot.png\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n" + Call("game_end", {});
    Write("g.win", std::string("project Test\nspeed 60\n") + kFont + "code e3_0\n" + step +
                       "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    FILE* f = fopen(Path("calls.json").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(json.c_str(), f);
    fclose(f);
    // Standard error joins the pipe so that a Python failure shows up in the verdict.
    // RAVLIN_SOURCE_DIR must be a string literal, as it is joined to its neighbours at compile
    // time.
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/draw/text_model.py " + shot + " " +
                                Path("calls.json") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[512] = {};
    // One line is read, and no output at all gives an empty verdict, which fails the comparison
    // below.
    const std::string verdict = fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    EXPECT_EQ("ok\n", verdict);
}

}  // namespace
}  // namespace text_program_test
}  // namespace program_test
