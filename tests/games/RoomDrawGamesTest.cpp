// Rooms drawing themselves in games run by the real program under the
// offscreen driver: layer depth order, an instance's default draw against
// draw_self (trimmed and untrimmed pages), views, a camera following an
// instance, the application surface stretched, letterboxed or switched off,
// the cursor sprite; and the order in which the draw events run. Captures
// are taken in the step after the frame and compared with pictures that
// tests/games/reference/make_reference.py makes from a pixel model.
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include <cstdlib>
#include <functional>

namespace program_test {
namespace room_draw_games_test {
namespace {

// Emits the arguments last to first, so the first one ends on top of the stack, where the call
// takes it: {"0", "7"} pushes 7, then 0. An argument that starts with a quote becomes a string
// push, the others become doubles, and both are converted to variables. A string argument must
// therefore bring its own quotes.
std::string Pushes(const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += (*it)[0] == '"' ? "push.s " + *it + "\nconv.s.v\n" : "push.d " + *it + "\nconv.d.v\n";
    return text;
}

// The closing popz.v drops the call's result and leaves the stack as it was, so calls can be
// strung together as statements. Code that needs the result, such as surface_getpixel further
// down, is written out by hand.
std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    return Pushes(args) + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

// The value goes through Pushes, so a number is stored as a double and a string needs its quotes.
// A scope of "builtin" reaches variables such as cursor_sprite.
std::string Set(const std::string& name, const std::string& value, const char* scope = "self")
{
    return Pushes({value}) + "pop.v.v $" + name + "$ {" + scope + "}\n";
}

// Counts the instance's steps in `f`; in step n runs `then`.
std::string InStep(int n, const std::string& then)
{
    // The label carries n so that two steps handled in one code entry do not share a name.
    const std::string label = "past" + std::to_string(n);
    // The count is raised before it is compared, so with `f` set to 0 in the create event the
    // first step sees 1 and n = 2 matches in the second, after one frame has been drawn. The
    // create event has to set `f` first. The harmless store to `z` gives the label an instruction
    // to stand on when `then` ends the code.
    return "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\npush.i.e " +
           std::to_string(n) + "\nconv.i.v\nset.v.v {eq}\nbf " + label + "\n" + then + label + ": " + Set("z", "0");
}

// Writes the words row by row, x fastest, as decimal numbers on a single line. The line belongs
// right after its sprite line, and w and h must be that sprite's size.
std::string Pixels(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& at)
{
    std::string frame = "frame";
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) frame += " " + std::to_string(at(x, y));
    return frame + "\n";
}

// Words are 0xAABBGGRR, red in the lowest byte, while the model's rectangles spell colours RRGGBB:
// kBlue here is "0000FF" there.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// 8 x 8 with a clear one-pixel margin (so that trimming cuts it): two blue
// rows over a red left half and a green right half.
uint32_t MarkPixel(int32_t x, int32_t y)
{
    // A word of 0 has zero alpha, so the margin leaves the background visible.
    if (x == 0 || y == 0 || x == 7 || y == 7) return 0;
    return y <= 2 ? kBlue : x <= 3 ? kRed : kGreen;
}

// The values are object indices and must keep the order of the object lines in PictureGame's text;
// a new object goes to the end of both.
enum Object : int32_t { O_CTL, O_RED, O_GREEN, O_BLUE, O_MARK, O_SELF, O_FOLLOW, O_PRE_DRAW };

// Ids follow the order of placement, starting at 100001, and the layers below name instances by
// these ids. Placing blue, green and red after the controller gives them 100002, 100003 and
// 100004. The controller goes first to get 100001.
void Place(GameRoomDesc& room, int32_t object, int32_t x, int32_t y, float xs = 1, float ys = 1)
{
    GameRoomInstanceDesc i;
    i.object = object, i.id = 100001 + static_cast<int32_t>(room.instances.size());
    i.x = x, i.y = y, i.xScale = xs, i.yScale = ys;
    // The coordinates here are whole numbers, so the fractional x of 330.7 has to come from code
    // attached to the instance.
    if (object == O_FOLLOW) i.code = "follow_x";
    room.instances.push_back(i);
}

// The list holds instance ids as handed out by Place, not object indices. Type 2 goes with this
// list; the layer of tiles and sprites in kPictures uses type 3 and fills `assets` instead.
GameLayerDesc InstanceLayer(const char* name, int32_t id, int32_t depth, std::vector<int32_t> instances)
{
    GameLayerDesc l;
    l.name = name, l.id = id, l.depth = depth, l.type = 2, l.instances = std::move(instances);
    return l;
}

// The first four numbers are the area of the room, the last four the port it is drawn to; their
// ratio is the scale. Visibility keeps its default, and the event order test turns one view off by
// hand.
GameViewDesc View(int32_t x, int32_t y, int32_t w, int32_t h, int32_t px, int32_t py, int32_t pw, int32_t ph)
{
    GameViewDesc v;
    v.x = x, v.y = y, v.width = w, v.height = h;
    v.portX = px, v.portY = py, v.portWidth = pw, v.portHeight = ph;
    return v;
}

// Holds the two ends of a picture test: Build leaves the game in g.win for the program to run, and
// Reference makes the picture that its capture has to equal. Both work in the test's own directory
// and overwrite their file, so a test can go through many rows.
class RoomDrawGamesTest : public ProgramTest {
protected:
    // The ASSERT macros return without a value, so this has to be a void function and the result
    // leaves through the file g.win.
    void Build(const std::string& text, const std::function<void(GameDescription&)>& adjust)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(text, &game, &error)) << error;
        // Runs between parsing and building: the rooms and sprites named in the text exist by now,
        // and what is changed here still reaches the built bytes.
        adjust(game);
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the program opens it.
        std::ofstream(Path("g.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    }

    // The reference picture of the model: the background (black unless
    // given), then the rectangles in order.
    RgbaPicture Reference(int32_t w, int32_t h, const std::vector<std::string>& rects,
                          const std::string& background = "000000")
    {
        std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/games/reference/make_reference.py " +
                              Path("reference.png") + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                              background;
        // Each rectangle is passed as one shell word without quotes, so it must not contain
        // spaces.
        for (const std::string& r : rects) command += " " + r;
        // A failed script gives an empty picture, which the callers assert against before they
        // compare, so a broken model stops the test with its own failure.
        if (std::system(command.c_str()) != 0) return {};
        return LoadPngPicture(Path("reference.png"));
    }
};

// --- Pictures ------------------------------------------------------------------------------------

struct PictureRow {
    const char* what;
    // Called after the text is parsed, with the game and its first room; the room has no instances
    // until this places them.
    std::function<void(GameDescription&, GameRoomDesc&)> setUp;
    std::string create;  // the controller's create event, after the step counter
    // Model coordinates count from this corner, not from the window's: with a capture of {0, 268,
    // 960, 4}, row 0 of the model is row 268 of the window. The width and height are also the size
    // of the reference picture.
    int32_t capture[4];  // x, y, width, height of the window
    std::vector<std::string> model;  // "x,y,w,h,RRGGBB" drawn in order on black
};

// The controller (instance 100001) captures in its second step and ends the game.
std::string PictureGame(const PictureRow& row, const std::string& shot)
{
    const int32_t* c = row.capture;
    // The added quotes make Pushes treat the file name as a string; the four numbers go as
    // doubles.
    const std::string save = Call("screen_save_part", {"\"" + shot + "\"", std::to_string(c[0]), std::to_string(c[1]),
                                                       std::to_string(c[2]), std::to_string(c[3])});
    // Sprites and objects are referred to by their position in this text: sprite=3 is spr_mark and
    // a cursor_sprite of 2 is spr_blue. The counter is set before the row's own create code, and
    // the step code ends the game right after the capture. The `nothing` code draws nothing; it
    // gives o_pre_draw a Pre-Draw event to have. No instance lines appear, since setUp adds them.
    return "project Test\nspeed 60\n"
           "sprite spr_red 8 8 frames=1 colour=0xFF0000FF\nsprite spr_green 8 8 frames=1 colour=0xFF00FF00\n"
           "sprite spr_blue 8 8 frames=1 colour=0xFFFF0000\nsprite spr_mark 8 8\n" +
           Pixels(8, 8, MarkPixel) + "code ctl_create\n" + Set("f", "0") + row.create + "end\ncode ctl_step\n" +
           InStep(2, save + Call("game_end")) + "end\ncode self_draw\ncall.i draw_self {argc=0}\npopz.v\nend\n" +
           "code follow_x\n" + Set("x", "330.7") + "end\ncode nothing\n" + Set("z", "0") + "end\n"
           "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n"
           "object o_red sprite=0\nobject o_green sprite=1\nobject o_blue sprite=2\n"
           "object o_mark sprite=3\nobject o_self sprite=3\nevent 8 0 self_draw\nobject o_follow\n"
           "object o_pre_draw\nevent 8 76 nothing\nroom r0\nroom-order 0\n";
}

// The create-event line that makes the application surface 640 x 480 from
// the first frame on, whatever the window.
const std::string kSurface640 = "push.d 480\nconv.d.v\npush.d 640\nconv.d.v\npush.v $application_surface$ {builtin}\n"
                                "call.i surface_resize {argc=3}\npopz.v\n";

// What spr_mark shows when placed at (10, 10). The clear margin moves the visible part to (11,
// 11): two blue rows 6 wide, then from y 13 four rows with red at x 11 to 13 and green at 14 to
// 16.
const std::vector<std::string> kMark = {"11,11,6,2,0000FF", "11,13,3,4,FF0000", "14,13,3,4,00FF00"};

// Takes effect because setUp runs before Game_Build turns the description into bytes.
void Trimmed(GameDescription& g, GameRoomDesc&) { g.trimSpriteFrames = true; }

// The expected numbers follow from an 8 x 8 sprite and the scale of each row. Capture areas are
// kept small, just large enough to hold the edges that would move if the rule in `what` were
// broken.
const PictureRow kPictures[] = {
    {"layers at 100, 0 and -100 overdraw in that order, whatever the file order",
     [](GameDescription&, GameRoomDesc& r) {
         Place(r, O_CTL, 0, 0);
         // Placement order and file order of the layers both run from blue to red, the reverse of
         // the depth order, so a renderer that ignored depth would leave red on top instead of
         // blue.
         Place(r, O_BLUE, 18, 18), Place(r, O_GREEN, 14, 14), Place(r, O_RED, 10, 10);
         r.layers = {InstanceLayer("near", 1, -100, {100002}), InstanceLayer("mid", 2, 0, {100001, 100003}),
                     InstanceLayer("far", 3, 100, {100004})};
     },
     "", {0, 0, 32, 32}, {"10,10,8,8,FF0000", "14,14,8,8,00FF00", "18,18,8,8,0000FF"}},
    {"instances of one layer draw in file order",
     [](GameDescription&, GameRoomDesc& r) {
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 10, 10), Place(r, O_GREEN, 14, 14), Place(r, O_BLUE, 12, 18);
         r.layers = {InstanceLayer("all", 1, 0, {100001, 100002, 100003, 100004})};
     },
     "", {0, 0, 32, 32}, {"10,10,8,8,FF0000", "14,14,8,8,00FF00", "12,18,8,8,0000FF"}},
    {"an instance without a draw event draws its sprite",
     [](GameDescription&, GameRoomDesc& r) { Place(r, O_CTL, 0, 0), Place(r, O_MARK, 10, 10); }, "", {0, 0, 32, 32},
     kMark},
    {"a draw event calling draw_self draws the same",
     [](GameDescription&, GameRoomDesc& r) { Place(r, O_CTL, 0, 0), Place(r, O_SELF, 10, 10); }, "", {0, 0, 32, 32},
     kMark},
    {"the same from trimmed pages",
     [](GameDescription& g, GameRoomDesc& r) {
         Trimmed(g, r);
         Place(r, O_CTL, 0, 0), Place(r, O_MARK, 10, 10);
     },
     "", {0, 0, 32, 32}, kMark},
    {"draw_self from trimmed pages",
     [](GameDescription& g, GameRoomDesc& r) {
         Trimmed(g, r);
         Place(r, O_CTL, 0, 0), Place(r, O_SELF, 10, 10);
     },
     "", {0, 0, 32, 32}, kMark},
    {"tile and sprite elements draw, and are culled, where their layer's offset puts them",
     [](GameDescription&, GameRoomDesc& r) {
         Place(r, O_CTL, 0, 0);
         GameLayerDesc l;
         // The layer's x of 700 is added to each element's own x: the tile at -690 lands at 10 and
         // the sprite at -680 at 20. Culling on the elements' own x would drop both, as they lie
         // left of the screen.
         l.name = "assets", l.id = 1, l.type = 3, l.x = 700;
         // Elements are stored as 32-bit words, so negative positions are kept as two's complement
         // and the scale of 1 as the bits of 1.0f.
         const uint32_t one = 0x3F800000u, white = 0xFFFFFFFFu, left = static_cast<uint32_t>(-690);
         // The source part starts at (1, 1) and is 6 x 6, which cuts off the clear margin of
         // sprite 3. The blue rows therefore begin at x 10 exactly and not at 11 as in kMark.
         l.assets[0] = {{"", {left, 10, 3, 1, 1, 6, 6, 0, 1, one, one, white}, ""}};
         l.assets[1] = {{"spr", {1, static_cast<uint32_t>(-680), 10, one, one, white, 0, 0, 0, 0}, ""}};
         r.layers = {l, InstanceLayer("ctl", 2, 0, {100001})};
     },
     "", {0, 0, 32, 32}, {"10,10,6,2,0000FF", "10,12,3,4,FF0000", "13,12,3,4,00FF00", "20,10,8,8,00FF00"}},
    {"an instance mirrored by its x scale",
     [](GameDescription&, GameRoomDesc& r) { Place(r, O_CTL, 0, 0), Place(r, O_MARK, 18, 10, -1); }, "",
     {0, 0, 32, 32}, {"11,11,6,2,0000FF", "11,13,3,4,00FF00", "14,13,3,4,FF0000"}},
    {"view 0 on (100, 50, 320, 240) in a 640 x 480 port draws the room twice as large",
     [](GameDescription&, GameRoomDesc& r) {
         r.viewsEnabled = true;
         // The scale is 640 / 320 = 2, so red at (110, 60) comes out at ((110 - 100) * 2, (60 -
         // 50) * 2) = (20, 20) and 16 pixels wide.
         r.views = {View(100, 50, 320, 240, 0, 0, 640, 480)};
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 110, 60);
     },
     "", {0, 0, 64, 64}, {"20,20,16,16,FF0000"}},
    {"two views side by side",
     [](GameDescription&, GameRoomDesc& r) {
         r.viewsEnabled = true;
         // Both views show the same part of the room, so the one red instance appears twice, the
         // second time at 320 + 10 = 330.
         r.views = {View(0, 0, 320, 480, 0, 0, 320, 480), View(0, 0, 320, 480, 320, 0, 320, 480)};
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 10, 10);
     },
     "", {0, 0, 640, 32}, {"10,10,8,8,FF0000", "330,10,8,8,FF0000"}},
    {"a camera following an instance at x 330.7 steps as at 330",
     [](GameDescription&, GameRoomDesc& r) {
         // The room is larger than the view, which leaves the camera space to move.
         r.width = 1280, r.height = 960, r.viewsEnabled = true;
         GameViewDesc v = View(0, 0, 640, 480, 0, 0, 640, 480);
         // Borders of half the view's size keep the followed instance in the centre. From x 330
         // the view starts at 330 - 320 = 10, and from y 250 at 250 - 240 = 10, so red at 50 shows
         // at 40. Using the full 330.7 would put the view at 10.7.
         v.hborder = 320, v.vborder = 240, v.object = O_FOLLOW;
         r.views = {v};
         Place(r, O_CTL, 0, 0), Place(r, O_FOLLOW, 330, 250), Place(r, O_RED, 50, 50);
     },
     "", {0, 0, 64, 64}, {"40,40,8,8,FF0000"}},
    {"a 640 x 480 application surface keeps its aspect in a 960 x 540 window",
     [](GameDescription& g, GameRoomDesc& r) {
         // The height sets the scale: 540 / 480 = 1.125, which makes the picture 640 * 1.125 = 720
         // wide and leaves (960 - 720) / 2 = 120 for each bar. Red is scaled to 640 x 480 and
         // fills the whole surface, so its edges mark where the bars begin.
         g.windowWidth = 960, g.windowHeight = 540, g.windowFlags = 0x10;
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 0, 0, 80, 60);
     },
     kSurface640, {0, 268, 960, 4}, {"120,0,720,4,FF0000"}},
    {"the application surface starts at the window's size: no bars",
     [](GameDescription& g, GameRoomDesc& r) {
         g.windowWidth = 960, g.windowHeight = 540, g.windowFlags = 0x10;
         // Red is 960 x 544 here, enough to cover the window, so a bar would show up as black in
         // the strip.
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 0, 0, 120, 68);
     },
     "", {0, 268, 960, 4}, {"0,0,960,4,FF0000"}},
    {"without keeping the aspect it stretches",
     [](GameDescription& g, GameRoomDesc& r) {
         // Without the flag each axis scales by itself: 8 * 960 / 640 = 12 wide and 8 * 540 / 480
         // = 9 high.
         g.windowWidth = 960, g.windowHeight = 540;
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 0, 0);
     },
     "", {0, 0, 32, 32}, {"0,0,12,9,FF0000"}},
    {"without the application surface the room draws straight into the window from its top-left",
     [](GameDescription& g, GameRoomDesc& r) {
         g.windowWidth = 960, g.windowHeight = 540;
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 0, 0);
     },
     Call("application_surface_enable", {"0"}), {0, 0, 32, 32}, {"0,0,12,9,FF0000"}},
    {"in a 160 x 120 window, a 320 x 240 room without views is drawn halved",
     [](GameDescription& g, GameRoomDesc& r) {
         g.windowWidth = 160, g.windowHeight = 120;
         r.width = 320, r.height = 240;
         // Everything halves, 20 to 10 and 8 to 4. Green sits near the far corner, at 300 / 2 =
         // 150 and 220 / 2 = 110, where a wrong scale or a cut-off room shows most clearly.
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 20, 20), Place(r, O_GREEN, 300, 220);
     },
     "", {0, 0, 160, 120}, {"10,10,4,4,FF0000", "150,110,4,4,00FF00"}},
    {"in a 160 x 120 window, a 320 x 240 view in a 320 x 240 port is drawn halved",
     [](GameDescription& g, GameRoomDesc& r) {
         g.windowWidth = 160, g.windowHeight = 120;
         r.viewsEnabled = true;
         r.views = {View(100, 50, 320, 240, 0, 0, 320, 240)};
         // The view's corner is taken off before halving: (120 - 100) / 2 = 10 for red, (400 -
         // 100) / 2 = 150 and (270 - 50) / 2 = 110 for green.
         Place(r, O_CTL, 0, 0), Place(r, O_RED, 120, 70), Place(r, O_GREEN, 400, 270);
     },
     "", {0, 0, 160, 120}, {"10,10,4,4,FF0000", "150,110,4,4,00FF00"}},
    {"the cursor sprite is drawn at the mouse over everything",
     [](GameDescription&, GameRoomDesc& r) { Place(r, O_CTL, 0, 0), Place(r, O_RED, 0, 0); },
     Set("cursor_sprite", "2", "builtin"), {0, 0, 32, 32}, {"0,0,8,8,0000FF"}},
};

// Runs each row as a game of its own: build, run until the controller has saved its capture and
// ended the game, then compare with the model pixel for pixel. A failed ASSERT ends the whole
// test, while a picture that differs lets the remaining rows run.
TEST_F(RoomDrawGamesTest, RoomsDrawThroughTheirLayersViewsAndTheApplicationSurface)
{
    for (const PictureRow& row : kPictures) {
        SCOPED_TRACE(row.what);
        Build(PictureGame(row, "shot.png"), [&](GameDescription& g) { row.setUp(g, g.rooms.at(0)); });
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture shot = LoadPngPicture(InSaveArea("shot.png"));
        const RgbaPicture reference = Reference(row.capture[2], row.capture[3], row.model);
        ASSERT_FALSE(reference.rgba.empty());
        EXPECT_EQ("", CompareCapture(shot, reference, CaptureMatch::Exact)) << run.out << run.err;
        // Without this, a later row whose game saved no picture would be compared with the one
        // left here.
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// --- The window colour -----------------------------------------------------------------------------

// The game's options give lime; window_set_colour makes it blue. Every
// clear of the room draw that shows uses the one colour: the room's clear
// straight into the window, the letterbox bars around the application
// surface, the views' background and the clear before the first Pre-Draw
// event; window_get_colour answers it.
TEST_F(RoomDrawGamesTest, EveryClearOfTheRoomDrawUsesTheWindowColour)
{
    // Colours in game code are 0xBBGGRR, so 16711680 (0xFF0000) is blue, while the model's
    // background of the same colour is written "0000FF".
    const std::string toBlue = Call("window_set_colour", {"16711680"});
    const std::string noSurface = Call("application_surface_enable", {"0"});
    struct Row {
        PictureRow picture;
        const char* colour;  // what window_get_colour answers in the Create event, after the row's create
        const char* background;
    };
    // Room and window have the same size, so nothing is scaled and red stays 8 x 8 at (10, 10) on
    // the cleared colour.
    const auto plain = [](GameDescription& g, GameRoomDesc& r) {
        g.windowWidth = 320, g.windowHeight = 240;
        r.width = 320, r.height = 240;
        Place(r, O_CTL, 0, 0), Place(r, O_RED, 10, 10);
    };
    const Row rows[] = {
        {{"the options' colour clears the window", plain, noSurface, {0, 0, 32, 32}, {"10,10,8,8,FF0000"}},
         "65280", "00FF00"},
        {{"window_set_colour paints the bars of a 640 x 480 surface in a 960 x 540 window",
          [](GameDescription& g, GameRoomDesc& r) {
              g.windowWidth = 960, g.windowHeight = 540, g.windowFlags = 0x10;
              // Red covers the whole surface, so the window colour can show in the bars alone.
              Place(r, O_CTL, 0, 0), Place(r, O_RED, 0, 0, 80, 60);
          },
          kSurface640 + toBlue, {0, 268, 960, 4}, {"120,0,720,4,FF0000"}},
         "16711680", "0000FF"},
        {{"window_set_colour clears the views' background",
          [plain](GameDescription& g, GameRoomDesc& r) {
              plain(g, r);
              r.viewsEnabled = r.clearViews = true;
              r.views = {View(0, 0, 320, 240, 0, 0, 320, 240)};
          },
          toBlue, {0, 0, 32, 32}, {"10,10,8,8,FF0000"}},
         "16711680", "0000FF"},
        {{"window_set_colour clears before the first Pre-Draw event",
          [plain](GameDescription& g, GameRoomDesc& r) {
              plain(g, r);
              // Gives the room an instance with a Pre-Draw event.
              Place(r, O_PRE_DRAW, 0, 0);
          },
          noSurface + toBlue, {0, 0, 32, 32}, {"10,10,8,8,FF0000"}},
         "16711680", "0000FF"},
    };
    // Joins the text and the number into one message. It is written out because Call would discard
    // the colour that window_get_colour returns.
    const std::string sayColour = "push.s \"colour \"\nconv.s.v\ncall.i window_get_colour {argc=0}\n"
                                  "call.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
    for (const Row& row : rows) {
        const PictureRow& p = row.picture;
        SCOPED_TRACE(p.what);
        PictureRow withColour = p;
        // Appended last, so it reports the colour after the row's own window_set_colour, if it has
        // one.
        withColour.create += sayColour;
        Build(PictureGame(withColour, "shot.png"), [&](GameDescription& g) {
            g.writeOptions = true;
            g.options.windowColour = 0x00FF00;
            p.setUp(g, g.rooms.at(0));
        });
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        // The newline in the searched text keeps 65280 from matching the start of a longer number.
        EXPECT_NE(std::string::npos, run.out.find(std::string("colour ") + row.colour + "\n")) << run.out;
        const RgbaPicture shot = LoadPngPicture(InSaveArea("shot.png"));
        const RgbaPicture reference = Reference(p.capture[2], p.capture[3], p.model, row.background);
        ASSERT_FALSE(reference.rgba.empty());
        EXPECT_EQ("", CompareCapture(shot, reference, CaptureMatch::Exact)) << run.out << run.err;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// --- Views with an empty port ---------------------------------------------------------------------

// View 0 is visible with a 0 x 0 port and draws into a surface: the room
// under it reaches the surface, and the view's Draw events run.
TEST_F(RoomDrawGamesTest, AViewWithAnEmptyPortDrawsIntoItsSurface)
{
    // Pushes the surface's id, which is already a variable and needs no conversion.
    const std::string surface = "push.v $s$ {self}\n";
    // The surface is pushed before the 0, so the 0 is the first argument: view_set_surface_id(0,
    // s). The id is kept in `s` for the step that reads the pixel back.
    const std::string create = "push.d 32\nconv.d.v\npush.d 32\nconv.d.v\ncall.i surface_create {argc=2}\n"
                               "pop.v.v $s$ {self}\n" +
                               surface + "push.d 0\nconv.d.v\ncall.i view_set_surface_id {argc=2}\npopz.v\n";
    // Reads surface_getpixel(s, 12, 12). Red covers 10 to 17 on both axes, so the point lies
    // inside it.
    const std::string say = "push.s \"pixel \"\nconv.s.v\npush.d 12\nconv.d.v\npush.d 12\nconv.d.v\n" + surface +
                            "call.i surface_getpixel {argc=3}\ncall.i string {argc=1}\nadd.v.v\n"
                            "call.i show_debug_message {argc=1}\npopz.v\n";
    // This text has objects of its own: o_ctl is 0 and o_red is 1, as in the enum, but the
    // instances are placed by the text and not by Place. The message from the Draw event shows
    // that the view's events ran, apart from what reached the surface.
    const std::string game =
        "project Test\nspeed 60\nsprite spr_red 8 8 frames=1 colour=0xFF0000FF\n"
        "code ctl_create\n" + Set("f", "0") + create + "end\ncode ctl_step\n" + InStep(2, say + Call("game_end")) +
        "end\ncode ctl_draw\n" + Call("show_debug_message", {"\"drawn\""}) +
        "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nevent 8 0 ctl_draw\n"
        "object o_red sprite=0\nroom r0\ninstance 0 100001\ninstance 1 100002 x=10 y=10\nroom-order 0\n";
    Build(game, [](GameDescription& g) {
        g.rooms.at(0).viewsEnabled = true;
        // The view is as large as the surface, 32 x 32, so room and surface coordinates agree; the
        // last two zeros are the empty port.
        g.rooms.at(0).views = {View(0, 0, 32, 32, 0, 0, 0, 0)};
    });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("drawn\n")) << run.out;
    // 255 is 0x0000FF in the game's colour order, pure red.
    EXPECT_NE(std::string::npos, run.out.find("pixel 255\n")) << run.out;
}

// --- Draw event order -----------------------------------------------------------------------

// The numbers the first frame's draw events printed, up to the first GUI end.
std::string FirstFrameEvents(const std::string& out)
{
    std::string seen;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        // Skips whatever else the program prints; a line counts when it consists of digits alone.
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
        seen += line + " ";
        // With two instances the second one's 75 is left out, which is why the expected text for
        // two layers ends in a single 75.
        if (line == "75") break;
    }
    return seen;
}

// An object with a handler for each draw event prints the event's number, and the printed sequence
// is compared with the expected one. Events 72, 0 and 73 repeat for each visible view, while the
// others run once per frame. With several instances, one event runs for all of them before the
// next event begins.
TEST_F(RoomDrawGamesTest, DrawEventsRunInFrameOrderOncePerVisibleView)
{
    struct Row {
        const char* what;
        std::function<void(GameRoomDesc&)> setUp;
        const char* events;
    };
    const Row rows[] = {
        {"one instance, no views", [](GameRoomDesc&) {}, "76 72 0 73 77 74 64 75 "},
        {"two visible views of three",
         [](GameRoomDesc& r) {
             r.viewsEnabled = true;
             r.views = {View(0, 0, 320, 480, 0, 0, 320, 480), View(0, 0, 320, 480, 320, 0, 320, 480),
                        View(0, 0, 320, 480, 0, 0, 320, 480)};
             // A hidden view must add no 72 0 73 group, so two groups are expected from three
             // views.
             r.views[2].visible = false;
         },
         "76 72 0 73 72 0 73 77 74 64 75 "},
        {"two instances on two layers",
         [](GameRoomDesc& r) {
             // Copies the probe with all its events; the copy needs an id of its own for the
             // layers to tell the two apart.
             GameRoomInstanceDesc second = r.instances[0];
             second.id = 100002;
             r.instances.push_back(second);
             r.layers = {InstanceLayer("a", 1, 0, {100001}), InstanceLayer("b", 2, 10, {100002})};
         },
         "76 76 72 72 0 0 73 73 77 77 74 74 64 64 75 "},
    };
    std::string text = "project Test\nspeed 60\n";
    std::string object = "object o_probe\nevent 0 0 probe_create\nevent 3 0 probe_step\n";
    for (int32_t n : {76, 72, 0, 73, 77, 74, 64, 75}) {
        const std::string name = "draw" + std::to_string(n);
        text += "code " + name + "\n" + Call("show_debug_message", {std::to_string(n)}) + "end\n";
        object += "event 8 " + std::to_string(n) + " " + name + "\n";
    }
    // The game ends in the second step, by which time one whole frame has printed its events.
    text += "code probe_create\n" + Set("f", "0") + "end\ncode probe_step\n" + InStep(2, Call("game_end")) + "end\n" +
            object + "room r0\ninstance 0 100001 x=10 y=10\nroom-order 0\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Build(text, [&](GameDescription& g) { row.setUp(g.rooms.at(0)); });
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(row.events, FirstFrameEvents(run.out)) << run.out << run.err;
    }
}

// screen_save keeps the picture without the letterbox bars: a 640 x 480
// surface in a 960 x 540 window is saved as its 720 x 540 area, red to the
// edges.
TEST_F(RoomDrawGamesTest, ScreenSaveLeavesTheLetterboxBarsOut)
{
    // setUp stays empty because the test passes its own function to Build. The 1 x 1 capture
    // merely has to match the call that is looked up below.
    const PictureRow row{"", {}, kSurface640, {0, 0, 1, 1}, {}};
    const std::string shotPath = "\"shot.png\"";
    std::string text = PictureGame(row, "shot.png");
    // Must equal the text PictureGame produces for this capture, character for character;
    // otherwise find returns npos and replace throws std::out_of_range.
    const std::string part = Call("screen_save_part", {shotPath, "0", "0", "1", "1"});
    text.replace(text.find(part), part.size(), Call("screen_save", {shotPath}));
    Build(text, [](GameDescription& g) {
        g.windowWidth = 960, g.windowHeight = 540, g.windowFlags = 0x10;
        Place(g.rooms[0], O_CTL, 0, 0), Place(g.rooms[0], O_RED, 0, 0, 80, 60);
    });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture shot = LoadPngPicture(InSaveArea("shot.png"));
    // 640 * 540 / 480 = 720; with the bars included the width would be 960.
    EXPECT_EQ(720, shot.width);
    EXPECT_EQ(540, shot.height);
    // Stops here on an empty picture, before its bytes are indexed.
    ASSERT_FALSE(shot.rgba.empty());
    EXPECT_EQ(0xFF, shot.rgba[0]);  // red at the left edge: no bar saved
    EXPECT_EQ(0x00, shot.rgba[1]);
}

}  // namespace
}  // namespace room_draw_games_test
}  // namespace program_test
