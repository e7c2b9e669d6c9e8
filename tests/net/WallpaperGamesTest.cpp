// The live-wallpaper link: a game run with -wallpaper by the real ravlin
// program against the companion of tests/support/wallpaper.py on its fixed
// port, and the link's manager in process on a virtual clock.
#include "net/NetGame.h"
#include "net/WallpaperLink.h"
#include "os/Clock.h"
#include "startup/GameSpeed.h"
#include "support/XServer.h"
#include "support/WaitFor.h"
#include "support/WallpaperPortLock.h"

#include <unistd.h>

#include <fstream>

namespace program_test {
namespace wallpaper_games_test {
namespace {

std::string Config(const char* member)
{
    return Call("variable_struct_get", {"push.v $wallpaper_config$ {builtin}\n", S(member)});
}

const char kDefinition[] = R"([{"type":"section","name":"colours","children":[{"name":"speed","value":2}]},)"
                           R"({"name":"title","value":"abc","label":"Title"},{"name":"flag","value":true},{"value":3}])";

std::string WallpaperGame(const std::string& create, int frames)
{
    const std::string onConfig = Say("config", {Config("title")});
    const std::string onData =
        Say("data", {Call("json_stringify", {"push.v $wallpaper_subscription_data$ {builtin}\n"})});
    return "project Test\nspeed 60\ncode c\n" + create + Do(Call("alarm_set", {N(0), N(frames)})) + "end\ncode w\n" +
           onConfig + "end\ncode d\n" + onData + "end\ncode q\n" + Do(Call("game_end")) +
           "end\nobject o\nevent 0 0 c\nevent 7 79 w\nevent 7 81 d\nevent 2 0 q\nroom r0\ninstance 0 100001 x=0 "
           "y=0\nroom-order 0\n";
}

std::string Json(const char* text) { return Call("json_parse", {S(text)}); }

class WallpaperGames : public NetworkGames {};

TEST_F(WallpaperGames, CompanionDrivesConfigAndSubscriptions)
{
    const WallpaperPortLock portLock;
    const std::string create =
        Try(Do(Call("wallpaper_set_config", {Json(R"({"a":1})")})), "caught") +
        Try(Do(Call("wallpaper_set_config", {Json(R"([{"name":"bad","value":[1]}])")})), "caught") +
        Do(Call("wallpaper_set_config", {Json(kDefinition)})) +
        Say("speed", {Call("variable_struct_get", {Config("colours"), S("speed")})}) +
        Say("flag", {Config("flag")}) +
        Do(Call("wallpaper_set_subscriptions", {Json(R"(["desktop_mouse","weather"])")}));
    const std::string script = Path("companion.txt");
    std::ofstream(script) << "wait subscriptions\n"
                             "send {\"type\":\"connected\"}\n"
                             "wait win_ravlin\n"
                             "send {\"type\":\"config_update\",\"value\":{\"title\":\"xyz\"}}\n"
                             "send {\"type\":\"config_reset\"}\n"
                             "pair {\"type\":\"subscription_data\",\"value\":{\"weather\":\"rain\"}} "
                             "{\"type\":\"subscription_data\",\"value\":{\"weather\":\"sun\"}}\n"
                             "split {\"type\":\"config_update\",\"value\":{\"title\":\"split\"}}\n"
                             "raw 080000006e6f74206a736f6e\n"
                             "send {\"type\":\"config_update\",\"value\":5}\n"
                             "send {\"type\":\"config_update\",\"value\":{\"title\":\"last\"}}\n";
    PythonPeer companion("--seconds 60 --script " + script, "wallpaper.py");
    ASSERT_EQ(38183, companion.port);
    const ProgramRun run = Play(WallpaperGame(create, 300), {"-wallpaper"});
    const std::string& said = companion.Finish(true);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("message : Error in LiveWallpaper config definition. Expected array.,"))
        << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("Unsupported value of property 'bad' of kind '2'.")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("speed 2\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("flag 1\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("#######!!!!!####### Hooking Mouse Input\n")) << run.out;
    // After "connected": the definition, the config and the subscriptions, in that order.
    const size_t connected = said.find("sent {\"type\":\"connected\"}");
    const size_t definition = said.find("recv {\"type\":\"config_definition\"", connected);
    const size_t config = said.find("recv {\"type\":\"config\"", definition);
    const size_t subscriptions = said.find("recv {\"type\":\"subscriptions\"", config);
    ASSERT_NE(std::string::npos, subscriptions) << said;
    EXPECT_NE(std::string::npos, said.find("\"subscriber\":\"win_ravlin\",\"subscriptions\":[\"desktop_mouse\",\"weather\"]"))
        << said;
    EXPECT_NE(std::string::npos, said.find("\"label\":\"Title\"")) << said;
    const char* order[] = {"config abc\n", "config xyz\n", "config abc\n", "data {\"weather\":\"rain\"}",
                           "data {\"weather\":\"sun\"}", "config split\n", "config last\n"};
    size_t at = 0;
    for (const char* line : order) {
        at = run.out.find(line, at);
        ASSERT_NE(std::string::npos, at) << line << "\n" << run.out;
    }
    EXPECT_NE(std::string::npos, run.out.find("Live wallpaper message ignored: JSON parse error of packet.")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Live wallpaper message ignored: Error in LiveWallpaper config update."))
        << run.out;
}

TEST_F(WallpaperGames, OutsideTheModeSubscriptionsChangeNothing)
{
    const std::string create = Do(Call("wallpaper_set_config", {Json(kDefinition)})) +
                               Do(Call("wallpaper_set_subscriptions", {Json(R"(["weather"])")})) +
                               Try(Say("data", {"push.v $wallpaper_subscription_data$ {builtin}\n"}), "caught");
    const ProgramRun run = Play(WallpaperGame(create, 2));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("config abc\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("data ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("caught ")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Connecting to")) << run.out;
}

// A companion that sends small messages as fast as the game takes them:
// the game reads a bounded amount each frame, so its frames go on and it
// ends itself while the flood lasts, and the console gets a bounded number
// of lines about the link (a flood of a minute holds the game for that
// long when it reads until nothing is left).
TEST_F(WallpaperGames, AFloodingCompanionHoldsNeitherFramesNorTheConsole)
{
    const WallpaperPortLock portLock;
    const std::string script = Path("companion.txt");
    std::ofstream(script) << "flood 90\n";
    PythonPeer companion("--seconds 60 --script " + script, "wallpaper.py");
    ASSERT_EQ(38183, companion.port);
    const ProgramRun run = Play(WallpaperGame("", 120), {"-wallpaper"});
    const std::string& said = companion.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, said.find("flood ended: game gone")) << said;
    EXPECT_LT(Count(run.out, "NetworkManager::Process"), 3000u);
    EXPECT_NE(std::string::npos, run.out.find("NetworkManager::Process, processing message of 12 bytes: {\"type\":\"x\"}"))
        << run.out.substr(0, 2000);
}

std::string g_display;

// Once the window shows: the pointer onto the window at (30, 20), then off
// it to (400, 100) and (400, 200) of the window's client area, a few times
// over in case the game misses a pause on a busy machine.
void MoveOverTheDesktop(pid_t pid, const std::string&)
{
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
    const std::string gone = "grep -q \"^State:.Z\" /proc/" + std::to_string(pid) + "/status && break; ";
    const std::string script = "W=" + window + "; [ -n \"$W\" ] && eval $(xdotool getwindowgeometry --shell $W) && "
                               "for i in 1 2 3 4 5 6 7 8; do " + gone + "xdotool mousemove $((X+30)) $((Y+20)); "
                               "sleep 0.4; xdotool mousemove $((X+400)) $((Y+100)); sleep 0.4; "
                               "xdotool mousemove $((X+400)) $((Y+200)); sleep 0.4; done";
    const std::string command = "DISPLAY=" + g_display + " timeout 60 sh -c '" + script + "' >/dev/null 2>&1";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "xdotool could not move the pointer";
}

// With "desktop_mouse" subscribed the hooked game follows the pointer over
// the desktop. The wallpaper window covers the whole screen (as large as
// the room, so that positions are the room's).
TEST_F(WallpaperGames, DesktopMousePositionsReachTheGameUnderAnXServer)
{
    const WallpaperPortLock portLock;
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << server.Why();
    g_display = server.Display();
    const std::string mouseX = "push.v $mouse_x$ {builtin}\n", mouseY = "push.v $mouse_y$ {builtin}\n";
    const std::string create = SetVar("inside", N(0)) + SetVar("off", N(0)) +
                               Do(Call("wallpaper_set_subscriptions", {Json(R"(["desktop_mouse"])")})) +
                               Do(Call("alarm_set", {N(0), N(3600)}));
    const std::string step = If(mouseX, N(30), If(mouseY, N(20), SetVar("inside", N(1)))) +
                             If(mouseX, N(400), If(mouseY, N(100), When("inside", 1, SetVar("off", N(1))))) +
                             If(mouseX, N(400), If(mouseY, N(200), When("off", 1, Say("outside") + Ends())));
    const std::string game = "version 17\nproject Test\nwindow 1024 768 0\nspeed 60\ncode c\n" + create +
                             "end\ncode s\n" + step + "end\ncode q\n" + Say("timeout", {mouseX, mouseY}) + Ends() +
                             "end\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 2 0 q\n"
                             "room r0 width=1024 height=768\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
    Write("net.win", game);
    const ProgramRun run = Run({"-game", "net.win", "-wallpaper"},
                               {"SDL_VIDEODRIVER=x11", "DISPLAY=" + g_display},
                               MoveOverTheDesktop);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("#######!!!!!####### Hooking Mouse Input\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("outside\n")) << run.out << run.err;
}

int64_t g_nanos = 0;
int64_t VirtualNanos() { return g_nanos; }

std::string g_messages;
void Record(const char* text, size_t length) { g_messages.append(text, length).append("|"); }

// Pings leave once the engine clock passes 10 s and every 10 s after;
// messages in one read, and one split over two writes, all arrive.
TEST(WallpaperLink, PingsOnTheIntervalAndReassemblesMessages)
{
    char name[] = "/tmp/ravlin-link-XXXXXX";
    const int fd = mkstemp(name);
    const std::string lines = "pair {\"type\":\"a\"} {\"type\":\"b\"}\nsplit {\"type\":\"split-in-two\"}\n";
    ASSERT_EQ(ssize_t(lines.size()), write(fd, lines.data(), lines.size()));
    close(fd);
    PythonPeer companion(std::string("--port 0 --seconds 120 --script ") + name, "wallpaper.py");
    ASSERT_GT(companion.port, 0);
    os::Clock_Hooks().nanos = VirtualNanos;
    g_nanos = 0;
    const int64_t origin = Timing_Time();
    WallpaperLink_Hooks().message = Record;
    {
        NetworkManager manager("127.0.0.1", companion.port);
        manager.lastAttempt = origin;
        manager.Connect();
        ASSERT_TRUE(manager.Connected());
        for (int step = 0; step < 250; ++step) {
            g_nanos += 100'000'000;  // 100 ms
            manager.Process();
        }
        // The companion's messages come when it sends them: the link reads
        // on with the virtual clock still (no more pings) until all are in,
        // or until the companion has gone.
        WaitFor([&] {
            manager.Process();
            return Count(g_messages, "|") >= 3 || !companion.Running();
        }, std::chrono::milliseconds(1));
    }
    WallpaperLink_Hooks().message = nullptr;
    os::Clock_Hooks().nanos = nullptr;
    unlink(name);
    // The link is closed: the companion reads what is left and ends.
    const std::string& said = companion.Finish();
    EXPECT_EQ(2u, Count(said, "recv {\"type\": \"ping\"}\n")) << said;
    EXPECT_EQ("{\"type\":\"a\"}|{\"type\":\"b\"}|{\"type\":\"split-in-two\"}|", g_messages);
}

}  // namespace
}  // namespace wallpaper_games_test
}  // namespace program_test
