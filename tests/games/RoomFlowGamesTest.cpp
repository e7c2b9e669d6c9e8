// Rooms changing in games run by the real program: the ids that instances
// made at run time take, a game end asked for while a room ends, persistent
// instances carried to their layer of the same name (and not when a Clean
// Up destroyed them on the way), instance_destroy() where self is no
// instance, and the game run next (-exit) starting without what the first
// left pending.
#include "GameScript.h"
#include "program/RunProgram.h"

#include <functional>

namespace program_test {
namespace room_flow_games_test {
namespace {

std::string Pushes(const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.d " + *it + "\nconv.d.v\n";
    return text;
}

std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    return Pushes(args) + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

std::string Print(const std::string& variable, const char* scope = "self")
{
    return "push.v $" + variable + "$ {" + scope + "}\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

std::string Code(const std::string& name, const std::string& body) { return "code " + name + "\n" + body + "end\n"; }

class RoomFlowGamesTest : public ProgramTest {
protected:
    void Build(const std::string& text, const std::function<void(GameDescription&)>& adjust = {})
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription("project Test\nspeed 60\n" + text, &game, &error)) << error;
        if (adjust) adjust(game);
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    }
};

// A persistent instance made in the first room takes an id above every
// placed one: the second room's placed instance is created, not skipped as
// carried.
TEST_F(RoomFlowGamesTest, RunTimeInstancesTakeIdsAboveTheLastPlacedOne)
{
    Build(Code("ctl_create", Call("instance_create_depth", {"0", "0", "0", "1"}) + Call("room_goto", {"1"})) +
          Code("keep_create", Say("made") + Print("id")) + Code("placed_create", Say("placed")) +
          Code("r1_code", Call("game_end")) +
          "object o_ctl\nevent 0 0 ctl_create\nobject o_keep persistent\nevent 0 0 keep_create\n"
          "object o_placed\nevent 0 0 placed_create\n"
          "room r0\ninstance 0 100001\nroom r1 code=r1_code\ninstance 2 100002\nroom-order 0 1\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("made\nref instance 100003\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("placed\n")) << run.out;
}

// A record a global script adds to the first room before it starts takes
// an id above every placed one and is created after them, each with its
// Create event, when the room starts.
TEST_F(RoomFlowGamesTest, ARecordAddedBeforeTheFirstRoomTakesAFreeId)
{
    const std::string add = Pushes({"0", "10", "10", "1"}) + "call.i room_instance_add {argc=4}\npop.v.v $nid$ {global}\n";
    Build(Code("init", add) + "global-script init\n" + Code("ctl_create", Say("added") + Print("nid", "global")) +
          Code("b_create", Say("b made") + Print("id") + Call("game_end")) +
          "object o_ctl\nevent 0 0 ctl_create\nobject o_b\nevent 0 0 b_create\n"
          "room r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("added\nref instance 100002\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("b made\nref instance 100002\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("multiple times")) << run.out;
}

// The builder writes the highest placed id unless told another.
TEST_F(RoomFlowGamesTest, TheBuilderWritesTheLastInstanceId)
{
    for (const auto& [directive, expected] : std::vector<std::pair<std::string, uint32_t>>{
             {"", 100007u}, {"last-instance-id 100500\n", 100500u}}) {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(directive + "object o\nroom r\ninstance 0 100007\ninstance 0 100002\n", &game,
                                          &error))
            << error;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        const uint8_t* at = built.bytes.data() + built.chunks.at("GEN8") + 12;
        EXPECT_EQ(expected, static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24)) << directive;
    }
}

// game_end() in a Room End event ends the game with its exit code: the
// next room never starts.
TEST_F(RoomFlowGamesTest, GameEndInRoomEndEndsTheGame)
{
    Build(Code("goto1", Call("room_goto", {"1"})) + Code("end5", Call("game_end", {"5"})) +
          Code("r1_code", Say("next room") + Call("game_end", {"0"})) +
          "object o_a\nevent 7 5 end5\nroom r0 code=goto1\ninstance 0 100001\nroom r1 code=r1_code\nroom-order 0 1\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(5, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("###game_end###5")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("next room")) << run.out;
}

GameLayerDesc InstanceLayer(const char* name, int32_t id, int32_t depth, std::vector<int32_t> instances = {})
{
    GameLayerDesc l;
    l.name = name, l.id = id, l.depth = depth, l.type = 2, l.instances = std::move(instances);
    return l;
}

// A carried persistent instance joins the next room's layer of its layer's
// name (whatever its case), not a layer at its old depth; a persistent
// instance that a Clean Up of the teardown destroyed is not carried.
TEST_F(RoomFlowGamesTest, CarriedInstancesKeepTheirLayerNameAndDeadOnesStayBehind)
{
    Build(Code("goto1", Call("room_goto", {"1"})) + Code("keep_start", Say("layer") + Print("layer") + Say("count") +
                                                                           Print("instance_count", "builtin") + Call("game_end")) +
              Code("doomed_cleanup", Call("instance_destroy", {"1"})) +
              "object o_keep persistent\nevent 7 4 keep_start\nobject o_lost persistent\n"
              "object o_doomed\nevent 12 0 doomed_cleanup\n"
              "room r0 code=goto1\ninstance 0 100001\ninstance 1 100002\ninstance 2 100003\nroom r1\nroom-order 0 1\n",
          [](GameDescription& g) {
              g.rooms[0].layers = {InstanceLayer("Things", 10, 50, {100001}), InstanceLayer("Others", 11, 0, {100002, 100003})};
              g.rooms[1].layers = {InstanceLayer("other", 20, 50), InstanceLayer("THINGS", 21, 70)};
          });
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("layer\nref layer 21\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("count\n1\n")) << run.out;
}

// Room creation code runs with a plain struct as self: instance_destroy()
// there names no instance.
TEST_F(RoomFlowGamesTest, InstanceDestroyWithoutAnInstanceAsSelfIsAnError)
{
    Build(Code("room_code", Call("instance_destroy")) + "object o_a\nroom r0 code=room_code\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_NE(std::string::npos, (run.out + run.err).find("not an instance")) << run.out << run.err;
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
}

// f += 1, then `body` in the step when f is `frame`.
std::string InFrame(int32_t frame, const std::string& body, const std::string& label)
{
    return "push.v $f$ {self}\npush.d " + std::to_string(frame) + "\nconv.d.v\nset.v.v {eq}\nbf " + label + "\n" +
           body + label + ": push.d 0\nconv.d.v\npopz.v\n";
}
const std::string kCountFrame = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n";
std::string File(const char* call, const char* name)
{
    return std::string("push.s \"") + name + "\"\nconv.s.v\ncall.i " + call + " {argc=1}\npopz.v\n";
}
std::string Shown(const std::string& tag, const char* variable)
{
    return "push.s \"" + tag + " \"\nconv.s.v\npush.v $" + variable +
           "$ {builtin}\ncall.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

// The game run next (-exit) starts without what the first left: the load
// it asked for as it ended, and its frame timing. The first runs until its
// frames per second are counted, then loads its save and ends in the same
// step; the next one counts its frames from none and loads its own save.
TEST_F(RoomFlowGamesTest, TheNextGameStartsWithoutTheFirstsLoadOrFrameTiming)
{
    const std::string loadAndEnd = "push.v $fps$ {builtin}\npush.d 0\nconv.d.v\nset.v.v {gt}\nbf wait\n" +
                                   File("game_load", "s.sav") + Call("game_end") + "wait: push.d 0\nconv.d.v\npopz.v\n";
    Write("first.win", "project First\nspeed 60\n" + Code("c", "push.d 0\nconv.d.v\npop.v.v $f$ {self}\n") +
                           Code("s", kCountFrame + InFrame(1, File("game_save", "s.sav"), "later") + loadAndEnd) +
                           "object o\nevent 0 0 c\nevent 3 0 s\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const std::string firstFrame = Shown("fps", "fps") + Shown("delta", "delta_time") +
                                   "push.d 5\nconv.d.v\npop.v.v $v$ {self}\n" + File("game_save", "t.sav") +
                                   "push.d 7\nconv.d.v\npop.v.v $v$ {self}\n" + File("game_load", "t.sav");
    const std::string thirdFrame = "push.s \"v \"\nconv.s.v\npush.v $v$ {self}\ncall.i string {argc=1}\nadd.v.v\n"
                                   "call.i show_debug_message {argc=1}\npopz.v\n" + Call("game_end");
    Write("next.win", "project Next\nspeed 60\n" + Code("c", "push.d 0\nconv.d.v\npop.v.v $f$ {self}\n") +
                          Code("s", kCountFrame + InFrame(1, firstFrame, "second") + InFrame(3, thirdFrame, "done")) +
                          "object o\nevent 0 0 c\nevent 3 0 s\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "first.win", "-exit", "next.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>{"0"}, Tagged(run.out, "fps")) << run.out;
    const std::vector<std::string> delta = Tagged(run.out, "delta");
    ASSERT_EQ(1u, delta.size()) << run.out;
    EXPECT_GE(std::stod(delta[0]), 0) << "the frame clock starts again";
    EXPECT_EQ(std::string::npos, run.out.find("No buffer available")) << "no load of the first game's buffer";
    EXPECT_EQ(std::vector<std::string>{"5"}, Tagged(run.out, "v")) << run.out;
}

}  // namespace
}  // namespace room_flow_games_test
}  // namespace program_test
