// Games run by the real ravlin program with their debugger link open, and
// tests/support/dbgclient.py (or tests/debug/dbglimits.py on it) as the
// debugger on 127.0.0.1: the link's life, inspection, breakpoints and steps,
// requests that lie, and the limits of one request's reply.
#include "net/NetGame.h"
#include "debug/CompiledCondition.h"

#include "assembler/Assembler.h"
#include "builder/DebugInfoWriter.h"
#include "draw/PNGWriter.h"
#include "support/WaitFor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace program_test {
namespace debugger_games_test {
namespace {

constexpr const char* kTick =
    "script scr_tick 0\n"
    "push.v $ticks$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $ticks$ {self}\n"
    "push.i.e 0\nconv.i.v\nret.v\nend\n";

// A game with its debugger on `port`: a list of 51 entries, a stack of
// 1, 2, 3, a 3000-byte buffer; each step says "said N" and calls scr_tick;
// it ends itself after `frames` frames.
std::string DebugGame(int port, int frames, const std::string& extraStep = "", const std::string& extraCreate = "")
{
    std::string create = extraCreate + SetVar("ticks", N(0)) + SetVar("l", Call("ds_list_create"));
    for (int i = 0; i < 51; ++i) create += Do(Call("ds_list_add", {Var("l"), N(i)}));
    create += SetVar("st", Call("ds_stack_create"));
    for (int i = 1; i <= 3; ++i) create += Do(Call("ds_stack_push", {Var("st"), N(i)}));
    create += SetVar("b", Call("buffer_create", {N(3000), N(0), N(1)}));
    create += Do(Call("alarm_set", {N(0), N(frames)}));
    const std::string step = Say("said", {Var("ticks")}) + "call.i vxl_Script_scr_tick {argc=0}\npopz.v\n" + extraStep;
    return "project Test\nspeed 60\ndebugger " + std::to_string(port) + "\n" + kTick + "code c\n" + create +
           "end\ncode s\n" + step + "end\ncode a\n" + Ends() +
           "end\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 2 0 a\nroom r0\ninstance 0 100001 x=5 "
           "y=7\nroom-order 0\n";
}

// Listening sockets that hold ports busy for the test.
class PortHolder {
public:
    bool Hold(int port)
    {
        const int fd = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(uint16_t(port));
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        m_fds.push_back(fd);
        return true;
    }
    ~PortHolder()
    {
        for (int fd : m_fds) close(fd);
    }

private:
    std::vector<int> m_fds;
};

// Every expected line (or piece of one) is in the client's output.
void ExpectAll(const std::string& said, std::initializer_list<const char*> pieces)
{
    for (const char* piece : pieces) EXPECT_NE(std::string::npos, said.find(piece)) << piece << "\n" << said;
}

class DebuggerGames : public NetworkGames {
protected:
    // Runs the scenario against the game; with a ping port the game waits
    // for the debugger and pings it first.
    ProgramRun Debug(const std::string& scenario, int frames, bool ping, std::string* said,
                     const std::string& extraStep = "", const std::string& clientArgs = "")
    {
        const int port = FreePort();
        Write("dbg.win", DebugGame(port, frames, extraStep));
        return Serve(port, scenario + clientArgs, ping, said);
    }

    // Runs dbg.win, whose debugger listens on `port`, against the client.
    ProgramRun Serve(int port, const std::string& scenario, bool ping, std::string* said,
                     const char* client = "dbgclient.py", const std::vector<std::string>& runArgs = {})
    {
        const int pingPort = ping ? FreePort() : 0;
        if (ping) std::ofstream(Path("options.ini")) << "[DEFAULT]\ndebugIP=127.0.0.1:" << pingPort << "\n";
        std::string args = scenario + " --port " + std::to_string(port);
        if (ping) args += " --ping " + std::to_string(pingPort);
        PythonPeer peer(args, client);
        std::vector<std::string> all = {"-game", Path("dbg.win")};
        all.insert(all.end(), runArgs.begin(), runArgs.end());
        const ProgramRun run = Run(all);
        *said = peer.Finish();
        return run;
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Builds dbg.win from the description, changed by `edit` first.
    template <class Edit>
    void WriteEdited(const std::string& description, Edit edit)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
        edit(game);
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        WriteFile("dbg.win", built.bytes);
    }
};

TEST_F(DebuggerGames, LinkAnswersPausesResumesRestartsAndQuits)
{
    std::string said;
    const int port = FreePort();
    Write("dbg.win", DebugGame(port, 180));
    const ProgramRun run = Serve(port, "link", true, &said, "dbgclient.py",
                                 {"-output", Path("console.log"), "-debugoutput", Path("debug.log")});
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The link's life goes to the console channel, the socket layer's lines
    // and the ping's send result to the debug console channel.
    const std::string console = ReadFile(Path("console.log")), debug = ReadFile(Path("debug.log"));
    for (const char* line : {"Start debug server2\n", "Creating Debugger server port:", "[DbgServer]",
                             "DebuggerCreateIPSocket\n", "PingIP 127.0.0.1 Port:", "Waiting for debugger to connect...\n",
                             "DebuggerDestroyIPSocket ", "Debugger connected\n", "Got Debugger quit command\n",
                             "Debugger disconnected\n", "Killing debug server\n"}) {
        EXPECT_NE(std::string::npos, console.find(line)) << line << "\n" << console;
        EXPECT_EQ(std::string::npos, debug.find(line)) << line << "\n" << debug;
    }
    EXPECT_NE(std::string::npos, debug.find("---sent= 20\n")) << debug;
    EXPECT_EQ(std::string::npos, console.find("---sent=")) << console;
    EXPECT_NE(std::string::npos, run.out.find("Creating Debugger server port:")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Waiting for debugger to connect...\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Debugger connected\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Killing debug server\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Debugger disconnected\n")) << run.out;
    // Pings: 20 bytes each, the framed "VXS:Ping".
    ExpectAll(said, {"ping 20 dec0adde VXS:Ping 20\n", "handshake True\n",
                     "batch dec011be100000001300000000000000\n", "status echo 1234 paused 0 profiler 0 rest 0\n",
                     "event 1 said ", "held frames 0 samples 0\n", "restart event True\n", "done\n"});
}

TEST_F(DebuggerGames, InspectionReadsSymbolsStateInstancesContainersAndBuffers)
{
    std::string said;
    const ProgramRun run = Debug("inspect", 120, true, &said);
    EXPECT_EQ(0, run.exitCode) << run.err;
    ExpectAll(said, {"sections VER_ CODE OBJ_ SCRT FUNC CCOD UICC TMLN left 0\n", "version 21 0\n", "scr_tick"});
    // Between frames no script runs; one instance, no pending error.
    ExpectAll(said, {"state code FFFFFFFFFFFFFFFF ids 1 error '' left 0\n", "instances 100001:1 999999:0 -5:0\n",
                     "record x 5.0 path -1 1.0 vars", "list51 51 0\n", "list51 from 50 51 1\n",
                     "stack 3.0 2.0 1.0\n", "missing list None\n", "buffer 3000 2048 952 ", "no buffer None\n",
                     "watch 5 ('string', 'Unable to evaluate')\n", "done\n"});
}

TEST_F(DebuggerGames, BreakpointsStopStepAndComeBackAfterRestart)
{
    std::string said;
    const ProgramRun run = Debug("breakpoints", 240, true, &said);
    EXPECT_EQ(0, run.exitCode) << run.err;
    ExpectAll(said, {"refused paused 0\n", "hit code True pc 0 frames ", "stack word FFFFFFFF\n",
                     "over leaves script True\n", "into enters script True\n", "cleared paused 0\n",
                     "after restart paused 1\n", "done\n"});
}

TEST_F(DebuggerGames, HostileRequestsAreAnsweredWithoutTrustingThem)
{
    std::string said;
    const ProgramRun run = Debug("hostile", 120, true, &said);
    EXPECT_EQ(0, run.exitCode) << run.err;
    ExpectAll(said, {"structs 0 0 0\n", "arrays 0 0 0\n", "flex 0 0\n", "count cut 1\n", "batch cut 0\n",
                     "buffers cut 0\n", "still answering 99\n"});
    EXPECT_NE(std::string::npos, run.out.find("ProcessDebugPacket called with unknown command 77\n")) << run.out;
}

// A runtime error pauses the game instead of ending it at once; its text
// goes with the next paused-state reply, once.
TEST_F(DebuggerGames, ARuntimeErrorPausesAndItsTextIsSentOnce)
{
    std::string said;
    const ProgramRun run = Debug("error", 240, true, &said, If(Var("ticks"), N(3), Do(Var("nosuch"))));
    EXPECT_NE(std::string::npos, said.find("error text True then ''\n")) << said << run.out;
    ExpectAll(said, {"done\n"});
}

// A room change, a save, a load of it and a shown error (caught) each reach
// the debugger's event list, as well as the console.
TEST_F(DebuggerGames, RoomChangesSavesLoadsAndShownErrorsAreDebuggerEvents)
{
    const int port = FreePort();
    const std::string loadOnce =
        SetVar("f", Call("file_exists", {S("loaded.flag")})) +
        If(Var("f"), N(0), Do(Call("file_text_close", {Call("file_text_open_write", {S("loaded.flag")})})) +
                               Do(Call("game_load", {S("ev.sav")})));
    const std::string surfaces = SetVar("sf", Call("surface_create", {N(8), N(4)})) +
                                 Do(Call("surface_resize", {Var("sf"), N(16), N(8)})) +
                                 Do(Call("surface_free", {Var("sf")})) + Do(Call("draw_texture_flush"));
    const std::string step =
        SetVar("t", Add(Var("t"), N(1))) + When("t", 20, Do(Call("room_goto", {N(1)}))) + When("t", 30, surfaces) +
        When("t", 40, Do(Call("game_save", {S("ev.sav")}))) + When("t", 50, loadOnce) +
        When("t", 60, Try(Do(Call("show_error", {S("shown"), N(0)})), "caught")) +
        When("t", 70, Say("all done")) + When("t", 100, Ends());
    Write("dbg.win", "project Test\nspeed 60\ndebugger " + std::to_string(port) + "\ncode c\n" + SetVar("t", N(0)) +
                         "end\ncode s\n" + step +
                         "end\nobject o persistent=1\nevent 0 0 c\nevent 3 0 s\nroom r0\ninstance 0 100001\n"
                         "room r1\nroom-order 0 1\n");
    std::string said;
    const ProgramRun run = Serve(port, "lifecycle", true, &said);
    EXPECT_EQ(0, run.exitCode) << run.err;
    ExpectAll(said, {"event 2 Room switch from r0 to r1\n", "event 4 Create 8x4 surface (id ",
                     "event 4 Resize surface to 16x8 (id ", "event 4 Free surface (id ", "event 4 Flushed all textures\n",
                     "event 2 Save game\n", "event 2 Load game\n", "event 1 Show error\n", "finished True\n"});
    EXPECT_NE(std::string::npos, run.out.find("caught ")) << run.out;
}

// A compiled condition, in hex for the client.
std::string Condition(const std::string& text)
{
    const std::vector<uint8_t> c = CompiledCondition(text);
    std::string hex;
    for (uint8_t b : c) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    return hex;
}

// A condition stops only when it holds; one whose evaluation fails always stops.
TEST_F(DebuggerGames, ConditionsStopOnlyWhenTheyHold)
{
    const std::string compare = "push.i.e 3\nconv.i.v\nset.v.v {gt}\nconv.b.v\nret.v\n";
    const std::string holds = Condition("push.v $ticks$ {self}\n" + compare);
    const std::string fails = Condition("push.v $no_such_thing_here$ {self}\n" + compare);
    std::string said;
    const ProgramRun run = Debug("conditions", 600, true, &said, "", " --cond " + holds + " --cond " + fails);
    EXPECT_EQ(0, run.exitCode) << run.err;
    ExpectAll(said, {"condition stops at ticks 4.0\n", "failing condition stops at ticks 5.0\n", "done\n"});
}

// Big things named many times in one request: the instance's record, an
// array and a struct, each about 1 MB, 40 times over. The first ones come
// whole, the rest as naming nothing, within the reply limit; the game says
// so once for each and goes on answering.
TEST_F(DebuggerGames, RepliesStayWithinTheLimitWhenBigThingsAreNamedManyTimes)
{
    const std::string big = SetVar("big", Call("string_repeat", {S("x"), N(1000000)}));
    const std::string create = big + Call("array_create", {N(100000), N(0)}) + "pop.v.v $ga$ {global}\n" +
                               Call("json_parse", {S("{}")}) + "pop.v.v $gs$ {global}\n" +
                               Do(Call("variable_struct_set", {"push.v $gs$ {global}\n", S("s"), Var("big")}));
    const int port = FreePort();
    Write("dbg.win", DebugGame(port, 240, "", create));
    std::string said;
    const ProgramRun run = Serve(port, "limits", true, &said, "../debug/dbglimits.py");
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (const char* command : {"instances", "arrays", "structs"})
        EXPECT_NE(std::string::npos, said.find(std::string(command) + " 40 some whole True some left out True in order "
                                                                      "True within True read True\n"))
            << command << "\n" << said;
    ExpectAll(said, {"still answering 41\n", "done\n"});
    for (const char* command : {"7", "12", "8"})
        EXPECT_NE(std::string::npos, run.out.find("Debugger: command " + std::string(command) + " answered in part"))
            << run.out;
}

// One game for the symbol sections, the game state's globals (named by
// their place in the symbols' variable table), graphics and physics
// parts, struct and array handles, and images: a 3 x 2 sprite from a PNG,
// an object without events, a physics body, room and instance creation
// codes named by a debug-information file, UI-layer instances with their own
// creation code (listed in the chunk's order with their object, whether or
// not they have an id of their own), and timelines.
TEST_F(DebuggerGames, SymbolsStateHandlesAndImagesDescribeTheRunningGame)
{
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                       9, 8, 7, 255, 200, 100, 50, 128, 1, 2, 3, 0};
    std::vector<uint8_t> png;
    ASSERT_TRUE(PNG_EncodeRGBA(rgba.data(), 3, 2, &png, nullptr));
    WriteFile("spr.png", png);
    WriteFile("dbg.qzdebug", DebugInfo_Write({"inst_first", "ui_second"}));
    const int port = FreePort();
    const std::string nothing = "push.i.e 0\nconv.i.v\npopz.v\n";
    const std::string create = SetVar("ticks", N(0)) + Call("json_parse", {S("{\"a\":1,\"b\":\"x\"}")}) +
                               "pop.v.v $gs$ {global}\n" + Call("array_create", {N(3), N(7)}) +
                               "pop.v.v $ga$ {global}\n" + Call("surface_create", {N(8), N(4)}) +
                               "pop.v.v $surf$ {global}\n" + Do(Call("draw_set_colour", {N(255)})) +
                               Do(Call("draw_set_alpha", {N(0.5)})) + Do(Call("alarm_set", {N(0), N(600)}));
    const std::string description =
        "project Test\nspeed 60\ndebugger " + std::to_string(port) + "\nsprite spr 3 2 image=" + Path("spr.png") +
        "\n" + kTick + "code c\n" + create + "end\ncode s\ncall.i vxl_Script_scr_tick {argc=0}\npopz.v\nend\ncode a\n" +
        Ends() + "end\ncode rcc\n" + nothing + "end\ncode icc\n" + nothing + "end\ncode uicc\n" + nothing +
        "end\ncode m5\n" + nothing + "end\n" +
        "object o sprite=0\nevent 0 0 c\nevent 3 0 s\nevent 2 0 a\nobject o_bare\n"
        "object o_body sprite=0 physics=1 shape=1 density=1 points=-8,-8,8,-8,8,8,-8,8\n"
        "room r0 code=rcc physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001 x=5 y=7 code=icc\n"
        "instance 2 100002 x=30 y=40\nobject o_ui\nui-layer ui mode=1\nui-container\nui-instance 3 depth=1\n"
        "ui-instance 1\nroom-order 0\n";
    WriteEdited(description, [](GameDescription& game) {
        game.timelines.push_back({false, "tl", {{5, "m5"}, {9, ""}}});
        game.timelines.push_back({true, "", {}});
        UINodeDesc& nested = game.uiLayers[0].children[0].children[0];
        UINodeDesc& element = game.uiLayers[0].children[1];
        element.instanceId = 100077;
        for (size_t i = 0; i < game.code.size(); ++i)
            if (game.code[i].name == "uicc") nested.creationCode = element.creationCode = int32_t(i);
    });
    std::string said;
    const ProgramRun run = Serve(port, "describe --png " + Path("spr.png"), true, &said);
    EXPECT_EQ(0, run.exitCode) << run.err;
    ExpectAll(said, {"object o events 0:1 2:1 3:1\n", "object o_bare events none\n", "event 3 0 code s at True\n",
                     "room r0 code rcc instances icc:inst_first:100001\n", "uicc uicc:ui_second:3\nuicc uicc:<null>:1\n",
                     "timeline tl 5:m5 9:-\n", "timeline <undefined> 0\n", "globals ga gs surf\n",
                     "render 40 colour 0000FF alpha 127 0\n",
                     "surface listed True texture listed True\n", "body active 1 dynamic 1 kinematic 0 mass 2.56\n",
                     "no body zeros True\n", "struct 1 a b", "array 3 7.0 7.0 7.0\n", "image same True 3 2\n",
                     "surface image 8 4\n", "done\n"});
}

// A busy port moves the server to the next one; five busy ports leave the
// game without a link, and it still runs to its end.
TEST_F(DebuggerGames, BusyPortsMoveTheServerOnOrLeaveItOut)
{
    const int port = FreePort();
    PortHolder held;
    if (!held.Hold(port)) GTEST_SKIP() << "port " << port << " was taken";
    Write("one.win", DebugGame(port, 5));
    ProgramRun run = Run({"-game", Path("one.win")});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("[DbgServer]" + std::to_string(port + 1) + "\n")) << run.out;
    for (int p = port + 1; p < port + 5; ++p)
        if (!held.Hold(p)) GTEST_SKIP() << "port " << p << " was taken";
    run = Run({"-game", Path("one.win")});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("[DbgServer]Failed\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("said 3\n")) << run.out;
}

// A debugger named by the options that never connects: start-up waits for
// it a bounded time, then runs the game with a console line; a SIGTERM
// during the wait ends the program without running the game.
TEST_F(DebuggerGames, AnAbsentDebuggerIsWaitedForABoundedTimeAndAQuitEndsTheWait)
{
    const auto quitWhileWaiting = [](pid_t pid, const std::string& dir) {
        WaitFor([&] {
            return ChildEnded(pid) ||
                   ReadFile(dir + "/.stdout").find("Waiting for debugger to connect...\n") != std::string::npos;
        });
        kill(pid, SIGTERM);
    };
    struct Case {
        const char* name;
        void (*started)(pid_t, const std::string&);
        bool runs;
        int exitCode;  // a run the signal ended tells it
    };
    const Case cases[] = {{"nobody comes", nullptr, true, 0}, {"SIGTERM", quitWhileWaiting, false, 128 + SIGTERM}};
    for (const Case& c : cases) {
        Write("dbg.win", DebugGame(FreePort(), 3));
        std::ofstream(Path("options.ini")) << "[DEFAULT]\ndebugIP=127.0.0.1:" << FreePort() << "\n";
        const ProgramRun run = Run({"-game", Path("dbg.win")}, {}, c.started);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.name << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("Waiting for debugger to connect...\n")) << c.name << run.out;
        EXPECT_EQ(c.runs, run.out.find("said 0\n") != std::string::npos) << c.name << run.out;
        EXPECT_EQ(c.runs, run.out.find("No debugger connected within 10 seconds; the game goes on without it\n") !=
                              std::string::npos)
            << c.name << run.out;
    }
}

// A debugger that connects, answers the handshake and then says nothing
// does not hold the start-up: the game starts on its own with a line that
// says what happened, and ends while that debugger is still connected.
TEST_F(DebuggerGames, ASilentDebuggerHoldsTheStartUpABoundedTime)
{
    std::string said;
    const int port = FreePort();
    Write("dbg.win", DebugGame(port, 3));
    const ProgramRun run = Serve(port, "silent --seconds 40", true, &said);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Debugger connected\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("The debugger sent no breakpoints within 10 seconds of connecting; the "
                                              "game goes on without waiting for it\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("No debugger connected")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("said 0\n")) << run.out;
    ExpectAll(said, {"handshake True\n", "link closed by the game\n"});
}

}  // namespace
}  // namespace debugger_games_test
}  // namespace program_test
