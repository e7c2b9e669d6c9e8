// The collector's freeing worker in a running game: the loader starts it,
// and frames that make and drop structs, arrays and strings keep their
// values while it frees the dead ones beside them.
#include "RunProgram.h"
#include "support/WaitFor.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace program_test {
namespace collector_worker_game_test {
namespace {

constexpr int kFrames = 300;

// Each frame makes 40 structs {v: k}, arrays [k, k] and strings "x" + "x",
// keeps the last struct in the instance, and prints the sum of k + k + 1.
const char* const kStep =
    "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n"
    "push.v $f$ {self}\npush.i 300\nconv.i.v\nset.v.v {eq}\nbf go\ncall.i game_end {argc=0}\npopz.v\n"
    "go: push.i.e 0\nconv.i.v\npop.v.v $sum$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $k$ {local}\n"
    "loop: push.l.v $k$\npush.s \"v\"\nconv.s.v\ncall.i @@NewObject@@ {argc=2}\npop.v.v $s$ {local}\n"
    "push.l.v $k$\npush.l.v $k$\ncall.i @@NewVXLArray@@ {argc=2}\npop.v.v $a$ {local}\n"
    "push.s \"x\"\nconv.s.v\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v $t$ {local}\n"
    "push.l.v $s$\npop.v.v $keep$ {self}\n"
    "push.l.v $sum$\npush.l.v $s$\npush.v $v$ {scope=-9}\nadd.v.v\n"
    "push.l.v $a$\npush.i.e 1\npushaf\nadd.v.v\n"
    "push.l.v $t$\npush.s \"xx\"\nconv.s.v\nset.v.v {eq}\nconv.b.v\nadd.v.v\npop.v.v $sum$ {local}\n"
    "push.l.v $k$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $k$ {local}\n"
    "push.l.v $k$\npush.i 40\nconv.i.v\nset.v.v {lt}\nbt loop\n"
    "push.l.v $sum$\ncall.i show_debug_message {argc=1}\npopz.v\n";

// Whether a thread of the process is named "GC worker"; polled while it
// runs (a generous bound only for a stuck process).
bool g_workerSeen = false;

void WatchForWorker(pid_t pid, const std::string&)
{
    g_workerSeen = false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    WaitFor([&] {
        if (ChildEnded(pid)) return true;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            if (ReadFile(task.path().string() + "/comm") == "GC worker\n") g_workerSeen = true;
        }
        return g_workerSeen;
    }, std::chrono::milliseconds(5));
}

TEST_F(ProgramTest, TheCollectorsWorkerFreesBesideAGameThatChurnsObjects)
{
    Write("t.win", std::string("project Test\nspeed 120\ncode create\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\nend\n"
                               "code step\n") +
                       kStep + "end\nobject o_churn\nevent 0 0 create\nevent 3 0 step\nroom r0\ninstance 0 100001\n"
                               "room-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"}, {}, WatchForWorker);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(g_workerSeen);
    int frames = 0, wrong = 0;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.find_first_not_of("-.0123456789") != std::string::npos) continue;
        ++frames;
        if (line != "1600") ++wrong;
    }
    EXPECT_EQ(kFrames, frames) << run.out;
    EXPECT_EQ(0, wrong) << run.out;
}

}  // namespace
}  // namespace collector_worker_game_test
}  // namespace program_test
