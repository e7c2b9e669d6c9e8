// Game save and load in games run by the real program: an instance's
// fields, alarms, path and variables back at the start of the next frame,
// before its events; a saved pending room change happening at the end of
// the loading frame; the warnings of the load queue; damaged saves refused
// before anything changes; the Python reader agreeing with what was saved.
// A ds_list, which saves do not hold, tells the games' frames apart.
#include "GameScript.h"
#include "program/RunProgram.h"
#include "support/PythonCheck.h"

#include <cstring>
#include <functional>
#include <map>

namespace program_test {
namespace game_save_games_test {
namespace {

// --- Assembly: expressions leave one value, statements leave none. ------------------

std::string Num(double value) { return "push.d " + std::to_string(value) + "\nconv.d.v\n"; }
std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Global(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string Own(const std::string& name) { return "push.v $" + name + "$ {self}\n"; }
std::string SetGlobal(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }
std::string SetOwn(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {self}\n"; }

std::string Fn(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {}) { return Fn(name, args) + "popz.v\n"; }

// Runs body when the two values are equal; labels are unique per text.
std::string When(const std::string& a, const std::string& b, const std::string& body)
{
    static int label = 0;
    const std::string skip = "skip" + std::to_string(++label);
    return a + b + "set.v.v {eq}\nbf " + skip + "\n" + body + skip + ": push.d 0\nconv.d.v\npopz.v\n";
}

// show_debug_message(tag + " " + string(value) ...).
std::string Say(const std::string& tag, const std::vector<std::string>& values)
{
    std::string text = Text(tag);
    for (const std::string& v : values) text += Text(" ") + "add.v.v\n" + v + "call.i string {argc=1}\nadd.v.v\n";
    return text + "call.i show_debug_message {argc=1}\npopz.v\n";
}

// The frame counter and the list of frames that saved or loaded.
std::string Loads() { return Fn("ds_list_size", {Global("lst")}); }
std::string Note() { return Do("ds_list_add", {Global("lst"), Num(0)}); }
std::string CountFrames() { return SetGlobal("frame", Global("frame") + Num(1) + "add.v.v\n"); }
// Ends a game whose loads went wrong instead of letting it load forever.
std::string GiveUp() { return When(Loads(), Num(3), Say("gave up", {}) + Do("game_end")); }
std::string StartCounting() { return SetGlobal("lst", Fn("ds_list_create")) + SetGlobal("frame", Num(0)); }

std::string Object(const std::string& name, const std::map<std::string, std::string>& events)
{
    static const std::map<std::string, std::string> kEvents = {
        {"create", "0 0"}, {"begin", "3 1"}, {"step", "3 0"}, {"end", "3 2"}, {"room start", "7 4"}};
    std::string codes, object = "object " + name + "\n";
    for (const auto& [event, body] : events) {
        const std::string code = name + "_" + event.substr(0, event.find(' '));
        codes += Code(code, body);
        object += "event " + kEvents.at(event) + " " + code + "\n";
    }
    return codes + object;
}

class GameSaveGamesTest : public ProgramTest {
protected:
    ProgramRun RunGame(const std::string& body, const std::string& file = "t.win")
    {
        Write(file, "project Test\nspeed 60\n" + body);
        return Run({"-game", Path(file)});
    }
    std::string SaveFile(const std::string& name) const { return Path("save/Test/" + name); }
};

// The thing: alarms, a path, variables of each kind, on the layer Things.
std::string Thing(const std::string& tag)
{
    const std::vector<std::string> shown = {Own("x"),    Own("y"),          Own("n"),    Own("s"),
                                            Own("a"),    Own("path_index"), Own("path_position"),
                                            Fn("alarm_get", {Num(0)}),      Own("layer")};
    return Object("o_thing",
                  {{"create", Do("alarm_set", {Num(0), Num(50)}) + Do("path_start", {Num(0), Num(2), Num(0), Num(0)}) +
                                  SetOwn("n", Num(7)) + SetOwn("s", Text("hi")) +
                                  SetOwn("a", Fn("array_create", {Num(3), Num(5)})) +
                                  SetOwn("st", Fn("@@NewObject@@", {Text("v"), Num(9)}))},
                   {"begin", Say(tag, shown)},
                   {"step", When(Global("frame"), Num(3),
                                 SetOwn("x", Num(500)) + SetOwn("n", Num(8)) + SetOwn("s", Text("changed")) +
                                     Do("alarm_set", {Num(0), Num(3)}) + Do("path_end"))}});
}

// Frame 2 saves, frame 3 changes the thing, frame 4 loads; the loaded
// frame (the list holds two entries while the counter reads 3 again) ends
// the game.
TEST_F(GameSaveGamesTest, EveryFieldIsBackAtTheNextFramesStartBeforeItsEvents)
{
    const ProgramRun run = RunGame(
        "path p0\npath-point 10 10\npath-point 200 10\n" +
        Object("o_ctl", {{"create", StartCounting() + Do("instance_deactivate_object", {Num(2)})},
                         {"step", CountFrames() + When(Global("frame"), Num(2), Do("game_save", {Text("save.dat")}) + Note()) +
                                      When(Global("frame"), Num(4), Do("game_load", {Text("save.dat")}) + Note())},
                         {"end", When(Loads() + Num(10) + "mul.v.v\n" + Global("frame") + "add.v.v\n", Num(23),
                                      Say("asleep", {Fn("instance_number", {Num(2)})}) + Do("game_end")) +
                                     GiveUp()}}) +
        Thing("thing") + Object("o_sleeper", {}) +
        "room r0\ninstance 0 100001\ninstance 1 100002 x=30 y=40\ninstance 2 100003\n"
        "layer Things 5 depth=0 instances=100002\nlayer Ctl 6 depth=10 instances=100001,100003\nroom r1\nroom-order 0 1\n");
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::vector<std::string> thing = Tagged(run.out, "thing");
    ASSERT_EQ(5u, thing.size()) << run.out;
    EXPECT_EQ("32 40 7 hi [ 5,5,5 ] ref path p0 0.01 50 ref layer 5", thing[1]) << "the frame that saved";
    EXPECT_EQ("500 40 8 changed", thing[3].substr(0, 16)) << "frame 3 changed it";
    EXPECT_EQ(thing[1], thing[4]) << "the loaded frame's Begin Step sees the saved state";
    EXPECT_EQ((std::vector<std::string>{"0"}), Tagged(run.out, "asleep")) << "the deactivated one stays asleep";
    EXPECT_NE(std::string::npos, run.out.find("Save game\n"));
    EXPECT_NE(std::string::npos, run.out.find("Load game\n"));

    // The reader of tools/ reads the same instance from the file.
    EXPECT_TRUE(PythonCheckPasses("tests/games/save_fields.py", SaveFile("save.dat") + " 100002 32 40 5 50 0.01 7 hi 5,5,5", 1));
}

// A save made while a room change was pending: loaded in r1, the game is
// back in r0 for the loading frame and changes to r1 again at its end.
TEST_F(GameSaveGamesTest, ASavedPendingRoomChangeHappensAtTheEndOfTheLoadingFrame)
{
    const ProgramRun run = RunGame(
        Object("o_ctl", {{"create", StartCounting()},
                         {"begin", Say("r0", {Global("frame")})},
                         {"step", CountFrames() + When(Global("frame"), Num(2), Do("room_goto", {Num(1)}) +
                                                                                   Do("game_save", {Text("p.dat")}))}}) +
        Object("o_r1", {{"create", Say("r1 made", {Loads()})},
                        {"step", When(Loads(), Num(1), Do("game_end")) +
                                     When(Loads(), Num(0), Do("game_load", {Text("p.dat")}) + Note())}}) +
        "room r0\ninstance 0 100001\nroom r1\ninstance 1 100002\nroom-order 0 1\n");
    ASSERT_EQ(0, run.exitCode) << run.err;
    // The loading frame's events wait for the change like any others.
    EXPECT_EQ((std::vector<std::string>{"0", "1"}), Tagged(run.out, "r0")) << run.out;
    EXPECT_EQ((std::vector<std::string>{"0", "1"}), Tagged(run.out, "r1 made"));
    const size_t loaded = run.out.find("Load game\n");
    ASSERT_NE(std::string::npos, loaded);
    EXPECT_NE(std::string::npos, run.out.find("Room switch from r0 to r1", loaded)) << run.out;
}

// A persistent room left behind is in the save: loaded, going back to it
// finds its instance as it was left, not made afresh.
TEST_F(GameSaveGamesTest, PersistentRoomsReturnWithTheSave)
{
    const std::string count = SetOwn("f", Own("f") + Num(1) + "add.v.v\n");
    const ProgramRun run = RunGame(
        Object("o_keep", {{"create", SetOwn("k", Num(1)) + SetOwn("f", Num(0)) + StartCounting()},
                          {"step", count + When(Own("f"), Num(1), SetOwn("k", Num(5)) + Do("room_goto", {Num(1)}))},
                          {"room start", When(Loads(), Num(2), Say("kept", {Own("k")}) + Do("game_end"))}}) +
        Object("o_r1", {{"create", SetOwn("f", Num(0))},
                        {"step", count + When(Own("f"), Num(2), When(Loads(), Num(0), Do("game_save", {Text("q.dat")}) + Note())) +
                                     When(Own("f"), Num(3), When(Loads(), Num(2), Do("room_goto", {Num(0)}))) +
                                     When(Own("f"), Num(3), When(Loads(), Num(1), Do("game_load", {Text("q.dat")}) + Note())) +
                                     GiveUp()}}) +
        "room r0 persistent=1\ninstance 0 100001\nroom r1\ninstance 1 100002\nroom-order 0 1\n");
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ((std::vector<std::string>{"5"}), Tagged(run.out, "kept")) << run.out;
}

// The load queue's messages, in one game: the second game_load of a frame
// is ignored and the first file loads; missing files, buffers that are not
// there and a queued buffer deleted before the next frame are warned of.
TEST_F(GameSaveGamesTest, TheLoadQueueWarnsAndTheFirstOfTwoLoadsInAFrameWins)
{
    const std::string create = StartCounting() + SetGlobal("which", Text("a")) + Do("game_save", {Text("a.dat")}) +
                               SetGlobal("which", Text("b")) + Do("game_save", {Text("b.dat")}) +
                               Do("game_load_buffer", {Num(99)}) + Do("game_load", {Text("missing.dat")}) +
                               Do("game_load", {Text("a.dat")}) + Do("game_load", {Text("b.dat")});
    const std::string deleted = SetGlobal("b", Fn("buffer_create", {Num(256), Num(1), Num(1)})) +
                                Do("game_save_buffer", {Global("b")}) + Do("game_load_buffer", {Global("b")}) +
                                Do("buffer_delete", {Global("b")});
    const ProgramRun run = RunGame(
        Object("o_ctl", {{"create", create},
                         {"begin", Say("which", {Global("which")})},
                         {"step", CountFrames() + When(Global("frame"), Num(1), deleted) +
                                      When(Global("frame"), Num(2), Do("game_end"))}}) +
        "room r0\ninstance 0 100001\nroom-order 0\n");
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ((std::vector<std::string>{"a", "a"}), Tagged(run.out, "which"));
    for (const char* line : {"WARNING: No buffer available for 99\n", "WARNING: Game load failed,  not found\n",
                             "WARNING: Load game being ignored due to load game already queued\n", "Save game\n",
                             "Load game\n"})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line;
    const size_t last = run.out.rfind("WARNING: No buffer available for ");
    EXPECT_NE(last, run.out.find("WARNING: No buffer available for ")) << "the deleted buffer is warned of too";
}

// --- Damaged saves -------------------------------------------------------------------

// Frame 1 loads s.dat and sets v to 2, or, without the file, saves it (v
// 1) and ends; frame 2 shows v: 1 when the load went through. Its globals
// are declared ones.
std::string LoadOrSave(const std::string& extra = "")
{
    return "global v\nglobal frame\n" + extra +
           Object("o_ctl", {{"create", StartCounting() + SetGlobal("v", Num(1))},
                            {"begin", When(Global("frame"), Num(1), Say("v", {Global("v")}) + Do("game_end"))},
                            {"step", CountFrames() + When(Global("frame"), Num(1),
                                                          SetGlobal("got", Fn("game_load", {Text("s.dat")})) +
                                                              When(Global("got"), Num(1), SetGlobal("v", Num(2))) +
                                                              When(Global("got"), Num(0), Do("game_save", {Text("s.dat")}) +
                                                                                              Do("game_end")))}}) +
           "room r0\ninstance 0 100001\nlayer Ctl 6 depth=10 instances=100001\nroom-order 0\n";
}

// The section offsets the reader of tools/ finds in a save.
std::map<std::string, int32_t> Offsets(const std::string& save)
{
    std::map<std::string, int32_t> offsets;
    FILE* pipe = popen(("/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tools/savereader.py " + save + " --offsets").c_str(), "r");
    if (!pipe) return offsets;
    char name[64];
    int32_t at = 0;
    while (fscanf(pipe, "%63s %d", name, &at) == 2) offsets[name] = at;
    pclose(pipe);
    return offsets;
}

void PutS32(std::string& bytes, int32_t at, int32_t value) { memcpy(bytes.data() + at, &value, 4); }

// One table of saves damaged at one field: each is refused with the
// warning before anything changed, and the game runs on.
TEST_F(GameSaveGamesTest, ADamagedSaveIsRefusedWholeAndTheGameRunsOn)
{
    ASSERT_EQ(0, RunGame(LoadOrSave()).exitCode);
    const std::string saved = ReadFile(SaveFile("s.dat"));
    const std::map<std::string, int32_t> at = Offsets(SaveFile("s.dat"));
    for (const char* section : {"globals", "cameras", "camera", "rooms", "layers", "layer", "tilemaps", "instances",
                                "instance", "keys", "end"})
        ASSERT_TRUE(at.count(section)) << section;
    ASSERT_EQ(static_cast<int32_t>(saved.size()), at.at("end")) << "the file ends where the save does";

    using Damage = std::function<void(std::string&)>;
    const auto cut = [](int32_t n) { return Damage([n](std::string& b) { b.resize(static_cast<size_t>(n)); }); };
    const auto put = [](int32_t offset, int32_t value) { return Damage([=](std::string& b) { PutS32(b, offset, value); }); };
    // A tilemap of 100000 x 100000 cells where the first layer has none.
    std::string tilemap(4, '\0');
    PutS32(tilemap, 0, 1);
    tilemap += std::string(4, '\0') + "t" + std::string(1, '\0') + std::string(8, '\0');
    tilemap += std::string(8, '\0') + std::string(4, '\0');
    PutS32(tilemap, 4 + 4 + 2 + 8, 100000);
    PutS32(tilemap, 4 + 4 + 2 + 8 + 4, 100000);
    const int32_t tilemaps = at.at("tilemaps");
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"header cut", cut(20)},
        {"globals cut", cut(at.at("globals") + 10)},
        {"camera slots past the bytes", put(at.at("cameras"), 0x7FFFFFFF)},
        {"camera record cut", cut(at.at("camera") + 40)},
        {"negative room slots", put(at.at("rooms"), -1)},
        {"layer count past the bytes", put(at.at("layers"), 100000)},
        {"layer name without its end", cut(at.at("layer") + 6)},
        {"tilemap cells past the bytes",
         Damage([&](std::string& b) { b.replace(static_cast<size_t>(tilemaps), 4, tilemap); })},
        {"negative instance count", put(at.at("instances"), -3)},
        {"instance record cut", cut(at.at("instance") + 100)},
        {"virtual keys cut", cut(at.at("keys") + 6)},
        {"virtual key count past the bytes", put(at.at("keys") + 4, 1000)},
    };
    for (const auto& c : cases) {
        std::string bytes = saved;
        c.damage(bytes);
        std::ofstream(SaveFile("s.dat"), std::ios::binary | std::ios::trunc) << bytes;
        const ProgramRun run = Run({"-game", Path("t.win")});
        EXPECT_EQ(0, run.exitCode) << c.name;
        EXPECT_NE(std::string::npos, run.out.find("WARNING: Game load failed, damaged save data at offset ")) << c.name;
        EXPECT_EQ((std::vector<std::string>{"2"}), Tagged(run.out, "v")) << c.name << "\n" << run.out;
    }

    // Another marker is no save: refused without the damage warning, the
    // globals untouched.
    std::string marked = saved;
    PutS32(marked, 0, 853);
    std::ofstream(SaveFile("s.dat"), std::ios::binary | std::ios::trunc) << marked;
    const ProgramRun run = Run({"-game", Path("t.win")});
    EXPECT_EQ(std::string::npos, run.out.find("damaged save data"));
    EXPECT_EQ((std::vector<std::string>{"2"}), Tagged(run.out, "v"));

    std::ofstream(SaveFile("s.dat"), std::ios::binary | std::ios::trunc) << saved;
    EXPECT_EQ((std::vector<std::string>{"1"}), Tagged(Run({"-game", Path("t.win")}).out, "v")) << "the whole save loads";
}

// A game with one more global variable than the one that saved: the
// load raises the format error (which, raised outside any script, ends
// the game as any unhandled error does).
TEST_F(GameSaveGamesTest, OneMoreGlobalChangesTheFormat)
{
    ASSERT_EQ(0, RunGame(LoadOrSave()).exitCode);
    const ProgramRun run = RunGame(LoadOrSave("global extra\n"));
    EXPECT_NE(std::string::npos, run.out.find("Save game format has changed")) << run.out << run.err;
}

}  // namespace
}  // namespace game_save_games_test
}  // namespace program_test
