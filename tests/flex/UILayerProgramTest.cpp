// UI layers through the real program: the UILR chunk is loaded, laid out
// over the GUI and drawn through its room layer; scripts reach a layer's
// root node by the layer's name and use the flexpanel built-ins.
#include "program/ScriptText.h"
#include "support/CaptureCompare.h"

#include "core/MemoryManager.h"
#include "flex/FlexPanelNodes.h"

#include <json-c/json.h>

namespace program_test {
namespace uilayer_program_test {
namespace {

// The step runs in the third frame, once the UI layers have been drawn.
std::string Game(const std::string& step, const std::string& ui)
{
    // Code, objects and sprites are numbered in the order they are written: e0_0 is code 0, e3_0
    // code 1, o_run object 0 and spr sprite 0. The counter f starts at 0 in the create event and
    // rises once per step. The step text is followed by game_end, so the program ends by itself.
    // Since ui comes last, its layers belong to room r0, and any object or code it adds takes the
    // next free number.
    return "project Test\nspeed 60\nsprite spr 32 32 frames=1\ncode e0_0\n" + SetVar("f", N(0)) +
           "end\ncode e3_0\n" + SetVar("f", Add(Var("f"), N(1))) + When("f", 3, step + Do(Call("game_end"))) +
           "end\nobject o_run\nevent 0 0 e0_0\nevent 3 0 e3_0\nroom r0 width=640 height=480\ninstance 0 100001\n"
           "room-order 0\n" + ui;
}

// A GUI layer: a row of three 32 x 32 sprites spread with SpaceBetween.
const char* const kRow =
    "ui-layer UI mode=1 flex-direction=2 justify=3 align-items=1\n"
    "ui-container name=a\nui-sprite 0 depth=1\n"
    "ui-container name=b\nui-sprite 0 depth=1\n"
    "ui-container name=c\nui-sprite 0 depth=1\n";

// Returns script text, not a node: the lookup is made again in the running game wherever the text
// is used. The game must therefore have a layer named exactly "UI".
std::string Root() { return Call("layer_get_flexpanel_node", {S("UI")}); }

// Pixels are four bytes each, row after row: in a 640 wide picture, (31, 16) starts at byte (16 *
// 640 + 31) * 4 = 41084. All four bytes must be 255, so the byte order of the machine does not
// matter. There is no bounds check; callers first make sure that the picture is not empty.
bool White(const RgbaPicture& picture, int32_t x, int32_t y)
{
    uint32_t v;
    memcpy(&v, picture.rgba.data() + (static_cast<size_t>(y) * picture.width + x) * 4, 4);
    return v == 0xFFFFFFFFu;
}

TEST_F(ProgramTest, AGuiLayerSpreadsItsSpritesAcrossTheScreen)
{
    const std::string shot = "shot.png";
    // A child can be fetched by index, as here, or by name, as the "named" output below does with
    // "c".
    const std::string child = Call("flexpanel_node_get_child", {Root(), N(1)});
    // The picture is saved before the script touches the tree. The root is then deleted in two
    // ways, both of which must fail: directly, and by a recursive delete of a new node that holds
    // it. Try catches each error and prints it under its tag, so the script can go on.
    const std::string step =
        Do(Call("screen_save", {S(shot)})) + Say("root", {Root()}) +
        Say("left", {Call("struct_get", {Call("flexpanel_node_layout_get_position", {child}), S("left")})}) +
        Say("named", {Call("flexpanel_node_get_name", {Call("flexpanel_node_get_child", {Root(), S("c")})})}) +
        Try(Do(Call("flexpanel_delete_node", {Root()})), "delete") + SetVar("h", Call("flexpanel_create_node")) +
        Do(Call("flexpanel_node_insert_child", {Var("h"), Root(), N(0)})) +
        Try(Do(Call("flexpanel_delete_node", {Var("h"), N(1)})), "holder");
    Write("g.win", Game(step, kRow));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The layer's root is the first node the program makes, hence id 0.
    EXPECT_NE(run.out.find("root ref flexpanel 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("left 304\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("named c\n"), std::string::npos) << run.out;
    // The leading newline ties the tag to the start of a line, and the brace shows that a caught
    // error was printed after it.
    for (const char* tag : {"\ndelete {", "\nholder {"}) {
        const size_t at = run.out.find(tag);
        ASSERT_NE(at, std::string::npos) << tag << "\n" << run.out;
        // Cuts out the one line without the newlines at either end: with the tag found at 10 and
        // the next newline at 50, it takes the 39 characters from 11 to 49. If there is no further
        // newline, substr stops at the end of the output.
        const std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find("message : The root node of a UI layer cannot be deleted"), std::string::npos) << line;
    }
    const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
    ASSERT_FALSE(picture.rgba.empty()) << run.out;
    auto white = [&](int32_t x, int32_t y) { return White(picture, x, y); };
    // The row of sprites covers 0 to 31, 304 to 335 and 608 to 639. These are the first and last
    // columns of each sprite, and the next loop takes the columns just outside them.
    for (int32_t x : {0, 31, 304, 335, 608, 639}) EXPECT_TRUE(white(x, 16)) << x;
    for (int32_t x : {32, 303, 336, 607}) EXPECT_FALSE(white(x, 16)) << x;
    // The sprites are 32 high and sit at the top, so row 32 is the first one below them.
    EXPECT_FALSE(white(16, 32));
}

// Each row: a script and the text its output must hold.
struct Row {
    const char* what;
    std::string step;
    std::string expected;
};

// An empty argument means a call with no arguments at all. Otherwise arg is script text for the
// value, such as a quoted JSON text from S or a variable from Var.
std::string NewNode(const std::string& arg = "") { return arg.empty() ? Call("flexpanel_create_node") : Call("flexpanel_create_node", {arg}); }

TEST_F(ProgramTest, FlexpanelBuiltInsReportMisuseWithTheirMessages)
{
    // Rows that use this variable set it to a new node first, so they do not depend on what an
    // earlier row left behind. In the first row the game has no UI layers and has made one node:
    // its id is 0 and the table's size is 1, which gives "requested 0 max is 1".
    const std::string node = Var("n");
    // One game runs the rows in turn; each row's output follows its marker.
    // This row comes first: its message names the node table's size, which
    // the later rows grow.
    const Row rows[] = {
        {"a stale reference elsewhere",
         SetVar("n", NewNode()) + Do(Call("flexpanel_delete_node", {node})) +
             Try(Do(Call("flexpanel_node_get_num_children", {node})), "r"),
         "flexpanel_node_get_num_children argument 1 invalid reference to (flexpanel) - requested 0 max is 1"},
        {"deleted twice",
         SetVar("n", NewNode()) + Do(Call("flexpanel_delete_node", {node})) +
             Try(Do(Call("flexpanel_delete_node", {node})), "r"),
         "Flexpanel node has already been deleted"},
        {"inserted twice",
         SetVar("n", NewNode()) + SetVar("c", NewNode()) + Do(Call("flexpanel_node_insert_child", {node, Var("c"), N(0)})) +
             Try(Do(Call("flexpanel_node_insert_child", {NewNode(), Var("c"), N(0)})), "r"),
         "cannot insert child that is already added to another flexpanel node"},
        {"index past the end",
         SetVar("n", NewNode()) + Do(Call("flexpanel_node_insert_child", {node, NewNode(), N(0)})) +
             Do(Call("flexpanel_node_insert_child", {node, NewNode(), N(1)})) +
             Do(Call("flexpanel_node_insert_child", {node, NewNode(), N(2)})) +
             Say("count", {Call("flexpanel_node_get_num_children", {node})}) +
             Try(Do(Call("flexpanel_node_insert_child", {node, NewNode(), N(5)})), "r"),
         "count 3\n"},
        {"index past the end message",
         SetVar("n", NewNode()) + Do(Call("flexpanel_node_insert_child", {node, NewNode(), N(0)})) +
             Do(Call("flexpanel_node_insert_child", {node, NewNode(), N(1)})) +
             Try(Do(Call("flexpanel_node_insert_child", {node, NewNode(), N(3)})), "r"),
         "cannot insert child at index 3, only 2 children in this node"},
        {"not a direct child",
         SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_remove_child", {node, NewNode()})), "r"),
         "flexpanel_node_remove_child() called with child which is not a direct child of root"},
        {"measure function refused",
         SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_set_measure_function", {node, N(-5)})), "r"),
         "Unable to set measure function on flexpanel node"},
        {"margin edge", SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_style_set_margin", {node, N(9), N(1)})), "r"),
         "flexpanel_node_style_set_margin() - invalid edge parameter value"},
        {"margin unit",
         SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_style_set_margin", {node, N(0), N(1), N(7)})), "r"),
         "flexpanel_node_style_set_margin() - invalid unit parameter value"},
        {"padding edge",
         SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_style_set_padding", {node, N(-1), N(1)})), "r"),
         "flexpanel_node_style_set_padding() - invalid edge parameter value"},
        {"padding auto",
         SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_style_set_padding", {node, N(0), N(1), N(3)})), "r"),
         "flexpanel_node_style_set_padding() - invalid unit parameter value"},
        {"border edge", SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_style_set_border", {node, N(12), N(1)})), "r"),
         "flexpanel_node_style_set_border() - invalid edge parameter value"},
        {"gap gutter", SetVar("n", NewNode()) + Try(Do(Call("flexpanel_node_style_set_gap", {node, N(3), N(1)})), "r"),
         "flexpanel_node_style_set_gap() - invalid gutter parameter value"},
        {"unknown key", Try(Do(NewNode(S("{'widht': 4}"))), "r"), "unknown flexpanel style key widht"},
        {"unknown key in a second child",
         Try(Do(NewNode(S("{'nodes': [{}, {'flexGrowth': 1}, {}]}"))), "r"),
         "unknown flexpanel style key flexGrowth"},
        {"nodes not an array", Try(Do(NewNode(S("{'nodes': 3}"))), "r"),
         "'nodes' property in flexpanel data must be an array"},
        {"data not a struct", Try(Do(NewNode(S("{'data': 3}"))), "r"), "flexpanel data must be a struct"},
        {"number json", Say("made", {NewNode(S("42"))}), "made ref flexpanel"},
        {"element type in lower case", Try(Do(NewNode(S("{'layerElements': [{'type': 'sprite', 'spriteIndex': 0}]}"))), "r"),
         "Unknown layer element type 'sprite' in flexpanel element data"},
        {"unknown element property",
         SetVar("n", NewNode()) +
             Try(Do(NewNode(S("{'layerElements': [{'type': 'Sprite', 'spriteIndex': 0, 'foo': 1}]}"))), "r"),
         "Unknown property 'foo' in flexpanel element data"},
        {"anchor in the wrong case",
         Try(Do(NewNode(S("{'layerElements': [{'type': 'Sprite', 'spriteIndex': 0, 'flexAnchor': 'middlecentre'}]}"))),
             "r"),
         "Invalid enum constant 'middlecentre' in flexpanel struct"},
        {"required key", Try(Do(NewNode(S("{'layerElements': [{'type': 'Sprite'}]}"))), "r"),
         "Required key 'spriteIndex' missing in flexpanel struct"},
        {"sprite past the table", Try(Do(NewNode(S("{'layerElements': [{'type': 'Sprite', 'spriteIndex': 7}]}"))), "r"),
         "flexpanel_create_node argument 1 invalid reference to (sprite) - requested 7 max is 1"},
        {"element defaults written back",
         Say("json", {Call("json_stringify", {Call("flexpanel_node_get_struct",
                                                   {NewNode(S("{'layerElements': [{'type': 'Sprite', 'spriteIndex': 0, "
                                                              "'elementId': 'any'}]}"))})})}),
         "\"flexAnchor\":\"TopLeft\""},
        {"width undefined", SetVar("n", NewNode()) + Say("w", {Call("struct_get", {Call("flexpanel_node_layout_get_position", {node}), S("width")})}),
         "w NaN\n"},
    };
    const size_t count = std::size(rows);
    std::string step;
    // Every row's script is preceded by a marker line with its number, so the output can later be
    // split by row.
    for (size_t i = 0; i < count; ++i) step += Say("row " + std::to_string(i)) + rows[i].step;
    // The extra marker after the last row gives that row an end like the others.
    Write("g.win", Game(step + Say("row " + std::to_string(count)), ""));
    const ProgramRun run = Run({"-game", "g.win"});
    // Errors raised on purpose are caught inside the script, so the game must still end normally.
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].what);
        // The newline is part of the search, otherwise "row 1" would also match "row 10".
        const size_t begin = run.out.find("row " + std::to_string(i) + "\n");
        const size_t end = run.out.find("row " + std::to_string(i + 1) + "\n");
        ASSERT_NE(begin, std::string::npos) << run.out << run.err;
        ASSERT_NE(end, std::string::npos) << run.out << run.err;
        // Searching in this row's stretch alone keeps a message printed by another row from
        // satisfying the check.
        const std::string output = run.out.substr(begin, end - begin);
        EXPECT_NE(output.find(rows[i].expected), std::string::npos) << output;
    }
}

// A layer of `containers` nested containers, each padded by one point, the
// deepest named "deep" holding a sprite.
std::string Chain(const std::string& name, int32_t containers)
{
    std::string ui = "ui-layer " + name + " mode=1\n";
    // The depth values nest each container in the one before it. Chain("UI", 2) gives a container
    // at depth 0, one at depth 1 named "deep" and the sprite at depth 2. The layer's root comes on
    // top of these, so a chain of n containers is a tree of n + 1 nodes.
    for (int32_t d = 0; d < containers; ++d)
        ui += "ui-container depth=" + std::to_string(d) + " padding=1" + (d + 1 == containers ? " name=deep" : "") + "\n";
    return ui + "ui-sprite 0 depth=" + std::to_string(containers) + "\n";
}

// The deepest tree a layer may hold is read, laid out, drawn, written as a
// struct, built again from it and laid out by a script; one level more is
// refused when read, inserted or described.
TEST_F(ProgramTest, TreesAtTheDepthLimitWorkAndDeeperOnesAreRefused)
{
    const std::string shot = "shot.png";
    // The search by name goes down the whole tree, since "deep" lies far below the root and is not
    // its direct child.
    const std::string deep = Call("flexpanel_node_get_child", {Root(), S("deep")});
    // The copy c has as many levels as the layer itself, so putting it under a new node ("above")
    // goes one over the limit, just as adding a child to the deepest container ("below") does. For
    // "itself", the struct t gets an array that holds t as its nodes, a description without an end
    // that just a limit on nesting can stop.
    const std::string step =
        Do(Call("screen_save", {S(shot)})) +
        Say("width", {Call("struct_get", {Call("flexpanel_node_layout_get_position", {deep}), S("width")})}) +
        SetVar("c", NewNode(Call("flexpanel_node_get_struct", {Root()}))) +
        Do(Call("flexpanel_calculate_layout", {Var("c"), N(640), N(480), N(0)})) +
        Say("copy", {Call("flexpanel_node_get_num_children", {Var("c")})}) +
        Try(Do(Call("flexpanel_node_insert_child", {NewNode(), Var("c"), N(0)})), "above") +
        Try(Do(Call("flexpanel_node_insert_child", {deep, NewNode(), N(0)})), "below") +
        SetVar("t", Call("json_parse", {S("{}")})) +
        Do(Call("struct_set", {Var("t"), S("nodes"), Call("array_create", {N(1), Var("t")})})) +
        Try(Do(NewNode(Var("t"))), "itself");
    // With its root, the layer "UI" has exactly kFlexMaxTreeDepth nodes and "Deep" has one more.
    // Both are in the same file, so this also shows that refusing one layer leaves the other
    // usable.
    Write("g.win", Game(step, Chain("UI", kFlexMaxTreeDepth - 1) + Chain("Deep", kFlexMaxTreeDepth)));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find("UILR: layer \"Deep\" refused: its tree is too deep\n"), std::string::npos) << run.out;
    // The outermost container is as wide as the screen, and each level below loses one point of
    // padding on both sides. The deepest has kFlexMaxTreeDepth - 2 containers around it: with a
    // limit of 5 the widths would be 640, 638, 636 and 634, which is 640 - 2 * 3.
    EXPECT_NE(run.out.find("width " + std::to_string(640 - 2 * (kFlexMaxTreeDepth - 2)) + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("copy 1\n"), std::string::npos) << run.out;
    const std::string over = "the tree would be deeper than " + std::to_string(kFlexMaxTreeDepth) + " nodes";
    // Each message is looked for in its tag's own line, because both refusals use the same words.
    for (const char* tag : {"\nabove {", "\nbelow {"}) {
        const size_t at = run.out.find(tag);
        ASSERT_NE(at, std::string::npos) << tag << "\n" << run.out;
        EXPECT_NE(run.out.substr(at, run.out.find('\n', at + 1) - at).find(over), std::string::npos) << run.out;
    }
    // This is the answer to the struct that contains itself; its wording differs from the one for
    // insertions.
    EXPECT_NE(run.out.find("nests deeper than " + std::to_string(kFlexMaxTreeDepth) + " nodes"), std::string::npos)
        << run.out;
    // The sprite of the deepest box is drawn at its corner.
    const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
    ASSERT_FALSE(picture.rgba.empty()) << run.out;
    auto white = [&](int32_t x, int32_t y) { return White(picture, x, y); };
    // Every container around the deepest one moves it by one point right and down, and the layer's
    // root has no padding. The sprite is an element of the deepest box and is drawn at the box's
    // own corner, so that box's padding does not count.
    const int32_t corner = kFlexMaxTreeDepth - 2;
    EXPECT_TRUE(white(corner, corner));
    EXPECT_FALSE(white(corner - 1, corner - 1));
}

// A tree at the depth limit built by a script one insertion at a time:
// laid out, written as a struct and as JSON, built again from the struct,
// hung under a UI layer's root (which draws it) and freed; one node more
// below it is refused.
TEST_F(ProgramTest, AScriptBuildsATreeToTheDepthLimitByInsertion)
{
    const std::string shot = "shot.png";
    // The tree is later hung under the layer's root, which takes up one level itself.
    const int32_t below = kFlexMaxTreeDepth - 1;  // nodes under the layer's root
    // The script variable "last" follows the lower end of the chain while "top" stays at its head.
    std::string build = SetVar("top", NewNode(S("{'padding': 1}"))) + SetVar("last", Var("top"));
    // The top node exists already, so the loop adds below - 1 more. With a limit of 5, below is 4
    // and d runs from 1 to 3; the node made at d = 3 is the deepest and gets the sprite.
    for (int32_t d = 1; d < below; ++d) {
        const bool deepest = d + 1 == below;
        const char* style = deepest ? "{'padding': 1, 'layerElements': [{'type': 'Sprite', 'spriteIndex': 0, "
                                      "'spriteColour': 4294967295}]}"
                                    : "{'padding': 1}";
        build += SetVar("n", NewNode(S(style))) +
                 Do(Call("flexpanel_node_insert_child", {Var("last"), Var("n"), N(0)})) + SetVar("last", Var("n"));
    }
    // This is script text, so "last" is read when the script gets there, and by then it names the
    // deepest node.
    const std::string width = Call("struct_get", {Call("flexpanel_node_layout_get_position", {Var("last")}), S("width")});
    // The order matters: the layout has to be calculated before the width is read, and the copy
    // and the JSON are made while the tree still stands alone. Inserting it under the layer's root
    // then brings the whole to exactly the limit, so the one further node under "last" must be
    // refused.
    build += Do(Call("flexpanel_calculate_layout", {Var("top"), N(640), N(480), N(0)})) + Say("width", {width}) +
             SetVar("c", NewNode(Call("flexpanel_node_get_struct", {Var("top")}))) +
             Say("copy", {Call("flexpanel_node_get_num_children", {Var("c")})}) +
             Do(Call("flexpanel_delete_node", {Var("c"), N(1)})) +
             Say("json", {Call("string_length", {Call("json_stringify", {Call("flexpanel_node_get_struct", {Var("top")})})})}) +
             Do(Call("flexpanel_node_insert_child", {Root(), Var("top"), N(0)})) +
             Try(Do(Call("flexpanel_node_insert_child", {Var("last"), NewNode(), N(0)})), "below");
    // Runs two frames after the build, when the layer has had the chance to draw the inserted
    // tree. The tree is taken off the root before it is deleted with all its nodes, and "freed" is
    // printed once both calls have come back.
    const std::string later = Do(Call("screen_save", {S(shot)})) +
                              Do(Call("flexpanel_node_remove_child", {Root(), Var("top")})) +
                              Do(Call("flexpanel_delete_node", {Var("top"), N(1)})) + Say("freed") + Do(Call("game_end"));
    // Game() is not used here because it runs a single step and then ends the game. This script
    // needs two steps, at f = 2 and f = 4, and the second of them ends the game.
    Write("g.win", "project Test\nspeed 60\nsprite spr 32 32 frames=1\ncode e0_0\n" + SetVar("f", N(0)) +
                       "end\ncode e3_0\n" + SetVar("f", Add(Var("f"), N(1))) + When("f", 2, build) + When("f", 4, later) +
                       "end\nobject o_run\nevent 0 0 e0_0\nevent 3 0 e3_0\nroom r0 width=640 height=480\n"
                       "instance 0 100001\nroom-order 0\nui-layer UI mode=1\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The top node gets the full 640 and there are below - 1 padded nodes around the deepest: with
    // a limit of 5 that is 640 - 2 * 3 = 634.
    EXPECT_NE(run.out.find("width " + std::to_string(640 - 2 * (below - 1)) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("copy 1\n"), std::string::npos) << run.out;
    // The JSON text's length depends on the limit, so the test merely rules out an empty text.
    EXPECT_EQ(run.out.find("json 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("freed\n"), std::string::npos) << run.out;
    const size_t at = run.out.find("\nbelow {");
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_NE(run.out.substr(at, run.out.find('\n', at + 1) - at)
                  .find("the tree would be deeper than " + std::to_string(kFlexMaxTreeDepth) + " nodes"),
              std::string::npos)
        << run.out;
    // The deepest node's sprite is drawn at its corner.
    const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
    ASSERT_FALSE(picture.rgba.empty()) << run.out;
    auto white = [&](int32_t x, int32_t y) { return White(picture, x, y); };
    // Hanging the tree under the layer's root adds no offset, so the below - 1 padded nodes above
    // the deepest one alone give its corner.
    EXPECT_TRUE(white(below - 1, below - 1));
    EXPECT_FALSE(white(below - 2, below - 2));
}

// An instance element keeps the data file's id; a negative one takes a new
// id, and an id a live instance has is not made twice.
TEST_F(ProgramTest, InstanceElementsKeepTheirIds)
{
    // Object 1 is o_ui, because o_run is written first and is object 0.
    const std::string step = Say("count", {Call("instance_number", {N(1)})}) +
                             Say("kept", {Call("instance_exists", {N(100500)})}) +
                             Say("first", {Call("instance_find", {N(1), N(0)})}) +
                             Say("second", {Call("instance_find", {N(1), N(1)})});
    // The three elements cover the three cases: a given id that is free, no id, and 100001, which
    // the room's o_run instance already has. The first two make an instance each and the third
    // makes none, hence the count of 2.
    Write("g.win", Game(step, "object o_ui\nui-layer UI mode=1\nui-instance 1 id=100500\nui-instance 1\n"
                              "ui-instance 1 id=100001\n"));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find("count 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kept 1\n"), std::string::npos) << run.out;
    // The order in which instance_find returns the two is left open, so either place will do for
    // 100500.
    const bool found = run.out.find("first ref instance 100500\n") != std::string::npos ||
                       run.out.find("second ref instance 100500\n") != std::string::npos;
    EXPECT_TRUE(found) << run.out;
    // No o_ui instance may carry the id that belongs to o_run.
    EXPECT_EQ(run.out.find("ref instance 100001\n"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, AnInstanceElementWrittenAsAStructCarriesWhatItsPreCreateCodeSets)
{
    // The element's pre-create code is code entry 2, after the two events.
    const std::string step = Say("json", {Call("json_stringify", {Call("flexpanel_node_get_struct", {Root()})})});
    // The code entry "pre" follows the two event scripts and so gets number 2, the one precode
    // refers to. It sets hp on the instance, which has to show up in the struct written for the
    // element.
    Write("g.win", Game(step, "object o_ui\nui-layer UI mode=1\nui-instance 1 precode=2\ncode pre\n" +
                                  SetVar("hp", N(7)) + "end\n"));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The text searched for stops right after the 7, so further variables or decimals behind it do
    // not matter.
    EXPECT_NE(run.out.find("\"instanceVariables\":{\"hp\":7"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, JsonErrorsCarryTheParsersOwnText)
{
    json_tokener_error error = json_tokener_success;
    // The expected text is taken from the json-c library at run time, by parsing a text cut off at
    // the same place as the script's. A library with other wording therefore does not break the
    // test. On an error the parser returns null, so there is no object to release.
    json_object* parsed = json_tokener_parse_verbose("{\"a\": ", &error);
    ASSERT_EQ(nullptr, parsed);
    Write("g.win", Game(Try(Do(NewNode(S("{'a': "))), "r"), ""));
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_NE(run.out.find(std::string("json parsing error - ") + json_tokener_error_desc(error)), std::string::npos)
        << run.out;
}

TEST_F(ProgramTest, NodeTreesTravelAsStructsAndJson)
{
    // The script's JSON uses single quotes, which the flexpanel parser accepts, while the text
    // written back has double quotes.
    const std::string json =
        "{'flexDirection': 'row', 'nodes': [{'width': '50%'}, {'flexGrow': 1, "
        "'width': '33.5%', 'marginLeft': 'auto'}], 'alignItems': 'initial'}";
    const std::string step = SetVar("n", NewNode(S(json))) +
                             Say("json", {Call("json_stringify", {Call("flexpanel_node_get_struct", {Var("n")})})});
    Write("g.win", Game(step, ""));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Percentages come back without decimals when whole and with two otherwise, so 33.5% turns
    // into 33.50%. An automatic margin is written as the number 0, not as "auto".
    for (const char* part : {"\"flexDirection\":\"row\"", "\"width\":\"50%\"", "\"width\":\"33.50%\"",
                             "\"flexGrow\":1", "\"marginLeft\":0"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    EXPECT_EQ(run.out.find("alignItems"), std::string::npos) << run.out;  // "initial" is the default stretch
}

}  // namespace
}  // namespace uilayer_program_test
}  // namespace program_test
