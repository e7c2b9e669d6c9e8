// The collector spreading its passes over frames, beside its worker, in a
// running game: a thousand frames that make and drop structs, arrays,
// strings, methods and weak references read back the previous frame's
// objects the same every time.
#include "RunProgram.h"

#include <sstream>

namespace program_test {
namespace collector_steps_game_test {
namespace {

constexpr int kFrames = 1000;
constexpr int kNodes = 50;

std::string Num(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }

// getv(): self.v, for the methods bound to the nodes.
const char* const kGetV = "script getv 0\npush.v $v$ {self}\nret.v\nend\n";

// Each frame first sums over the previous frame's chain of nodes
// {v: k, a: [k, k], t: "x" + "x", m: method(node, getv), next} the values
// v + a[1] + (t == "xx") + m(), adds whether the weak reference to its
// head is alive, prints the sum, then builds a new chain beside garbage.
std::string Step()
{
    std::string s =
        "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n"
        "push.v $f$ {self}\n" + Num(kFrames) + "set.v.v {eq}\nbf go\ncall.i game_end {argc=0}\npopz.v\n"
        "go: push.i.e 0\nconv.i.v\npop.v.v $sum$ {local}\n"
        "push.v $head$ {self}\npop.v.v $p$ {local}\n"
        "walk: push.l.v $p$\ncall.i is_struct {argc=1}\nconv.v.b\nbf walked\n"
        "push.l.v $sum$\npush.l.v $p$\npush.v $v$ {scope=-9}\nadd.v.v\n"
        "push.l.v $p$\npush.v $a$ {scope=-9}\npush.i.e 1\npushaf\nadd.v.v\n"
        "push.l.v $p$\npush.v $t$ {scope=-9}\npush.s \"xx\"\nconv.s.v\nset.v.v {eq}\nconv.b.v\nadd.v.v\n"
        "push.i.e 0\nconv.i.v\npush.l.v $p$\npush.v $m$ {scope=-9}\ncall.v {argc=0}\nadd.v.v\n"
        "pop.v.v $sum$ {local}\n"
        "push.l.v $p$\npush.v $next$ {scope=-9}\npop.v.v $p$ {local}\nb walk\n"
        "walked: push.v $w$ {self}\ncall.i weak_ref_alive {argc=1}\npush.l.v $sum$\nadd.v.v\n"
        "pop.v.v $sum$ {local}\n"
        "push.l.v $sum$\ncall.i show_debug_message {argc=1}\npopz.v\n"
        "push.i.e 0\nconv.i.v\npop.v.v $k$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $new$ {local}\n"
        "make: push.l.v $k$\npush.s \"v\"\nconv.s.v\ncall.i @@NewObject@@ {argc=2}\npop.v.v $s$ {local}\n"
        "push.l.v $k$\npush.l.v $k$\ncall.i @@NewVXLArray@@ {argc=2}\npush.l.v $s$\npop.v.v $a$ {scope=-9}\n"
        "push.s \"x\"\nconv.s.v\npush.s \"x\"\nconv.s.v\nadd.v.v\npush.l.v $s$\npop.v.v $t$ {scope=-9}\n"
        "push.i 100000\nconv.i.v\npush.l.v $s$\ncall.i method {argc=2}\npush.l.v $s$\npop.v.v $m$ {scope=-9}\n"
        "push.l.v $new$\npush.l.v $s$\npop.v.v $next$ {scope=-9}\n"
        "push.l.v $s$\npop.v.v $new$ {local}\n"
        // Garbage: a struct holding an array and a string.
        "push.l.v $k$\npush.s \"v\"\nconv.s.v\ncall.i @@NewObject@@ {argc=2}\npop.v.v $g$ {local}\n"
        "push.l.v $k$\ncall.i @@NewVXLArray@@ {argc=1}\npush.l.v $g$\npop.v.v $a$ {scope=-9}\n"
        "push.l.v $k$\ncall.i string {argc=1}\npush.l.v $g$\npop.v.v $t$ {scope=-9}\n"
        "push.l.v $k$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $k$ {local}\n"
        "push.l.v $k$\n" + Num(kNodes) + "set.v.v {lt}\nbt make\n"
        "push.l.v $new$\npop.v.v $head$ {self}\n"
        "push.l.v $new$\ncall.i weak_ref_create {argc=1}\npop.v.v $w$ {self}\n";
    return s;
}

TEST_F(ProgramTest, TheCollectorsWorkerAndStepsKeepAChurningGamesChecksumFor1000Frames)
{
    Write("t.win", std::string("project Test\nspeed 1000\n") + kGetV +
                       "code create\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\n"
                       "push.i.e 0\nconv.i.v\npop.v.v $head$ {self}\n"
                       // A reference whose target dies at once: frame 1 sums nothing.
                       "push.i.e 0\nconv.i.v\npush.s \"v\"\nconv.s.v\ncall.i @@NewObject@@ {argc=2}\n"
                       "call.i weak_ref_create {argc=1}\npop.v.v $w$ {self}\nend\n"
                       "code step\n" + Step() + "end\nobject o_churn\nevent 0 0 create\nevent 3 0 step\n"
                       "room r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // v + a[1] + 1 + m() over k = 0..49, and the weak reference.
    const std::string expected = std::to_string(3 * (kNodes - 1) * kNodes / 2 + kNodes + 1);
    std::istringstream in(run.out);
    int frames = 0;
    int wrong = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.find_first_not_of("-.0123456789") != std::string::npos) continue;
        if (++frames > 1 && line != expected) ++wrong;
    }
    EXPECT_EQ(kFrames, frames) << run.out.substr(0, 2000);
    EXPECT_EQ(0, wrong) << run.out.substr(0, 2000);
}

}  // namespace
}  // namespace collector_steps_game_test
}  // namespace program_test
