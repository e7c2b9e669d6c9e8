// How the world's everyday operations grow with their size, through the real
// ravlin on games made by the builder: a room start and end with N placed
// instances, destroying N instances in one frame, `depth = -y` changing in
// every Step, N instances each running `with (o_b) {}`, and starting a game
// whose object types form one parent chain of N. Each size runs in its own
// process; the games time themselves with current_time (the chain's start
// by the process time), less the time of the same game with one instance
// or type. Prints the time per size and the ratio per doubling (goal: at
// most 2.3).
//
//   bench_growth_world [names...]     GROWTH_LIMIT=seconds per run (60),
//   GROWTH_REPEAT=runs per size, the fastest counting (3),
//   GROWTH_BIG, GROWTH_FRAME, GROWTH_CHAIN=comma-separated sizes, GROWTH_RAVLIN=another ravlin
#include "builder/GameBuilder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kFrames = 10;  // frames timed by the per-frame games

// --- Assembler snippets -----------------------------------------------------------

std::string PushInt(long v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
std::string Call(const std::string& name, int argc)
{
    return "call.i " + name + " {argc=" + std::to_string(argc) + "}\npopz.v\n";
}
// Prints "T <ms since global t0>".
std::string PrintElapsed()
{
    return "push.s \"T \"\nconv.s.v\npush.v $current_time$ {builtin}\npush.v $t0$ {global}\nsub.v.v\n"
           "call.i string {argc=1}\nadd.v.v\n" + Call("show_debug_message", 1);
}
std::string StartClock() { return "push.v $current_time$ {builtin}\npop.v.v $t0$ {global}\n"; }
// Counts frames in the instance's f; starts the clock in frame 2, runs
// `atStart` there, prints the elapsed time and ends the game in frame last.
std::string FrameClock(int last, const std::string& atStart = "")
{
    return "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n"
           "push.v $f$ {self}\npush.i.e 2\nconv.i.v\nset.v.v {eq}\nbf later\n" + StartClock() + atStart +
           "later: push.v $f$ {self}\n" + PushInt(last) + "set.v.v {eq}\nbf done\n" + PrintElapsed() +
           Call("game_end", 0) + "done: push.i.e 0\nconv.i.v\npopz.v\n";
}

GameObjectDesc Object(const std::string& name, std::vector<GameEventDesc> events = {}, int32_t parent = -1)
{
    GameObjectDesc o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

void Place(GameRoomDesc& room, int32_t object, int32_t id, int32_t x, int32_t y)
{
    GameRoomInstanceDesc i;
    i.object = object;
    i.id = id;
    i.x = x;
    i.y = y;
    room.instances.push_back(i);
    room.creationOrder.push_back(id);
}

GameRoomDesc Room(const std::string& name)
{
    GameRoomDesc r;
    r.name = name;
    return r;
}

GameDescription Base()
{
    GameDescription g;
    g.gameSpeed = 1000000.0f;  // no frame pacing
    return g;
}

// The frame counter: f = 0 at Create, FrameClock in Step.
GameObjectDesc Controller(GameDescription& g, int last, const std::string& atStart = "")
{
    g.code.push_back({"ctl_create", "push.i.e 0\nconv.i.v\npop.v.v $f$ {self}\n"});
    g.code.push_back({"ctl_step", FrameClock(last, atStart)});
    return Object("o_ctl", {{0, 0, "ctl_create"}, {3, 0, "ctl_step"}});
}

// --- The games ---------------------------------------------------------------------

// r0 starts the clock and goes to r1 (n instances), whose last instance
// goes on to r2, which prints the time.
GameDescription RoomGame(int n)
{
    GameDescription g = Base();
    g.code = {{"c0", StartClock() + PushInt(1) + Call("room_goto", 1)},
              {"c1", PushInt(2) + Call("room_goto", 1)},
              {"c2", PrintElapsed() + Call("game_end", 0)}};
    g.objects = {Object("o_a"), Object("o_c0", {{0, 0, "c0"}}), Object("o_c1", {{7, 4, "c1"}}),
                 Object("o_c2", {{0, 0, "c2"}})};
    GameRoomDesc r0 = Room("r0"), r1 = Room("r1"), r2 = Room("r2");
    int32_t id = 100001;
    Place(r0, 1, id++, 0, 0);
    for (int k = 0; k < n; ++k) Place(r1, 0, id++, k % 640, k / 640);
    Place(r1, 2, id++, 0, 0);
    Place(r2, 3, id++, 0, 0);
    g.rooms = {r0, r1, r2};
    g.roomOrder = {0, 1, 2};
    return g;
}

// n instances, all destroyed in frame 2; frame 3 prints the time.
GameDescription SweepGame(int n)
{
    GameDescription g = Base();
    g.objects = {Object("o_a"), Controller(g, 3, PushInt(0) + Call("instance_destroy", 1))};
    GameRoomDesc r = Room("r0");
    int32_t id = 100001;
    Place(r, 1, id++, 0, 0);
    for (int k = 0; k < n; ++k) Place(r, 0, id++, k % 640, k / 640);
    g.rooms = {r};
    g.roomOrder = {0};
    return g;
}

// n instances 100 apart in y, each Step moving 50 up or down and setting
// depth = -y: every frame every instance changes to a depth of its own.
GameDescription DepthGame(int n)
{
    GameDescription g = Base();
    g.code = {{"d_create", PushInt(50) + "pop.v.v $s$ {self}\n"},
              {"d_step", "push.v $y$ {self}\npush.v $s$ {self}\nadd.v.v\npop.v.v $y$ {self}\n"
                         "push.v $s$ {self}\nneg.v.v\npop.v.v $s$ {self}\n"
                         "push.v $y$ {self}\nneg.v.v\npop.v.v $depth$ {self}\n"}};
    g.objects = {Object("o_d", {{0, 0, "d_create"}, {3, 0, "d_step"}}), Controller(g, 2 + kFrames)};
    GameRoomDesc r = Room("r0");
    int32_t id = 100001;
    Place(r, 1, id++, 0, 0);
    for (int k = 0; k < n; ++k) Place(r, 0, id++, 0, 100 * k);
    g.rooms = {r};
    g.roomOrder = {0};
    return g;
}

// n instances each running `with (o_b) {}` in their Step; one o_b.
GameDescription WithGame(int n)
{
    GameDescription g = Base();
    g.code = {{"w_step", "push.i.e 1\npushenv w_end\nw_body: push.i.e 0\nconv.i.v\npopz.v\nw_end: popenv w_body\n"}};
    g.objects = {Object("o_w", {{3, 0, "w_step"}}), Object("o_b"), Controller(g, 2 + kFrames)};
    GameRoomDesc r = Room("r0");
    int32_t id = 100001;
    Place(r, 2, id++, 0, 0);
    Place(r, 1, id++, 0, 0);
    for (int k = 0; k < n; ++k) Place(r, 0, id++, k % 640, k / 640);
    g.rooms = {r};
    g.roomOrder = {0};
    return g;
}

// A chain of n object types, each the parent of the next; the first has a
// Create that ends the game, which an instance of the last inherits. (A
// parent index of 100000 or more names no parent: the chain stops at 100k.)
GameDescription ChainGame(int n)
{
    GameDescription g = Base();
    g.code = {{"end", Call("game_end", 0)}};
    g.objects.push_back(Object("o0", {{0, 0, "end"}}));
    for (int k = 1; k < n; ++k) g.objects.push_back(Object("o" + std::to_string(k), {}, k - 1));
    GameRoomDesc r = Room("r0");
    Place(r, n - 1, 100001, 0, 0);
    g.rooms = {r};
    g.roomOrder = {0};
    return g;
}

// --- Running ----------------------------------------------------------------------

struct Outcome {
    double ms = -1;  // -1: failed or over the limit
    std::string note;
};

double Limit()
{
    const char* v = getenv("GROWTH_LIMIT");
    return v ? atof(v) : 60.0;
}

// Runs per size, of which the fastest counts (the machine may be busy).
int Repeats()
{
    const char* v = getenv("GROWTH_REPEAT");
    return v ? std::max(1, atoi(v)) : 3;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the game, runs it and gives the printed "T <ms>" (or, with
// wallClock, the process time).
Outcome RunGameOnce(const GameDescription& game, bool wallClock)
{
    BuiltGame built;
    std::string error;
    if (!Game_Build(game, &built, &error)) return {-1, "build: " + error};
    char name[] = "/tmp/ravlin-growth-XXXXXX";
    const std::string dir = mkdtemp(name);
    const std::string file = dir + "/g.win", out = dir + "/out";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    const char* program = getenv("GROWTH_RAVLIN");
    std::vector<std::string> args = {program ? program : RAVLIN_EXE, "-game", file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + dir};
    for (char** e = environ; *e; ++e) envStore.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "spawn failed"};
    int status = 0;
    Outcome result;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > Limit()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (!getenv("GROWTH_KEEP")) std::filesystem::remove_all(dir);
            return {-1, "> " + std::to_string(static_cast<int>(Limit())) + " s"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string text = ReadAll(out), errors = ReadAll(dir + "/err");
    if (!getenv("GROWTH_KEEP")) std::filesystem::remove_all(dir);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "\n%s%s\n", text.c_str(), errors.c_str());
        return {-1, "failed"};
    }
    if (getenv("GROWTH_KEEP")) printf("\nkept %s\n", file.c_str());
    if (wallClock) return {wall, ""};
    const size_t at = text.rfind("T ");
    if (at == std::string::npos) return {-1, "no time printed"};
    return {atof(text.c_str() + at + 2), ""};
}

// The fastest of the repeats; the first failure ends them.
Outcome RunGame(const GameDescription& game, bool wallClock)
{
    Outcome best;
    for (int r = 0; r < Repeats(); ++r) {
        const Outcome o = RunGameOnce(game, wallClock);
        if (o.ms < 0) return o;
        if (best.ms < 0 || o.ms < best.ms) best = o;
    }
    return best;
}

struct Scenario {
    const char* name;
    const char* unit;
    std::vector<int> sizes;
    std::function<GameDescription(int)> make;
    double divisor = 1;  // per frame
    bool wallClock = false;
};

void RunScenario(const Scenario& s)
{
    printf("%-7s", s.name);
    // What a game of one instance costs (start, frames, drawing) is not growth.
    const double base = std::max(0.0, RunGame(s.make(1), s.wallClock).ms);
    std::vector<double> times;
    for (int n : s.sizes) {
        const Outcome o = RunGame(s.make(n), s.wallClock);
        times.push_back(o.ms < 0 ? -1 : std::max(0.01, (o.ms - base) / s.divisor));
        if (o.ms < 0) printf("  %4dk: %-10s", n / 1000, o.note.c_str());
        else printf("  %4dk: %8.1f %-4s", n / 1000, times.back(), s.unit);
        fflush(stdout);
    }
    printf("  ratio per doubling:");
    for (size_t k = 1; k < times.size(); ++k) {
        if (times[k - 1] > 0 && times[k] > 0) printf(" %.2f", times[k] / times[k - 1]);
        else printf(" -");
    }
    printf("\n");
}

// The sizes from a comma-separated variable, else the defaults.
std::vector<int> Sizes(const char* variable, std::vector<int> defaults)
{
    const char* v = getenv(variable);
    if (!v) return defaults;
    std::vector<int> sizes;
    for (const char* p = v; *p; ++p) {
        sizes.push_back(atoi(p));
        while (p[1] && *p != ',') ++p;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<int> big = Sizes("GROWTH_BIG", {25000, 50000, 100000, 200000});
    const std::vector<int> frame = Sizes("GROWTH_FRAME", {4000, 8000, 16000, 32000});
    const std::vector<Scenario> all = {
        {"room", "ms", big, RoomGame},
        {"sweep", "ms", big, SweepGame},
        {"depth", "ms/f", frame, DepthGame, kFrames},
        {"with", "ms/f", frame, WithGame, kFrames},
        {"chain", "ms", Sizes("GROWTH_CHAIN", {12500, 25000, 50000, 100000}), ChainGame, 1, true},
    };
    printf("growth of the world's operations (best of %d processes per size; limit %.0f s)\n", Repeats(), Limit());
    for (const Scenario& s : all) {
        bool wanted = argc < 2;
        for (int a = 1; a < argc; ++a) wanted = wanted || strcmp(argv[a], s.name) == 0;
        if (wanted) RunScenario(s);
    }
    return 0;
}
