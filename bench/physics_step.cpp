// The engine's world step beside the reference library's, each side timing
// itself in its own program on the same scene: the 20-row pyramid, 1,000
// boxes falling into a container and the tumbler (500 boxes turned by a
// kinematic box), 1,000 steps each from the same start; then the crowds:
// a 40-row pyramid, 1,000 scattered boxes and circles, and 300 and 1,000
// boxes created at one point (10 and 3 steps). Prints the mean and
// 95th percentile step time of both sides and the engine's heap calls per
// step once warm (the first 10 steps fill the pools and are not counted).
//
// Usage: bench_physics_step [steps]   (default 1000)
//        bench_physics_step --crowds [runs]   (default 3)
//        (the four crowded scenes only, both sides taking turns, each
//        side's total the median of the runs, the ratios beside their goals)
//        bench_physics_step --print SCENE [steps]   (pyramid, boxes, tumbler, pyramid40,
//                             scatter1000, pile300, pile1000)
//        bench_physics_step --ours SCENE [steps]
//        bench_physics_step --trace SCENE [steps]
//        (prints the scene text, runs only the engine's side, for
//        profiling either side alone, or prints the engine's run: a hash of
//        every pose a step, then the bodies, to check that a change keeps
//        every result bit for bit)
#include "../tests/physics/peer/SceneEngine.h"
#include "../tests/physics/peer/SceneMaker.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace physics {
#include "../tests/physics/peer/SceneRunner.inc"
#include "PhysicsSceneTiming.inc"
}  // namespace physics
#include "PhysicsSceneBench.h"

std::vector<std::string> SceneNamed(const std::string& name, int steps)
{
    if (name == "pyramid") return scenes::Pyramid(steps);
    if (name == "pyramid40") return scenes::Pyramid(steps, 40);
    if (name == "scatter1000") return scenes::Scatter(steps);
    // The piles' first steps are the cost: their step counts are fixed.
    if (name == "pile300") return scenes::Pile(10, 300);
    if (name == "pile1000") return scenes::Pile(3, 1000);
    if (name == "boxes") return scenes::Dropped(steps, 1000, false);
    return scenes::Tumbler(steps);
}

namespace {

struct Crowd {
    const char* name;
    double goal;
};

constexpr Crowd kCrowds[] = {{"pyramid40", 1.1}, {"scatter1000", 1.1}, {"pile300", 1.2}, {"pile1000", 1.2}};

double Total(const std::vector<double>& ns) { return std::accumulate(ns.begin(), ns.end(), 0.0); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void PrintMachine(int runs)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Medians of %d runs, processor time of the stepping thread, on %d of %ld cores, "
                "load average %.2f %.2f %.2f\n",
                runs, CPU_COUNT(&cores), sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
}

// Each scene's whole run on both sides, the sides taking turns so that a
// change in the machine's load falls on both.
void CompareCrowds(int runs)
{
    PrintMachine(runs);
    for (const Crowd& crowd : kCrowds) {
        const std::vector<std::string> scene = SceneNamed(crowd.name, 1000);
        std::vector<double> ours, peer;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(Total(physics::TimeScene(scene)));
            peer.push_back(Total(PeerTimes(scene)));
        }
        const double o = Median(ours), p = Median(peer);
        std::printf("%-12s ours %10.1f ms | reference %10.1f ms | ratio %.2f (goal <= %.1f)\n", crowd.name, o / 1e6,
                    p / 1e6, p > 0 ? o / p : 0.0, crowd.goal);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--crowds") == 0) {
        CompareCrowds(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--trace") == 0) {
        std::fputs(physics::RunScene(SceneNamed(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000)).c_str(), stdout);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--print") == 0) {
        for (const std::string& line : SceneNamed(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000))
            std::puts(line.c_str());
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--ours") == 0) {
        const Summary ours = Summarise(physics::TimeScene(SceneNamed(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000)));
        std::printf("mean %.1f us\n", ours.mean / 1e3);
        return 0;
    }
    const int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    for (const char* name : {"pyramid", "boxes", "tumbler", "pyramid40", "scatter1000", "pile300", "pile1000"})
        Report(name, SceneNamed(name, steps));
    return 0;
}
